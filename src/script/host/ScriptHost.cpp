// CScriptHost: the host record, VM start-up and shutdown, the host's handles and the output sinks.
#include "script/host/ScriptHost.h"

#include <atomic>
#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "console/Console.h"
#include "core/CoreStaticsLog.h"
#include "core/CrashReport.h"
#include "core/CrtFormat.h"
#include "core/InitPriority.h"
#include "core/MemoryManager.h"
#include "script/host/ScriptApiHooks.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptErrors.h"
#include "script/host/ScriptNames.h"
#include "script/vm/SCApi.h"
#include "script/vm/SCAuxLib.h"
#include "script/vm/SCBlobLib.h"
#include "script/vm/SCIoLib.h"
#include "script/vm/SCMathLib.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCStringLib.h"
#include "script/vm/SCVM.h"
#include "script/vm/ScriptFileTable.h"
#include "script/vm/ScriptMemory.h"

// Owns the life of the script VM and of the host record that keeps the script world, root table
// and listeners. A static object creates the record; start-up then opens the VM, registers
// libraries, names and the API, and teardown releases the held handles before the VM closes and
// the file table goes after it. Script output passes through two sinks to the console, and text
// from other threads is queued until the console thread next prints or flushes. Debug builds also
// check that one thread at a time is inside the VM.
CScriptHost* g_pScriptHost = nullptr;
ScriptSinkTestHooks g_scriptSinkTestHooks;

namespace ScriptHostLocal {
constexpr int32_t kScriptStackSize = 1024;
}  // namespace ScriptHostLocal

// --- Start-up ---

namespace ScriptOutputLocal {

// The console is the main thread's; text the scripts print on another thread (the loading thread builds
// levels) waits here until the main thread prints or flushes.
std::mutex s_pendingLock;
// Touched only under s_pendingLock.
std::string s_pending;
// The default id matches no running thread, so text written before InitScriptVM is queued rather
// than printed.
std::atomic<std::thread::id> s_consoleThread{};

void Write(const char* text) {
    if (std::this_thread::get_id() != s_consoleThread.load()) {
        const std::lock_guard<std::mutex> lock(s_pendingLock);
        s_pending += text;
        return;
    }
    // Queued text goes out first, so what another thread printed earlier stays ahead of this line.
    FlushScriptOutput();
    // The text is passed as an argument because a percent sign in it would otherwise be read as a
    // format.
    g_console.Print(nullptr, CConsole::kSuccessColour, "%s", text);
}

}  // namespace ScriptOutputLocal

void FlushScriptOutput() {
    using namespace ScriptOutputLocal;
    if (std::this_thread::get_id() != s_consoleThread.load()) return;
    std::string text;
    {
        const std::lock_guard<std::mutex> lock(s_pendingLock);
        // Only the swap happens under the lock; printing outside it keeps the other threads from
        // waiting on the console.
        text.swap(s_pending);
    }
    if (!text.empty()) g_console.Print(nullptr, CConsole::kSuccessColour, "%s", text.c_str());
}

// The calling thread becomes the console thread, so this has to run on the main thread.
void InitScriptVM() {
    ScriptOutputLocal::s_consoleThread.store(std::this_thread::get_id());
    HSCRIPTVM v = sc_open(ScriptHostLocal::kScriptStackSize);
    g_pScriptVM = v;
    IQ_SCRIPT_VM_ENTRY();
    sc_pushroottable(v);
    // The height with the root table on the stack. Each library may leave values above it, and the
    // pops return to this height: if top is 1 and a library leaves 3, two are popped. The root
    // table itself goes with the last Pop.
    const int32_t top = v->m_nTop;
    // The stream classes without objects for the standard streams: scripts reach files only by name.
    scstd_register_iolib(v);
    v->Pop(v->m_nTop - top);
    scstd_register_bloblib(v);
    v->Pop(v->m_nTop - top);
    scstd_register_mathlib(v);
    scstd_register_stringlib(v);
    v->Pop(v->m_nTop - top);
    scstd_seterrorhandlers(v);
    v->Pop();
    v->m_pSharedState->m_pPrintFunc = ScriptPrintSink;
    v->m_pSharedState->m_pCompilerErrorHandler = ScriptCompileErrorSink;
}

