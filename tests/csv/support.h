// SPDX-License-Identifier: Apache-2.0
// What the module loader's tests share: the events the test modules report,
// where their files are, whether the platform loader holds one, and a look
// at the loader's own state.
#pragma once

#include "../ras/support.h"
#include "events.h"

#include "console.h"
#include "crf1.h"
#include "csv/internal.h"
#include "runtime/internal.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

namespace csv_test {

// The events reported since the last call, oldest first.
std::vector<std::string> TakeEvents();

// The file of a test module in the module directory.
inline std::string ModuleFile(const std::string &module) {
    return std::string(CSV_MODULES) + "/lib" + module + ".so";
}

// Whether the platform loader has the file loaded (asked without loading it).
inline bool Mapped(const std::string &file) {
    void *library = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return false;
    dlclose(library);
    return true;
}

inline WXRCS_cvt_t *State() {
    return WXRCS_Locate("csvtest", __LINE__);
}

// The module blocks on the ring, from the head: "name state".
inline std::vector<std::string> Blocks() {
    static const char *const states[] = {"opening", "initialising", "ready", "closing"};
    WXRCS_cvt_t *cvt = State();
    std::vector<std::string> out;
    WXRSS_LockGuard guard(cvt->lock);
    WXRSS_RingForEach<WXRCS_mcb_t>(&cvt->modules, [&](WXRCS_mcb_t *mcb) {
        out.push_back(std::string(mcb->name) + " " + states[static_cast<int>(mcb->state)]);
    });
    return out;
}

// The file name of the block at the head of the ring, and its entries' names.
inline std::string FirstFile() {
    WXRCS_cvt_t *cvt = State();
    WXRSS_LockGuard guard(cvt->lock);
    if (WXRSS_RingEmpty(&cvt->modules)) return "";
    return WXRSS_RingOwner<WXRCS_mcb_t>(cvt->modules.next)->file;
}
inline std::vector<std::string> FirstEntries() {
    WXRCS_cvt_t *cvt = State();
    std::vector<std::string> out;
    WXRSS_LockGuard guard(cvt->lock);
    if (WXRSS_RingEmpty(&cvt->modules)) return out;
    WXRSS_RingForEach<WXRCS_ecb_t>(&WXRSS_RingOwner<WXRCS_mcb_t>(cvt->modules.next)->entries,
                                   [&](WXRCS_ecb_t *ecb) { out.emplace_back(ecb->name); });
    return out;
}

// A pointer as the library's %p writes it.
inline std::string Pointer(const void *p) {
    char text[32];
    std::snprintf(text, sizeof text, "%llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

inline std::string Hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// "unit function text" for each record of a log, the headers left out.
inline std::vector<std::string> Messages(ras_test::LogFile &log) {
    return ras_test::messages(log.lines());
}

// While it lives, the loader's trace points have `classes` and write to a
// log file of their own.
class Traced {
  public:
    explicit Traced(const std::string &classes) {
        const std::string setting = "(unit=wxrcs " + classes + ")";
        RAS1_InterpretString(setting.data(), setting.size());
    }
    ~Traced() { ras_test::reset_classes(); }
    Traced(const Traced &) = delete;
    Traced &operator=(const Traced &) = delete;
    // The messages, without the notices of newly registered trace points.
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (std::string &m : Messages(log_))
            if (m.find(" Compiled: ") == std::string::npos &&
                m.find(" Active RAS1 Classes: ") == std::string::npos)
                out.push_back(std::move(m));
        return out;
    }

  private:
    ras_test::LogFile log_;
};

using Console = wxr_test::Console;

} // namespace csv_test
