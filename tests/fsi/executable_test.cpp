// SPDX-License-Identifier: Apache-2.0
// The executable's directory: the scenario program is started in a process
// of its own under a relative name, a bare name found along PATH, or a name
// that PATH does not have, and prints what FSI1_ExecutablePath gives it.
#include "child.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef WXR_FSI_SCENARIO
#error "WXR_FSI_SCENARIO names the scenario program"
#endif

namespace {

class ExecutablePath : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(tmp_.path().empty());
        dir_ = tmp_.path();
        ASSERT_EQ(mkdir((dir_ + "/bin").c_str(), 0755), 0);
        ASSERT_EQ(std::system(("cp '" WXR_FSI_SCENARIO "' '" + dir_ + "/bin/prog'").c_str()), 0);
    }

    // Runs bin/prog as `argv0` from `cwd`, with `path` as PATH unless null.
    std::string run(const std::string &argv0, const std::string &cwd, const char *path) {
        std::vector<std::string> env;
        if (path != nullptr) env.push_back(std::string("PATH=") + path);
        const wxr_test::ChildResult r =
            wxr_test::ExecInChild(dir_ + "/bin/prog", {argv0}, env, cwd);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        return r.output;
    }

    wxr_test::TempDir tmp_{"fsi-exec"};
    std::string dir_;
};

TEST_F(ExecutablePath, ARelativeNameIsReadAgainstTheStartingDirectory) {
    EXPECT_EQ(run("./bin/prog", dir_, nullptr), "rc=0 path=" + dir_ + "/bin\n");
    EXPECT_EQ(run("../bin/prog", dir_ + "/bin", nullptr), "rc=0 path=" + dir_ + "/bin\n");
    EXPECT_EQ(run(dir_ + "/bin/prog", "/", nullptr), "rc=0 path=" + dir_ + "/bin\n");
}

TEST_F(ExecutablePath, ABareNameIsLookedForAlongPath) {
    const std::string path = " /nonexistent : ::" + dir_ + "/bin/ :/usr/bin";
    EXPECT_EQ(run("prog", "/", path.c_str()), "rc=0 path=" + dir_ + "/bin\n");
    EXPECT_EQ(run("prog", dir_, "bin"), "rc=0 path=" + dir_ + "/bin\n");
    EXPECT_EQ(run("prog", "/", "/nonexistent:/usr/bin"), "rc=12 path=\n");
    EXPECT_EQ(run("prog", "/", nullptr), "rc=12 path=\n");
}
} // namespace
