// SPDX-License-Identifier: Apache-2.0
// Start-up of the basic services: every case runs the scenario program in a
// fresh process with an environment, a working directory and a program file
// name of its own, and compares what it prints.
#include <gtest/gtest.h>

#include "child.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef WXR_SCENARIO
#error "WXR_SCENARIO names the scenario program"
#endif

namespace {

class Startup : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/wxrstartXXXXXX";
        dir_ = mkdtemp(pattern);
        program_ = WXR_SCENARIO;
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

    std::string write(const std::string &name, const std::string &content) {
        const std::string file = dir_ + "/" + name;
        FILE *f = std::fopen(file.c_str(), "w");
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
        return file;
    }

    // Runs the program under `file_name` (a copy in the directory) or as
    // built, with exactly `env` as its environment, in the directory.
    wxr_test::ChildResult launch(const std::vector<std::string> &args,
                                 const std::vector<std::string> &env,
                                 const std::string &file_name = "") {
        std::string path = program_;
        if (!file_name.empty()) {
            path = dir_ + "/" + file_name;
            if (access(path.c_str(), X_OK) != 0)
                std::system(("cp '" + program_ + "' '" + path + "'").c_str());
        }
        std::vector<std::string> argv{path};
        argv.insert(argv.end(), args.begin(), args.end());
        // A start-up that blocks (on a FIFO, say) ends, and fails, at the alarm.
        return wxr_test::ExecInChild(path, argv, env, dir_, 60);
    }

    std::string run(const std::vector<std::string> &args, const std::vector<std::string> &env,
                    const std::string &file_name = "") {
        const wxr_test::ChildResult r = launch(args, env, file_name);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        return r.output;
    }

    std::string dir_;
    std::string program_;
};

// Start-up names WXR_ENVPATH and WXR_VARPREFIX, and the registration of the
// bss1 command brings up the resource manager, which looks up RES1_DEBUG,
// and the trace facility (the registry's trace points), which reads WXR_RAS1
// and makes its default log setting: WXR_RAS1_LOG, and the home
// directory's and the process name's sources (PDQ_HOME, HALDOR_HOME,
// HALDORHOME, VLUPA_KEYRING_FILE, PDQ_PROCESS, PATH).
TEST_F(Startup, NoVariablesAndNoFiles) {
    EXPECT_EQ(run({"@count", "WXR_ENVPATH", "WXR_VARPREFIX", "@ignore"}, {}),
              "@count=11\nWXR_ENVPATH=\nWXR_VARPREFIX=(null)\n@ignore=0\n");
}

TEST_F(Startup, OnlyTheFirstFileFoundIsRead) {
    write("WXRENV", "FROM_WXRENV=1\nSHARED=wxrenv\n");
    write("VMRSDEFN", "FROM_VMRSDEFN=1\nSHARED=vmrsdefn\n");
    EXPECT_EQ(run({"FROM_WXRENV", "FROM_VMRSDEFN", "SHARED", "WXR_ENVPATH"}, {}),
              "FROM_WXRENV=1\nFROM_VMRSDEFN=(null)\nSHARED=wxrenv\nWXR_ENVPATH=WXRENV\n");
}

TEST_F(Startup, ADirectoryIsNotAFileThatWasFound) {
    ASSERT_EQ(mkdir((dir_ + "/WXRENV").c_str(), 0700), 0);
    write("VMRSDEFN", "FROM_VMRSDEFN=1\n");
    EXPECT_EQ(run({"FROM_VMRSDEFN", "WXR_ENVPATH"}, {}), "FROM_VMRSDEFN=1\nWXR_ENVPATH=VMRSDEFN\n");
}

TEST_F(Startup, AFifoOrADeviceIsNotAFileThatWasFound) {
    ASSERT_EQ(mkfifo((dir_ + "/WXRENV").c_str(), 0600), 0);
    write("VMRSDEFN", "FROM_VMRSDEFN=1\n");
    // Without a writer the FIFO would block the start-up for ever.
    EXPECT_EQ(run({"FROM_VMRSDEFN", "WXR_ENVPATH"}, {"WXR_ENVFILE=/dev/zero"}),
              "FROM_VMRSDEFN=1\nWXR_ENVPATH=VMRSDEFN\n");
}

