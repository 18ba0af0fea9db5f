// SPDX-License-Identifier: Apache-2.0
// Stores: RAS1_RegisterStore, RAS1_SetStoreClass, RAS1_QueryStoreClass and
// the store ring, in ascending order of weight.
#include "ras/internal.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps named stores in a ring ordered by a weight taken from their trace class. A caller's name
// is made into a fixed-size key, upper-cased and padded with blanks, and the ring is searched by
// that key under the component lock. Registering a store or changing its class sets the class
// first and queues the store afterwards, because the weight is worked out from the class as the
// store goes on the ring.
bool make_name(const char *name, uint32_t length, char (&out)[WXRRA_STORE_NAME]) {
    if (name == nullptr || length == 0 || length > WXRRA_STORE_NAME) return false;
    for (uint32_t i = 0; i < WXRRA_STORE_NAME; ++i)
        out[i] =
            i < length ? static_cast<char>(std::toupper(static_cast<unsigned char>(name[i]))) : ' ';
    return true;
}

// The store named `name`; the component lock is held.
WXRRA_scb_t *find(WXRRA_cvt_t *cvt, const char (&name)[WXRRA_STORE_NAME]) {
    // Keys are compared over their full width, blanks included, since they are not
    // null-terminated.
    for (WXRSS_ring_t *l = cvt->stores.next; l != &cvt->stores; l = l->next) {
        auto *s = WXRSS_RingOwner<WXRRA_scb_t>(l);
        if (std::memcmp(s->name, name, WXRRA_STORE_NAME) == 0) return s;
    }
    return nullptr;
}

// Gives the store its class; ANY alone makes it the default store (when
// there is none) with class 0.
uint32_t set_class(WXRRA_cvt_t *cvt, WXRRA_scb_t *store, uint32_t trace_class) {
    // A non-zero class other than ANY alone leaves the choice of default store as it is; class 0
    // takes that role away from this store. With a warning the class has still been set, in its
    // completed form.
    uint32_t status = STC1_Success;
    if (trace_class == RAS1_ANY) {
        store->trace_class = 0;
        if (cvt->default_store == nullptr) cvt->default_store = store;
    } else if (trace_class != 0) {
        bool completed;
        store->trace_class = WXRRA_Complete(trace_class, &completed);
        if (completed) status = STC1_Warning;
    } else {
        store->trace_class = 0;
        if (cvt->default_store == store) cvt->default_store = nullptr;
    }
    return status;
}

} // namespace

uint64_t WXRRA_StoreWeight(uint32_t trace_class) {
    // The bits are counted without ANY; ANY multiplies them by 256.
    uint64_t weight = static_cast<uint64_t>(__builtin_popcount(trace_class & ~RAS1_ANY));
    if ((trace_class & RAS1_ANY) != 0) weight *= 256;
    // Two bits weigh 2, and with ANY 2 * 256 = 512. A count of 0 becomes the maximum, so a store
    // without a class goes last.
    return weight == 0 ? UINT64_MAX : weight;
}

// The strict comparison puts the store behind those of equal weight, the reverse of the filter
// ring. The store must not be on the ring when this is called.
void WXRRA_EnqueueSCB(WXRRA_cvt_t *cvt, WXRRA_scb_t *store) {
    store->weight = WXRRA_StoreWeight(store->trace_class);
    WXRSS_ring_t *position = cvt->stores.previous;
    while (position != &cvt->stores &&
           store->weight < WXRSS_RingOwner<WXRRA_scb_t>(position)->weight)
        position = position->previous;
    WXRSS_RingInsertAfter(position, &store->link);
    WXRRA_Advance(cvt);
}

// The first store also hands its class to default_class if that is still 0. A warning means the
// store was registered with a completed class.
uint32_t RAS1_RegisterStore(const char *name, uint32_t length, void *argument,
                            RAS1_store_function_t function, uint32_t trace_class) {
    WXRRA_cvt_t *cvt = WXRRA_Resolve("wxrrars", __LINE__);
    char key[WXRRA_STORE_NAME];
    if (!make_name(name, length, key) || function == nullptr) return STC1_BadArgument;
    WXRSS_LockGuard guard(cvt->lock);
    if (find(cvt, key) != nullptr) return STC1_Duplicate;
    auto *store = static_cast<WXRRA_scb_t *>(std::calloc(1, sizeof(WXRRA_scb_t)));
    if (store == nullptr) return STC1_Shortage;
    std::memcpy(store->name, key, sizeof key);
    store->argument = argument;
    store->function = function;
    BSS1_InitializeLock(&store->lock);
    const uint32_t status = set_class(cvt, store, trace_class);
    // Read without the lock by records that begin.
    if (std::atomic_ref(cvt->store_count).fetch_add(1, std::memory_order_relaxed) == 0 &&
        cvt->default_class == 0)
        cvt->default_class = store->trace_class;
    WXRRA_EnqueueSCB(cvt, store);
    return status;
}

uint32_t RAS1_SetStoreClass(const char *name, uint32_t length, uint32_t trace_class) {
    WXRRA_cvt_t *cvt = WXRRA_Resolve("wxrrars", __LINE__);
    WXRSS_LockGuard guard(cvt->lock);
    char key[WXRRA_STORE_NAME];
    // The lock is taken before this test because it reads default_store. A zero length with no
    // default store fails in make_name.
    if (length == 0 && cvt->default_store != nullptr) {
        std::memcpy(key, cvt->default_store->name, sizeof key);
    } else if (!make_name(name, length, key)) {
        return STC1_BadArgument;
    }
    WXRRA_scb_t *store = find(cvt, key);
    if (store == nullptr) return STC1_NotThere;
    const uint32_t status = set_class(cvt, store, trace_class);
    // The weight follows the class, so the store leaves its old place and is queued again.
    WXRSS_RingRemove(&store->link);
    WXRRA_EnqueueSCB(cvt, store);
    return status;
}

// There is no fallback to the default store, so length 0 is a bad argument. *trace_class is
// written only on success.
uint32_t RAS1_QueryStoreClass(const char *name, uint32_t length, uint32_t *trace_class) {
    WXRRA_cvt_t *cvt = WXRRA_Resolve("wxrrars", __LINE__);
    char key[WXRRA_STORE_NAME];
    if (!make_name(name, length, key)) return STC1_BadArgument;
    WXRSS_LockGuard guard(cvt->lock);
    WXRRA_scb_t *store = find(cvt, key);
    if (store == nullptr) return STC1_NotThere;
    *trace_class = store->trace_class;
    return STC1_Success;
}
