// Script loading: file paths, running files, the initial script and in-memory compilation.
#include "script/host/ScriptLoader.h"

#include <cstring>

#include "console/CVarTable.h"
#include "core/FileSystem.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptStackGuard.h"
#include "script/vm/SCApi.h"
#include "script/vm/SCApiCompile.h"
#include "script/vm/SCIoLib.h"
#include "script/vm/SCVM.h"

namespace ScriptLoaderLocal {
// Turns a script name into a path, loads the file on the one VM and calls the closure that comes
// out. Every load by name passes the length and existence checks first, and the initial script
// takes that same route once the root table handle and its two settings are in place. Text in
// memory is only compiled: the caller gets the closure and decides when to run it.
constexpr const char* kSourceFolder = "data/scripts/";
}  // namespace ScriptLoaderLocal

String GetScriptFolder() {
    if (s_scripts_compiled_use.GetInt() != 0) return s_scripts_compiled_dir.GetValue();
    return String(ScriptLoaderLocal::kSourceFolder);
}

bool DoScriptFile(const char* name) {
    if (!name) return false;
    const String folder = GetScriptFolder();
    // Summed as size_t so that a very long name cannot overflow the 32-bit length. With
    // "data/scripts/" (13 characters) a name of 4083 characters still passes and one of 4084 is
    // refused.
    const size_t length = size_t(folder.Length()) + strlen(name);
    if (length > size_t(kMaxScriptPathLength)) return false;
    const String path = String::Format("%s%s", folder.c_str(), name);
    if (!FileExists(path)) return false;
    return RunScriptFile(path.c_str());
}

bool RunScriptFile(const char* path) {
    HSCRIPTVM v = g_pScriptVM;
    if (!v || !path) return false;
    ScriptObject main;
    {
        // The block closes the VM entry and restores the stack before the call below starts its
        // own work. The closure survives that because main holds its own reference.
        IQ_SCRIPT_VM_ENTRY();
        ScriptStackGuard guard(v);
        if (SC_FAILED(scstd_loadfile(v, path, true))) return false;
        main = v->Top();
    }
    CScriptCall().BeginClosure(main).Finish();
    return true;
}

bool LoadInitScript() {
    if (!g_pScriptVM || !g_pScriptHost) return false;
    g_pScriptHost->rootTable = g_pScriptVM->m_RootTable;
    ScriptObject& root = g_pScriptHost->rootTable;
    // Both members are written before init.nut runs, so its code can already read them.
    root.SetString("SCRIPT_PATH", GetScriptFolder().c_str());
    root.SetBool("SCRIPT_BINARY", s_scripts_compiled_use.GetInt() != 0);
    g_pScriptHost->scriptsLoaded = true;
    const bool loaded = DoScriptFile("init.nut");
    g_enable_blood.AddChangeCallback(OnListenedCVarChanged);
    return loaded;
}

ScriptObject sc_compilebuffer(const char* buffer, int32_t size, const char* sourceName) {
    HSCRIPTVM v = g_pScriptVM;
    if (!v || !buffer || size < 0) return ScriptObject();
    IQ_SCRIPT_VM_ENTRY();
    ScriptStackGuard guard(v);
    SCBufState state{buffer, 0, size};
    if (SC_FAILED(sc_compile(v, SCBufReader, &state, sourceName, true))) return ScriptObject();
    return ScriptObject(v->Top());
}
