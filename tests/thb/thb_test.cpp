// SPDX-License-Identifier: Apache-2.0
// THB1 trees: a randomized differential test against std::map with a
// white-box check of the structure after every batch, the release protocol,
// handles, cursors, no-memory paths and the structural checks.
#include <gtest/gtest.h>

#include "child.h"
#include "failalloc.h"
#include "thb/internal.h"
#include "thb1.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <vector>

namespace {

struct Item {
    int key;
    int serial;
};

// Every item the tests hand to a tree is recorded here; release must be
// called exactly once for each one the tree took.
std::map<const Item *, int> *released_counts;

void release_item(void *item) {
    ++(*released_counts)[static_cast<Item *>(item)];
}
const void *key_of(const void *item) {
    return &static_cast<const Item *>(item)->key;
}
int32_t compare_keys(const void *a, const void *b) {
    const int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
    return (x > y) - (x < y);
}

class Tree : public ::testing::Test {
  protected:
    void SetUp() override {
        released_counts = &released;
        ASSERT_EQ(THB1_Create(&tree, compare_keys, key_of, release_item), STC1_Success);
    }
    void TearDown() override {
        if (tree.pointer != nullptr) {
            EXPECT_EQ(THB1_Destroy(&tree), STC1_Success);
        }
        for (Item *item : items) {
            EXPECT_LE(released[item], 1) << "item " << item->key << " released twice";
            delete item;
        }
        released_counts = nullptr;
    }

    Item *make(int key) {
        items.push_back(new Item{key, static_cast<int>(items.size())});
        return items.back();
    }

    THB1P_tree_t *t() const { return THB1P_Tree(&tree); }
    THB1P_node_t *root() const { return t()->head->Lflag ? t()->head->Lptr : nullptr; }

    // Collects the nodes in order by child links, checking each balance
    // factor against the subtree heights; returns the height.
    int collect(THB1P_node_t *p, std::vector<THB1P_node_t *> &out) {
        int lh = p->Lflag ? collect(p->Lptr, out) : 0;
        out.push_back(p);
        int rh = p->Rflag ? collect(p->Rptr, out) : 0;
        EXPECT_EQ(p->bf, lh - rh) << "key " << *static_cast<const int *>(p->key);
        EXPECT_TRUE(p->bf >= -1 && p->bf <= 1);
        return 1 + std::max(lh, rh);
    }

    // The whole structure: head, order, cached keys, balance factors and
    // every thread; then walks forwards and backwards through the API.
    void check(const std::map<int, Item *> &model) {
        THB1P_node_t *h = t()->head;
        ASSERT_EQ(h->Rptr, h);
        ASSERT_EQ(h->Rflag, 1);
        ASSERT_EQ(h->item, nullptr);
        std::vector<THB1P_node_t *> nodes;
        if (h->Lflag) {
            collect(h->Lptr, nodes);
        } else {
            ASSERT_EQ(h->Lptr, h);
        }
        ASSERT_EQ(nodes.size(), model.size());
        auto m = model.begin();
        for (size_t i = 0; i < nodes.size(); ++i, ++m) {
            THB1P_node_t *p = nodes[i];
            ASSERT_EQ(p->item, m->second);
            ASSERT_EQ(p->key, key_of(p->item));
            if (!p->Lflag) {
                ASSERT_EQ(p->Lptr, i == 0 ? h : nodes[i - 1]);
            }
            if (!p->Rflag) {
                ASSERT_EQ(p->Rptr, i + 1 == nodes.size() ? h : nodes[i + 1]);
            }
        }

        THB1_handle_t cursor;
        void *item;
        ASSERT_EQ(THB1_Reset(&tree, &cursor), STC1_Success);
        for (const auto &[key, expected] : model) {
            ASSERT_EQ(THB1_Next(&cursor, &item), STC1_Success);
            ASSERT_EQ(item, expected);
        }
        ASSERT_EQ(THB1_Next(&cursor, &item), STC1_NotThere);
        ASSERT_EQ(item, nullptr);
        ASSERT_EQ(THB1_Reset(&tree, &cursor), STC1_Success);
        for (auto r = model.rbegin(); r != model.rend(); ++r) {
            ASSERT_EQ(THB1_Prior(&cursor, &item), STC1_Success);
            ASSERT_EQ(item, r->second);
        }
        ASSERT_EQ(THB1_Prior(&cursor, &item), STC1_NotThere);
    }

