// SPDX-License-Identifier: Apache-2.0
// THB1 insert, find, delete and a full walk at 1,000 / 100,000 / 1,000,000
// integer keys in random order, against GTree, a callback std::map and a
// plain std::map<int, void *>. Items are integers held in pointers, so that
// no structure pays a cache miss for reading a key out of an item.
#include <benchmark/benchmark.h>
#include <glib.h>

#include "thb1.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

// Three-way order on the integers held in the pointers: 3 against 5 gives 0 - 1 = -1, equal keys
// give 0. Taking x - y instead could overflow or lose bits when narrowed to 32.
int32_t compare_ints(const void *a, const void *b) {
    const intptr_t x = reinterpret_cast<intptr_t>(a), y = reinterpret_cast<intptr_t>(b);
    return (x > y) - (x < y);
}
// The item is its own key, so fetching a key costs a call but no memory read.
const void *key_of(const void *item) {
    return item;
}
// The same order with GLib's signature, so that the tree gets a function of the exact type it
// calls through.
gint gcompare_ints(gconstpointer a, gconstpointer b) {
    const intptr_t x = reinterpret_cast<intptr_t>(a), y = reinterpret_cast<intptr_t>(b);
    return (x > y) - (x < y);
}

// The functions as the callback map calls them: through pointers the
// compiler cannot see through.
struct Callbacks {
    THB1_compare_t compare;
    THB1_key_t key;
};
Callbacks opaque_callbacks() {
    Callbacks c{compare_ints, key_of};
    // Makes the compiler assume that c may have changed, so it cannot turn the calls through these
    // pointers into direct or inlined ones.
    benchmark::DoNotOptimize(c);
    return c;
}

// A type of its own for a bare key, so that overload resolution can tell a key from a stored item,
// which is also a plain pointer.
struct KeyRef {
    const void *key;
};
struct CallbackLess {
    Callbacks f;
    using is_transparent = void;
    // Used when inserting: two key calls and one compare call for each step down the tree. The two
    // overloads below serve lookups, where the key is already known and one key call is enough.
    bool operator()(void *a, void *b) const { return f.compare(f.key(a), f.key(b)) < 0; }
    bool operator()(KeyRef a, void *b) const { return f.compare(a.key, f.key(b)) < 0; }
    bool operator()(void *a, KeyRef b) const { return f.compare(f.key(a), b.key) < 0; }
};
using CallbackMap = std::map<void *, void *, CallbackLess>;

// The keys 1..n in a random order, and a second order for the lookups.
struct Keys {
    std::vector<intptr_t> insert_order, lookup_order;
    explicit Keys(int64_t n) : insert_order(n), lookup_order(n) {
        for (int64_t i = 0; i < n; ++i)
            insert_order[i] = i + 1;
        // Both vectors must hold the same keys, so the copy is made before either shuffle. The
        // generator runs on from the first shuffle into the second, which gives different orders
        // that repeat from run to run.
        lookup_order = insert_order;
        std::mt19937_64 rng(42);
        std::shuffle(insert_order.begin(), insert_order.end(), rng);
        std::shuffle(lookup_order.begin(), lookup_order.end(), rng);
    }
};
// The integer itself becomes the pointer, which must never be dereferenced. Keys start at 1, so no
// item is null and a null result from a find can mean absent.
void *as_item(intptr_t k) {
    return reinterpret_cast<void *>(k);
}

// ---- the four structures behind one interface ------------------------------

struct Thb {
    THB1_handle_t tree{};
    Thb() { THB1_Create(&tree, compare_ints, key_of, nullptr); }
    ~Thb() { THB1_Destroy(&tree); }
    void insert(intptr_t k) {
        THB1_handle_t cursor;
        THB1_Insert(&tree, &cursor, as_item(k), THB1_KEEP);
    }
    // The search key is passed in the form key_of returns, which here is the same pointer value as
    // the item.
    void *find(intptr_t k) {
        THB1_handle_t cursor;
        void *item;
        THB1_Find(&tree, &cursor, as_item(k), &item);
        return item;
    }
    void erase(intptr_t k) { THB1_Delete(&tree, as_item(k)); }
    intptr_t walk() {
        THB1_handle_t cursor;
        void *item;
        intptr_t sum = 0;
        // The cursor has to be reset on the tree before the first THB1_Next. The loop ends at the
        // first status other than STC1_Success.
        THB1_Reset(&tree, &cursor);
        while (THB1_Next(&cursor, &item) == STC1_Success)
            sum += reinterpret_cast<intptr_t>(item);
        return sum;
    }
};

struct GTreeRun {
    // Created without destroy functions, since the keys and values are integers and own no memory.
    GTree *tree = g_tree_new(gcompare_ints);
    ~GTreeRun() { g_tree_destroy(tree); }
    void insert(intptr_t k) { g_tree_insert(tree, as_item(k), as_item(k)); }
    void *find(intptr_t k) { return g_tree_lookup(tree, as_item(k)); }
    void erase(intptr_t k) { g_tree_remove(tree, as_item(k)); }
    intptr_t walk() {
        intptr_t sum = 0;
        for (GTreeNode *n = g_tree_node_first(tree); n != nullptr; n = g_tree_node_next(n))
            sum += reinterpret_cast<intptr_t>(g_tree_node_value(n));
        return sum;
    }
};

