// SPDX-License-Identifier: Apache-2.0
// The resource manager: handle checks, deferred destruction, owned subtrees
// and destructors that work on their own ring, slot reuse and generations,
// no-storage paths, the res1 command and RES1_DEBUG.
#include <gtest/gtest.h>

#include "failalloc.h"
#include "support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace {

using res_test::Log;
using res_test::MakeIdle;
using res_test::Obj;
using res_test::Rvt;
using res_test::StateOf;
using res_test::TestType;

// ---- handles -------------------------------------------------------------------

TEST(ResHandles, LayoutOfAHandle) {
    const uint32_t type = TestType();
    Obj o;
    uint32_t h = 0;
    ASSERT_EQ(RES1_Create(&h, type, 0, &o), STC1_Success);
    EXPECT_NE(h & RES1_HANDLE_ACTIVE, 0u);
    EXPECT_NE(type & RES1_HANDLE_ACTIVE, 0u);
    // Every slot's first generation is the process number's low 11 bits.
    EXPECT_EQ(Rvt()->initial, static_cast<uint32_t>(getpid()) << 21);
    void *object = nullptr;
    ASSERT_EQ(RES1_Use(h, type, &object), STC1_Success);
    EXPECT_EQ(object, &o);
    EXPECT_EQ(StateOf(h), 2 * WXRRE_USE);
    EXPECT_EQ(RES1_Drop(h), STC1_Success);
    EXPECT_EQ(RES1_Drop(h), STC1_Success);
    EXPECT_EQ(StateOf(h), 0u);
}

// What each operation answers for a handle in a given condition.
struct HandleCase {
    const char *condition;
    uint32_t use, drop, destroy;
};

class ResHandleChecks : public testing::TestWithParam<HandleCase> {};

// Makes a handle in the named condition; `type` is the type to use it with.
uint32_t make_handle(const std::string &condition, uint32_t type, uint32_t other_type,
                     std::deque<Obj> &objects, uint32_t *use_type) {
    *use_type = type;
    objects.emplace_back();
    Obj *o = &objects.back();
    if (condition == "none") return 0;
    if (condition == "type handle") return type;
    if (condition == "page not allocated") return RES1_HANDLE_ACTIVE | 0xFFF0;
    if (condition == "not active") return MakeIdle(type, o) & ~RES1_HANDLE_ACTIVE;
    const uint32_t h = MakeIdle(type, o);
    if (condition == "valid") return h;
    if (condition == "wrong type") {
        *use_type = other_type;
        return h;
    }
    if (condition == "destroyed") {
        RES1_Destroy(h);
        return h;
    }
    if (condition == "stale generation") {
        // The free list gives the slot straight back to the next resource.
        RES1_Destroy(h);
        objects.emplace_back();
        const uint32_t reused = MakeIdle(type, &objects.back());
        EXPECT_EQ(reused & ~RES1_HANDLE_GENERATION, h & ~RES1_HANDLE_GENERATION);
        EXPECT_NE(reused, h);
        return h;
    }
    if (condition == "revoked") {
        // One use given back too many: a use count error revokes the handle.
        RES1_Drop(h);
        return h;
    }
    ADD_FAILURE() << condition;
    return 0;
}

TEST_P(ResHandleChecks, AsTabled) {
    const HandleCase &c = GetParam();
    const uint32_t type = TestType();
    const uint32_t other = TestType("RES1TEST_other");
    std::deque<Obj> objects;
    uint32_t use_type = 0;
    const uint32_t h = make_handle(c.condition, type, other, objects, &use_type);
    const uint32_t state = StateOf(h);
    void *object = &objects;
    EXPECT_EQ(RES1_Use(h, use_type, &object), c.use);
    if (c.use == STC1_Success) {
        EXPECT_NE(object, nullptr);
        RES1_Drop(h);
    } else {
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(StateOf(h), state) << "a refused use is not kept";
    }
    // A live resource is given a use to give back, so that the drop is no
    // use count error.
    const bool live = c.drop == STC1_Success;
    if (live) {
        ASSERT_EQ(RES1_Use(h, type, &object), STC1_Success);
    }
    EXPECT_EQ(RES1_Drop(h), c.drop);
    EXPECT_EQ(RES1_Destroy(h), c.destroy);
    if (live) {
        EXPECT_EQ(objects.front().destroyed, 1);
    }
}