    THB1_handle_t tree{};
    std::vector<Item *> items;
    std::map<const Item *, int> released;
};

TEST_F(Tree, RandomizedAgainstStdMap) {
    std::mt19937 rng(2024);
    std::map<int, Item *> model;
    std::set<const Item *> taken;    // items the tree took and has not released yet
    std::set<const Item *> accepted; // every item the tree took
    for (int batch = 0; batch < 60; ++batch) {
        const int range = batch < 30 ? 400 : 4000;
        for (int op = 0; op < 300; ++op) {
            const int key = static_cast<int>(rng() % range);
            const int what = static_cast<int>(rng() % 10);
            if (what < 4) { // insert without replace
                Item *item = make(key);
                THB1_handle_t cursor;
                const uint32_t status = THB1_Insert(&tree, &cursor, item, THB1_KEEP);
                if (model.count(key)) {
                    ASSERT_EQ(status, STC1_Duplicate);
                } else {
                    ASSERT_EQ(status, STC1_Success);
                    ASSERT_EQ(static_cast<THB1P_node_t *>(cursor.pointer)->item, item);
                    model[key] = item;
                    taken.insert(item);
                    accepted.insert(item);
                }
            } else if (what < 6) { // insert with replace
                Item *item = make(key);
                THB1_handle_t cursor;
                ASSERT_EQ(THB1_Insert(&tree, &cursor, item, THB1_REPLACE), STC1_Success);
                if (model.count(key)) {
                    ASSERT_EQ(released[model[key]], 1) << "replaced item released";
                    taken.erase(model[key]);
                }
                model[key] = item;
                taken.insert(item);
                accepted.insert(item);
            } else if (what < 8) { // find
                THB1_handle_t cursor;
                void *item = nullptr;
                const uint32_t status = THB1_Find(&tree, &cursor, &key, &item);
                if (model.count(key)) {
                    ASSERT_EQ(status, STC1_Success);
                    ASSERT_EQ(item, model[key]);
                } else {
                    ASSERT_EQ(status, STC1_NotThere);
                }
            } else { // delete
                const uint32_t status = THB1_Delete(&tree, &key);
                if (model.count(key)) {
                    ASSERT_EQ(status, STC1_Success);
                    ASSERT_EQ(released[model[key]], 1) << "deleted item released";
                    taken.erase(model[key]);
                    model.erase(key);
                } else {
                    ASSERT_EQ(status, STC1_NotThere);
                }
            }
        }
        check(model);
        if (HasFatalFailure()) return;
        for (const Item *item : taken)
            ASSERT_EQ(released[item], 0) << "released while held";
    }
    // Delete everything in random order, checking as the tree shrinks.
    std::vector<int> keys;
    for (const auto &[key, item] : model)
        keys.push_back(key);
    std::shuffle(keys.begin(), keys.end(), rng);
    for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(THB1_Delete(&tree, &keys[i]), STC1_Success);
        model.erase(keys[i]);
        if (i % 97 == 0) check(model);
    }
    check(model);
    // Exactly once for every item the tree took, never for one it refused.
    for (const Item *item : items)
        ASSERT_EQ(released[item], static_cast<int>(accepted.count(item))) << item->key;
}

TEST_F(Tree, AscendingAndDescendingInsertsStayBalanced) {
    std::map<int, Item *> model;
    for (int k = 1; k <= 1000; ++k) {
        THB1_handle_t cursor;
        model[k] = make(k);
        ASSERT_EQ(THB1_Insert(&tree, &cursor, model[k], THB1_KEEP), STC1_Success);
    }
    check(model);
    for (int k = 0; k >= -1000; --k) {
        THB1_handle_t cursor;
        model[k] = make(k);
        ASSERT_EQ(THB1_Insert(&tree, &cursor, model[k], THB1_KEEP), STC1_Success);
    }
    check(model);
}