struct CbMap {
    // Must stay declared before the map: members are initialised in declaration order, and the
    // map's comparator copies f.
    Callbacks f = opaque_callbacks();
    CallbackMap map{CallbackLess{f}};
    void insert(intptr_t k) { map.emplace(as_item(k), as_item(k)); }
    void *find(intptr_t k) {
        // The key is extracted once here, through the callback; the descent then uses the KeyRef
        // overloads of CallbackLess.
        auto it = map.find(KeyRef{f.key(as_item(k))});
        return it == map.end() ? nullptr : it->second;
    }
    void erase(intptr_t k) {
        // Finds first and erases by iterator, so that the search goes through KeyRef as in find
        // and an absent key is left alone.
        auto it = map.find(KeyRef{f.key(as_item(k))});
        if (it != map.end()) map.erase(it);
    }
    intptr_t walk() {
        intptr_t sum = 0;
        for (const auto &[k, v] : map)
            sum += reinterpret_cast<intptr_t>(v);
        return sum;
    }
};

// The comparison is the built-in one on int and can be inlined, unlike in the callback structures.
// Narrowing to int loses nothing, as the largest key is 1,000,000.
struct IntMap {
    std::map<int, void *> map;
    void insert(intptr_t k) { map.emplace(static_cast<int>(k), as_item(k)); }
    void *find(intptr_t k) {
        auto it = map.find(static_cast<int>(k));
        return it == map.end() ? nullptr : it->second;
    }
    void erase(intptr_t k) { map.erase(static_cast<int>(k)); }
    intptr_t walk() {
        intptr_t sum = 0;
        for (const auto &[k, v] : map)
            sum += reinterpret_cast<intptr_t>(v);
        return sum;
    }
};

// ---- the four operations ------------------------------------------------------

template <typename S> void BM_Insert(benchmark::State &state) {
    // The key orders are made before the timed loop. Each iteration then fills a new structure,
    // whose construction is timed along with the inserts.
    const Keys keys(state.range(0));
    for (auto _ : state) {
        auto *s = new S;
        for (intptr_t k : keys.insert_order)
            s->insert(k);
        // Freeing a full structure is kept out of the insert figure.
        state.PauseTiming();
        delete s;
        state.ResumeTiming();
    }
    // Counts keys rather than iterations, so rates compare across sizes: 3 iterations of 1,000,000
    // keys are 3,000,000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One structure, filled before timing starts, serves all iterations, since finds leave its
// contents alone. Each iteration looks up every key once, so every lookup is a hit.
template <typename S> void BM_Find(benchmark::State &state) {
    const Keys keys(state.range(0));
    S s;
    for (intptr_t k : keys.insert_order)
        s.insert(k);
    for (auto _ : state)
        for (intptr_t k : keys.lookup_order)
            benchmark::DoNotOptimize(s.find(k));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename S> void BM_Delete(benchmark::State &state) {
    const Keys keys(state.range(0));
    for (auto _ : state) {
        // Erasing uses up the contents, so each iteration needs a fresh, full structure, built
        // while the clock is stopped.
        state.PauseTiming();
        auto *s = new S;
        for (intptr_t k : keys.insert_order)
            s->insert(k);
        state.ResumeTiming();
        // Removes every key, in an order unrelated to insertion; the timed part therefore runs
        // from n items down to none.
        for (intptr_t k : keys.lookup_order)
            s->erase(k);
        state.PauseTiming();
        delete s;
        // The timer must be running again here, because the next iteration begins by pausing it.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename S> void BM_Walk(benchmark::State &state) {
    const Keys keys(state.range(0));
    S s;
    for (intptr_t k : keys.insert_order)
        s.insert(k);
    // The returned sum depends on every item visited, so the walk cannot be dropped as unused
    // work.
    for (auto _ : state)
        benchmark::DoNotOptimize(s.walk());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The million-item runs are bounded to a fixed number of iterations. On a
// shared machine the fastest of several repetitions is the figure that
// noise disturbs least, hence the "min" statistic.
double fastest(const std::vector<double> &v) {
    // Needs at least one value, as the result of min_element is dereferenced unchecked.
    return *std::min_element(v.begin(), v.end());
}

// Two registrations under one name, because Iterations applies to all sizes of a registration and
// only the largest is to be bounded. The last semicolon is left to the user of the macro.
#define WXR_TREE_BENCH(op, impl, label)                                                            \
    BENCHMARK_TEMPLATE(op, impl)                                                                   \
        ->Name(#op "/" label)                                                                      \
        ->Arg(1000)                                                                                \
        ->Arg(100000)                                                                              \
        ->ComputeStatistics("min", fastest);                                                       \
    BENCHMARK_TEMPLATE(op, impl)                                                                   \
        ->Name(#op "/" label)                                                                      \
        ->Arg(1000000)                                                                             \
        ->Iterations(3)                                                                            \
        ->ComputeStatistics("min", fastest)

// For one operation, four structures at three sizes make twelve runs, named like
// BM_Insert/thb1/1000.
#define WXR_TREE_BENCHES(op)                                                                       \
    WXR_TREE_BENCH(op, Thb, "thb1");                                                               \
    WXR_TREE_BENCH(op, GTreeRun, "gtree");                                                         \
    WXR_TREE_BENCH(op, CbMap, "callback_map");                                                     \
    WXR_TREE_BENCH(op, IntMap, "int_map")

WXR_TREE_BENCHES(BM_Insert);
WXR_TREE_BENCHES(BM_Find);
WXR_TREE_BENCHES(BM_Delete);
WXR_TREE_BENCHES(BM_Walk);

} // namespace

BENCHMARK_MAIN();
