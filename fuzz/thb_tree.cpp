// SPDX-License-Identifier: Apache-2.0
// THB1 trees driven by fuzzer-made operations against std::map, with the
// whole structure checked after every operation: each balance factor against
// the subtree heights, every thread against the in-order neighbours, the
// cached keys, the in-order items against the map, and release called
// exactly once for each item the tree let go of.
//
// Input: the first byte picks the comparison (even: the keys' order; odd: a
// comparison that contradicts itself, driven by the input, for which only
// the shape and the release protocol are checked); then two bytes an
// operation: what to do, and a key.
#include "thb/internal.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

struct Item {
    int key;
    int releases;
    bool taken; // the tree accepted it
};

const void *key_of(const void *item) {
    return &static_cast<const Item *>(item)->key;
}
int32_t by_key(const void *a, const void *b) {
    const int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
    return (x > y) - (x < y);
}
void release(void *item) {
    ++static_cast<Item *>(item)->releases;
}

// The answers of the contradicting comparison, taken from the input.
const uint8_t *noise;
size_t noise_size, noise_at;
int32_t contradicting(const void *, const void *) {
    const uint8_t b = noise_size != 0 ? noise[noise_at++ % noise_size] : 0;
    return static_cast<int32_t>(b % 3) - 1;
}

void require(bool condition) {
    if (!condition) std::abort();
}

int height(THB1P_node_t *p, std::vector<THB1P_node_t *> &order) {
    const int lh = p->Lflag ? height(p->Lptr, order) : 0;
    order.push_back(p);
    const int rh = p->Rflag ? height(p->Rptr, order) : 0;
    require(p->bf == lh - rh && p->bf >= -1 && p->bf <= 1);
    return 1 + (lh > rh ? lh : rh);
}

// The structure, and the items in order (keys compared only when `ordered`).
void check(THB1_handle_t *tree, const std::map<int, Item *> &model, bool ordered) {
    THB1P_tree_t *t = THB1P_Tree(tree);
    require(t != nullptr);
    THB1P_node_t *h = t->head;
    require(h->Rptr == h && h->Rflag == 1 && h->item == nullptr);
    std::vector<THB1P_node_t *> order;
    if (h->Lflag)
        height(h->Lptr, order);
    else
        require(h->Lptr == h);
    for (size_t i = 0; i < order.size(); ++i) {
        THB1P_node_t *p = order[i];
        require(p->key == key_of(p->item));
        require(static_cast<Item *>(p->item)->releases == 0);
        require(p->Lflag || p->Lptr == (i == 0 ? h : order[i - 1]));
        require(p->Rflag || p->Rptr == (i + 1 == order.size() ? h : order[i + 1]));
    }
    if (!ordered) return;
    require(order.size() == model.size());
    auto m = model.begin();
    for (THB1P_node_t *p : order)
        require(p->item == (m++)->second);
    // The cursor walks both ways agree with it too.
    THB1_handle_t cursor;
    void *item;
    require(THB1_Reset(tree, &cursor) == STC1_Success);
    for (const auto &[key, expected] : model)
        require(THB1_Next(&cursor, &item) == STC1_Success && item == expected);
    require(THB1_Next(&cursor, &item) == STC1_NotThere && item == nullptr);
    require(THB1_Reset(tree, &cursor) == STC1_Success);
    for (auto r = model.rbegin(); r != model.rend(); ++r)
        require(THB1_Prior(&cursor, &item) == STC1_Success && item == r->second);
    require(THB1_Prior(&cursor, &item) == STC1_NotThere);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 1 << 14) return 0;
    const bool ordered = data[0] % 2 == 0;
    noise = data;
    noise_size = size;
    noise_at = 0;

    THB1_handle_t tree;
    require(THB1_Create(&tree, ordered ? by_key : contradicting, key_of, release) == STC1_Success);
    std::vector<Item *> items; // every item made, freed at the end
    std::map<int, Item *> model;
    for (size_t i = 1; i + 1 < size; i += 2) {
        const uint8_t what = data[i] % 8;
        const int key = data[i + 1] % 64;
        switch (what) {
        case 0:
        case 1:
        case 2: { // insert, with replace for 2
            items.push_back(new Item{key, 0, false});
            Item *item = items.back();
            THB1_handle_t cursor;
            const uint32_t status =
                THB1_Insert(&tree, &cursor, item, what == 2 ? THB1_REPLACE : THB1_KEEP);
            item->taken = status == STC1_Success;
            if (ordered) {
                const auto found = model.find(key);
                if (found != model.end() && what != 2) {
                    require(status == STC1_Duplicate);
                } else {
                    require(status == STC1_Success);
                    require(static_cast<THB1P_node_t *>(cursor.pointer)->item == item);
                    if (found != model.end()) require(found->second->releases == 1);
                    model[key] = item;
                }
            } else {
                require(status == STC1_Success || status == STC1_Duplicate);
            }
            break;
        }
        case 3:
        case 4: { // find
            void *item = nullptr;
            const uint32_t status = THB1_Find(&tree, nullptr, &key, &item);
            if (ordered) {
                const auto found = model.find(key);
                require(found != model.end() ? status == STC1_Success && item == found->second
                                             : status == STC1_NotThere && item == nullptr);
            }
            break;
        }
        case 5:
        case 6: { // delete
            const uint32_t status = THB1_Delete(&tree, &key);
            if (ordered) {
                const auto found = model.find(key);
                if (found != model.end()) {
                    require(status == STC1_Success && found->second->releases == 1);
                    model.erase(found);
                } else {
                    require(status == STC1_NotThere);
                }
            }
            break;
        }
        default: // empty, now and then
            if (key % 8 == 0) {
                require(THB1_Empty(&tree) == STC1_Success);
                model.clear();
            }
            break;
        }
        check(&tree, model, ordered);
    }
    THB1_handle_t copy = tree;
    require(THB1_Destroy(&tree) == STC1_Success);
    require(THB1_Destroy(&copy) == STC1_BadObject);
    // Every item the tree took has been released once, the others never.
    for (Item *item : items) {
        require(item->releases == (item->taken ? 1 : 0));
        delete item;
    }
    return 0;
}