TEST_F(Tree, EmptyTreeAndEndsOfWalks) {
    THB1_handle_t cursor;
    void *item = reinterpret_cast<void *>(1);
    const int key = 1;
    EXPECT_EQ(THB1_Find(&tree, &cursor, &key, &item), STC1_NotThere);
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(cursor.pointer, nullptr);
    EXPECT_EQ(THB1_Delete(&tree, &key), STC1_NotThere);
    ASSERT_EQ(THB1_Reset(&tree, &cursor), STC1_Success);
    EXPECT_EQ(THB1_Next(&cursor, &item), STC1_NotThere);
    EXPECT_EQ(THB1_Prior(&cursor, &item), STC1_NotThere);

    // The only item: delete it and the head is empty again.
    Item *one = make(1);
    ASSERT_EQ(THB1_Insert(&tree, &cursor, one, THB1_KEEP), STC1_Success);
    ASSERT_EQ(THB1_Next(&cursor, &item), STC1_NotThere) << "cursor at the last item";
    EXPECT_EQ(cursor.pointer, root()) << "unchanged at the end";
    ASSERT_EQ(THB1_Delete(&tree, &key), STC1_Success);
    EXPECT_EQ(released[one], 1);
    check({});
}

TEST_F(Tree, DuplicateAndReplace) {
    THB1_handle_t cursor;
    Item *first = make(5), *second = make(5), *third = make(5);
    ASSERT_EQ(THB1_Insert(&tree, &cursor, first, THB1_KEEP), STC1_Success);
    EXPECT_EQ(THB1_Insert(&tree, &cursor, second, THB1_KEEP), STC1_Duplicate);
    EXPECT_EQ(released[first], 0);
    ASSERT_EQ(THB1_Insert(&tree, &cursor, third, THB1_REPLACE), STC1_Success);
    EXPECT_EQ(released[first], 1);
    EXPECT_EQ(static_cast<THB1P_node_t *>(cursor.pointer)->item, third);
    // Replacing an item with itself keeps it: it is not released.
    ASSERT_EQ(THB1_Insert(&tree, &cursor, third, THB1_REPLACE), STC1_Success);
    EXPECT_EQ(released[third], 0);
    void *item = nullptr;
    const int key = 5;
    ASSERT_EQ(THB1_Find(&tree, &cursor, &key, &item), STC1_Success);
    EXPECT_EQ(item, third);
    EXPECT_EQ(std::memcmp(cursor.id, "NODE", 4), 0);
    EXPECT_EQ(THB1_Destroy(&tree), STC1_Success);
    EXPECT_EQ(released[third], 1);
    EXPECT_EQ(released[second], 0);
}

// A node with two children keeps its place and takes its neighbour's item:
// the predecessor's when it leans left, else the successor's.
TEST_F(Tree, DeletingAnInnerNodeMovesItsNeighbourIn) {
    THB1_handle_t cursor;
    std::map<int, Item *> model;
    for (int k : {3, 2, 4, 1}) {
        model[k] = make(k);
        ASSERT_EQ(THB1_Insert(&tree, &cursor, model[k], THB1_KEEP), STC1_Success);
    }
    THB1P_node_t *top = root();
    ASSERT_EQ(top->item, model[3]);
    ASSERT_EQ(top->bf, 1);
    int key = 3;
    ASSERT_EQ(THB1_Delete(&tree, &key), STC1_Success);
    EXPECT_EQ(root(), top);
    EXPECT_EQ(top->item, model[2]) << "the predecessor moved in";
    EXPECT_EQ(released[model[3]], 1);
    model.erase(3);
    check(model);

    // Now 2 over 1 and 4, balanced: the successor moves in.
    ASSERT_EQ(top->bf, 0);
    key = 2;
    ASSERT_EQ(THB1_Delete(&tree, &key), STC1_Success);
    EXPECT_EQ(root(), top);
    EXPECT_EQ(top->item, model[4]);
    EXPECT_EQ(released[model[2]], 1);
    model.erase(2);
    check(model);
}

