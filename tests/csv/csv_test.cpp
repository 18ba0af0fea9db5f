// SPDX-License-Identifier: Apache-2.0
// The module loader with real modules: load, look up, unload and reload;
// names with a prefix, a suffix and a directory part; a module that does not
// load; one that uses the loader from its own constructor; modules linked
// into the program; the trace; no memory.
#include <gtest/gtest.h>

#include "c_unit.h"
#include "failalloc.h"
#include "res/internal.h"
#include "support.h"

#include "csv1.h"

#include <string>
#include <vector>

namespace {

using csv_test::Blocks;
using csv_test::Mapped;
using csv_test::ModuleFile;
using csv_test::TakeEvents;
using csv_test::Traced;
using Texts = std::vector<std::string>;

// The entry must take nothing and return int, and its module must still be loaded when it is
// called.
int call(void *entry) {
    return reinterpret_cast<int (*)()>(entry)();
}

// Two loads of one name share a handle and a count: the first unload changes nothing visible, the
// second closes the file and ends the handle.
TEST(CsvLoad, LoadLookUpUnloadAndReload) {
    const std::string file = ModuleFile("csvtm_probe");
    uint32_t first = 0, again = 0;
    ASSERT_EQ(CSV1_Load(&first, "csvtm_probe"), STC1_Success);
    EXPECT_EQ(TakeEvents(), (Texts{"probe constructor", "probe wxrcs99"}));
    ASSERT_EQ(CSV1_Load(&again, "csvtm_probe"), STC1_Success);
    EXPECT_EQ(again, first);
    EXPECT_EQ(TakeEvents(), Texts{}) << "initialised once, loaded once";

    void *entry = nullptr;
    ASSERT_EQ(CSV1_Entry(first, "probe_value", &entry), STC1_Success);
    EXPECT_EQ(call(entry), 42);

    EXPECT_EQ(CSV1_Unload(first), STC1_Success);
    EXPECT_TRUE(Mapped(file)) << "one load is still held";
    EXPECT_EQ(TakeEvents(), Texts{});
    EXPECT_EQ(CSV1_Unload(first), STC1_Success);
    EXPECT_EQ(TakeEvents(), Texts{"probe destructor"});
    EXPECT_FALSE(Mapped(file));
    EXPECT_EQ(Blocks(), Texts{});

    // The handle went with the last unload, so using it again is an error and not a third unload.
    EXPECT_EQ(CSV1_Unload(first), STC1_ProtocolError);
    // Any non-null value will do: it shows that the failed lookup stores null and does not leave
    // the variable alone.
    entry = &first;
    EXPECT_EQ(CSV1_Entry(first, "probe_value", &entry), STC1_ProtocolError);
    EXPECT_EQ(entry, nullptr);

    uint32_t reloaded = 0;
    ASSERT_EQ(CSV1_Load(&reloaded, "csvtm_probe"), STC1_Success);
    // The reloaded module gets a new handle, so a handle kept from before cannot reach it by
    // accident.
    EXPECT_NE(reloaded, first);
    EXPECT_EQ(TakeEvents(), (Texts{"probe constructor", "probe wxrcs99"}));
    EXPECT_EQ(CSV1_Unload(reloaded), STC1_Success);
    EXPECT_FALSE(Mapped(file));
}

TEST(CsvLoad, NamesCarryingThePrefixAndTheSuffix) {
    uint32_t longer = 0, shorter = 0, second = 0;
    ASSERT_EQ(CSV1_Load(&longer, "libcsvtm_probe.so"), STC1_Success);
    // The block is named without prefix and suffix: the 17 characters of libcsvtm_probe.so shrink
    // to the 11 of csvtm_probe.
    EXPECT_EQ(Blocks(), Texts{"csvtm_probe ready"});
    EXPECT_EQ(csv_test::FirstFile(), ModuleFile("csvtm_probe"));
    ASSERT_EQ(CSV1_Load(&shorter, "csvtm_probe"), STC1_Success);
    EXPECT_EQ(shorter, longer) << "the short name finds the module";
    ASSERT_EQ(CSV1_Load(&second, "libcsvtm_probe.so"), STC1_Success);
    EXPECT_NE(second, longer) << "the long name is not a module name: a second block";
    EXPECT_EQ(Blocks(), (Texts{"csvtm_probe ready", "csvtm_probe ready"}));
    // Both blocks stand for the same file, which the platform maps once, hence one constructor
    // event; the initialisation entry runs for each block, hence two of wxrcs99.
    EXPECT_EQ(TakeEvents(), (Texts{"probe constructor", "probe wxrcs99", "probe wxrcs99"}));
    // The first block was loaded twice, by its long and by its short name, so it takes two
    // unloads. The file stays mapped because the second block still holds it.
    EXPECT_EQ(CSV1_Unload(longer), STC1_Success);
    EXPECT_EQ(CSV1_Unload(longer), STC1_Success);
    EXPECT_TRUE(Mapped(ModuleFile("csvtm_probe")));
    EXPECT_EQ(CSV1_Unload(second), STC1_Success);
    EXPECT_FALSE(Mapped(ModuleFile("csvtm_probe")));
    EXPECT_EQ(Blocks(), Texts{});
}

// An empty name, and a path with nothing after its last slash, name no module; a null name is a
// bad argument instead.
TEST(CsvLoad, RefusedNamesAndArguments) {
    const struct {
        const char *name;
        uint32_t status;
    } cases[] = {
        {"", STC1_NotThere},
        {"/", STC1_NotThere},
        {"csvtm_probe/", STC1_NotThere},
        {nullptr, STC1_BadArgument},
    };
    for (const auto &c : cases) {
        // A recognisable value instead of 0, so that a handle stored by a refused load would be
        // noticed.
        uint32_t handle = 0x1234;
        EXPECT_EQ(CSV1_Load(&handle, c.name), c.status) << (c.name != nullptr ? c.name : "null");
        EXPECT_EQ(handle, 0x1234u) << "nothing stored";
    }
    // The name is a good one here, so the missing place for the handle alone must be enough to
    // refuse the load before anything is opened.
    EXPECT_EQ(CSV1_Load(nullptr, "csvtm_probe"), STC1_BadArgument);
    EXPECT_EQ(Blocks(), Texts{});
    EXPECT_EQ(TakeEvents(), Texts{});
}

TEST(CsvLoad, AModuleThatDoesNotLoad) {
    Traced trace("ERROR DETAIL");
    const std::string file = ModuleFile("csvtm_broken");
    // The second attempt must go exactly like the first: a failure is not remembered, and no
    // half-made block is found in its place.
    for (int attempt = 0; attempt < 2; ++attempt) {
        uint32_t handle = 0x1234;
        EXPECT_EQ(CSV1_Load(&handle, "csvtm_broken"), STC1_BadObject);
        EXPECT_EQ(handle, 0x1234u);
        EXPECT_EQ(Blocks(), Texts{}) << "the block is destroyed";
    }
    EXPECT_FALSE(Mapped(file));
    // The file in the module directory is found but lacks a symbol, so this attempt names the
    // symbol and not a missing file.
    const std::string fails = "wxrcs1l load_module Unable to load " + file + ": " + file +
                              ": undefined symbol: csv_test_missing_symbol";
    // After that the bare file name is tried, which leaves the search to the platform loader. Each
    // failed load therefore gives two messages, and two loads give four.
    const std::string bare = "wxrcs1l load_module Unable to load libcsvtm_broken.so: "
                             "libcsvtm_broken.so: cannot open shared object file: No such file "
                             "or directory";
    EXPECT_EQ(trace.messages(), (Texts{fails, bare, fails, bare}));
}

TEST(CsvLoad, ADirectoryPartIsTheOnlyDirectoryTried) {
    Traced trace("ERROR DETAIL");
    const std::string elsewhere = std::string(CSV_MODULES) + "/nowhere/";
    uint32_t handle = 0;
    EXPECT_EQ(CSV1_Load(&handle, (elsewhere + "csvtm_probe").c_str()), STC1_BadObject);
    const std::string file = elsewhere + "libcsvtm_probe.so";
    // One message only: with a directory in the name, neither the search path nor the bare file
    // name is tried, although csvtm_probe could be found there.
    EXPECT_EQ(trace.messages(),
              Texts{"wxrcs1l load_module Unable to load " + file + ": " + file +
                    ": cannot open shared object file: No such file or directory"});
}

// The file name is built in a buffer that must hold the directory given with
// the name, longer here than any on the search path (and the sanitizers
// check that it does).
TEST(CsvLoad, ADirectoryLongerThanAnyOnThePath) {
    const std::string name = std::string(CSV_FAR) + "/csvtm_far";
    uint32_t handle = 0, again = 0, shorter = 0;
    ASSERT_EQ(CSV1_Load(&handle, name.c_str()), STC1_Success);
    EXPECT_EQ(TakeEvents(), (Texts{"far constructor", "far wxrcs99"}));
    EXPECT_EQ(csv_test::FirstFile(), std::string(CSV_FAR) + "/libcsvtm_far.so");
    ASSERT_EQ(CSV1_Load(&again, name.c_str()), STC1_Success);
    EXPECT_EQ(again, handle) << "the same directory and name: the same module";
    // Without the directory the name still matches the loaded block, so no file is searched for.
    ASSERT_EQ(CSV1_Load(&shorter, "csvtm_far"), STC1_Success);
    EXPECT_EQ(shorter, handle);
    EXPECT_EQ(Blocks(), Texts{"csvtm_far ready"});
    // Three loads went to the one handle, two by the long name and one by the short, and only the
    // last unload runs the destructor.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(CSV1_Unload(handle), STC1_Success);
    EXPECT_EQ(TakeEvents(), Texts{"far destructor"});

    // Tracing starts only now, so the messages compared below come from the failing load alone.
    Traced trace("ERROR DETAIL");
    const std::string missing = std::string(CSV_FAR) + "/libcsvtm_nosuch.so";
    EXPECT_EQ(CSV1_Load(&handle, (std::string(CSV_FAR) + "/csvtm_nosuch").c_str()), STC1_BadObject);
    EXPECT_EQ(trace.messages(),
              Texts{"wxrcs1l load_module Unable to load " + missing + ": " + missing +
                    ": cannot open shared object file: No such file or directory"});
}

TEST(CsvEntry, NamesNotThereAndHandlesNotValid) {
    uint32_t handle = 0;
    ASSERT_EQ(CSV1_Load(&handle, "csvtm_probe"), STC1_Success);
    // Set to something non-null before each failing lookup, to show that the lookup clears it.
    void *entry = &handle;
    EXPECT_EQ(CSV1_Entry(handle, "probe_nosuch", &entry), STC1_Duplicate);
    EXPECT_EQ(entry, nullptr);
    entry = &handle;
    EXPECT_EQ(CSV1_Entry(handle, nullptr, &entry), STC1_Duplicate) << "null: the empty name";
    EXPECT_EQ(entry, nullptr);
    // The place for the address may be null; the call then only tells whether the entry is there.
    EXPECT_EQ(CSV1_Entry(handle, "probe_value", nullptr), STC1_Success);
    EXPECT_EQ(CSV1_Entry(0, "probe_value", &entry), STC1_ProtocolError);
    // A valid handle of another resource type.
    uint32_t other_type = 0, other = 0;
    // The handle made here is valid in itself, so the loader has to check the type as well: taking
    // the object behind it for a module would read unrelated memory.
    ASSERT_EQ(RES1_Register(&other_type, nullptr, "csvtest", 7), STC1_Success);
    ASSERT_EQ(RES1_Create(&other, other_type, 0, &handle), STC1_Success);
    EXPECT_EQ(CSV1_Entry(other, "probe_value", &entry), STC1_ProtocolError);
    EXPECT_EQ(CSV1_Unload(other), STC1_ProtocolError);
    // A symbol found once is kept: the second lookup finds it on the ring.
    void *first = nullptr, *second = nullptr;
    ASSERT_EQ(CSV1_Entry(handle, "probe_ready", &first), STC1_Success);
    ASSERT_EQ(CSV1_Entry(handle, "probe_ready", &second), STC1_Success);
    EXPECT_EQ(first, second);
    // Two lookups of the same name must leave one entry in the module's list; a second one would
    // mean that the kept entry was not found.
    int kept = 0;
    for (const std::string &name : csv_test::FirstEntries())
        kept += name == "probe_ready" ? 1 : 0;
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(CSV1_Unload(handle), STC1_Success);
}

// The module's constructor announces its entry, loads another module and
// tries to load itself; its initialisation entry loads itself and finds the
// entry; its destructor unloads the other module. None of it may deadlock.
TEST(CsvLoad, AModuleThatUsesTheLoaderWhileItIsLoaded) {
    uint32_t handle = 0;
    ASSERT_EQ(CSV1_Load(&handle, "csvtm_ctor"), STC1_Success);
    // The order shows the nesting: the probe is loaded completely, its own initialisation
    // included, inside the ctor module's constructor, and only then does the ctor module's wxrcs99
    // run.
    EXPECT_EQ(TakeEvents(),
              (Texts{"ctor identified", "ctor self refused", "probe constructor", "probe wxrcs99",
                     "ctor loaded probe", "ctor wxrcs99 found its entry",
                     "ctor wxrcs99 unloaded itself"}));
    // The probe comes first although its block is the younger: a block is made before its file is
    // opened, so the ctor module's was there when its constructor loaded the probe.
    EXPECT_EQ(Blocks(), (Texts{"csvtm_probe ready", "csvtm_ctor ready"}));
    void *entry = nullptr;
    ASSERT_EQ(CSV1_Entry(handle, "ctor_entry", &entry), STC1_Success);
    EXPECT_EQ(call(entry), 7);
    // One unload is enough, as the load that the module took of itself was given back during its
    // initialisation.
    EXPECT_EQ(CSV1_Unload(handle), STC1_Success);
    // The platform loader closes the probe once the closing in progress is done.
    EXPECT_EQ(TakeEvents(), (Texts{"ctor unloaded probe", "probe destructor"}));
    EXPECT_FALSE(Mapped(ModuleFile("csvtm_ctor")));
    EXPECT_FALSE(Mapped(ModuleFile("csvtm_probe")));
    EXPECT_EQ(Blocks(), Texts{});
}

// The three functions return different numbers, so the result of a call tells which entry a lookup
// found.
int one() {
    return 1;
}
int two() {
    return 2;
}
int three() {
    return 3;
}

// The way back from call(): entries hold plain addresses, and the platform must allow a function
// pointer to pass through void * unchanged.
void *address(int (*f)()) {
    return reinterpret_cast<void *>(f);
}

// Reads the state of the handle's slot, found through the resource table. The test takes it before
// and after its loop and compares the two without interpreting them, so any lasting change shows.
// The handle must be valid.
uint32_t use_state(uint32_t handle) {
    WXRRE_rvt_t *rvt = WXRRE_LocateRVT("csvtest", __LINE__);
    return WXRRE_StateOf(WXRRE_Word(WXRRE_Slot(rvt, handle)).load());
}

TEST(CsvIdentify, ModulesLinkedIntoTheProgram) {
    // The third entry has no name; it is kept under the empty name, and the lookup of "" below
    // finds it.
    const CSV1_entry_t entries[] = {
        {"one", address(one)}, {"two", address(two)}, {nullptr, address(three)}};
    const CSV1_module_t linked = {{nullptr, nullptr}, "linked", entries, 3};
    ASSERT_EQ(CSV1_Identify(&linked), STC1_Success);
    uint32_t handle = 0;
    // The block made by the announcement already answers to this name, so the load needs no file.
    ASSERT_EQ(CSV1_Load(&handle, "linked"), STC1_Success);
    void *entry = nullptr;
    ASSERT_EQ(CSV1_Entry(handle, "two", &entry), STC1_Success);
    EXPECT_EQ(call(entry), 2);
    ASSERT_EQ(CSV1_Entry(handle, "", &entry), STC1_Success);
    EXPECT_EQ(call(entry), 3);
    entry = &handle;
    EXPECT_EQ(CSV1_Entry(handle, "probe_value", &entry), STC1_NotThere)
        << "no file to look in, and never the program's global symbols";
    EXPECT_EQ(entry, nullptr);

    // Loads and unloads of it leave it in place, and its use count as it was.
    const uint32_t state = use_state(handle);
    // Each round unloads once more than it loads, and both unloads succeed. If they were counted,
    // the count would be off by 1000 at the end and the module would be gone long before.
    for (int i = 0; i < 1000; ++i) {
        uint32_t again = 0;
        ASSERT_EQ(CSV1_Load(&again, "linked"), STC1_Success);
        ASSERT_EQ(again, handle);
        ASSERT_EQ(CSV1_Unload(again), STC1_Success);
        ASSERT_EQ(CSV1_Unload(again), STC1_Success);
    }
    EXPECT_EQ(use_state(handle), state);
    ASSERT_EQ(CSV1_Entry(handle, "one", &entry), STC1_Success);
    EXPECT_EQ(call(entry), 1);

    // Announced again: the newest entry of a name wins.
    const CSV1_entry_t newer[] = {{"one", address(three)}};
    const CSV1_module_t again = {{nullptr, nullptr}, "linked", newer, 1};
    // The second announcement is added to the block that is already there, so the old handle sees
    // the new entry and the list still shows one module.
    ASSERT_EQ(CSV1_Identify(&again), STC1_Success);
    ASSERT_EQ(CSV1_Entry(handle, "one", &entry), STC1_Success);
    EXPECT_EQ(call(entry), 3);
    EXPECT_EQ(Blocks(), Texts{"linked ready"});

    // Refused are a null name and a count of 1 without a table. A null table with a count of 0 is
    // not an error in itself: the module named "dir/" below fails for its name only.
    const CSV1_module_t refused[] = {
        {{nullptr, nullptr}, nullptr, nullptr, 0},
        {{nullptr, nullptr}, "entries", nullptr, 1},
    };
    EXPECT_EQ(CSV1_Identify(nullptr), STC1_BadArgument);
    for (const CSV1_module_t &m : refused)
        EXPECT_EQ(CSV1_Identify(&m), STC1_BadArgument);
    const CSV1_module_t directory = {{nullptr, nullptr}, "dir/", nullptr, 0};
    EXPECT_EQ(CSV1_Identify(&directory), STC1_NotThere);
    // None of the refused announcements has left a block behind.
    EXPECT_EQ(Blocks(), Texts{"linked ready"});
}

TEST(CsvIdentify, EntriesJoinALoadedModuleAndGoWithIt) {
    uint32_t handle = 0;
    ASSERT_EQ(CSV1_Load(&handle, "csvtm_probe"), STC1_Success);
    // The table's entry and the file's own symbols are found through the same handle: extra comes
    // from here, probe_value from the file.
    const CSV1_entry_t entries[] = {{"extra", address(two)}};
    const CSV1_module_t probe = {{nullptr, nullptr}, "csvtm_probe", entries, 1};
    ASSERT_EQ(CSV1_Identify(&probe), STC1_Success);
    void *entry = nullptr;
    ASSERT_EQ(CSV1_Entry(handle, "extra", &entry), STC1_Success);
    EXPECT_EQ(call(entry), 2);
    ASSERT_EQ(CSV1_Entry(handle, "probe_value", &entry), STC1_Success);
    EXPECT_EQ(call(entry), 42);
    // Announcing entries took no load, so this one unload closes the file, and the announced
    // entries go with the block, unlike those of a module that has no file.
    EXPECT_EQ(CSV1_Unload(handle), STC1_Success);
    EXPECT_FALSE(Mapped(ModuleFile("csvtm_probe")));
    EXPECT_EQ(Blocks(), Texts{});
}

TEST(CsvIdentify, NoMemory) {
    const CSV1_entry_t entries[] = {{"first", address(one)}, {"second", address(two)}};
    // What is built at the first call is built before the failures begin.
    const CSV1_module_t warm = {{nullptr, nullptr}, "warm", entries, 2};
    ASSERT_EQ(CSV1_Identify(&warm), STC1_Success);
    // Each round lets a later allocation fail, and the loop ends with the first round in which
    // none did, so it needs no fixed number of steps.
    for (int64_t n = 0;; ++n) {
        // A new name for every round, because a module without a file stays announced and would
        // otherwise be found again by the next round.
        const std::string name = "nomem" + std::to_string(n);
        const CSV1_module_t m = {{nullptr, nullptr}, name.c_str(), entries, 2};
        // Armed only after the name has been built and disarmed right after the call, so that the
        // test's own allocations are neither counted nor made to fail.
        wxr_test::FailAllocation(n);
        const uint32_t status = CSV1_Identify(&m);
        const bool failed = wxr_test::Disarm();
        bool listed = false;
        // Counts the entries that got in. If the second entry's allocation fails, the module may
        // stay listed with its first entry, which makes 1.
        int kept = 0;
        {
            WXRCS_cvt_t *cvt = csv_test::State();
            // The lists may only be walked while the loader's lock is held; the block around it
            // releases the lock before the results are checked.
            WXRSS_LockGuard guard(cvt->lock);
            WXRSS_RingForEach<WXRCS_mcb_t>(&cvt->modules, [&](WXRCS_mcb_t *mcb) {
                if (name != mcb->name) return;
                listed = true;
                WXRSS_RingForEach<WXRCS_ecb_t>(&mcb->entries, [&](WXRCS_ecb_t *) { ++kept; });
            });
        }
        if (!failed) {
            EXPECT_EQ(status, STC1_Success);
            EXPECT_TRUE(listed && kept == 2);
            // Rounds 0, 1 and 2 must each have hit an allocation, so the first round without a
            // failure is 3 or later.
            EXPECT_GT(n, 2) << "the block and two entries at least";
            break;
        }
        // The block, its resource, or one of the entries.
        if (status == STC1_Shortage)
            EXPECT_FALSE(listed) << n;
        else
            EXPECT_TRUE(status == STC1_BadArgument && (!listed || kept == 1)) << n;
    }
}

TEST(CsvLoad, NoMemory) {
    const std::string file = ModuleFile("csvtm_probe");
    uint32_t warm = 0;
    // One complete load and unload first, so that whatever is built on first use exists before
    // allocations begin to fail.
    ASSERT_EQ(CSV1_Load(&warm, "csvtm_probe"), STC1_Success);
    ASSERT_EQ(CSV1_Unload(warm), STC1_Success);
    for (int64_t n = 0;; ++n) {
        wxr_test::FailAllocation(n);
        uint32_t handle = 0;
        const uint32_t status = CSV1_Load(&handle, "csvtm_probe");
        const bool failed = wxr_test::Disarm();
        // A load may succeed although an allocation failed on the way, so success does not end the
        // loop; only a round without any failure does.
        if (status == STC1_Success) {
            ASSERT_EQ(CSV1_Unload(handle), STC1_Success);
        } else {
            ASSERT_TRUE(failed) << n;
            ASSERT_TRUE(status == STC1_BadArgument || status == STC1_Shortage ||
                        status == STC1_BadObject)
                << n << ": " << status;
        }
        // Checked in every round, whether the load worked or not: a block or a mapping left by one
        // failure would spoil the next round.
        ASSERT_EQ(Blocks(), Texts{}) << n;
        ASSERT_FALSE(Mapped(file)) << n;
        if (!failed) break;
    }
    // How many rounds got as far as the constructor is not fixed, so the events are dropped here
    // and do not turn up in a later check.
    TakeEvents();
}

TEST(CsvIdentify, FromC) {
    // A negative result would name the step that failed, from -1 for the announcement to -4 for
    // the unload. The entry is called after the unload, which works because it is part of the
    // program.
    EXPECT_EQ(csv_c_unit_run(), 42);
}

TEST(CsvTrace, MessagesAndEvents) {
    {
        // The inner block ends this trace before the next one begins, so the two lists of messages
        // do not mix.
        Traced trace("INPUT");
        uint32_t handle = 0;
        ASSERT_EQ(CSV1_Load(&handle, "libcsvtm_probe.so"), STC1_Success);
        ASSERT_EQ(CSV1_Unload(handle), STC1_Success);
        // The name is traced twice, as given with 17 characters and then cut down to the 11 by
        // which the module is known.
        EXPECT_EQ(trace.messages(), (Texts{"wxrcs1l CSV1_Load CSV1_Load(libcsvtm_probe.so)",
                                           "wxrcsnm WXRCS_NewMCB raw pName(17)='libcsvtm_probe.so'",
                                           "wxrcsnm WXRCS_NewMCB pName(11)='csvtm_probe'"}));
    }
    Traced trace("FLOW");
    uint32_t handle = 0;
    ASSERT_EQ(CSV1_Load(&handle, "csvtm_probe"), STC1_Success);
    void *entry = nullptr;
    ASSERT_EQ(CSV1_Entry(handle, "probe_value", &entry), STC1_Success);
    ASSERT_EQ(CSV1_Unload(handle), STC1_Success);
    // The order matters here: the block is complete before the file is opened, the first lookup of
    // a symbol makes its entry, and the file is closed inside the deletion of the block.
    EXPECT_EQ(trace.messages(),
              (Texts{"wxrcs1l CSV1_Load Entry", "wxrcsnm WXRCS_NewMCB Entry",
                     "wxrcsnm WXRCS_NewMCB Exit: 0x0", "wxrcs1l load_module Entry",
                     "wxrcs1l load_module Exit: 0x0", "wxrcs1l CSV1_Load Exit: 0x0",
                     "wxrcs1e CSV1_Entry Entry", "wxrcsne WXRCS_NewECB Entry",
                     "wxrcsne WXRCS_NewECB Exit: 0x0", "wxrcs1e CSV1_Entry Exit: 0x0",
                     "wxrcs1u CSV1_Unload Entry", "wxrcsdm WXRCS_DeleteMCB Entry",
                     "wxrcsun WXRCS_Unload Entry", "wxrcsun WXRCS_Unload Exit",
                     "wxrcsdm WXRCS_DeleteMCB Exit", "wxrcs1u CSV1_Unload Exit: 0x0"}));
}

} // namespace
