// SPDX-License-Identifier: Apache-2.0
// The search path read from LD_LIBRARY_PATH when CSV1_PATH is not set (the
// test's environment holds a directory that does not exist, then the module
// directory with a leading blank and its own '/', then two empty pieces),
// with no prefix and no suffix.
#include <gtest/gtest.h>

#include "support.h"

#include "csv1.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

TEST(CsvPath, DirectoriesFromTheLibraryPath) {
    ASSERT_EQ(std::getenv("CSV1_PATH"), nullptr);
    const std::string modules_dir = CSV_MODULES;
    const std::string nowhere =
        modules_dir.substr(0, modules_dir.size() - std::string("modules").size()) + "nowhere/";
    const std::string modules = std::string(CSV_MODULES) + "/";
    WXRCS_cvt_t *cvt = csv_test::State();
    Texts path;
    for (const WXRCS_path_t *d = cvt->path; d != nullptr; d = d->next) {
        EXPECT_EQ(d->length, std::string(d->text).size());
        path.emplace_back(d->text);
    }
    ASSERT_EQ(path.size(), 3u);
    EXPECT_EQ(path[0], nowhere) << "a '/' added";
    EXPECT_EQ(path[1], modules);
    EXPECT_EQ(path[2], "") << "the bare file name comes last";
    EXPECT_EQ(cvt->name_room, std::max(path[0].size(), path[1].size()));

    csv_test::Traced trace("ERROR DETAIL");
    uint32_t handle = 0;
    EXPECT_EQ(CSV1_Load(&handle, "csvtm_nosuch"), STC1_BadObject);
    const std::string missing = ": cannot open shared object file: No such file or directory";
    const Texts tried = {nowhere + "csvtm_nosuch", modules + "csvtm_nosuch", "csvtm_nosuch"};
    Texts expected;
    for (const std::string &file : tried)
        expected.push_back("wxrcs1l load_module Unable to load " + file + ": " + file + missing);
    EXPECT_EQ(trace.messages(), expected);

    ASSERT_EQ(CSV1_Load(&handle, "libcsvtm_probe.so"), STC1_Success);
    EXPECT_EQ(csv_test::FirstFile(), modules + "libcsvtm_probe.so");
    EXPECT_EQ(csv_test::Blocks(), Texts{"libcsvtm_probe.so ready"});
    EXPECT_EQ(CSV1_Unload(handle), STC1_Success);
}

} // namespace
