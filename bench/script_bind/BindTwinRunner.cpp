// qsrun_bind: runs a twin script of bench/script/twins/bind on the script host, with the bound class the twins
// read: "BenchBody", whose float fields x, y, z and int field hp live in the native object and are reached
// through the binding's variable handlers, as the game's scripts reach the fields of engine objects.
// Usage: qsrun_bind FILE; what the script prints goes to stdout; errors go to stderr and end with status 1.
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "script/bind/ScriptApiRows.h"
#include "script/bind/ScriptClassDecl.h"
#include "script/bind/ScriptNativeInstance.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/host/ScriptObject.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCString.h"
#include "script/vm/SCVM.h"

struct BenchBody {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    int32_t hp = 100;
};
IQ_SCRIPT_CLASS(BenchBody, "BenchBody", 902, false);

namespace BindTwinRunnerLocal {

int32_t ReleaseBody(void* object, int32_t) {
    delete static_cast<BenchBody*>(object);
    return 1;
}
int32_t BodyConstructor(HSCRIPTVM v) {
    return ScriptBind::BindNativeInstance(v, new BenchBody(), ScriptBind::TScriptClassOf<BenchBody>::Tag(),
                                          ReleaseBody);
}

void VisitBodyApi(ScriptBind::IScriptApiSink& sink) {
    IQ_API_VAR(BenchBody, "x", x)
    IQ_API_VAR(BenchBody, "y", y)
    IQ_API_VAR(BenchBody, "z", z)
    IQ_API_VAR(BenchBody, "hp", hp)
}

void PrintToOut(HSCRIPTVM, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
}

bool ReadFile(const char* path, std::string& text) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
    return true;
}

int Run(const char* path) {
    std::string source;
    if (!ReadFile(path, source)) {
        std::fprintf(stderr, "qsrun_bind: cannot read %s\n", path);
        return 1;
    }
    using Class = ScriptBind::TScriptClassOf<BenchBody>;
    {
        ScriptBind::CScriptClassDecl decl(g_pScriptVM, Class::kName, nullptr, Class::Tag(), &BodyConstructor);
        const ScriptBind::ScriptApiVisitor visitor = &VisitBodyApi;
        ScriptBind::RegisterApiRows(decl.GetClass(), Class::kTag, &visitor, 1);
    }
    SCVM* v = g_pScriptVM;
    v->m_pSharedState->m_pPrintFunc = PrintToOut;
    ScriptObject main = sc_compilebuffer(source.data(), int32_t(source.size()), path);
    if (main.IsNull()) {
        std::fprintf(stderr, "qsrun_bind: %s does not compile\n", path);
        return 1;
    }
    v->Push(main);
    v->Push(v->m_RootTable);
    SCObject result;
    bool ok = v->Call(main, 1, v->m_nTop - 1, result, false);
    v->Pop(2);
    if (!ok) {
        SCObject text;
        v->ToString(v->m_LastError, text);
        std::fprintf(stderr, "qsrun_bind: %s: %s\n", path, text.IsString() ? text.String()->Text() : "error");
        return 1;
    }
    return 0;
}

}  // namespace BindTwinRunnerLocal

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: qsrun_bind FILE\n", stderr);
        return 2;
    }
    ScriptSystemStartup();
    int status = BindTwinRunnerLocal::Run(argv[1]);
    std::fflush(stdout);
    DestroyScriptHost();
    // The engine's globals (console variables, commands, interned texts) need no freeing one by one when the
    // process ends: a quarter of a bare run's instructions. Sanitizer builds end normally for the leak check.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    std::fflush(nullptr);
    std::_Exit(status);
#endif
    return status;
}
