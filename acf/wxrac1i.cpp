// SPDX-License-Identifier: Apache-2.0
// ACF1_Login.
//
// The items are checked and copied into private heap blocks; the line for
// the checking program is formatted into one more. Each of these is cleared
// with explicit_bzero, which the compiler may not drop, before it is freed.
// The login record holds only the user name.
#include "acf/internal.h"
#include "ras/trace.h"
#include "res1.h"

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>

RAS1_UNIT("wxrac1i", "1.1", "ACF1", RAS1_LIBRARY, vzbld00);

namespace {

constexpr int32_t kinds = 3;

// A private copy of an item's text, terminated; cleared and freed when it
// goes out of scope.
struct copy_t {
    char *text = nullptr;
    uint64_t length = 0;

    copy_t() = default;
    copy_t(const copy_t &) = delete;
    copy_t &operator=(const copy_t &) = delete;
    ~copy_t() {
        if (text == nullptr) return;
        explicit_bzero(text, length + 1);
        std::free(text);
    }
};

// The copies of one attempt, one of each kind.
struct copies_t {
    copy_t user, password, third;
    copy_t &of(int32_t kind) {
        return kind == ACF1_USER ? user : kind == ACF1_PASSWORD ? password : third;
    }
};

// Whether the checking program's one-line protocol carries the text as it
// is: a user name ends at the first blank and is followed by the password,
// which ends at the line end.
bool carries(int32_t kind, const char *text, uint64_t length) {
    for (uint64_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (kind == ACF1_USER && (c <= ' ' || c == 0x7F)) return false;
        if (kind == ACF1_PASSWORD && (c == '\n' || c == '\r' || c == '\0')) return false;
    }
    return true;
}

// Scans the items into `copies`; ACF1_Accepted when all were taken.
uint32_t scan(uint64_t count, const ACF1_item_t *items, copies_t &copies) {
    for (uint64_t i = 0; i < count; ++i) {
        const ACF1_item_t &item = items[i];
        if (item.kind < 0 || item.kind >= kinds) return ACF1_BadKind;
        uint64_t length = item.length;
        if (item.text == nullptr)
            length = 0;
        else if (item.length == ACF1_TERMINATED)
            length = std::strlen(item.text);
        if (length == 0) continue;
        copy_t &copy = copies.of(item.kind);
        if (copy.text != nullptr) return ACF1_Duplicate;
        if (!carries(item.kind, item.text, length)) return ACF1_BadCharacter;
        char *text = static_cast<char *>(std::malloc(length + 1));
        if (text == nullptr) return ACF1_NoMemory;
        std::memcpy(text, item.text, length);
        text[length] = '\0';
        copy.text = text;
        copy.length = length;
    }
    return ACF1_Accepted;
}

// Runs the checking program on "user password\n".
uint32_t check(const WXRAC_cvt_t *cvt, const copy_t &user, const copy_t &password,
               WXRRA_TracePoint &trace) {
    const uint64_t length = user.length + 1 + password.length + 1;
    char *line = static_cast<char *>(std::malloc(length));
    if (line == nullptr) return ACF1_NoMemory;
    std::memcpy(line, user.text, user.length);
    line[user.length] = ' ';
    std::memcpy(line + user.length + 1, password.text, password.length);
    line[length - 1] = '\n';
    int status = 0;
    const bool accepted = WXRAC_RunCheck(cvt, line, length, &status);
    explicit_bzero(line, length);
    std::free(line);
    if (trace.on(RAS1_STATE))
        RAS1_Printf(&trace.entry, __LINE__, "%s status was %d,%d,%d\n",
                    cvt->program != nullptr ? cvt->program : "(no checking program)", status,
                    WIFEXITED(status) ? 1 : 0, WIFEXITED(status) ? WEXITSTATUS(status) : 0);
    return accepted ? ACF1_Accepted : ACF1_Refused;
}

} // namespace

uint32_t ACF1_Login(uint32_t *handle, uint64_t count, const ACF1_item_t *items) {
    WXRRA_TRACE(trace, "ACF1_Login", RAS1_PUBLIC);
    WXRAC_cvt_t *cvt = WXRAC_Resolve("wxrac1i", __LINE__);
    if (items == nullptr) count = 0;

    copies_t copies;
    uint32_t result = scan(count, items, copies);
    WXRAC_lab_t *login = nullptr;
    if (result == ACF1_Accepted) {
        const copy_t &user = copies.user;
        if (user.text == nullptr || copies.password.text == nullptr) {
            result = ACF1_Missing;
        } else if ((login = static_cast<WXRAC_lab_t *>(
                        std::malloc(offsetof(WXRAC_lab_t, user) + user.length + 1))) == nullptr) {
            result = ACF1_NoMemory;
        } else {
            login->handle = 0;
            login->word = 0;
            login->state = WXRAC_LIVE;
            std::memcpy(login->user, user.text, user.length + 1);
            result = copies.third.text != nullptr ? static_cast<uint32_t>(ACF1_Unsupported)
                                                  : check(cvt, user, copies.password, trace);
        }
    }
    if (result == ACF1_Accepted && handle != nullptr) {
        uint32_t created = 0;
        if (RES1_Create(&created, cvt->type, 0, login) != STC1_Success) {
            result = ACF1_NoResource;
        } else {
            login->handle = created;
            *handle = created;
            RES1_Drop(created); // the login stays, idle, until the logout
            login = nullptr;
        }
    }
    if (login != nullptr) WXRAC_DeleteLAB(login);
    return trace.exit(result);
}