TEST_F(Startup, AllocationFailuresLeaveNoDamagedValue) {
    // Start-up with values that refer to each other and to system
    // information, read through an include and two files, and a first call
    // that evaluates one of them. Each allocation of that first call fails
    // in a process of its own; every value read afterwards must be what its
    // text evaluates to, never a piece of it kept from the failed reading.
    const std::string inner = write("inner.env", "D=&C-d\n");
    write("WXRENV", "A=alpha\nB=&A/&(SYSPGM)/x\nC=[&A|&A]\nWXR_ENVPATH=" + inner + "\n");
    write("extra.env", "E=&(D).e\n");
    const std::vector<std::string> env = {"WXR_VARPREFIX=&", "DIR=" + dir_,
                                          "WXR_ENVFILE=&DIR/extra.env"};
    // C first: the next reading of another value may assign a system
    // information item, which would make C's value stale anyway.
    const std::vector<std::string> names = {"C", "A", "B", "D", "E", "WXR_ENVPATH"};
    std::vector<std::string> args = {"@fail:0", "C"};
    std::string checks;
    for (const std::string &name : names) {
        args.push_back("@check:" + name);
        checks += "@check:" + name + "=ok\n";
    }
    args.insert(args.end(), names.begin(), names.end());
    args.push_back("@info:SYSPGM");
    int64_t n = 0;
    for (;; ++n) {
        args[0] = "@fail:" + std::to_string(n);
        const wxr_test::ChildResult r = launch(args, env, "agent");
        if (r.signal == SIGABRT) continue; // no memory for a component's state ends the process
        ASSERT_EQ(r.exit_code, 0) << n << ": " << r.output;
        const size_t from = r.output.find("@check:");
        ASSERT_NE(from, std::string::npos) << n << ": " << r.output;
        const size_t values = from + checks.size();
        EXPECT_EQ(r.output.substr(from, checks.size()), checks) << n << ": " << r.output;
        // Every value is expanded: no reference is left for want of the
        // reference character's entry.
        EXPECT_EQ(r.output.find('&', values), std::string::npos) << n << ": " << r.output;
        EXPECT_TRUE(r.output.ends_with("\n@info:SYSPGM=agent\n")) << n << ": " << r.output;
        if (r.output.starts_with("@failed=0\n")) {
            EXPECT_EQ(r.output.substr(0, from), "@failed=0\nC=[alpha|alpha]\n");
            EXPECT_EQ(r.output.substr(values), "C=[alpha|alpha]\nA=alpha\nB=alpha/agent/x\n"
                                               "D=[alpha|alpha]-d\nE=[alpha|alpha]-d.e\n"
                                               "WXR_ENVPATH=WXRENV " +
                                                   dir_ + "/inner.env " + dir_ +
                                                   "/extra.env\n@info:SYSPGM=agent\n");
            break;
        }
        ASSERT_TRUE(r.output.starts_with("@failed=1\n")) << n << ": " << r.output;
        ASSERT_LT(n, 10000);
    }
    EXPECT_GT(n, 10) << "start-up makes allocations";
}

TEST_F(Startup, EnvAllLetsTheFollowingFilesBeReadToo) {
    write("WXRENV", "WXR_ENVALL=\nSHARED=wxrenv\n");
    write("VMRSDEFN", "FROM_VMRSDEFN=1\nSHARED=vmrsdefn\n");
    EXPECT_EQ(run({"FROM_VMRSDEFN", "SHARED", "WXR_ENVPATH"}, {}),
              "FROM_VMRSDEFN=1\nSHARED=vmrsdefn\nWXR_ENVPATH=WXRENV VMRSDEFN\n");
}

TEST_F(Startup, EnvAllInTheProcessEnvironmentAloneDoesNothing) {
    write("WXRENV", "A=1\n");
    write("VMRSDEFN", "B=1\n");
    EXPECT_EQ(run({"B", "WXR_ENVPATH"}, {"WXR_ENVALL=1"}), "B=(null)\nWXR_ENVPATH=WXRENV\n");
}

TEST_F(Startup, EnvPathComesFirstAndIsEvaluated) {
    const std::string first = write("first.env", "FROM_FIRST=1\n");
    write("WXRENV", "FROM_WXRENV=1\n");
    EXPECT_EQ(run({"FROM_FIRST", "FROM_WXRENV", "WXR_ENVPATH"},
                  {"WXR_VARPREFIX=&", "DIR=" + dir_, "WXR_ENVPATH=&DIR/first.env"}),
              "FROM_FIRST=1\nFROM_WXRENV=(null)\nWXR_ENVPATH=" + first + "\n");
}

TEST_F(Startup, EnvFileIsAlwaysReadAndListedInOrder) {
    write("WXRENV", "WXR_VARPREFIX=%\nSHARED=wxrenv\n");
    const std::string extra = write("extra.env", "SHARED=extra\nFROM_EXTRA=%(DIR)\n");
    EXPECT_EQ(
        run({"SHARED", "FROM_EXTRA", "WXR_ENVPATH"}, {"DIR=" + dir_, "WXR_ENVFILE=%DIR/extra.env"}),
        "SHARED=extra\nFROM_EXTRA=" + dir_ + "\nWXR_ENVPATH=WXRENV " + extra + "\n");
}

TEST_F(Startup, EnvFileWithoutEarlierFiles) {
    const std::string extra = write("extra.env", "FROM_EXTRA=1\n");
    EXPECT_EQ(run({"FROM_EXTRA", "WXR_ENVPATH"}, {"WXR_ENVFILE=" + extra}),
              "FROM_EXTRA=1\nWXR_ENVPATH=" + extra + "\n");
}