void ScriptSystemStartup() {
    // A second call while a VM is open does nothing.
    if (g_pScriptVM || !g_pScriptHost) return;
    // The table exists before the VM opens and is destroyed after it closes, because streams held
    // by the VM close through it.
    ScriptFileTable::Create();
    InitScriptVM();
    g_pScriptHost->fileTable = ScriptFileTable::Get();
    if (g_scriptNameRecordCount > 0) InternScriptNames(g_scriptNameRecords, g_scriptNameRecordCount);
    ExportScriptConstants();
    RegisterScriptAPI();
    ScriptCallStackProvider = WriteScriptCallStack;
}

// --- Shutdown ---

namespace ScriptHostShutdownLocal {
void DestroyValueTweaker() {
    CScriptValueTweaker* tweaker = g_pScriptHost->valueTweaker;
    // Cleared before the callback runs, so code it reaches no longer finds the tweaker. Without a
    // callback the pointer is merely dropped.
    g_pScriptHost->valueTweaker = nullptr;
    if (tweaker && g_pScriptHost->destroyValueTweaker) g_pScriptHost->destroyValueTweaker(tweaker);
}
}  // namespace ScriptHostShutdownLocal

// Ends the script world but leaves the VM open. The world's own Release method runs while its
// handle is still held, and a second call finds a null world and skips it.
void ShutdownScripts() {
    if (!g_pScriptHost) return;
    g_pScriptHost->listeners.Clear();
    ScriptHostShutdownLocal::DestroyValueTweaker();
    if (!g_pScriptHost->worldObject.IsNull()) {
        // The local handle keeps the object alive through the call even if the script replaces the
        // registered world.
        ScriptObject world(g_pScriptHost->worldObject);
        CScriptCall().BeginMethod(world, ScriptNames::Release).Finish();
    }
    g_pScriptHost->worldObject.SetNull();
    g_pScriptHost->rootTable.SetNull();
}

namespace ScriptHostReleaseLocal {
constexpr int kMaxReleaseHooks = 8;
void (*g_releaseHooks[kMaxReleaseHooks])() = {};
int g_releaseHookCount = 0;
}  // namespace ScriptHostReleaseLocal

void AddScriptHostReleaseHook(void (*hook)()) {
    using namespace ScriptHostReleaseLocal;
    // Null hooks and hooks past the eighth are dropped without notice.
    if (hook && g_releaseHookCount < kMaxReleaseHooks) g_releaseHooks[g_releaseHookCount++] = hook;
}

// Closes everything down from the handles inward, and works with the host or the VM already gone.
// It does not call the world's Release method; that is the task of ShutdownScripts.
void DestroyScriptHost() {
    // Cleared only when it is still ours, so a provider installed by other code stays.
    if (ScriptCallStackProvider == WriteScriptCallStack) ScriptCallStackProvider = nullptr;
    if (g_pScriptHost) {
        // Everything the host holds goes while the VM can still take it back.
        g_pScriptHost->listeners.Clear();
        ScriptHostShutdownLocal::DestroyValueTweaker();
        g_pScriptHost->worldObject.SetNull();
        g_pScriptHost->rootTable.SetNull();
        g_pScriptHost->scriptsLoaded = false;
        g_pScriptHost->fileTable = nullptr;
    }
    if (HSCRIPTVM v = g_pScriptVM) {
        // Hooks run in the order they were added, while g_pScriptVM is still set, so they can
        // release script handles.
        for (int i = 0; i < ScriptHostReleaseLocal::g_releaseHookCount; ++i)
            ScriptHostReleaseLocal::g_releaseHooks[i]();
        ReleaseScriptAPI();
        ReleaseScriptNames(g_scriptNameRecords, g_scriptNameRecordCount);
        {
            IQ_SCRIPT_VM_ENTRY();
            // A null root table drops the VM's own hold on the globals before it closes.
            v->PushNull();
            sc_setroottable(v);
        }
        // Handles released from here on count nothing.
        g_pScriptVM = nullptr;
        sc_close(v);
    }
    // File streams the VM still held closed their handles through the table while it closed.
    ScriptFileTable::Destroy();
    // Nothing of the VM is left: every page of the script pool goes back at once.
    ScriptMemReleasePool();
}

// --- Host handles ---

