// Crash reports: the exception and call-stack lines, and crash.txt as faults really write it.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/CrashReport.h"
#include "core/ErrorMessage.h"
#include "core/EventManager.h"
#include "core/String.h"
#include "core/Thread.h"

// Exported (not in an anonymous namespace) so the report can name them from the dynamic symbol table.
extern "C" {

// Most tests here are death tests: a child process installs the crash handler, faults in a chosen
// way and dies by a signal, and then the parent reads the crash.txt left behind. CrashWith runs in
// the child, while ReadReport and Section run in the parent. The two processes meet only in a
// temporary folder whose path travels through the environment, so a report can be read only after
// its EXPECT_EXIT has finished. The plain TEST cases call the text and directory functions
// directly, without crashing.
volatile uintptr_t g_crashTestAddress = 0x1230;
volatile int g_crashTestSink = 0;
// Being volatile, the flag must be read again at each level, so the compiler cannot assume that
// the recursion has no end and reshape it on that ground.
volatile bool g_crashTestKeepRecursing = true;

// 0x1230 lies far below where Linux places ordinary mappings, so the store raises SIGSEGV at a
// known address, which the report pads to 0x00001230. Loading the address from a volatile hides
// its value from the compiler.
__attribute__((noinline)) void CrashTestWriteFault() { *reinterpret_cast<volatile int*>(g_crashTestAddress) = 1; }

__attribute__((noinline)) void CrashTestReadFault() {
    g_crashTestSink = *reinterpret_cast<volatile int*>(g_crashTestAddress);
}

// A depth of n leaves n + 1 frames of this function beneath the one of CrashTestWriteFault. The
// depth of 20 used below gives 21 + 1 = 22 frames, well over the 14 that the report may list.
__attribute__((noinline)) void CrashTestRecurseThenFault(int depth) {
    if (depth > 0)
        CrashTestRecurseThenFault(depth - 1);
    else
        CrashTestWriteFault();
    __asm__ volatile("" ::: "memory");  // keeps the recursion from becoming a loop
}

__attribute__((noinline)) void CrashTestOverflowStack(int depth) {
    volatile char frame[512];
    frame[0] = char(depth);
    if (g_crashTestKeepRecursing) CrashTestOverflowStack(depth + 1);
    // Reading the array after the recursive call means the call is not the last action, so each
    // level keeps its own 512 bytes on the stack until it runs out.
    g_crashTestSink = frame[0];
}

}  // extern "C"

// A pure virtual call: the base constructor reaches the pure function through a pointer the compiler
// cannot see through, so it cannot tell the object's type while the base part is being built. The
// types are not file-local, or the compiler would know every override and call it directly.
struct PureBase;
PureBase* volatile g_pureObject = nullptr;
void CallDoOnPureObject();
struct PureBase {
    PureBase() {
        g_pureObject = this;
        // While this constructor runs, the object is still a PureBase and its virtual table has no
        // body for Do, so the call ends in the pure-call handler and not in PureDerived::Do.
        // Creating a PureDerived is therefore enough to trigger the fault.
        CallDoOnPureObject();
    }
    virtual ~PureBase() = default;
    virtual void Do() = 0;
};
__attribute__((noinline)) void CallDoOnPureObject() { g_pureObject->Do(); }
struct PureDerived : PureBase {
    void Do() override {}
};

