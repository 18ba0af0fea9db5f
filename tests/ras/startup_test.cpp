// SPDX-License-Identifier: Apache-2.0
// The start of the trace facility: each case runs the scenario program in a
// fresh process with WXR_RAS1 of its own and compares what it prints.
#include "child.h"
#include "logset.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#ifndef WXR_SCENARIO
#error "WXR_SCENARIO names the scenario program"
#endif

using ras_test::split_lines;

namespace {

// The program's path is passed twice, as the file to execute and as argv[0], so the first of
// `arguments` arrives as the scenario's argv[1]. A nonzero exit code is recorded as a failure, but
// the output is still returned, so the caller's own comparisons run too.
std::string run(const std::vector<std::string> &arguments, const std::vector<std::string> &env) {
    std::vector<std::string> argv{WXR_SCENARIO};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const wxr_test::ChildResult r = wxr_test::ExecInChild(WXR_SCENARIO, argv, env);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return r.output;
}

// For scenarios that take no further argument. Naming the vector type is what sends the call to
// the overload above instead of back into this one.
std::string run(const std::string &what, const std::vector<std::string> &env) {
    return run(std::vector<std::string>{what}, env);
}

// `text` with each '@' replaced by the directory.
std::string at(const ras_test::TempDir &dir, const std::string &text) {
    // The result is built character by character and never scanned again, so an '@' inside the
    // directory's own path would stay as it is.
    std::string out;
    for (char c : text)
        out += c == '@' ? dir.path() : std::string(1, c);
    return out;
}

// Picks the lines the scenario prints itself out of the trace records around them and cuts the six
// characters of "flags ": "flags tk_step FFFFFF80" becomes "tk_step FFFFFF80". The order stays
// that of the scenario's table of points.
std::vector<std::string> flag_lines(const std::string &output) {
    std::vector<std::string> lines;
    for (const std::string &l : split_lines(output))
        if (l.rfind("flags ", 0) == 0) lines.push_back(l.substr(6));
    return lines;
}

// Each setting is checked twice: by the flags the scenario reports for its three trace points, and
// by the records those points then write. A flag word that is right while its records are missing,
// or the reverse, fails the case.
TEST(Startup, SettingsFromTheEnvironment) {
    // `lib`, `tk` and `app` are the hexadecimal flags expected of Lib_Open, tk_step and CSV1_Load.
    // Filter values match as prefixes: unit=scnl reaches scnlib, and level=1.1 reaches levels 1.1
    // and 1.1.5 but not 2.0. All conditions in one pair of parentheses must hold, so entry=CSV1_
    // with level=1.1 leaves Lib_Open at zero although its level fits. An unknown word or an
    // unclosed parenthesis turns nothing on.
    const struct {
        const char *setting; // nullptr: WXR_RAS1 not set
        const char *lib, *tk, *app;
    } cases[] = {
        {nullptr, "00000000", "00000000", "00000000"},
        {"ERROR", "FFFFFF80", "FFFFFF80", "FFFFFF80"},
        {"FLOW LIBRARY", "20001F40", "00000000", "00000000"},
        {"FLOW LIBRARY ANY", "20001F40", "20001F40", "20001F40"},
        {"ERROR (unit=scnl FLOW)", "FFFFFF40", "FFFFFF80", "FFFFFF80"},
        {"(entry=CSV1_ level=1.1 ALL)", "00000000", "00000000", "FFFFFFFF"},
        {"(comp=sig1 DETAIL)", "00000000", "FFFFFF01", "00000000"},
        {"NONE", "00000000", "00000000", "00000000"},
        {"(level=1.1 FLOW) ERROR >@/x.log", "FFFFFF40", "FFFFFF80", "FFFFFF40"},
        {"bogus (unit=scn", "00000000", "00000000", "00000000"},
        {"er (un=SCNTK fl) (unit=SCNTK any)", "FFFFFF80", "FFFFFF80", "FFFFFF80"},
    };
    // A new directory for each case keeps the log files of one setting from being read as the
    // records of another.
    for (const auto &c : cases) {
        ras_test::TempDir dir;
        std::vector<std::string> env;
        if (c.setting != nullptr) env.push_back("WXR_RAS1=" + at(dir, c.setting));
        // The "flags" lines come on standard output even when a target sends the records to files.
        // Both are joined into one text, and the checks below tell them apart by their form.
        std::string out = run("flags", env);
        // A log target makes a set of files; the records are there.
        for (const std::string &name : ras_test::listing(dir.path()))
            if (name.find(".log") != std::string::npos) out += ras_test::read_file(dir / name);
        // The records the trace points wrote, as their flags let them.
        std::vector<std::string> want, got;
        const std::pair<const char *, const char *> points[] = {
            {"scnlib,", c.lib}, {"scntk,", c.tk}, {"scnapp,", c.app}};
        // Repeats the scenario's tests in the scenario's order (entry, error, detail, exit), so
        // `want` is the exact sequence for these flags. Points whose flags are zero add nothing.
        for (const auto &[unit, flags_text] : points) {
            const uint32_t flags = static_cast<uint32_t>(std::stoul(flags_text, nullptr, 16));
            const std::string u = std::string(unit).substr(0, std::strlen(unit) - 1);
            if (flags & RAS1_FLOW) want.push_back(u + " Entry");
            if (flags & RAS1_ERROR) want.push_back(u + " error");
            if (flags & RAS1_DETAIL) want.push_back(u + " detail");
            if (flags & RAS1_FLOW) want.push_back(u + " Exit: 0x0");
        }
        // Reduces a record such as `scnlib,2,"Lib_Open") error` to "scnlib error", the form used
        // in `want`. The "Compiled" and "Active" notices carry the same unit names but are not
        // written by the scenario's own calls, so they are left out.
        for (const std::string &line : split_lines(out)) {
            const std::string rest = ras_test::after_header(line);
            const size_t at = rest.find(") ");
            if (rest.rfind("scn", 0) != 0 || at == std::string::npos) continue;
            const std::string text = rest.substr(at + 2);
            if (text.rfind("Compiled", 0) == 0 || text.rfind("Active", 0) == 0) continue;
            got.push_back(rest.substr(0, rest.find(',')) + " " + text);
        }
        // Comparing whole vectors also catches a record written twice, out of order, or by a point
        // whose flag is off.
        EXPECT_EQ(got, want) << (c.setting != nullptr ? c.setting : "(unset)");
        EXPECT_EQ(flag_lines(out), (std::vector<std::string>{std::string("Lib_Open ") + c.lib,
                                                             std::string("tk_step ") + c.tk,
                                                             std::string("CSV1_Load ") + c.app}))
            << (c.setting != nullptr ? c.setting : "(unset)") << "\n"
            << out;
    }
}

// The scenario prints the target and the default class on one line, so each expectation shows how
// the setting was divided between the two.
TEST(Startup, LogTargetAfterTheLastArrow) {
    // The scenario's own line; the start-up's records (the build notice, the
    // command registry's trace points) come before it.
    auto target = [](const std::string &out) {
        for (const std::string &l : split_lines(out))
            if (l.rfind("target ", 0) == 0) return l;
        // Without a target line the result is empty, which matches none of the expectations below.
        return std::string();
    };
    ras_test::TempDir dir;
    EXPECT_EQ(target(run("target", {"WXR_RAS1=ERROR >" + (dir / "x.log")})),
              "target " + (dir / "x.log") + " class FFFFFE80");
    // Only the last '>' divides the setting. What stands before it is still read for classes, so
    // "flow" takes effect among words that mean nothing, and the blanks around the file name are
    // dropped.
    EXPECT_EQ(target(run("target", {"WXR_RAS1=a>b > flow > " + (dir / "y.log") + "  "})),
              "target " + (dir / "y.log") + " class FFFFFE40");
    // Nothing after the arrow gives an empty target, which is why two spaces stand before "class".
    EXPECT_EQ(target(run("target", {"WXR_RAS1=FLOW>"})), "target  class FFFFFE40");
}

TEST(Startup, BannerComesWithTheFirstRecord) {
    const std::vector<std::string> lines = split_lines(run("banner", {}));
    // The checks below index the first line, the last one and the one before it, so a short output
    // must stop the test here.
    ASSERT_GE(lines.size(), 4u);
    std::smatch m;
    // The two captured numbers are used again below: every later line of the output must repeat
    // those of the first. The match refers into lines[0], which stays valid because `lines` is
    // const.
    const std::regex banner(R"(^!([0-9A-F]{8,})\.([0-9A-F]{4,})!(.*)$)");
    ASSERT_TRUE(std::regex_match(lines[0], m, banner)) << lines[0];
    EXPECT_EQ(m[3].str(), "========================>  Quenmarrow RAS1 Service Log  "
                          "<========================");
    // The first line of a record starts with '!' and its further lines with '+', both followed by
    // the same pair of numbers.
    const std::string further = "+" + m[1].str() + "." + m[2].str() + " ";
    bool ras1_shown = false;
    // The last line is left out because it is the scenario's own record, with a '(' header. The
    // settings line may stand anywhere between, so it is only noted here and checked after the
    // loop.
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind(further, 0), 0u) << lines[i];
        ras1_shown = ras1_shown || lines[i] == further + "        WXR_RAS1: <not specified>";
    }
    EXPECT_TRUE(ras1_shown);
    EXPECT_EQ(lines[lines.size() - 2], further + std::string(80, '='));
    const std::string last = lines.back();
    // Fifteen characters are the parenthesis, eight digits, the dot, four digits and the dash. The
    // record must carry the same numbers as the banner before it.
    EXPECT_EQ(last.substr(0, 15), "(" + m[1].str() + "." + m[2].str() + "-");
    EXPECT_EQ(ras_test::after_header(last), "scnlib,1,\"Lib_Open\") hello");
}