TEST_F(Startup, IncludesAreListedInReadingOrder) {
    const std::string inner = write("inner.env", "IN=1\n");
    write("WXRENV", "WXR_ENVPATH=" + inner + "\nAFTER=1\n");
    EXPECT_EQ(run({"IN", "AFTER", "WXR_ENVPATH"}, {}),
              "IN=1\nAFTER=1\nWXR_ENVPATH=WXRENV " + inner + "\n");
}

TEST_F(Startup, HostValuesAndTheProtectingColon) {
    write("WXRENV", "KEPT=file\nREPLACED:=file\n");
    EXPECT_EQ(run({"KEPT", "REPLACED"}, {"KEPT=host", "REPLACED=host"}),
              "KEPT=host\nREPLACED=file\n");
}

TEST_F(Startup, IgnoreHostEnvironmentOnlyFromTheProcessEnvironmentHasNoEffect) {
    EXPECT_EQ(run({"@ignore", "HOSTONLY", "@set:HOSTONLY=mine", "HOSTONLY"},
                  {"WXR_IGNOREHOSTENVIRONMENT=1", "HOSTONLY=host"}),
              "@ignore=0\nHOSTONLY=host\n@set:HOSTONLY=mine=1\nHOSTONLY=host\n");
}

TEST_F(Startup, IgnoreHostEnvironmentFromAFileTakesEffectAfterAllFiles) {
    write("WXRENV", "WXR_IGNOREHOSTENVIRONMENT=yes\nKEPT=file\n");
    EXPECT_EQ(run({"@ignore", "KEPT", "@set:KEPT=mine", "KEPT", "HOSTONLY"},
                  {"KEPT=host", "HOSTONLY=host"}),
              "@ignore=1\nKEPT=host\n@set:KEPT=mine=1\nKEPT=mine\nHOSTONLY=(null)\n");
}

TEST_F(Startup, TheProgramNameGivesItsEnvironmentFile) {
    write("agent.env", "FROM_AGENT=1\n");
    write("WXRENV", "FROM_WXRENV=1\n");
    EXPECT_EQ(run({"@info:SYSPGM", "FROM_AGENT", "FROM_WXRENV", "WXR_ENVPATH"}, {}, "agent.bin"),
              "@info:SYSPGM=agent\nFROM_AGENT=1\nFROM_WXRENV=(null)\nWXR_ENVPATH=agent.env\n");
}

TEST_F(Startup, FileNamesMayReferToSystemInformation) {
    write("agent.extra", "FROM_EXTRA=1\n");
    EXPECT_EQ(run({"FROM_EXTRA", "WXR_ENVPATH"}, {"WXR_VARPREFIX=&", "WXR_ENVFILE=&(SYSPGM).extra"},
                  "agent.bin"),
              "FROM_EXTRA=1\nWXR_ENVPATH=agent.extra\n");
}

TEST_F(Startup, EnvPathFileComesBeforeTheProgramFile) {
    const std::string first = write("first.env", "FROM_FIRST=1\n");
    write("agent.env", "FROM_AGENT=1\n");
    EXPECT_EQ(run({"FROM_FIRST", "FROM_AGENT"}, {"WXR_ENVPATH=" + first}, "agent.bin"),
              "FROM_FIRST=1\nFROM_AGENT=(null)\n");
}

TEST_F(Startup, ProgramAndExecutableNames) {
    const std::string path = dir_ + "/agent.tar.bin";
    EXPECT_EQ(run({"@info:SYSPGM", "@info:SYSEXEC"}, {}, "agent.tar.bin"),
              "@info:SYSPGM=agent.tar\n@info:SYSEXEC=" + path + "\n");
}

struct process_case {
    const char *file;
    const char *process;
};

void PrintTo(const process_case &c, std::ostream *os) {
    *os << c.file;
}

class StartupProcess : public Startup, public testing::WithParamInterface<process_case> {};

TEST_P(StartupProcess, ProcessNameFromTheProgramName) {
    const process_case &c = GetParam();
    EXPECT_EQ(run({"@info:SYSPDQPROCESS"}, {"PDQ_NODENAME=Host1"}, c.file),
              std::string("@info:SYSPDQPROCESS=") + c.process + "\n");
}

INSTANTIATE_TEST_SUITE_P(Names, StartupProcess,
                         testing::Values(process_case{"torvaneX", "host1_qz"},
                                         process_case{"DunmorePlex.bin", "host1_zv"},
                                         process_case{"wxyagent", "host1_xy"},
                                         process_case{"wxragent", "host1_wxragent"},
                                         process_case{"monitor.bin", "host1_monitor"},
                                         process_case{"wz", "host1_z"}, process_case{"w", ""}));

TEST_F(Startup, ServicePointFromUserAndProcess) {
    const std::string out =
        run({"@info:SYSUSER", "@info:SYSSVCPT"}, {"PDQ_PROCESS=Host1_QZ"}, "agent");
    const std::string user_line = out.substr(0, out.find('\n'));
    std::string user = user_line.substr(std::string("@info:SYSUSER=").size());
    for (char &ch : user)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(out,
              user_line + "\n@info:SYSSVCPT=" + (user.empty() ? "" : user + ".") + "host1_qz\n");
}

} // namespace
