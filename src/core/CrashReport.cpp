// Crash reports: the handler that writes crash.txt for an unhandled fault, and the game's start-up steps.
#include "core/CrashReport.h"

#include <cstring>

#include "platform/os/CrashFile.h"
#include "platform/os/ExecutableFolder.h"
#include "platform/os/MemoryMap.h"
#include "platform/os/NativeCallStack.h"

// Turns a fault reported by the platform layer into crash.txt, and supplies the game's start-up
// steps to the core statics. InstallCrashHandler prepares what the report needs and registers
// CrashFilter; on a fault CrashFilter calls WriteCrashReport, which first gathers the exception,
// native stack and script stack texts in s_buffers and then writes them section by section. Text
// is built with CFixedText over those static buffers, so calls that share them must not overlap.
// s_state links install and restore, and its symbolsReady flag decides whether the native stack is
// walked.
ScriptCallStackProviderFunc ScriptCallStackProvider = nullptr;
void (*CrashStopGamepadVibration)() = nullptr;

// A strong definition elsewhere in the program replaces this one at link time. While it returns
// false, the constructors of the two statics at the end do nothing.
__attribute__((weak)) bool IsGameExecutable() { return false; }

namespace {

constexpr size_t kExceptionTextSize = 256;
constexpr size_t kCallStackTextSize = 2048;
constexpr size_t kScriptCallStackTextSize = 2048;
constexpr size_t kFrameTextSize = 1024;
constexpr size_t kMaxFrames = 14;

constexpr const char* kReportFileName = "crash.txt";
constexpr const char* kVersion = "1.0";
constexpr const char* kCompilationTimestamp = __DATE__ " " __TIME__;

struct CrashHandlerState {
    bool installed = false;
    bool symbolsReady = false;
    iq::os::PureCallHandlerFunc previousPureCallHandler = nullptr;
};

CrashHandlerState s_state;

// Preallocated: the report runs inside a signal handler, where nothing may be allocated, and possibly on a
// small alternate stack. The platform layer lets one report run at a time.
struct CrashReportBuffers {
    char exceptionText[kExceptionTextSize];
    char callStackText[kCallStackTextSize];
    char scriptCallStackText[kScriptCallStackTextSize];
    char symbolName[kFrameTextSize];
    // Scratch of AppendCallStackLine, kept apart from symbolName, which GetCallStackText hands to
    // the address lookup for the same frame.
    char symbolText[kFrameTextSize];
    char locationText[kFrameTextSize];
    char line[kFrameTextSize];
    // One entry more than the walk may fill, for the zero that ends the list.
    uintptr_t frames[kMaxFrames + 1];
};

CrashReportBuffers s_buffers;

// Unknown, like a value outside the listed kinds, leaves the switch and gets the final text.
const char* KindName(iq::os::CrashKind kind) {
    using iq::os::CrashKind;
    switch (kind) {
        case CrashKind::AccessViolation:
            return "EXCEPTION_ACCESS_VIOLATION";
        case CrashKind::StackOverflow:
            return "EXCEPTION_STACK_OVERFLOW";
        case CrashKind::DatatypeMisalignment:
            return "EXCEPTION_DATATYPE_MISALIGNMENT";
        case CrashKind::InPageError:
            return "EXCEPTION_IN_PAGE_ERROR";
        case CrashKind::Breakpoint:
            return "EXCEPTION_BREAKPOINT";
        case CrashKind::SingleStep:
            return "EXCEPTION_SINGLE_STEP";
        case CrashKind::IllegalInstruction:
            return "EXCEPTION_ILLEGAL_INSTRUCTION";
        case CrashKind::PrivilegedInstruction:
            return "EXCEPTION_PRIV_INSTRUCTION";
        case CrashKind::IntDivideByZero:
            return "EXCEPTION_INT_DIVIDE_BY_ZERO";
        case CrashKind::IntOverflow:
            return "EXCEPTION_INT_OVERFLOW";
        case CrashKind::FltDivideByZero:
            return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
        case CrashKind::FltOverflow:
            return "EXCEPTION_FLT_OVERFLOW";
        case CrashKind::FltUnderflow:
            return "EXCEPTION_FLT_UNDERFLOW";
        case CrashKind::FltInexactResult:
            return "EXCEPTION_FLT_INEXACT_RESULT";
        case CrashKind::FltInvalidOperation:
            return "EXCEPTION_FLT_INVALID_OPERATION";
        case CrashKind::ArrayBoundsExceeded:
            return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
        case CrashKind::ApplicationError:
            return "Application critical error";
        case CrashKind::Unknown:
            break;
    }
    return "<unknown-exception>";
}

// The CFixedText constructor has already emptied the buffer, so the early return leaves an empty
// section and no stale text.
void GetCallStackText(const iq::os::CrashInfo& info, char* buffer, size_t size) {
    CFixedText text(buffer, size);
    if (!s_state.symbolsReady) return;
    uintptr_t* frames = s_buffers.frames;
    const size_t count = iq::os::CaptureNativeCallStack(info.pc, frames, kMaxFrames);
    // With 14 frames captured the zero lands in frames[14], the spare entry; the loop below stops
    // on it.
    frames[count] = 0;
    for (size_t i = 0; frames[i] != 0; ++i) {
        iq::os::CodeAddressInfo where;
        // The faulting instruction is exact, except after a breakpoint, which leaves it one byte behind.
        const bool isReturnAddress = i > 0 || frames[i] != info.pc || info.kind == iq::os::CrashKind::Breakpoint;
        // A return address lies just after its call, where the next source line may already begin,
        // so the lookup is told which kind of address it gets.
        iq::os::DescribeCodeAddress(frames[i], isReturnAddress, s_buffers.symbolName, sizeof(s_buffers.symbolName),
                                    where);
        AppendCallStackLine(text, where.symbol, where.displacement, where.sourcePath, where.line);
    }
}

void GetScriptCallStackText(char* buffer, size_t size) {
    memset(buffer, 0, size);
    if (ScriptCallStackProviderFunc provider = ScriptCallStackProvider) {
        provider(buffer, size);
        // Ends the text even if the provider used every byte. The index needs a size of at least
        // 1.
        buffer[size - 1] = '\0';
    }
}

// There is no minidump writer on this platform; the report takes the path of a missing one.
bool WriteMiniDump() { return false; }

// Empties the line after writing, so the next caller can simply start appending to the same
// buffer.
void WriteLine(iq::os::CCrashFile& file, CFixedText& line) {
    file.WriteText(line.Text(), line.Length());
    line.Clear();
}

// `end` follows the line's own newline; the last memory line passes another one to leave a blank
// line. A value of 1048576 prints as "1.048.576 bytes".
void WriteMemoryLine(iq::os::CCrashFile& file, CFixedText& line, const char* label, uint64_t bytes, const char* end) {
    line.Append(label);
    line.AppendGrouped(bytes);
    line.Append(" bytes\n");
    line.Append(end);
    WriteLine(file, line);
}

void WriteCrashReport(const iq::os::CrashInfo& info) {
    // The motors are stopped first, so that trouble later in the report does not leave them
    // running.
    if (CrashStopGamepadVibration != nullptr) CrashStopGamepadVibration();
    GetExceptionText(info, s_buffers.exceptionText, sizeof(s_buffers.exceptionText));
    GetCallStackText(info, s_buffers.callStackText, sizeof(s_buffers.callStackText));
    GetScriptCallStackText(s_buffers.scriptCallStackText, sizeof(s_buffers.scriptCallStackText));
    iq::os::AddressSpaceTotals memory;
    iq::os::ReadAddressSpaceTotals(memory);
    const bool miniDumpWritten = WriteMiniDump();

    iq::os::CCrashFile file;
    // Without a file the gathered texts are dropped, and the fault still takes its default course.
    if (!file.Create(kReportFileName)) return;
    CFixedText line(s_buffers.line, sizeof(s_buffers.line));

    file.WriteText("*** Crash Log ***\n\n");
    const iq::os::LocalTime now = iq::os::GetLocalTime();
    line.Append("Crash timestamp: ");
    // Fixed digit counts keep the stamp's columns in place: a month of 3 prints as "03".
    line.AppendUnsigned(uint64_t(now.year), 4);
    line.AppendChar('-');
    line.AppendUnsigned(uint64_t(now.month), 2);
    line.AppendChar('-');
    line.AppendUnsigned(uint64_t(now.day), 2);
    line.AppendChar(' ');
    line.AppendUnsigned(uint64_t(now.hour), 2);
    line.AppendChar(':');
    line.AppendUnsigned(uint64_t(now.minute), 2);
    line.AppendChar(':');
    line.AppendUnsigned(uint64_t(now.second), 2);
    line.Append("\n\n");
    WriteLine(file, line);

    file.WriteText("[Application info]\n\n");
    line.Append("Version: ");
    line.Append(kVersion);
    line.Append("\n");
    WriteLine(file, line);
    line.Append("Compilation timestamp: ");
    line.Append(kCompilationTimestamp);
    line.Append("\n");
    WriteLine(file, line);
    file.WriteText("\n");

    file.WriteText("[Minidump]\n\n");
    if (miniDumpWritten)
        file.WriteText("Minidump written successfully to file: crash.dmp\n");
    else
        file.WriteText("Couldn't write minidump!\n");
    file.WriteText("\n");

    // The exception text has at most 255 characters, so it fits the 1024-byte line together with
    // its heading.
    line.Append("[Exception]\n\n");
    line.Append(s_buffers.exceptionText);
    line.Append("\n\n");
    WriteLine(file, line);

    file.WriteText("[Callstack]\n\n");
    // Both stack texts go out from their own buffers: each can hold 2047 characters, more than the
    // line buffer could take.
    file.WriteText(s_buffers.callStackText);
    file.WriteText("\n[Script callstack]\n\n");
    file.WriteText(s_buffers.scriptCallStackText);
    file.WriteText("\n[Memory]\n\n");
    WriteMemoryLine(file, line, "Total reserved: ", memory.reserved, "");
    WriteMemoryLine(file, line, "Total commit:   ", memory.committed, "");
    WriteMemoryLine(file, line, "Total free:     ", memory.free, "");
    WriteMemoryLine(file, line, "Largest free:   ", memory.largestFree, "\n");
    file.Close();
}

void CrashFilter(const iq::os::CrashInfo& info) {
    WriteCrashReport(info);
    // Returning hands the fault back to the platform layer, which lets the default handling end the process.
}

}  // namespace