void GetScriptRootTable(ScriptObject& out) {
    if (g_pScriptHost)
        out = g_pScriptHost->rootTable;
    else
        out.SetNull();
}

// Falls back to the VM's root table while the host has none stored; the result is null only when
// neither has one.
ScriptObject GetScriptCallRoot() {
    ScriptObject root;
    GetScriptRootTable(root);
    if (root.IsNull() && g_pScriptVM) {
        root = g_pScriptVM->m_RootTable;
    }
    return root;
}

void GetScriptWorld(ScriptObject& out) {
    if (g_pScriptHost)
        out = g_pScriptHost->worldObject;
    else
        out.SetNull();
}

void SetRegisteredWorld(const SCRawObject& world) {
    if (g_pScriptHost) g_pScriptHost->worldObject = world;
}

bool AreScriptsLoaded() { return g_pScriptHost && g_pScriptHost->scriptsLoaded; }

// --- Output sinks ---

void ScriptPrintSink(HSCRIPTVM /*vm*/, const char* format, ...) {
    // A longer text is cut.
    char text[4096];
    va_list args;
    va_start(args, format);
    CrtVsnprintfWhole(text, sizeof(text), format, args);
    va_end(args);
    // A test hook replaces the console and gets the formatted text on the calling thread, with no
    // queueing.
    if (g_scriptSinkTestHooks.print) {
        g_scriptSinkTestHooks.print(text);
        return;
    }
    ScriptOutputLocal::Write(text);
}

void ScriptCompileErrorSink(HSCRIPTVM /*vm*/, const char* desc, const char* source, int32_t line, int32_t column) {
    if (g_scriptSinkTestHooks.compileError) {
        g_scriptSinkTestHooks.compileError(desc, source, line, column);
        return;
    }
    char text[1024];
    // Cut at 1023 characters, in which case the final newline is lost too.
    std::snprintf(text, sizeof(text), "Error: script \"%s\", line %d, column %d: %s\n", source ? source : "", int(line),
                  int(column), desc ? desc : "");
    ScriptOutputLocal::Write(text);
}

// --- Thread check ---

#ifndef NDEBUG
namespace ScriptHostLocal {
// The default id means that no thread is inside the VM.
std::atomic<std::thread::id> s_vmOwner{};
thread_local int32_t t_vmEntryDepth = 0;
}  // namespace ScriptHostLocal

CScriptVMEntryCheck::CScriptVMEntryCheck() {
    using namespace ScriptHostLocal;
    // Only the outermost entry claims the VM. For two nested checks the depth goes 0, 1, 2 and
    // back, with the claim at the first step and the release at the last.
    if (t_vmEntryDepth++ > 0) return;
    std::thread::id nobody{};
    // Succeeds only when there is no owner, so a second thread entering meanwhile trips the
    // assert.
    const bool entered = s_vmOwner.compare_exchange_strong(nobody, std::this_thread::get_id());
    assert(entered && "two threads are inside the script VM at once");
    (void)entered;
}

CScriptVMEntryCheck::~CScriptVMEntryCheck() {
    using namespace ScriptHostLocal;
    if (--t_vmEntryDepth == 0) s_vmOwner.store(std::thread::id{});
}
#endif

// --- The host's core static ---

CScriptHostStatic::CScriptHostStatic() {
    RecordCoreStatic(IQ_INIT_SCRIPT_HOST);
    void* block = g_memoryManager->Alloc(uint32_t(sizeof(CScriptHost)), MEMTAG_DEFAULT);
    // Built in place in a block from the memory manager, which is why the destructor below is
    // called by hand and the block freed separately.
    g_pScriptHost = new (block) CScriptHost();
}

CScriptHostStatic::~CScriptHostStatic() {
    // Runs while g_pScriptHost is still set, since the teardown reaches the handles through it.
    DestroyScriptHost();
    if (CScriptHost* host = g_pScriptHost) {
        g_pScriptHost = nullptr;
        host->~CScriptHost();
        g_memoryManager->Free(host);
    }
}

namespace {
// The priority fixes its place among the static objects; it must come after the memory manager,
// which its constructor uses.
CScriptHostStatic g_scriptHostStatic IQ_INIT_PRIORITY(IQ_INIT_SCRIPT_HOST);
}  // namespace
