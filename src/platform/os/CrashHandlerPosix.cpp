// Fatal-signal handling: handlers on an alternate stack, the pure-call hook and the breakpoint.
#include "platform/os/CrashHandlerPosix.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace iq::os {

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
constexpr int kCrashSignalCount = int(sizeof(kCrashSignals) / sizeof(kCrashSignals[0]));

// Big enough for the unwinder, dladdr and the report's own frames.
constexpr size_t kAltStackSize = 64 * 1024;

// How long a second faulting thread waits for the first one's report.
constexpr int kOtherReportWaitMs = 5000;

// A fault this close to the stack pointer is the stack running into its guard page.
constexpr uint64_t kStackOverflowReach = 64 * 1024;

// Given once, to the thread that installs the handlers: two threads must never share an alternate stack.
alignas(16) char s_mainAltStack[kAltStackSize];
bool s_mainAltStackGiven = false;
thread_local void* t_threadAltStack = nullptr;

std::atomic<CrashCallback> s_callback{nullptr};
struct sigaction s_previous[kCrashSignalCount];
// Read by threads as they start, to decide whether they need an alternate stack.
std::atomic<bool> s_installed{false};

// Thread id of the report in progress, 0 when none.
std::atomic<long> s_reportingThread{0};

std::atomic<PureCallHandlerFunc> s_pureCallHandler{nullptr};

void WriteStderr(const char* text) {
    ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
    (void)ignored;
}

bool SetAltStack(void* memory, size_t size) {
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size;
    stack.ss_flags = 0;
    return sigaltstack(&stack, nullptr) == 0;
}

void ReadContext(const void* context, CrashInfo& info) {
#if defined(__x86_64__)
    const auto* uc = static_cast<const ucontext_t*>(context);
    info.pc = uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
    info.sp = uintptr_t(uc->uc_mcontext.gregs[REG_RSP]);
    info.fp = uintptr_t(uc->uc_mcontext.gregs[REG_RBP]);
#elif defined(__aarch64__)
    const auto* uc = static_cast<const ucontext_t*>(context);
    info.pc = uintptr_t(uc->uc_mcontext.pc);
    info.sp = uintptr_t(uc->uc_mcontext.sp);
    info.fp = uintptr_t(uc->uc_mcontext.regs[29]);
#else
    (void)context;
    (void)info;
#endif
}

// The page-fault error code tells writes from reads; only x86-64 hands it to us.
bool ReadAccessIsWrite(const void* context, bool& isWrite) {
#if defined(__x86_64__)
    const auto* uc = static_cast<const ucontext_t*>(context);
    isWrite = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
    return true;
#else
    (void)context;
    (void)isWrite;
    return false;
#endif
}

bool NearStackPointer(uint64_t address, uintptr_t sp) {
    if (sp == 0) return false;
    uint64_t distance = address > sp ? address - sp : sp - address;
    return distance < kStackOverflowReach;
}

CrashInfo Translate(int signal, const siginfo_t* si, const void* context) {
    CrashInfo info;
    info.signal = signal;
    if (context != nullptr) ReadContext(context, info);
    // Signals sent with kill() or raise() carry no fault: only the kernel's own codes (> 0) describe one.
    const bool fromKernel = si != nullptr && si->si_code > 0;
    const int code = fromKernel ? si->si_code : 0;
    switch (signal) {
        case SIGSEGV:
            info.kind = CrashKind::AccessViolation;
            if (fromKernel) {
                info.address = uint64_t(uintptr_t(si->si_addr));
                info.accessKnown = context != nullptr && ReadAccessIsWrite(context, info.accessIsWrite);
                if (NearStackPointer(info.address, info.sp)) info.kind = CrashKind::StackOverflow;
            }
            break;
        case SIGBUS:
            info.kind = code == BUS_ADRALN ? CrashKind::DatatypeMisalignment : CrashKind::InPageError;
            break;
        case SIGFPE:
            switch (code) {
                case FPE_INTDIV:
                    info.kind = CrashKind::IntDivideByZero;
                    break;
                case FPE_INTOVF:
                    info.kind = CrashKind::IntOverflow;
                    break;
                case FPE_FLTDIV:
                    info.kind = CrashKind::FltDivideByZero;
                    break;
                case FPE_FLTOVF:
                    info.kind = CrashKind::FltOverflow;
                    break;
                case FPE_FLTUND:
                    info.kind = CrashKind::FltUnderflow;
                    break;
                case FPE_FLTRES:
                    info.kind = CrashKind::FltInexactResult;
                    break;
                case FPE_FLTINV:
                    info.kind = CrashKind::FltInvalidOperation;
                    break;
                case FPE_FLTSUB:
                    info.kind = CrashKind::ArrayBoundsExceeded;
                    break;
                default:
                    info.kind = CrashKind::Unknown;
                    break;
            }
            break;
        case SIGILL:
            info.kind = (code == ILL_PRVOPC || code == ILL_PRVREG) ? CrashKind::PrivilegedInstruction
                                                                   : CrashKind::IllegalInstruction;
            break;
        case SIGTRAP:
            info.kind = code == TRAP_TRACE ? CrashKind::SingleStep : CrashKind::Breakpoint;
            break;
        case SIGABRT:
            info.kind = CrashKind::ApplicationError;
            break;
        default:
            info.kind = CrashKind::Unknown;
            break;
    }
    return info;
}