TEST_F(Tree, EmptyReleasesEveryItemOnceAndKeepsTheTree) {
    THB1_handle_t cursor;
    for (int k = 0; k < 100; ++k)
        ASSERT_EQ(THB1_Insert(&tree, &cursor, make(k * 7 % 100), THB1_KEEP), STC1_Success);
    ASSERT_EQ(THB1_Empty(&tree), STC1_Success);
    for (Item *item : items)
        EXPECT_EQ(released[item], 1);
    check({});
    std::map<int, Item *> model{{42, make(42)}};
    ASSERT_EQ(THB1_Insert(&tree, &cursor, model[42], THB1_KEEP), STC1_Success);
    check(model);
}

TEST(TreeHandles, InvalidHandlesAreBadObject) {
    THB1_handle_t tree{}, cursor{}, wrong{};
    ASSERT_EQ(THB1_Create(&tree, compare_keys, key_of, nullptr), STC1_Success);
    ASSERT_EQ(THB1_Reset(&tree, &cursor), STC1_Success);
    Item item{1, 0};
    void *out = nullptr;
    const int key = 1;

    THB1_handle_t bad[3] = {{}, tree, cursor}; // cleared, no pointer, cursor as a tree
    bad[1].pointer = nullptr;
    for (THB1_handle_t &h : bad) {
        EXPECT_EQ(THB1_Insert(&h, &wrong, &item, THB1_KEEP), STC1_BadObject);
        EXPECT_EQ(THB1_Find(&h, &wrong, &key, &out), STC1_BadObject);
        EXPECT_EQ(THB1_Delete(&h, &key), STC1_BadObject);
        EXPECT_EQ(THB1_Reset(&h, &wrong), STC1_BadObject);
        EXPECT_EQ(THB1_Empty(&h), STC1_BadObject);
    }
    EXPECT_EQ(THB1_Next(&tree, &out), STC1_BadObject) << "a tree handle is no cursor";
    EXPECT_EQ(THB1_Prior(&tree, &out), STC1_BadObject);
    EXPECT_EQ(THB1_Next(&wrong, &out), STC1_BadObject);

    THB1_handle_t as_cursor = cursor;
    EXPECT_EQ(THB1_Destroy(&as_cursor), STC1_BadObject);
    EXPECT_EQ(as_cursor.pointer, nullptr);
    EXPECT_EQ(std::memcmp(as_cursor.id, "\0\0\0\0", 4), 0) << "cleared";
    EXPECT_EQ(THB1_Destroy(&tree), STC1_Success);
    EXPECT_EQ(tree.pointer, nullptr);
    EXPECT_EQ(THB1_Destroy(&tree), STC1_BadObject);
}

// Creation takes the tree's block and a handle slot; slots come in pages,
// so the first tree of a page takes a page as well.
// Callers hold tree handles by value. Once the tree is destroyed every copy
// of its handle is refused, also after its slot has gone to a new tree, and a
// second destroy through a copy frees nothing.
TEST(TreeHandles, CopiesOfADestroyedTreeAreRefused) {
    THB1_handle_t tree{};
    ASSERT_EQ(THB1_Create(&tree, compare_keys, key_of, nullptr), STC1_Success);
    Item item{1, 0};
    THB1_handle_t cursor;
    ASSERT_EQ(THB1_Insert(&tree, &cursor, &item, THB1_KEEP), STC1_Success);
    THB1_handle_t copies[2] = {tree, tree};
    ASSERT_EQ(THB1_Destroy(&tree), STC1_Success);

    THB1_handle_t reused{};
    ASSERT_EQ(THB1_Create(&reused, compare_keys, key_of, nullptr), STC1_Success);
    const int key = 1;
    void *out = nullptr;
    for (THB1_handle_t &copy : copies) {
        EXPECT_EQ(THB1_Insert(&copy, &cursor, &item, THB1_KEEP), STC1_BadObject);
        EXPECT_EQ(THB1_Find(&copy, &cursor, &key, &out), STC1_BadObject);
        EXPECT_EQ(THB1_Delete(&copy, &key), STC1_BadObject);
        EXPECT_EQ(THB1_Reset(&copy, &cursor), STC1_BadObject);
        EXPECT_EQ(THB1_Empty(&copy), STC1_BadObject);
        EXPECT_EQ(THB1_Destroy(&copy), STC1_BadObject);
        EXPECT_EQ(copy.pointer, nullptr) << "cleared all the same";
    }
    EXPECT_EQ(THB1_Find(&reused, &cursor, &key, &out), STC1_NotThere) << "the new tree is intact";
    EXPECT_EQ(THB1_Destroy(&reused), STC1_Success);
}

