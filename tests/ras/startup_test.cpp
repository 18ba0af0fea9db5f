// SPDX-License-Identifier: Apache-2.0
// The start of the trace facility: each case runs the scenario program in a
// fresh process with WXR_RAS1 of its own and compares what it prints.
#include "child.h"
#include "support.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#ifndef WXR_SCENARIO
#error "WXR_SCENARIO names the scenario program"
#endif

using ras_test::split_lines;

namespace {

std::string run(const std::string &what, const std::vector<std::string> &env) {
    const wxr_test::ChildResult r = wxr_test::RunInChild([&] {
        std::vector<char *> argv{const_cast<char *>(WXR_SCENARIO), const_cast<char *>(what.c_str()),
                                 nullptr};
        std::vector<char *> envp;
        for (const std::string &e : env)
            envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
        execve(WXR_SCENARIO, argv.data(), envp.data());
        _exit(127);
    });
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return r.output;
}

std::vector<std::string> flag_lines(const std::string &output) {
    std::vector<std::string> lines;
    for (const std::string &l : split_lines(output))
        if (l.rfind("flags ", 0) == 0) lines.push_back(l.substr(6));
    return lines;
}

TEST(Startup, SettingsFromTheEnvironment) {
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
        {"(level=1.1 FLOW) ERROR >/tmp/x.log", "FFFFFF40", "FFFFFF80", "FFFFFF40"},
        {"bogus (unit=scn", "00000000", "00000000", "00000000"},
        {"er (un=SCNTK fl) (unit=SCNTK any)", "FFFFFF80", "FFFFFF80", "FFFFFF80"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> env;
        if (c.setting != nullptr) env.push_back(std::string("WXR_RAS1=") + c.setting);
        const std::string out = run("flags", env);
        // The records the trace points wrote, as their flags let them.
        std::vector<std::string> want, got;
        const std::pair<const char *, const char *> points[] = {
            {"scnlib,", c.lib}, {"scntk,", c.tk}, {"scnapp,", c.app}};
        for (const auto &[unit, flags_text] : points) {
            const uint32_t flags = static_cast<uint32_t>(std::stoul(flags_text, nullptr, 16));
            const std::string u = std::string(unit).substr(0, std::strlen(unit) - 1);
            if (flags & RAS1_FLOW) want.push_back(u + " Entry");
            if (flags & RAS1_ERROR) want.push_back(u + " error");
            if (flags & RAS1_DETAIL) want.push_back(u + " detail");
            if (flags & RAS1_FLOW) want.push_back(u + " Exit: 0x0");
        }
        for (const std::string &line : split_lines(out)) {
            const std::string rest = ras_test::after_header(line);
            const size_t at = rest.find(") ");
            if (rest.rfind("scn", 0) != 0 || at == std::string::npos) continue;
            const std::string text = rest.substr(at + 2);
            if (text.rfind("Compiled", 0) == 0 || text.rfind("Active", 0) == 0) continue;
            got.push_back(rest.substr(0, rest.find(',')) + " " + text);
        }
        EXPECT_EQ(got, want) << (c.setting != nullptr ? c.setting : "(unset)");
        EXPECT_EQ(flag_lines(out), (std::vector<std::string>{std::string("Lib_Open ") + c.lib,
                                                             std::string("tk_step ") + c.tk,
                                                             std::string("CSV1_Load ") + c.app}))
            << (c.setting != nullptr ? c.setting : "(unset)") << "\n"
            << out;
    }
}

TEST(Startup, LogTargetAfterTheLastArrow) {
    // The scenario's own line; the start-up's records (the build notice, the
    // command registry's trace points) come before it.
    auto target = [](const std::string &out) {
        for (const std::string &l : split_lines(out))
            if (l.rfind("target ", 0) == 0) return l;
        return std::string();
    };
    EXPECT_EQ(target(run("target", {"WXR_RAS1=ERROR >/tmp/x.log"})),
              "target /tmp/x.log class FFFFFE80");
    EXPECT_EQ(target(run("target", {"WXR_RAS1=a>b > flow > /tmp/y.log  "})),
              "target /tmp/y.log class FFFFFE40");
    EXPECT_EQ(target(run("target", {"WXR_RAS1=FLOW>"})), "target  class FFFFFE40");
}

TEST(Startup, BannerComesWithTheFirstRecord) {
    const std::vector<std::string> lines = split_lines(run("banner", {}));
    ASSERT_GE(lines.size(), 4u);
    std::smatch m;
    const std::regex banner(R"(^!([0-9A-F]{8,})\.([0-9A-F]{4,})!(.*)$)");
    ASSERT_TRUE(std::regex_match(lines[0], m, banner)) << lines[0];
    EXPECT_EQ(m[3].str(), "========================>  Quenmarrow RAS1 Service Log  "
                          "<========================");
    const std::string further = "+" + m[1].str() + "." + m[2].str() + " ";
    bool ras1_shown = false;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind(further, 0), 0u) << lines[i];
        ras1_shown = ras1_shown || lines[i] == further + "        WXR_RAS1: <not specified>";
    }
    EXPECT_TRUE(ras1_shown);
    EXPECT_EQ(lines[lines.size() - 2], further + std::string(80, '='));
    const std::string last = lines.back();
    EXPECT_EQ(last.substr(0, 15), "(" + m[1].str() + "." + m[2].str() + "-");
    EXPECT_EQ(ras_test::after_header(last), "scnlib,1,\"Lib_Open\") hello");
}

// BSS1_GetEnv as the first trace point of a process: the trace state is
// built (reading WXR_RAS1 without the traced lookup) and the call is traced.
TEST(Startup, GetEnvIsTheFirstTracePoint) {
    const std::string out =
        run("getenv", {"WXR_RAS1=(unit=wxrssge FLOW DETAIL)", "WXR_SCENARIO_VALUE=v"});
    std::vector<std::string> texts;
    for (const std::string &line : split_lines(out)) {
        const std::string rest = ras_test::after_header(line);
        if (rest.rfind("wxrssge,", 0) == 0) texts.push_back(rest.substr(rest.find(") ") + 2));
    }
    ASSERT_GE(texts.size(), 4u) << out;
    EXPECT_EQ(texts[0].rfind("Compiled: ", 0), 0u);
    EXPECT_EQ(texts[1], "Active RAS1 Classes: EVERYENTRY EVERYUNIT FLOW DETAIL");
    EXPECT_EQ(texts[2], "Entry");
    EXPECT_EQ(texts[3], "WXR_SCENARIO_VALUE=\"v\"");
    EXPECT_EQ(texts.back(), "Exit");
    EXPECT_NE(out.find("value v\n"), std::string::npos);
}

} // namespace