// BSS1_GetEnv as the first trace point of a process: the trace state is
// built (reading WXR_RAS1 without the traced lookup) and the call is traced.
TEST(Startup, GetEnvIsTheFirstTracePoint) {
    // The filter names just the unit whose records are collected below, and no default class is
    // set. The second variable gives the lookup a value that can be recognised both in the trace
    // and in the result.
    const std::string out =
        run("getenv", {"WXR_RAS1=(unit=wxrssge FLOW DETAIL)", "WXR_SCENARIO_VALUE=v"});
    std::vector<std::string> texts;
    for (const std::string &line : split_lines(out)) {
        const std::string rest = ras_test::after_header(line);
        if (rest.rfind("wxrssge,", 0) == 0) texts.push_back(rest.substr(rest.find(") ") + 2));
    }
    // The first four texts are compared by position, so fewer must end the test. The exit is
    // looked for at the end instead, which leaves room for other records before it.
    ASSERT_GE(texts.size(), 4u) << out;
    EXPECT_EQ(texts[0].rfind("Compiled: ", 0), 0u);
    EXPECT_EQ(texts[1], "Active RAS1 Classes: EVERYENTRY EVERYUNIT FLOW DETAIL");
    EXPECT_EQ(texts[2], "Entry");
    EXPECT_EQ(texts[3], "WXR_SCENARIO_VALUE=\"v\"");
    EXPECT_EQ(texts.back(), "Exit");
    // Tracing the call must not change its result: the scenario prints the string it got back.
    EXPECT_NE(out.find("value v\n"), std::string::npos);
}

} // namespace

