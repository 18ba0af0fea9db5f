// SPDX-License-Identifier: Apache-2.0
// Configuration variables: registration, new values through the handlers,
// queries and enumeration.
//
// config_lock guards the list and every variable, handler calls included; it
// is always taken before store_lock (registration looks the first value up in
// the store while holding it). A value buffer, once handed out by a query, is
// never written again: the next value gets a buffer of its own and the old
// one stays, like the store's texts.
#include "env/internal.h"
#include "runtime/internal.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint64_t value_granule = 128;
constexpr char empty_value[1] = "";

WXRSS_config_t *find_exact(WXRSS_cvt_t *cvt, const char *name) {
    for (WXRSS_config_t *v = cvt->config_list; v != nullptr; v = v->next)
        if (std::strcmp(v->name, name) == 0) return v;
    return nullptr;
}

// Stores the value and runs the handler; config_lock is held.
uint32_t set_value(WXRSS_config_t *v, BSS1_format_t *messages, const char *value, uint64_t length) {
    if (value == nullptr) length = 0;
    if (length >= v->value_capacity || v->handed_out) {
        if (length > UINT64_MAX - value_granule) {
            v->status = STC1_Shortage;
            return STC1_Shortage;
        }
        const uint64_t capacity = (length + value_granule) / value_granule * value_granule;
        auto *buffer = static_cast<char *>(BSS1_ProcessStg(capacity, BSS1_STG_UNALIGNED));
        if (buffer == nullptr) {
            v->status = STC1_Shortage;
            return STC1_Shortage;
        }
        v->value = buffer;
        v->value_capacity = capacity;
        v->handed_out = 0;
    }
    if (length != 0) std::memcpy(v->value, value, length);
    v->value[length] = '\0';
    v->value_length = length;
    const uint32_t status = v->handler != nullptr
                                ? v->handler(messages, v->name, v->argument, v->value, length)
                                : static_cast<uint32_t>(STC1_Success);
    v->status = status;
    return status;
}

} // namespace

uint32_t BSS1_ConfigRegister(const char *names, const char *default_value,
                             BSS1_config_handler_t handler, void *argument) {
    if (names == nullptr) return STC1_BadArgument;
    WXRSS_cvt_t *cvt = WXRSS_LocateCVT("wxrsscf", __LINE__);
    const char *eq = std::strchr(names, '=');
    // The name is what comes before the first '=', which may be nothing: "=X"
    // registers the variable named "" with its first value from X.
    const uint64_t name_length =
        eq != nullptr ? static_cast<uint64_t>(eq - names) : std::strlen(names);

    WXRSS_LockGuard guard(cvt->config_lock);
    for (WXRSS_config_t *v = cvt->config_list; v != nullptr; v = v->next)
        if (v->name_length == name_length && WXRSS_SameName(v->name, names, name_length))
            return STC1_Duplicate;

    auto *v =
        static_cast<WXRSS_config_t *>(std::calloc(1, sizeof(WXRSS_config_t) + name_length + 1));
    if (v == nullptr) return STC1_Shortage;
    v->name = reinterpret_cast<char *>(v + 1);
    std::memcpy(v->name, names, name_length);
    v->name[name_length] = '\0';
    v->name_length = name_length;
    v->handler = handler;
    v->argument = argument;
    v->next = cvt->config_list;
    cvt->config_list = v;

    const char *first = BSS1_LocateEnv(names);
    if (first == nullptr) first = default_value != nullptr ? default_value : empty_value;
    // Applied before the lock is given up, so that a BSS1_ConfigSet that
    // arrives meanwhile is not overwritten by the first value.
    return set_value(v, nullptr, first, std::strlen(first));
}

uint32_t BSS1_ConfigSet(BSS1_format_t *messages, const char *name, const char *value,
                        uint64_t length) {
    if (name == nullptr) return STC1_NotThere;
    WXRSS_cvt_t *cvt = WXRSS_LocateCVT("wxrsscf", __LINE__);
    WXRSS_LockGuard guard(cvt->config_lock);
    WXRSS_config_t *v = find_exact(cvt, name);
    if (v == nullptr) return STC1_NotThere;
    return set_value(v, messages, value, length);
}

uint32_t BSS1_ConfigQuery(const char *name, const char **value, uint64_t *length,
                          uint32_t *status) {
    if (name == nullptr) return STC1_NotThere;
    WXRSS_cvt_t *cvt = WXRSS_LocateCVT("wxrsscf", __LINE__);
    WXRSS_LockGuard guard(cvt->config_lock);
    WXRSS_config_t *v = find_exact(cvt, name);
    if (v == nullptr) return STC1_NotThere;
    if (value != nullptr) {
        *value = v->value != nullptr ? v->value : empty_value;
        v->handed_out = 1;
    }
    if (length != nullptr) *length = v->value_length;
    if (status != nullptr) *status = v->status;
    return STC1_Success;
}

uint32_t BSS1_ConfigEnum(uint32_t *index, const char **name) {
    if (index == nullptr) return STC1_Warning;
    WXRSS_cvt_t *cvt = WXRSS_LocateCVT("wxrsscf", __LINE__);
    WXRSS_LockGuard guard(cvt->config_lock);
    const uint32_t wanted = (*index)++;
    uint32_t i = 0;
    for (WXRSS_config_t *v = cvt->config_list; v != nullptr; v = v->next, ++i) {
        if (i == wanted) {
            if (name != nullptr) *name = v->name;
            return STC1_Success;
        }
    }
    return STC1_Warning;
}
