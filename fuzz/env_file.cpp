// SPDX-License-Identifier: Apache-2.0
// Loads fuzzer-made environment files: the input is cut at "%%\n" into up to
// four files f0 to f3 in a private directory, and f0 is loaded; the files may
// include each other (WXR_ENVPATH=f1), continue lines and end without a newline.
#include "bss1.h"
#include "env/internal.h"
#include "runtime/internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string &directory() {
    static std::string *dir = [] {
        char pattern[] = "/tmp/wxrfuzzXXXXXX";
        auto *d = new std::string(mkdtemp(pattern));
        if (chdir(d->c_str()) != 0) std::abort();
        return d;
    }();
    return *dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    directory();
    std::string input(reinterpret_cast<const char *>(data), size);
    for (int i = 0; i < 4; ++i) {
        const size_t cut = input.find("%%\n");
        const std::string part = i < 3 ? input.substr(0, cut) : input;
        input = cut == std::string::npos || i == 3 ? std::string() : input.substr(cut + 3);
        const std::string name = "f" + std::to_string(i);
        FILE *f = std::fopen(name.c_str(), "w");
        if (f == nullptr) std::abort();
        std::fwrite(part.data(), 1, part.size(), f);
        std::fclose(f);
    }
    WXRSS_cvt_t *cvt = WXRSS_LocateCVT("fuzz", __LINE__);
    WXRSS_LockGuard guard(cvt->store_lock);
    // The list of files read only grows; start it afresh each time.
    WXRSS_VarSet(cvt, cvt->path_entry, "", 0, 0);
    WXRSS_VarLoad(cvt, "f0", 1);
    for (WXRSS_var_t *e = cvt->chain; e != nullptr; e = e->next) {
        const char *v = WXRSS_VarValue(cvt, e);
        if (v != nullptr && std::strlen(v) > WXRSS_EVAL_OUTPUT_LIMIT + 64 &&
            std::strlen(v) > e->text_length)
            std::abort(); // an expansion beyond its bound
    }
    return 0;
}