const HandleCase handle_cases[] = {
    {"valid", STC1_Success, STC1_Success, STC1_Success},
    {"wrong type", STC1_Authority, STC1_Success, STC1_Success},
    {"none", STC1_NotThere, STC1_NotThere, STC1_NotThere},
    {"not active", STC1_NotThere, STC1_NotThere, STC1_NotThere},
    {"page not allocated", STC1_NotThere, STC1_NotThere, STC1_NotThere},
    {"destroyed", STC1_NotThere, STC1_NotThere, STC1_NotThere},
    {"stale generation", STC1_NotThere, STC1_NotThere, STC1_NotThere},
    {"revoked", STC1_NotThere, STC1_NotThere, STC1_NotThere},
    {"type handle", STC1_Success, STC1_BadObject, STC1_BadObject},
};

INSTANTIATE_TEST_SUITE_P(Res1, ResHandleChecks, testing::ValuesIn(handle_cases),
                         [](const testing::TestParamInfo<HandleCase> &info) {
                             std::string name = info.param.condition;
                             for (char &ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

TEST(ResHandles, CreateRefusesBadTypesAndOwners) {
    const uint32_t type = TestType();
    Obj o, p;
    const uint32_t resource = MakeIdle(type, &o);
    uint32_t h = 0;
    EXPECT_EQ(RES1_Create(&h, 0, 0, &p), STC1_BadObject);
    EXPECT_EQ(RES1_Create(&h, resource, 0, &p), STC1_BadObject);
    EXPECT_EQ(RES1_Create(&h, type, resource & ~RES1_HANDLE_ACTIVE, &p), STC1_BadArgument);
    EXPECT_EQ(RES1_Create(nullptr, type, 0, &p), STC1_BadArgument);
    EXPECT_EQ(RES1_Register(nullptr, res_test::destroy_obj, "x", 1), STC1_BadArgument);
    // The refused creations left nothing behind on the type or its owner.
    EXPECT_EQ(StateOf(resource), 0u);
    EXPECT_EQ(static_cast<WXRRE_type_t *>(WXRRE_Slot(Rvt(), type)->object)->active_resources, 1u);
}

// A slot reused 2,048 times gives its first handle again, and no other
// handle of the slot is valid in between.
TEST(ResHandles, GenerationWrapsAfter2048Reuses) {
    const uint32_t type = TestType();
    std::deque<Obj> objects(2049);
    const uint32_t first = MakeIdle(type, &objects[0]);
    RES1_Destroy(first);
    for (int i = 1; i < 2048; ++i) {
        const uint32_t h = MakeIdle(type, &objects[i]);
        ASSERT_NE(h, first) << i;
        ASSERT_EQ(h & ~RES1_HANDLE_GENERATION, first & ~RES1_HANDLE_GENERATION);
        RES1_Destroy(h);
    }
    EXPECT_EQ(MakeIdle(type, &objects[2048]), first);
}

// A use count error on a resource whose destruction then completes revokes
// the handle only once: the slot's next resource gets a valid handle.
TEST(ResHandles, RevocationIsIdempotent) {
    const uint32_t type = TestType();
    Log log;
    Obj owner{"owner", &log}, child{"child", &log}, next{"next", &log};
    const uint32_t r = MakeIdle(type, &owner);
    MakeIdle(type, &child, r);
    EXPECT_EQ(RES1_Drop(r), STC1_Success); // takes away the child's use of its owner
    // The child's destruction releases the owner during the destroy; the
    // destroy's own last give-back is then a use count error on a free slot.
    EXPECT_EQ(RES1_Destroy(r), STC1_Success);
    EXPECT_EQ(log.get(), (std::vector<std::string>{"child", "owner"}));
    const uint32_t reused = MakeIdle(type, &next);
    ASSERT_NE(reused, 0u);
    EXPECT_EQ(reused & ~RES1_HANDLE_GENERATION, r & ~RES1_HANDLE_GENERATION);
    void *object = nullptr;
    EXPECT_EQ(RES1_Use(reused, type, &object), STC1_Success);
    EXPECT_EQ(object, &next);
    RES1_Drop(reused);
}

// ---- deferred destruction ----------------------------------------------------------

TEST(ResDestroy, IdleResourceGoesBeforeDestroyReturns) {
    const uint32_t type = TestType();
    Log log;
    Obj o{"o", &log};
    const uint32_t h = MakeIdle(type, &o);
    EXPECT_EQ(RES1_Destroy(h), STC1_Success);
    EXPECT_EQ(o.destroyed, 1);
    EXPECT_EQ(RES1_Destroy(h), STC1_NotThere);
}

TEST(ResDestroy, LastDropRunsTheDestructorAndASecondDestroyWarns) {
    const uint32_t type = TestType();
    Obj o;
    const uint32_t h = MakeIdle(type, &o);
    void *object = nullptr;
    ASSERT_EQ(RES1_Use(h, type, &object), STC1_Success);
    ASSERT_EQ(RES1_Use(h, type, &object), STC1_Success);
    EXPECT_EQ(RES1_Destroy(h), STC1_Success);
    EXPECT_EQ(RES1_Destroy(h), STC1_Warning);
    EXPECT_EQ(StateOf(h), 2 * WXRRE_USE + WXRRE_STATE_SCHEDULED);
    // Scheduled, still usable until its last use goes.
    EXPECT_EQ(RES1_Use(h, type, &object), STC1_Success);
    EXPECT_EQ(RES1_Drop(h), STC1_Success);
    EXPECT_EQ(RES1_Drop(h), STC1_Success);
    EXPECT_EQ(o.destroyed, 0);
    EXPECT_EQ(RES1_Drop(h), STC1_Success);
    EXPECT_EQ(o.destroyed, 1);
    EXPECT_EQ(RES1_Use(h, type, &object), STC1_NotThere);
}

// ---- owned subtrees ------------------------------------------------------------------

size_t position(const std::vector<std::string> &order, const std::string &name) {
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] == name) return i;
    return order.size();
}

TEST(ResSubtree, DestroyingAnOwnerDestroysItsSubtreeLeavesFirst) {
    const uint32_t type = TestType();
    Log log;
    std::deque<Obj> o;
    for (const char *name : {"root", "a", "b", "a1", "a2", "a1x"})
        o.push_back(Obj{name, &log});
    const uint32_t root = MakeIdle(type, &o[0]);
    const uint32_t a = MakeIdle(type, &o[1], root);
    MakeIdle(type, &o[2], root);
    const uint32_t a1 = MakeIdle(type, &o[3], a);
    MakeIdle(type, &o[4], a);
    MakeIdle(type, &o[5], a1);
    EXPECT_EQ(RES1_Destroy(root), STC1_Success);
    const std::vector<std::string> order = log.get();
    ASSERT_EQ(order.size(), 6u);
    for (const auto &[child, parent] : std::vector<std::pair<std::string, std::string>>{
             {"a", "root"}, {"b", "root"}, {"a1", "a"}, {"a2", "a"}, {"a1x", "a1"}})
        EXPECT_LT(position(order, child), position(order, parent)) << child << " before " << parent;
    for (const Obj &x : o)
        EXPECT_EQ(x.destroyed, 1) << x.name;
}

TEST(ResSubtree, AnOwnedResourceInUsePostponesItselfAndItsAncestors) {
    const uint32_t type = TestType();
    Log log;
    std::deque<Obj> o;
    for (const char *name : {"root", "a", "b", "b1"})
        o.push_back(Obj{name, &log});
    const uint32_t root = MakeIdle(type, &o[0]);
    MakeIdle(type, &o[1], root);
    const uint32_t b = MakeIdle(type, &o[2], root);
    const uint32_t b1 = MakeIdle(type, &o[3], b);
    void *object = nullptr;
    ASSERT_EQ(RES1_Use(b1, type, &object), STC1_Success);
    EXPECT_EQ(RES1_Destroy(root), STC1_Success);
    EXPECT_EQ(log.get(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(RES1_Drop(b1), STC1_Success);
    EXPECT_EQ(log.get(), (std::vector<std::string>{"a", "b1", "b", "root"}));
}

// A resource created under an owner whose destruction has begun joins no
// ring, holds no use of the owner and goes when its creator drops it.
TEST(ResSubtree, CreatingUnderAnOwnerBeingDestroyedSchedulesTheNewResource) {
    const uint32_t type = TestType();
    Log log;
    Obj owner{"owner", &log}, held{"held", &log}, late{"late", &log};
    const uint32_t o = MakeIdle(type, &owner);
    const uint32_t h = MakeIdle(type, &held, o);
    void *object = nullptr;
    ASSERT_EQ(RES1_Use(h, type, &object), STC1_Success);
    ASSERT_EQ(RES1_Destroy(o), STC1_Success);
    uint32_t l = 0;
    ASSERT_EQ(RES1_Create(&l, type, o, &late), STC1_Success);
    EXPECT_EQ(StateOf(l), WXRRE_USE + WXRRE_STATE_SCHEDULED);
    EXPECT_EQ(RES1_Drop(h), STC1_Success);
    EXPECT_EQ(log.get(), (std::vector<std::string>{"held", "owner"}));
    EXPECT_EQ(RES1_Drop(l), STC1_Success);
    EXPECT_EQ(log.get(), (std::vector<std::string>{"held", "owner", "late"}));
}

// Destructors that destroy later members of the ring being walked, create
// under a member, destroy the root again or an unrelated resource: each
// destructor runs once and the walk never leaves the ring.
TEST(ResSubtree, DestructorsThatDestroyOtherMembersOfTheRing) {
    const uint32_t type = TestType();
    Log log;
    std::deque<Obj> o;
    for (const char *name : {"root", "a", "b", "c", "d", "c1", "c2", "outside", "late"})
        o.push_back(Obj{name, &log});
    const uint32_t root = MakeIdle(type, &o[0]);
    const uint32_t a = MakeIdle(type, &o[1], root);
    const uint32_t b = MakeIdle(type, &o[2], root);
    const uint32_t c = MakeIdle(type, &o[3], root);
    const uint32_t d = MakeIdle(type, &o[4], root);
    const uint32_t c1 = MakeIdle(type, &o[5], c);
    MakeIdle(type, &o[6], c);
    const uint32_t outside = MakeIdle(type, &o[7]);
    static uint32_t the_type;
    static Obj *late;
    the_type = type;
    late = &o[8];
    o[1].other = c1; // a destroys a member visited after it
    o[1].action = [](Obj *self) { RES1_Destroy(self->other); };
    o[2].other = d; // b creates under a member being destroyed
    o[2].action = [](Obj *self) {
        uint32_t h = 0;
        if (RES1_Create(&h, the_type, self->other, late) == STC1_Success) RES1_Drop(h);
    };
    o[4].other = root; // d destroys the root again
    o[4].action = [](Obj *self) { RES1_Destroy(self->other); };
    o[5].other = outside; // c1 destroys an unrelated resource
    o[5].action = [](Obj *self) { RES1_Destroy(self->other); };
    o[6].other = c; // c2 destroys its own owner
    o[6].action = [](Obj *self) { RES1_Destroy(self->other); };
    (void)a;
    (void)b;

    EXPECT_EQ(RES1_Destroy(root), STC1_Success);
    for (const Obj &x : o)
        EXPECT_EQ(x.destroyed, 1) << x.name;
    const std::vector<std::string> order = log.get();
    EXPECT_LT(position(order, "c1"), position(order, "c"));
    EXPECT_LT(position(order, "c2"), position(order, "c"));
    EXPECT_EQ(order.back(), "root");
    // Every slot is free again: nothing of the test type is left.
    auto *record = static_cast<WXRRE_type_t *>(WXRRE_Slot(Rvt(), type)->object);
    EXPECT_EQ(record->active_resources, 0u);
    EXPECT_EQ(record->pending_destroy, 0u);
}

// ---- no storage --------------------------------------------------------------------

TEST(ResShortage, RegisterWhenNoStorageForTheTypeRecord) {
    // A name this long puts the type record in a block of its own.
    const std::string name(9000, 'n');
    uint32_t type = TestType(); // the first use builds the table outside the loop
    type = 0;
    const int64_t n = wxr_test::ForEachAllocationFailure([&](int64_t) {
        const uint32_t rc = RES1_Register(&type, nullptr, name.data(), name.size());
        return rc == STC1_Shortage || rc == STC1_Success;
    });
    EXPECT_GE(n, 1);
    EXPECT_NE(type, 0u);
}

TEST(ResShortage, CreateAndRegisterWhenNoSlotCanBeHad) {
    const uint32_t type = TestType();
    std::deque<Obj> objects;
    res_test::TakeFreeSlots(type, objects);
    res_test::ExhaustProcessStorage();
    Obj o;
    uint32_t h = 0;
    const int64_t n = wxr_test::ForEachAllocationFailure([&](int64_t) {
        h = 0;
        const uint32_t rc = RES1_Create(&h, type, 0, &o);
        if (rc == STC1_Shortage) return h == 0;
        return rc == STC1_Success;
    });
    EXPECT_EQ(n, 1) << "one chunk for the new page";
    ASSERT_NE(h, 0u);
    RES1_Destroy(h);

    // A full page table: no new page whatever the storage.
    res_test::TakeFreeSlots(type, objects);
    WXRRE_rvt_t *rvt = Rvt();
    const uint64_t limit = rvt->page_limit;
    rvt->page_limit = rvt->page_count;
    uint32_t t = 0;
    EXPECT_EQ(RES1_Create(&h, type, 0, &o), STC1_Shortage);
    EXPECT_EQ(RES1_Register(&t, nullptr, "full", 4), STC1_Shortage);
    rvt->page_limit = limit;
    EXPECT_EQ(RES1_Create(&h, type, 0, &o), STC1_Success);
    RES1_Destroy(h);
}

TEST(ResShortage, CreateWithAnOwnerGivesTheOwnerUseBack) {
    const uint32_t type = TestType();
    Obj owner, o;
    const uint32_t r = MakeIdle(type, &owner);
    std::deque<Obj> objects;
    res_test::TakeFreeSlots(type, objects);
    WXRRE_rvt_t *rvt = Rvt();
    const uint64_t limit = rvt->page_limit;
    rvt->page_limit = rvt->page_count;
    uint32_t h = 0;
    EXPECT_EQ(RES1_Create(&h, type, r, &o), STC1_Shortage);
    rvt->page_limit = limit;
    EXPECT_EQ(StateOf(r), 0u);
    EXPECT_EQ(RES1_Destroy(r), STC1_Success);
    EXPECT_EQ(owner.destroyed, 1);
}

// ---- the res1 command and RES1_DEBUG ----------------------------------------------

std::string figures() {
    WXRRE_rvt_t *rvt = Rvt();
    char text[512];
    std::snprintf(text, sizeof text,
                  "%16s: %-12llu%16s: %-12llu%16s: %-12llu\n"
                  "%16s: %-12llu%16s: %-12llu%16s: %-12llu\n"
                  "%16s: %-12X%16s: %-12X\n",
                  "Index", static_cast<unsigned long long>(rvt->page_count), "Page", 1024ull,
                  "Size", 64ull, "PerPage", 16ull, "IndexLimit", 65536ull, "IndexOffset", 4ull,
                  "ActiveHandle", 0x100000u, "InitHandle", rvt->initial);
    return text;
}

std::string identity(uint32_t handle) {
    WXRRE_rcb_t *rcb = WXRRE_Slot(Rvt(), handle);
    const uint64_t word = WXRRE_Word(rcb).load();
    char text[64];
    std::snprintf(text, sizeof text, "::0x%08X::%08X::", WXRRE_HandleOf(word), WXRRE_StateOf(word));
    return std::string(rcb->type->name, rcb->type->name_length) + text +
           res_test::Pointer(rcb->object);
}

std::string type_line(WXRRE_type_t *t) {
    char text[256];
    std::snprintf(text, sizeof text, ", debug=%d, pendingDestroy=%u, activeResources=%u\n",
                  t->debug, t->pending_destroy, t->active_resources);
    return identity(t->handle) + text;
}

TEST(Res1Command, ListsTheFiguresAndEveryTypeNewestFirst) {
    const uint32_t type = TestType("RES1TEST_listed");
    Obj o;
    const uint32_t h = MakeIdle(type, &o);
    void *object = nullptr;
    ASSERT_EQ(RES1_Use(h, type, &object), STC1_Success);
    ASSERT_EQ(RES1_Destroy(h), STC1_Success);
    res_test::Console console;
    std::string expected = figures();
    for (WXRRE_type_t *t = Rvt()->types; t != nullptr; t = t->next)
        expected += type_line(t);
    EXPECT_EQ(console.Run("res1"), res_test::AsConsoleLines(expected));
    EXPECT_NE(expected.find("RES1TEST_listed::"), std::string::npos);
    EXPECT_NE(expected.find(", debug=0, pendingDestroy=1, activeResources=1\n"), std::string::npos);
    RES1_Drop(h);
}

TEST(Res1Command, ListsTheResourcesOfNamedTypes) {
    const uint32_t type = TestType("RES1TEST_named");
    TestType("RES1TEST_empty");
    Obj a, b;
    const uint32_t ha = MakeIdle(type, &a);
    const uint32_t hb = MakeIdle(type, &b);
    // Page by page and slot by slot: the type's own RCB among them.
    std::vector<uint32_t> handles = {type, ha, hb};
    std::sort(handles.begin(), handles.end(), [](uint32_t x, uint32_t y) {
        return (x & ~RES1_HANDLE_GENERATION & ~RES1_HANDLE_ACTIVE) <
               (y & ~RES1_HANDLE_GENERATION & ~RES1_HANDLE_ACTIVE);
    });
    std::string expected = figures();
    for (uint32_t h : handles)
        expected += identity(h) + "\n";
    expected += "RES1TEST_nosuch not found\n";
    expected += "res1test_EMPTY has no active resources\n";
    EXPECT_EQ(res_test::Run("res1 rEs1TeSt_NaMeD (skipped list) RES1TEST_nosuch res1test_EMPTY"),
              expected);
}

TEST(Res1Command, DebugFlagsFollowRes1Debug) {
    const uint32_t older = TestType("RES1TEST_dbg");
    const uint32_t newer = TestType("RES1TEST_dbg");
    const uint32_t plain = TestType("RES1TEST_plain");
    Obj a, b, c, d;
    const uint32_t before = MakeIdle(newer, &a);
    ASSERT_EQ(BSS1_ConfigSet(nullptr, "RES1_DEBUG", "res1test_DBG nosuch", 19), STC1_Success);
    auto record = [](uint32_t t) {
        return static_cast<WXRRE_type_t *>(WXRRE_Slot(Rvt(), t)->object);
    };
    // The newest type of the name only; resources made before keep no flag.
    EXPECT_EQ(record(newer)->debug, 1);
    EXPECT_EQ(record(older)->debug, 0);
    EXPECT_EQ(StateOf(before), 0u);
    const uint32_t after = MakeIdle(newer, &b);
    const uint32_t other = MakeIdle(plain, &c);
    EXPECT_EQ(StateOf(after), WXRRE_STATE_DEBUG);
    EXPECT_EQ(StateOf(other), 0u);
    EXPECT_NE(res_test::Run("res1").find(", debug=1, pendingDestroy=0, activeResources=2\n"),
              std::string::npos);
    // A flagged resource still goes through every step.
    void *object = nullptr;
    EXPECT_EQ(RES1_Use(after, newer, &object), STC1_Success);
    EXPECT_EQ(RES1_Drop(after), STC1_Success);
    EXPECT_EQ(RES1_Destroy(after), STC1_Success);
    EXPECT_EQ(b.destroyed, 1);
    // A new value clears what the old one set.
    const uint32_t flagged = MakeIdle(newer, &d);
    ASSERT_EQ(BSS1_ConfigSet(nullptr, "RES1_DEBUG", "", 0), STC1_Success);
    EXPECT_EQ(record(newer)->debug, 0);
    EXPECT_EQ(StateOf(flagged), 0u);
}

} // namespace