TEST(TreeMemory, CreateShortageLeavesTheHandleCleared) {
    const auto create_under_failures = [] {
        return wxr_test::ForEachAllocationFailure([](int64_t) {
            THB1_handle_t tree;
            std::memset(&tree, 0x5A, sizeof tree);
            const uint32_t status = THB1_Create(&tree, compare_keys, key_of, nullptr);
            if (status == STC1_Success) return THB1_Destroy(&tree) == STC1_Success;
            return status == STC1_Shortage && tree.pointer == nullptr && tree.id[0] == 0;
        });
    };
    // Trees kept until the next slot is the first of a fresh page.
    std::vector<THB1_handle_t> held;
    do {
        held.emplace_back();
        ASSERT_EQ(THB1_Create(&held.back(), compare_keys, key_of, nullptr), STC1_Success);
    } while (WXRSS_handle_table.free_head != 0 || WXRSS_handle_table.made % WXRSS_HANDLE_PAGE != 0);
    EXPECT_EQ(create_under_failures(), 2) << "the tree and a page of slots";
    EXPECT_EQ(create_under_failures(), 1) << "the tree alone";
    for (THB1_handle_t &h : held)
        ASSERT_EQ(THB1_Destroy(&h), STC1_Success);
}

TEST_F(Tree, InsertShortageLeavesTheTreeUnchanged) {
    std::map<int, Item *> model;
    THB1_handle_t cursor;
    for (int k = 0; k < 20; ++k) {
        model[k * 2] = make(k * 2);
        ASSERT_EQ(THB1_Insert(&tree, &cursor, model[k * 2], THB1_KEEP), STC1_Success);
    }
    Item *item = make(7);
    const int64_t allocations = wxr_test::ForEachAllocationFailure([&](int64_t) {
        const uint32_t status = THB1_Insert(&tree, &cursor, item, THB1_KEEP);
        return status == STC1_Success || status == STC1_Shortage;
    });
    EXPECT_EQ(allocations, 1);
    model[7] = item;
    check(model);
    EXPECT_EQ(released[item], 0);
}

// A corrupted tree ends the process naming the violated condition and unit.
TEST_F(Tree, StructuralViolationEndsTheProcess) {
    THB1_handle_t cursor;
    ASSERT_EQ(THB1_Insert(&tree, &cursor, make(1), THB1_KEEP), STC1_Success);
    root()->bf = -1; // a leaf cannot lean right
    const int key = 1;
    const auto result = wxr_test::RunInChild([&] { THB1_Delete(&tree, &key); });
    EXPECT_EQ(result.signal, SIGABRT);
    EXPECT_TRUE(std::regex_match(result.output,
                                 std::regex(R"(wxrthbd\(\d+\): assertion failed: p->bf == 0\n)")))
        << result.output;
    root()->bf = 0;
}

// The deletion path has room for the tallest tree that fits in memory; a
// path longer than that can only come from a corrupted (unbalanced) tree.
TEST_F(Tree, OverlongPathIsAViolation) {
    std::vector<THB1P_node_t> chain(200);
    std::vector<int> keys(200);
    THB1P_node_t *h = t()->head;
    for (int i = 0; i < 200; ++i) {
        keys[i] = i;
        chain[i] = {.item = &keys[i],
                    .Lptr = i == 0 ? h : &chain[i - 1],
                    .Rptr = i == 199 ? h : &chain[i + 1],
                    .bf = -1,
                    .Lflag = 0,
                    .Rflag = static_cast<uint8_t>(i != 199),
                    .key = &keys[i]};
    }
    chain[199].bf = 0;
    h->Lflag = 1;
    h->Lptr = &chain[0];
    const int key = 199;
    const auto result = wxr_test::RunInChild([&] { THB1_Delete(&tree, &key); });
    EXPECT_EQ(result.signal, SIGABRT);
    EXPECT_TRUE(std::regex_match(
        result.output, std::regex(R"(wxrthbd\(\d+\): assertion failed: depth < path_limit\n)")))
        << result.output;
    h->Lflag = 0;
    h->Lptr = h;
}