void RestoreDefaultAndRaise(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    // The signal stays blocked until the handler returns; it is then delivered with the default action.
    // A faulting instruction would fault again anyway, but a breakpoint or a raised signal would not.
    raise(signal);
}

void OnCrashSignal(int signal, siginfo_t* si, void* context) {
    const int savedErrno = errno;
    const long self = long(syscall(SYS_gettid));
    long expected = 0;
    if (s_reportingThread.compare_exchange_strong(expected, self)) {
        if (CrashCallback callback = s_callback.load()) callback(Translate(signal, si, context));
    } else if (expected != self) {
        // Another thread is writing its report and will end the process; give it time to finish, but
        // never wait forever should that report itself hang.
        for (int waited = 0; waited < kOtherReportWaitMs; waited += 10) {
            timespec pause{0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
    // A fault inside our own report (expected == self) skips straight to the default handling.
    RestoreDefaultAndRaise(signal);
    errno = savedErrno;
}

}  // namespace

bool InstallCrashSignalHandlers(CrashCallback callback) {
    s_callback.store(callback);
    if (s_installed) return true;
    bool ok = true;
    if (!s_mainAltStackGiven) {
        ok = SetAltStack(s_mainAltStack, sizeof(s_mainAltStack));
        s_mainAltStackGiven = ok;
    }
    for (int i = 0; i < kCrashSignalCount; ++i) {
        struct sigaction action {};
        action.sa_sigaction = OnCrashSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        if (sigaction(kCrashSignals[i], &action, &s_previous[i]) != 0) {
            ok = false;
            s_previous[i] = {};
            s_previous[i].sa_handler = SIG_DFL;
        }
    }
    s_installed = true;
    return ok;
}

void RestoreCrashSignalHandlers() {
    if (!s_installed) return;
    for (int i = 0; i < kCrashSignalCount; ++i) sigaction(kCrashSignals[i], &s_previous[i], nullptr);
    s_installed = false;
    s_callback.store(nullptr);
}

bool PrepareThreadCrashStack() {
    if (t_threadAltStack != nullptr) return true;
    void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return false;
    if (!SetAltStack(memory, kAltStackSize)) {
        munmap(memory, kAltStackSize);
        return false;
    }
    t_threadAltStack = memory;
    return true;
}

void ReleaseThreadCrashStack() {
    if (t_threadAltStack == nullptr) return;
    stack_t disable{};
    disable.ss_flags = SS_DISABLE;
    sigaltstack(&disable, nullptr);
    munmap(t_threadAltStack, kAltStackSize);
    t_threadAltStack = nullptr;
}

bool CrashSignalHandlersInstalled() { return s_installed.load(); }

PureCallHandlerFunc SetPureCallHandler(PureCallHandlerFunc handler) { return s_pureCallHandler.exchange(handler); }

}  // namespace iq::os

// The C++ runtime calls this for a pure virtual call; ours lets the crash handler see it as a breakpoint.
extern "C" void __cxa_pure_virtual() {
    if (iq::os::PureCallHandlerFunc handler = iq::os::s_pureCallHandler.load())
        handler();
    else
        iq::os::WriteStderr("pure virtual method called\n");
    abort();
}