// The address is added for an access violation whose access is known. A write to address 0x10
// gives "error writing location 0x00000010"; longer addresses print in full, since 8 is a minimum.
void GetExceptionText(const iq::os::CrashInfo& info, char* buffer, size_t size) {
    CFixedText text(buffer, size);
    text.Append(KindName(info.kind));
    if (info.kind == iq::os::CrashKind::AccessViolation && info.accessKnown) {
        text.Append(", error ");
        text.Append(info.accessIsWrite ? "writing" : "reading");
        text.Append(" location 0x");
        text.AppendHex(info.address, 8);
    }
}

// Symbol and location are each cut to 1023 characters in their own scratch buffer before being
// joined, so an overlong symbol cannot use up the space of its location.
void AppendCallStackLine(CFixedText& text, const char* symbol, uint64_t displacement, const char* sourcePath,
                         int line) {
    CFixedText symbolText(s_buffers.symbolText, sizeof(s_buffers.symbolText));
    if (symbol != nullptr) {
        symbolText.Append(symbol);
        symbolText.Append("()+");
        symbolText.AppendUnsigned(displacement);
    } else {
        symbolText.Append("<unknown-symbol>");
    }
    CFixedText locationText(s_buffers.locationText, sizeof(s_buffers.locationText));
    if (sourcePath != nullptr) {
        // Drops the folders above the source tree: "/build/src/core/A.cpp" prints as
        // "/src/core/A.cpp". A path with neither form of "src" prints whole.
        const char* fromSrc = strstr(sourcePath, "/src/");
        if (fromSrc == nullptr) fromSrc = strstr(sourcePath, "\\src\\");
        locationText.Append(fromSrc != nullptr ? fromSrc : sourcePath);
        locationText.AppendChar('(');
        if (line < 0) {
            locationText.AppendChar('-');
            // Widened before negating, because the smallest int has no positive counterpart in 32
            // bits.
            locationText.AppendUnsigned(uint64_t(-int64_t(line)));
        } else {
            locationText.AppendUnsigned(uint64_t(line));
        }
        locationText.AppendChar(')');
    } else {
        locationText.Append("<unknown-file>");
    }
    text.Append(symbolText.Text());
    text.Append(" - ");
    text.Append(locationText.Text());
    text.Append("\n");
}