// The cursor is an optional result of insertion and search.
TEST_F(Tree, InsertAndFindWithoutACursor) {
    std::map<int, Item *> model;
    for (int k : {5, 3, 8}) {
        model[k] = make(k);
        ASSERT_EQ(THB1_Insert(&tree, nullptr, model[k], THB1_KEEP), STC1_Success);
    }
    EXPECT_EQ(THB1_Insert(&tree, nullptr, make(3), THB1_KEEP), STC1_Duplicate);
    model[8] = make(8);
    ASSERT_EQ(THB1_Insert(&tree, nullptr, model[8], THB1_REPLACE), STC1_Success);
    const int key = 8;
    void *item = nullptr;
    ASSERT_EQ(THB1_Find(&tree, nullptr, &key, &item), STC1_Success);
    EXPECT_EQ(item, model[8]);
    const int missing = 4;
    EXPECT_EQ(THB1_Find(&tree, nullptr, &missing, &item), STC1_NotThere);
    EXPECT_EQ(THB1_Reset(&tree, nullptr), STC1_BadArgument);
    check(model);
}

// The shape alone: balance factors that match the subtree heights, and
// threads to the in-order neighbours. The number of nodes, or 0 when the
// shape is broken (it runs in a child, where an EXPECT would go unseen).
size_t check_shape(THB1P_tree_t *t) {
    THB1P_node_t *h = t->head;
    std::vector<THB1P_node_t *> order;
    bool sound = true;
    std::function<int(THB1P_node_t *)> height = [&](THB1P_node_t *p) {
        const int lh = p->Lflag ? height(p->Lptr) : 0;
        order.push_back(p);
        const int rh = p->Rflag ? height(p->Rptr) : 0;
        sound = sound && p->bf == lh - rh;
        return 1 + std::max(lh, rh);
    };
    if (h->Lflag) height(h->Lptr);
    for (size_t i = 0; i < order.size(); ++i) {
        THB1P_node_t *p = order[i];
        sound = sound && (p->Lflag || p->Lptr == (i == 0 ? h : order[i - 1]));
        sound = sound && (p->Rflag || p->Rptr == (i + 1 == order.size() ? h : order[i + 1]));
    }
    return sound ? order.size() : 0;
}

// A comparison that contradicts itself cannot make a search tree, but it must
// not make insertion loop, nor leave a tree whose shape is broken: insertion
// follows the way its descent went instead of asking again. In a child with
// an alarm, so that a loop fails the test instead of hanging it.
int32_t always_greater(const void *, const void *) {
    return 1;
}
int32_t coin(const void *, const void *) {
    static std::mt19937 rng(99);
    return static_cast<int32_t>(rng() % 3) - 1;
}

TEST(TreeComparison, InconsistentComparisonsEndAndKeepTheShape) {
    for (THB1_compare_t compare : {always_greater, coin}) {
        const auto result = wxr_test::RunInChild([compare] {
            alarm(10);
            THB1_handle_t tree;
            THB1_Create(&tree, compare, key_of, nullptr);
            std::vector<Item> items(500);
            size_t inserted = 0;
            for (size_t i = 0; i < items.size(); ++i) {
                items[i] = {static_cast<int>(i), 0};
                const uint32_t status = THB1_Insert(&tree, nullptr, &items[i], THB1_KEEP);
                if (status == STC1_Success) ++inserted;
                if (i % 3 == 2) THB1_Delete(&tree, &items[i - 1].key);
            }
            const size_t nodes = check_shape(THB1P_Tree(&tree));
            std::printf("%s\n", nodes > 0 && nodes <= inserted ? "sound" : "broken");
            THB1_Destroy(&tree);
        });
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.output, "sound\n");
    }
}

} // namespace
