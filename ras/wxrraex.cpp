// SPDX-License-Identifier: Apache-2.0
// Environment functions and exits (RAS1_RegisterEnvironment,
// RAS1_RegisterExit, calling the exits) and RAS1_EnumInfo over the
// registration chains.
#include "ras/internal.h"

#include <cstdlib>

namespace {

// Adds a node for `function` at the head of a list that is walked without a
// lock: the node is complete before it is published.
template <typename Node, typename Function>
uint32_t add_node(Node *WXRRA_cvt_t::*list, Function function, void *argument) {
    WXRRA_cvt_t *cvt = WXRRA_Resolve("wxrraex", __LINE__);
    auto *node = static_cast<Node *>(std::malloc(sizeof(Node)));
    if (node == nullptr) return STC1_Shortage;
    *node = {nullptr, function, argument};
    WXRSS_LockGuard guard(cvt->lock);
    std::atomic_ref cell(cvt->*list);
    node->next = cell.load(std::memory_order_relaxed);
    cell.store(node, std::memory_order_release);
    return STC1_Success;
}

} // namespace

uint32_t RAS1_RegisterEnvironment(void *argument, RAS1_environment_function_t function) {
    return add_node(&WXRRA_cvt_t::environment_list, function, argument);
}

uint32_t RAS1_RegisterExit(void *argument, RAS1_exit_t function) {
    return add_node(&WXRRA_cvt_t::exit_list, function, argument);
}

void WXRRA_CallExits(WXRRA_cvt_t *cvt, uint32_t changes, RAS1_notification_t *note) {
    for (WXRRA_exit_node_t *node = std::atomic_ref(cvt->exit_list).load(std::memory_order_acquire);
         node != nullptr; node = node->next)
        node->function(changes, &node->argument, note);
}

uint32_t RAS1_EnumInfo(int32_t chain, void **array, uint32_t *start, uint32_t *count) {
    WXRRA_cvt_t *cvt = WXRRA_Resolve("wxrraex", __LINE__);
    if (chain < 0 || static_cast<uint32_t>(chain) >= WXRRA_CHAINS) {
        *count = 0;
        return STC1_BadArgument;
    }
    // The chains are written under the SDA's lock, so they are read under it.
    WXRSS_LockGuard guard(cvt->sda->lock);
    uint32_t skip = *start;
    WXRRA_mie_t *block = cvt->chains[chain];
    while (block != nullptr && skip >= block->count) {
        skip -= block->count;
        block = block->next;
    }
    if (block == nullptr) {
        *count = 0;
        return STC1_NotThere;
    }
    uint32_t copied = 0;
    while (block != nullptr && copied < *count) {
        for (uint32_t i = skip; i < block->count && copied < *count; ++i)
            array[copied++] = block->fill[i];
        skip = 0;
        block = block->next;
    }
    *start += copied;
    *count = copied;
    return STC1_Success;
}