namespace {

void WriteScriptCallStack(char* buffer, size_t size) {
    // strncpy fills the rest of the size - 1 bytes with zeros, which is what ends this short text.
    // The last byte of the buffer is left as it was.
    strncpy(buffer, "*FUNCTION [Update()] scripts/player.nut line [42]\n", size - 1);
}

// Every byte is overwritten and no terminating zero is left, so whoever prints the buffer has to
// bound the text itself.
void FillScriptBuffer(char* buffer, size_t size) { memset(buffer, 'q', size); }

const char kCrashDirVariable[] = "IQ_CRASH_TEST_DIR";

// The death-test child runs this test again from the start, so the folder is handed to it through the
// environment: parent and child then agree on where crash.txt lands.
class CrashReportDeathTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // In the child the variable is already set, so it takes over the parent's folder and
        // leaves m_ownsDir false. Only the process that made the folder removes it.
        if (const char* inherited = getenv(kCrashDirVariable)) {
            m_dir = inherited;
            return;
        }
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and
        // pattern holds the real folder name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "iq_crash_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_ownsDir = true;
        // This has to happen before EXPECT_EXIT starts the child, which gets a copy of the
        // environment as it is at that moment.
        setenv(kCrashDirVariable, m_dir.c_str(), 1);
    }

    void TearDown() override {
        if (!m_ownsDir) return;
        // Without this, the next test's SetUp would take the old path for an inherited one and
        // work in a folder that has just been deleted.
        unsetenv(kCrashDirVariable);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    // In the child: crash in the test folder with the handler installed and no core file.
    void CrashWith(void (*fault)()) {
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // Codes 97 and 98 are normal exits, so they never satisfy KilledBySignal: 97 means that
        // the folder could not be entered, 98 that the fault came back without ending the process.
        // _exit also skips destructors and exit handlers in the child.
        if (chdir(m_dir.c_str()) != 0) _exit(97);
        InstallCrashHandler();
        fault();
        _exit(98);
    }

    // Binary mode keeps the carriage returns for the comparisons. A file that does not exist gives
    // an empty string and no error, which the unwritable-folder test relies on.
    std::string ReadReport() const {
        std::ifstream in(m_dir + "/crash.txt", std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    // Returns the text between two markers. Both are searched from the start of the report, so
    // next must not occur before heading, or the result is "<missing>". In "[A]\r\nfoo[B]", the
    // heading "[A]\r\n" and the next marker "[B]" give "foo".
    static std::string Section(const std::string& report, const std::string& heading, const std::string& next) {
        size_t begin = report.find(heading);
        size_t end = report.find(next);
        if (begin == std::string::npos || end == std::string::npos || end < begin) return "<missing>";
        begin += heading.size();
        return report.substr(begin, end - begin);
    }

    std::string m_dir;
    bool m_ownsDir = false;
};

TEST(CrashReport, ExceptionTextNamesTheFault) {
    using iq::os::CrashKind;
    struct Case {
        iq::os::CrashInfo info;
        const char* expected;
    };
    // The text follows the kind and not the signal: SIGFPE appears with three different results. A
    // location is printed only for an access violation whose first flag is set, and the second
    // flag picks writing over reading. Eight digits are the minimum, so 0x10 is padded while
    // 0x7FFE12345678 is printed whole. The stack overflow case carries an address that must not
    // show up.
    const Case cases[] = {
        {{CrashKind::AccessViolation, SIGSEGV, true, true, 0x10},
         "EXCEPTION_ACCESS_VIOLATION, error writing location 0x00000010"},
        {{CrashKind::AccessViolation, SIGSEGV, true, false, 0x7FFE12345678ull},
         "EXCEPTION_ACCESS_VIOLATION, error reading location 0x7FFE12345678"},
        {{CrashKind::AccessViolation, SIGSEGV, false, false, 0}, "EXCEPTION_ACCESS_VIOLATION"},
        {{CrashKind::Breakpoint, SIGTRAP}, "EXCEPTION_BREAKPOINT"},
        {{CrashKind::StackOverflow, SIGSEGV, true, true, 0x7FFE0000}, "EXCEPTION_STACK_OVERFLOW"},
        {{CrashKind::IntDivideByZero, SIGFPE}, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
        {{CrashKind::FltInvalidOperation, SIGFPE}, "EXCEPTION_FLT_INVALID_OPERATION"},
        {{CrashKind::IllegalInstruction, SIGILL}, "EXCEPTION_ILLEGAL_INSTRUCTION"},
        {{CrashKind::PrivilegedInstruction, SIGILL}, "EXCEPTION_PRIV_INSTRUCTION"},
        {{CrashKind::DatatypeMisalignment, SIGBUS}, "EXCEPTION_DATATYPE_MISALIGNMENT"},
        {{CrashKind::InPageError, SIGBUS}, "EXCEPTION_IN_PAGE_ERROR"},
        {{CrashKind::ApplicationError, SIGABRT}, "Application critical error"},
        {{CrashKind::Unknown, SIGFPE}, "<unknown-exception>"},
    };
    for (const Case& c : cases) {
        char text[256];
        GetExceptionText(c.info, text, sizeof(text));
        EXPECT_STREQ(text, c.expected);
    }
}

TEST(CrashReport, CallStackLinesFallBackToUnknownAndTrimPathsAtSrc) {
    struct Case {
        const char* symbol;
        uint64_t displacement;
        const char* path;
        int line;
        const char* expected;
    };
    // The displacement is decimal and is dropped together with a missing symbol, but a
    // displacement of 0 is still printed. A path is cut so that it begins with the separator
    // before src, whether slash or backslash. One without such a folder stays whole, and without a
    // path the line number is left out too.
    const Case cases[] = {
        {nullptr, 0, nullptr, 0, "<unknown-symbol> - <unknown-file>\n"},
        {"CFile::Read", 42, nullptr, 0, "CFile::Read()+42 - <unknown-file>\n"},
        {"CFile::Read", 7, "/home/dev/korvane/src/core/File.cpp", 118, "CFile::Read()+7 - /src/core/File.cpp(118)\n"},
        {"Tick", 0, "/usr/include/c++/12/bits/vector.tcc", 9, "Tick()+0 - /usr/include/c++/12/bits/vector.tcc(9)\n"},
        {nullptr, 0, "D:\\build\\src\\app\\Main.cpp", 3, "<unknown-symbol> - \\src\\app\\Main.cpp(3)\n"},
    };
    for (const Case& c : cases) {
        char buffer[256];
        CFixedText text(buffer, sizeof(buffer));
        AppendCallStackLine(text, c.symbol, c.displacement, c.path, c.line);
        EXPECT_STREQ(buffer, c.expected);
    }
    // A full call-stack text takes no more than its buffer.
    char small[16];
    // The full line would be 34 characters long. Sixteen bytes hold 15 of them and the terminating
    // zero.
    CFixedText text(small, sizeof(small));
    AppendCallStackLine(text, nullptr, 0, nullptr, 0);
    EXPECT_EQ(text.Length(), 15u);
}

TEST(CrashReport, WorkingDirectoryBecomesTheExecutablesFolder) {
    const std::filesystem::path before = std::filesystem::current_path();
    // Starting from the root makes a call that does nothing visible, since the folder would then
    // still be "/".
    std::filesystem::current_path("/");
    SetCurrentDirectoryToExe();
    const std::filesystem::path after = std::filesystem::current_path();
    // The old folder is restored before the check, because the working directory belongs to the
    // whole process and later tests would inherit the change.
    std::filesystem::current_path(before);
    EXPECT_EQ(after, std::filesystem::canonical("/proc/self/exe").parent_path());
}

TEST_F(CrashReportDeathTest, WriteFaultWritesTheWholeReport) {
    // CrashWith runs only in the child. The empty pattern matches whatever the child prints to its
    // error stream, so only the signal is checked.
    EXPECT_EXIT(CrashWith(CrashTestWriteFault), testing::KilledBySignal(SIGSEGV), "");
    const std::string report = ReadReport();
    ASSERT_FALSE(report.empty());

    // Text mode: every line feed has its carriage return.
    for (size_t i = 0; i < report.size(); ++i) {
        if (report[i] == '\n') {
            ASSERT_TRUE(i > 0 && report[i - 1] == '\r') << "bare line feed at " << i;
        }
    }
    // Searching backwards from position 0 can match only at the start, so this checks a prefix
    // without scanning the report.
    EXPECT_EQ(report.rfind("*** Crash Log ***\r\n\r\nCrash timestamp: ", 0), 0u);
    const std::string stamp = Section(report, "Crash timestamp: ", "[Application info]");
    // 19 characters of date and time plus two line ends of two bytes give 23. The size is asserted
    // first because the fixed positions below would be invalid in a shorter text such as
    // "<missing>".
    ASSERT_EQ(stamp.size(), 23u) << stamp;  // "YYYY-MM-DD hh:mm:ss\r\n\r\n"
    EXPECT_EQ(stamp[4], '-');
    EXPECT_EQ(stamp[13], ':');
    EXPECT_EQ(stamp.substr(19), "\r\n\r\n");

    // The build stamp has the compiler's form, "Feb  3 2012 19:35:02".
    const std::string built =
        Section(report, "[Application info]\r\n\r\nVersion: 1.0\r\nCompilation timestamp: ", "[Minidump]");
    // The form is 20 characters long, with a space at 11 and colons at 14 and 17. The two line
    // ends after it bring the section to 24.
    ASSERT_EQ(built.size(), 24u) << built;
    EXPECT_EQ(built.substr(11, 1) + built.substr(14, 1) + built.substr(17, 1), " ::");
    EXPECT_EQ(built.substr(20), "\r\n\r\n");
    EXPECT_NE(report.find("\r\n\r\n[Minidump]\r\n\r\nCouldn't write minidump!\r\n\r\n"
                          "[Exception]\r\n\r\nEXCEPTION_ACCESS_VIOLATION, error writing location 0x00001230\r\n\r\n"
                          "[Callstack]\r\n\r\n"),
              std::string::npos);

    const std::string callStack = Section(report, "[Callstack]\r\n\r\n", "\r\n[Script callstack]");
    // The faulting function has to be the very first frame, so no frame of the handler or of
    // signal delivery may come before it.
    EXPECT_EQ(callStack.rfind("CrashTestWriteFault()+", 0), 0u) << callStack;
    EXPECT_NE(callStack.find(" - <unknown-file>\r\n"), std::string::npos);

    // No script host: the section is empty.
    EXPECT_NE(report.find("\r\n[Script callstack]\r\n\r\n\r\n[Memory]\r\n\r\n"), std::string::npos);

    const std::string memory = Section(report, "[Memory]\r\n\r\n", "Largest free:");
    for (const char* label : {"Total reserved: ", "Total commit:   ", "Total free:     "}) {
        const size_t at = memory.find(label);
        ASSERT_NE(at, std::string::npos) << label;
        const size_t numberAt = at + strlen(label);
        const std::string number = memory.substr(numberAt, memory.find(" bytes\r\n", numberAt) - numberAt);
        // Dot-grouped: a leading group of 1-3 digits, then groups of exactly three.
        const size_t firstDot = number.find('.');
        EXPECT_LE(firstDot == std::string::npos ? number.size() : firstDot, 3u) << number;
        // Each pass measures from one dot to the next, or to the end. In "1.234.567" the dots are
        // at 1 and 5 and the size is 9, so the groups measure 5 - 1 - 1 = 3 and 9 - 5 - 1 = 3.
        for (size_t dot = firstDot; dot != std::string::npos; dot = number.find('.', dot + 1)) {
            const size_t next = number.find('.', dot + 1);
            EXPECT_EQ((next == std::string::npos ? number.size() : next) - dot - 1, 3u) << number;
        }
    }
    const std::string tail = report.substr(report.find("Largest free:   "));
    EXPECT_EQ(tail.substr(tail.size() - 10), " bytes\r\n\r\n") << tail;
}

TEST_F(CrashReportDeathTest, ReadFaultSaysReading) {
    EXPECT_EXIT(CrashWith(CrashTestReadFault), testing::KilledBySignal(SIGSEGV), "");
    EXPECT_NE(ReadReport().find("EXCEPTION_ACCESS_VIOLATION, error reading location 0x00001230\r\n"),
              std::string::npos);
}

TEST_F(CrashReportDeathTest, DeepStackListsOnlyTheFourteenInnermostFrames) {
    EXPECT_EXIT(CrashWith([] { CrashTestRecurseThenFault(20); }), testing::KilledBySignal(SIGSEGV), "");
    const std::string callStack = Section(ReadReport(), "[Callstack]\r\n\r\n", "\r\n[Script callstack]");
    size_t lines = 0;
    for (size_t at = callStack.find("\r\n"); at != std::string::npos; at = callStack.find("\r\n", at + 2)) ++lines;
    EXPECT_EQ(lines, 14u) << callStack;
    EXPECT_EQ(callStack.rfind("CrashTestWriteFault()+", 0), 0u) << callStack;
    EXPECT_NE(callStack.find("\r\nCrashTestRecurseThenFault()+"), std::string::npos) << callStack;
}

TEST_F(CrashReportDeathTest, ScriptCallStackComesFromTheProvider) {
    EXPECT_EXIT(CrashWith([] {
                    // The provider is set inside the child, so the parent and the tests after this
                    // one keep their own value.
                    ScriptCallStackProvider = WriteScriptCallStack;
                    CrashTestWriteFault();
                }),
                testing::KilledBySignal(SIGSEGV), "");
    EXPECT_NE(ReadReport().find("\r\n[Script callstack]\r\n\r\n*FUNCTION [Update()] scripts/player.nut line [42]"
                                "\r\n\r\n[Memory]"),
              std::string::npos);
}

TEST_F(CrashReportDeathTest, ProviderThatFillsItsBufferIsCutToIt) {
    EXPECT_EXIT(CrashWith([] {
                    ScriptCallStackProvider = FillScriptBuffer;
                    CrashTestWriteFault();
                }),
                testing::KilledBySignal(SIGSEGV), "");
    const std::string script = Section(ReadReport(), "[Script callstack]\r\n\r\n", "\r\n[Memory]");
    // The script text is capped at 2047 characters, and the next section still follows in its
    // place although the provider left no terminating zero.
    EXPECT_EQ(script, std::string(2047, 'q'));
}

TEST_F(CrashReportDeathTest, PureVirtualCallIsABreakpoint) {
    EXPECT_EXIT(CrashWith([] { PureDerived object; }), testing::KilledBySignal(SIGTRAP), "");
    EXPECT_NE(ReadReport().find("[Exception]\r\n\r\nEXCEPTION_BREAKPOINT\r\n"), std::string::npos);
}

TEST_F(CrashReportDeathTest, FatalErrorShowsItsBoxThenReportsABreakpoint) {
    // The last argument is a regular expression matched against the child's error stream, which is
    // why the brackets are escaped. The message has to appear there before the process dies.
    EXPECT_EXIT(CrashWith([] { ShowFatalError("Navigation mesh is broken"); }), testing::KilledBySignal(SIGTRAP),
                "\\[Error occured!\\] Navigation mesh is broken");
    const std::string report = ReadReport();
    EXPECT_NE(report.find("[Exception]\r\n\r\nEXCEPTION_BREAKPOINT\r\n"), std::string::npos);
    // The function only has to be somewhere in the list, as the breakpoint may be raised in a
    // frame further in.
    EXPECT_NE(Section(report, "[Callstack]\r\n\r\n", "[Script callstack]").find("ShowFatalError()+"), std::string::npos)
        << report;
}

// Faults when it is sent an event, so the engine's delivery call is on the stack.
class FaultingListener : public IEventListener {
public:
    bool OnEvent(const String&, uintptr_t, uint32_t, float) override {
        CrashTestWriteFault();
        return true;
    }
};

// The number of the first line of an engine source file that holds text; 0 when none does.
int SourceLineOf(const char* relativePath, const char* text) {
    // Three steps up drop the file name, then core, then tests, which leaves the project root. The
    // source tree therefore has to be readable where the test runs.
    const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    std::ifstream in(root / relativePath);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.find(text) != std::string::npos) return number;
    }
    return 0;
}

// The engine's code carries line tables: its frames name their source file from "/src/" on and the line of
// the call they are in.
TEST_F(CrashReportDeathTest, OwnFramesNameTheirSourceFileAndLine) {
    EXPECT_EXIT(CrashWith([] {
                    CEventManager events;
                    FaultingListener listener;
                    events.PostEvent(String("crash"), 0, &listener);
                    events.Update();
                }),
                testing::KilledBySignal(SIGSEGV), "");
    // The call into the listener, or the call of the delivery step where the compiler has inlined that.
    const int callLines[] = {SourceLineOf("src/core/EventManager.cpp", "record.target->OnEvent("),
                             SourceLineOf("src/core/EventManager.cpp", "Deliver(m_batch[i], now);")};
    // The lines are found by their text, so edits that only move them do no harm. Rewording either
    // one makes SourceLineOf return 0, and the test stops here instead of comparing with a line
    // number that means nothing.
    ASSERT_GT(callLines[0], 0);
    ASSERT_GT(callLines[1], 0);
    const std::string callStack = Section(ReadReport(), "[Callstack]\r\n\r\n", "\r\n[Script callstack]");
    const size_t at = callStack.find("CEventManager::");
    ASSERT_NE(at, std::string::npos) << callStack;
    // The first match is the innermost CEventManager frame. The + 2 keeps its line end, so that
    // the patterns below can require the closing bracket to end the line.
    const std::string line = callStack.substr(at, callStack.find("\r\n", at) + 2 - at);
    EXPECT_TRUE(
        line.find(" - /src/core/EventManager.cpp(" + std::to_string(callLines[0]) + ")\r\n") != std::string::npos ||
        line.find(" - /src/core/EventManager.cpp(" + std::to_string(callLines[1]) + ")\r\n") != std::string::npos)
        << callStack;
}

TEST_F(CrashReportDeathTest, AbortIsAnApplicationError) {
    // The process must still die by SIGABRT after the report is written, so the handler may not
    // swallow the signal or replace it with another.
    EXPECT_EXIT(CrashWith([] { abort(); }), testing::KilledBySignal(SIGABRT), "");
    EXPECT_NE(ReadReport().find("[Exception]\r\n\r\nApplication critical error\r\n"), std::string::npos);
}

TEST_F(CrashReportDeathTest, StackOverflowIsReportedFromTheAlternateStack) {
    // A handler running on the exhausted stack could not start, and the process would die by the
    // same SIGSEGV without a report. The signal alone therefore proves nothing here, and the check
    // on the text below is the one that matters.
    EXPECT_EXIT(CrashWith([] { CrashTestOverflowStack(0); }), testing::KilledBySignal(SIGSEGV), "");
    EXPECT_NE(ReadReport().find("[Exception]\r\n\r\nEXCEPTION_STACK_OVERFLOW\r\n"), std::string::npos);
}

TEST_F(CrashReportDeathTest, StackOverflowOnAnotherThreadUsesThatThreadsCrashStack) {
    EXPECT_EXIT(CrashWith([] {
                    std::thread worker([] {
                        // An alternate signal stack belongs to a single thread and a new
                        // std::thread starts without one, so this must run in the worker itself
                        // and before the overflow.
                        iq::os::PrepareThreadCrashStack();
                        CrashTestOverflowStack(0);
                    });
                    // Keeps the main thread waiting while the worker faults. Destroying a thread
                    // that can still be joined would call std::terminate and end the child by a
                    // different signal.
                    worker.join();
                }),
                testing::KilledBySignal(SIGSEGV), "");
    EXPECT_NE(ReadReport().find("[Exception]\r\n\r\nEXCEPTION_STACK_OVERFLOW\r\n"), std::string::npos);
}

// An engine thread prepares nothing itself: starting it while the handler is installed gives it a crash stack.
class OverflowingThread : public CThread {
public:
    // Waiting here, and not only in a base destructor, keeps the derived object whole for as long
    // as Run may be executing on it.
    ~OverflowingThread() override { Wait(); }
    uint32_t Run() override {
        CrashTestOverflowStack(0);
        return 0;
    }
};

TEST_F(CrashReportDeathTest, StackOverflowOnAnEngineThreadIsReported) {
    EXPECT_EXIT(CrashWith([] {
                    OverflowingThread worker;
                    worker.Start();
                    worker.Wait();
                }),
                testing::KilledBySignal(SIGSEGV), "");
    EXPECT_NE(ReadReport().find("[Exception]\r\n\r\nEXCEPTION_STACK_OVERFLOW\r\n"), std::string::npos);
}

TEST_F(CrashReportDeathTest, UnwritableFolderSkipsTheReportButStillEndsTheProcess) {
    EXPECT_EXIT(CrashWith([] {
                    // A folder that cannot take new files (the test may run as root, so use a path
                    // that cannot exist rather than permissions).
                    if (chdir("/proc/self") != 0) _exit(96);
                    CrashTestWriteFault();
                }),
                testing::KilledBySignal(SIGSEGV), "");
    // The handler was installed while the test folder was current, so an empty result also shows
    // that the report does not fall back to that folder.
    EXPECT_EQ(ReadReport(), "");
}

}  // namespace
