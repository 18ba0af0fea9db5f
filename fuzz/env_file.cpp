// SPDX-License-Identifier: Apache-2.0
// Loads fuzzer-made environment files: the input is cut at "%%\n" into up to
// four files f0 to f3 in a private directory, and f0 is loaded; the files may
// include each other (WXR_ENVPATH=%D/f1, where %D stands for the directory),
// continue lines and end without a newline. The process's working directory
// is never changed, so a corpus named by a relative path stays readable.
//
// Checked after each input: a value is never longer than its text and what
// references may add, and WXR_ENVPATH lists no directory and no device.
#include "bss1.h"
#include "env/internal.h"
#include "runtime/internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const std::string &directory() {
    static const std::string *dir = [] {
        char pattern[] = "/tmp/wxrfuzzXXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        return new std::string(pattern);
    }();
    return *dir;
}

// The input with every "%D" replaced by the directory.
std::string expand_directory(std::string text) {
    for (size_t at = 0; (at = text.find("%D", at)) != std::string::npos; at += directory().size())
        text.replace(at, 2, directory());
    return text;
}

void check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string input = expand_directory(std::string(reinterpret_cast<const char *>(data), size));
    for (int i = 0; i < 4; ++i) {
        const size_t cut = input.find("%%\n");
        const std::string part = i < 3 ? input.substr(0, cut) : input;
        input = cut == std::string::npos || i == 3 ? std::string() : input.substr(cut + 3);
        const std::string name = directory() + "/f" + std::to_string(i);
        FILE *f = std::fopen(name.c_str(), "w");
        if (f == nullptr) std::abort();
        std::fwrite(part.data(), 1, part.size(), f);
        std::fclose(f);
    }
    WXRSS_cvt_t *cvt = WXRSS_LocateCVT("fuzz", __LINE__);
    WXRSS_LockGuard guard(cvt->store_lock);
    // The list of files read only grows; start it afresh each time.
    WXRSS_VarSet(cvt, cvt->path_entry, "", 0, WXRSS_set::replace);
    const std::string first = directory() + "/f0";
    WXRSS_VarLoad(cvt, first.c_str(), WXRSS_load::file);
    for (WXRSS_var_t *e = cvt->chain; e != nullptr; e = e->next) {
        const char *v = WXRSS_VarValue(cvt, e);
        if (v != nullptr) check(std::strlen(v) <= e->text_length + WXRSS_EVAL_EXPANSION_LIMIT + 64);
    }
    // Only regular files are read: neither the directory nor a device is ever
    // listed. (A name with a blank is split here; no file of the directory,
    // nor any device, has one.)
    const char *listed = cvt->path_entry->text;
    for (const char *p = listed; p != nullptr && *p != '\0';) {
        const char *end = std::strchr(p, ' ');
        const std::string name(p, end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p));
        check(name != directory() && name != directory() + "/" && name.rfind("/dev/", 0) != 0);
        p = end != nullptr ? end + 1 : nullptr;
    }
    return 0;
}