namespace {

// What the log scenario reported, each value without its label. A field stays empty if its line
// was not printed, and `current` is "-" when the log has no file name. `out` keeps the whole
// output for records that stayed on standard output.
struct LogRun {
    std::string text, start, pid, current;
    std::string out;
};

LogRun run_log(const std::vector<std::string> &env) {
    LogRun r;
    r.out = run("log", env);
    for (const std::string &l : split_lines(r.out)) {
        if (l.rfind("text ", 0) == 0) r.text = l.substr(5);
        if (l.rfind("start ", 0) == 0) r.start = l.substr(6);
        if (l.rfind("pid ", 0) == 0) r.pid = l.substr(4);
        if (l.rfind("current ", 0) == 0) r.current = l.substr(8);
    }
    return r;
}

// `text` with '@' the directory, and {S} and {P} the start time and process
// id that the run reported.
std::string expand(const ras_test::TempDir &dir, const LogRun &r, const std::string &text) {
    // The directory goes in first, then the two keys. Each search starts again from the beginning,
    // so the loop ends only because the values, plain digits, never contain the key they replace.
    std::string out = at(dir, text);
    for (const auto &[key, value] :
         {std::pair<std::string, std::string>{"{S}", r.start}, {"{P}", r.pid}}) {
        for (size_t p; (p = out.find(key)) != std::string::npos;)
            out.replace(p, key.size(), value);
    }
    return out;
}

// The mask can only be read by setting it, so 022 is in force for a moment before the old value
// returns. The mask belongs to the whole process: a file made by another thread in between would
// get the wrong mode.
mode_t current_umask() {
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

// Checks the setting made up from the environment against what then happens on disk: the text of
// the setting, the file that took the record, and the inventory.
TEST(StartupLog, DefaultSetting) {
    const std::string rest = " count=05 inven=";
    const std::string tail = " limit=8 preserve=1 maxfiles=32";
    // The name comes from the process name or from the target without ".log", cut at its last '_'
    // if it has one: ab_cd_ef.log gives ab_cd. File names are put in double quotes, or in single
    // quotes if they contain a double one; with both kinds inside, the double quotes stay.
    const struct {
        std::vector<std::string> env;
        std::string text;      // the default, as WXR_RAS1_LOG shows it
        std::string current;   // the file that took the record, or "-"
        std::string inventory; // or ""
    } cases[] = {
        {{"PDQ_HOME=@/home", "PDQ_PROCESS=agent"},
         "\"@/home/logs/agent_{S}_{P}-.log\"" + rest + "\"@/home/logs/agent.inv\"" + tail,
         "@/home/logs/agent_{S}_{P}-01.log",
         "@/home/logs/agent.inv"},
        {{"PDQ_HOME=@/home", "PDQ_PROCESS=agent", "PDQ_LOGS=@/logs"},
         "\"@/logs/agent_{S}_{P}-.log\"" + rest + "\"@/logs/agent.inv\"" + tail,
         "@/logs/agent_{S}_{P}-01.log",
         "@/logs/agent.inv"},
        {{"PDQ_HOME=@/home", "PDQ_PROCESS=agent", "LOGSHOME=@/logs"},
         "\"@/logs/agent_{S}_{P}-.log\"" + rest + "\"@/logs/agent.inv\"" + tail,
         "@/logs/agent_{S}_{P}-01.log",
         "@/logs/agent.inv"},
        // The home directory and process name win over a target.
        {{"PDQ_HOME=@/home", "PDQ_PROCESS=agent", "WXR_RAS1=ERROR >@/trace.log"},
         "\"@/home/logs/agent_{S}_{P}-.log\"" + rest + "\"@/home/logs/agent.inv\"" + tail,
         "@/home/logs/agent_{S}_{P}-01.log",
         "@/home/logs/agent.inv"},
        {{"WXR_RAS1=ERROR >@/trace.log"},
         "\"@/trace_{S}_{P}-.log\"" + rest + "\"@/trace.inv\"" + tail,
         "@/trace_{S}_{P}-01.log",
         "@/trace.inv"},
        // A '-' in the target's name: its directory and name appear once.
        {{"WXR_RAS1=ERROR >@/agent-trace.log"},
         "\"@/agent-trace_{S}_{P}-.log\"" + rest + "\"@/agent-trace.inv\"" + tail,
         "@/agent-trace_{S}_{P}-01.log",
         "@/agent-trace.inv"},
        {{"WXR_RAS1=>@/ab_cd_ef.log"},
         "\"@/ab_cd_{S}_{P}-.log\"" + rest + "\"@/ab_cd.inv\"" + tail,
         "@/ab_cd_{S}_{P}-01.log",
         "@/ab_cd.inv"},
        // A target that cannot be cut to a name is the default itself.
        {{"WXR_RAS1=ERROR >@/x.txt"}, "@/x.txt", "@/x.txt", ""},
        {{"PDQ_PROCESS=agent"}, "", "-", ""},
        {{}, "", "-", ""},
        // Values are file names, whatever they hold.
        {{"PDQ_HOME=@/home", "PDQ_PROCESS=a\"b"},
         "'@/home/logs/a\"b_{S}_{P}-.log'" + rest + "'@/home/logs/a\"b.inv'" + tail,
         "@/home/logs/a\"b_{S}_{P}-01.log",
         "@/home/logs/a\"b.inv"},
        {{"PDQ_HOME=@/home", "PDQ_PROCESS=a\"b' count=1 x=\"c"},
         "\"@/home/logs/a\"b' count=1 x=\"c_{S}_{P}-.log\"" + rest +
             "\"@/home/logs/a\"b' count=1 x=\"c.inv\"" + tail,
         "@/home/logs/a\"b' count=1 x=\"c_{S}_{P}-01.log",
         "@/home/logs/a\"b' count=1 x=\"c.inv"},
        {{"PDQ_HOME=@/home", "PDQ_PROCESS=agent", "WXR_RAS1_LOG=@/own.log"},
         "@/own.log",
         "@/own.log",
         ""},
    };
    for (const auto &c : cases) {
        ras_test::TempDir dir;
        // Only the two parents are made. home/logs is left to the log set, which has to create it
        // in the cases that use it.
        ASSERT_EQ(mkdir((dir / "home").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((dir / "logs").c_str(), 0755), 0);
        std::vector<std::string> env;
        for (const std::string &e : c.env)
            env.push_back(at(dir, e));
        const LogRun r = run_log(env);
        // The last entry is the setting that sets most cases apart, shown with its '@' not
        // replaced.
        const std::string label = c.env.empty() ? "(none)" : c.env.back();
        // Start time and process id differ in every run, so the expected names are filled in from
        // what this run reported.
        EXPECT_EQ(r.text, expand(dir, r, c.text)) << label;
        EXPECT_EQ(r.current, expand(dir, r, c.current)) << label;
        if (c.current == "-") {
            // Records stay on standard output.
            EXPECT_NE(r.out.find("scnlib,1,\"Lib_Open\") hello"), std::string::npos) << label;
            continue;
        }
        const std::string log = ras_test::read_file(r.current);
        EXPECT_NE(log.find("scnlib,1,\"Lib_Open\") hello"), std::string::npos) << label;
        // After a single record the set has one file, so the inventory is exactly one line. Cases
        // where the log is one plain file have no inventory to read.
        if (!c.inventory.empty()) {
            EXPECT_EQ(ras_test::read_file(expand(dir, r, c.inventory)), r.current + "\n") << label;
        }
    }
    // The log directory under the home directory is made for the set.
    ras_test::TempDir dir;
    ASSERT_EQ(mkdir((dir / "home").c_str(), 0755), 0);
    const LogRun r = run_log({at(dir, "PDQ_HOME=@/home"), "PDQ_PROCESS=agent"});
    struct stat st;
    ASSERT_EQ(stat((dir / "home/logs").c_str(), &st), 0);
    // The scenario inherits this process's umask, so the expected mode is reduced by it: 0755
    // stays 0755 under 022 and becomes 0750 under 027. The mask 0777 removes the file type bits
    // from st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0755u & ~current_umask());
    ASSERT_EQ(stat(r.current.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u & ~current_umask());
}

// Two instances of one program started in the same second keep their own
// files, and one inventory lists both.
TEST(StartupLog, EveryProcessHasItsOwnNames) {
    ras_test::TempDir dir;
    ASSERT_EQ(mkdir((dir / "home").c_str(), 0755), 0);
    // Both runs get the same settings, so the start time and process id in the names are all that
    // can keep their files apart.
    const std::vector<std::string> env{at(dir, "PDQ_HOME=@/home"), "PDQ_PROCESS=agent"};
    const LogRun first = run_log(env);
    const LogRun second = run_log(env);
    ASSERT_NE(first.pid, second.pid);
    EXPECT_NE(first.current, second.current);
    for (const LogRun *r : {&first, &second})
        EXPECT_EQ(ras_test::record_count_of(ras_test::read_file(r->current), "hello"), 1u);
    // The later process puts its file in front of the earlier one's line rather than replacing the
    // inventory.
    EXPECT_EQ(ras_test::read_file(dir / "home/logs/agent.inv"),
              second.current + "\n" + first.current + "\n");
}

// A process that starts again continues the set and its inventory: the
// inventory lists the newest files, newest first, and every older one is
// gone from the disk.
TEST(StartupLog, RestartContinuesTheSet) {
    ras_test::TempDir dir;
    std::vector<std::string> newest; // every file written, newest first
    for (int run_number = 1; run_number <= 4; ++run_number) {
        // A different stamp for each run ("01_1", "02_2") stands in for start time and process id,
        // so the names are known beforehand and every run adds new files.
        const std::string stamp =
            "0" + std::to_string(run_number) + "_" + std::to_string(run_number);
        const std::string spec = "\"@/agent_" + stamp +
                                 "-.log\" count=05 inven=\"@/agent.inv\" limit=1 preserve=1 "
                                 "maxfiles=7";
        // 1500 records of about 1000 bytes are some 1.5 MB, which fills one file of 1 MB and part
        // of a second.
        run({"write", "1500", "1000"}, {"WXR_RAS1_LOG=" + at(dir, spec)});
        // Inserting 01 and then 02 at the front leaves 02 before 01, the order of the inventory.
        for (const char *n : {"01", "02"})
            newest.insert(newest.begin(), dir / ("agent_" + stamp + "-" + n + ".log"));
        // The runs bring the total to 2, 4, 6 and 8 files. Only the fourth passes maxfiles=7, and
        // the oldest file, agent_01_1-01.log, must then be gone.
        const size_t kept = std::min<size_t>(7, newest.size());
        const std::vector<std::string> want(newest.begin(), newest.begin() + kept);
        EXPECT_EQ(split_lines(ras_test::read_file(dir / "agent.inv")), want) << run_number;
        std::vector<std::string> files{"agent.inv"};
        for (const std::string &n : want)
            files.push_back(n.substr(dir.path().size() + 1));
        // `want` is ordered by age but the listing by name. Comparing the complete listing also
        // finds a file that was dropped from the inventory but left on disk.
        std::sort(files.begin(), files.end());
        EXPECT_EQ(ras_test::listing(dir.path()), files) << run_number;
    }
    // The same names in every run: the set starts at its first file again.
    for (int run_number = 1; run_number <= 3; ++run_number) {
        // About 2.5 MB fill two files and part of a third, so each run ends in app-3.log. Names
        // that are already in the inventory must move, not appear twice. With count=3 the number
        // has one digit, where count=05 gives two.
        run({"write", "2500", "1000"},
            {"WXR_RAS1_LOG=" +
             at(dir, "@/app-.log count=3 limit=1 inventory=@/app.inv maxfiles=3")});
        EXPECT_EQ(
            split_lines(ras_test::read_file(dir / "app.inv")),
            (std::vector<std::string>{dir / "app-3.log", dir / "app-2.log", dir / "app-1.log"}))
            << run_number;
    }
}

// The ras1 command is there once start-up is over; WXR_RAS1 gives the
// default class and, after its '>', the log default's target.
TEST(StartupLog, Ras1CommandAndTheTargetOfWxrRas1) {
    ras_test::TempDir dir;
    // The vector type is written out because two bare string literals in braces could also be
    // taken as the pair of iterators that builds one std::string.
    const std::string out = run(std::vector<std::string>{"command", "ras1 list"},
                                {"WXR_RAS1=ERROR >" + (dir / "x.log")});
    // The comparison is exact, so it also shows that no trace record reached standard output: with
    // a target set they go to the file.
    EXPECT_EQ(out, "status 0\n\nDefault trace class(es): EVERYENTRY+EVERYUNIT+ERROR\n");
    const std::vector<std::string> files = ras_test::listing(dir.path());
    // One inventory and one log file. The listing is sorted and '.' comes before '_', so the
    // inventory is first.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], "x.inv");
    EXPECT_TRUE(std::regex_match(files[1], std::regex(R"(x_[0-9a-f]+_[0-9]+-01\.log)")))
        << files[1];
}

} // namespace