void SetCurrentDirectoryToExe() { iq::os::ChangeToExecutableFolder(); }

void InstallCrashHandler() {
    // Everything the report calls later that might allocate on first use is done once here.
    s_state.symbolsReady = iq::os::PrepareNativeCallStack();
    iq::os::PrepareLocalTime();
    // Comes after the preparations, so a fault right after this call finds them done.
    iq::os::InstallCrashSignalHandlers(CrashFilter);
    iq::os::PureCallHandlerFunc previous = iq::os::SetPureCallHandler(PureCallHandler);
    // Saved on the first install alone; a repeated install would get PureCallHandler itself back
    // as the previous handler and lose the real one.
    if (!s_state.installed) s_state.previousPureCallHandler = previous;
    s_state.installed = true;
}

void RestoreCrashHandler() {
    // Lets the static's destructor run in programs that never installed the handler, and makes a
    // second restore do nothing.
    if (!s_state.installed) return;
    iq::os::SetPureCallHandler(s_state.previousPureCallHandler);
    iq::os::RestoreCrashSignalHandlers();
    s_state.installed = false;
}

// The breakpoint sends a pure call through the same signal path as a fault, so it needs no report
// code of its own.
void PureCallHandler() { iq::os::RaiseBreakpoint(); }

CWorkingDirectoryStatic::CWorkingDirectoryStatic() {
    // Must run before the file system static is built, since that one takes the current directory
    // as its root.
    if (IsGameExecutable()) SetCurrentDirectoryToExe();
}

CCrashHandlerStatic::CCrashHandlerStatic() {
    if (IsGameExecutable()) InstallCrashHandler();
}

CCrashHandlerStatic::~CCrashHandlerStatic() { RestoreCrashHandler(); }
