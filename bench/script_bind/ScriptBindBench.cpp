// Benchmarks of bound calls and fields: each iteration runs a script loop of 1000 calls or field accesses.
#include <benchmark/benchmark.h>

#include <string>

#include "script/bind/ScriptApiRows.h"
#include "script/bind/ScriptClassDecl.h"
#include "script/bind/ScriptNativeInstance.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/host/ScriptObject.h"
#include "script/vm/SCVM.h"

struct BenchCounter {
    void Add(int32_t n) { total += n; }
    int32_t Get() const { return total; }
    int32_t total = 0;
};
// Holds only static functions, so it is registered without a constructor. Counter is defined
// further down because it needs g_counter.
struct BenchFunctions {
    static int32_t Sum(int32_t a, int32_t b) { return a + b; }
    // Looks at the first character only, so "text" gives 1 and an empty string 0. The work stays
    // constant and the benchmark shows the cost of passing a string. s must not be null.
    static int32_t Length(const char* s) { return s[0] ? 1 : 0; }
    static BenchCounter* Counter();
};
// Gives each class the script name and tag that Declare reads through TScriptClassOf.
IQ_SCRIPT_CLASS(BenchCounter, "BenchCounter", 900, false);
IQ_SCRIPT_CLASS(BenchFunctions, "BenchFunctions", 901, false);

namespace ScriptBindBenchLocal {

// The native object behind the script global engine. It is static, so scripts do not own it, and
// its total carries over from one benchmark to the next.
BenchCounter g_counter;

// Counterpart of the new in CounterConstructor, handed over with the object so that the binding
// can free it. g_counter must never get here, as it was not allocated with new.
int32_t ReleaseCounter(void* object, int32_t) {
    delete static_cast<BenchCounter*>(object);
    return 1;
}
// Runs for BenchCounter() in a script: makes a native object and ties it to the new instance
// together with its release function.
int32_t CounterConstructor(HSCRIPTVM v) {
    return ScriptBind::BindNativeInstance(v, new BenchCounter(), ScriptBind::TScriptClassOf<BenchCounter>::Tag(),
                                          ReleaseCounter);
}

// Lists the rows of both classes. Declare passes this same visitor for each class, along with the
// tag of the class being registered.
void VisitBenchApi(ScriptBind::IScriptApiSink& sink) {
    using namespace ScriptBind;
    IQ_API_METHOD(BenchCounter, "Add", &BenchCounter::Add, kApiNone)
    IQ_API_METHOD(BenchCounter, "Get", &BenchCounter::Get, kApiNone)
    IQ_API_VAR(BenchCounter, "total", total)
    IQ_API_STATIC(BenchFunctions, "Sum", &BenchFunctions::Sum, kApiNone)
    IQ_API_STATIC(BenchFunctions, "Length", &BenchFunctions::Length, kApiNone)
    IQ_API_STATIC(BenchFunctions, "Counter", &BenchFunctions::Counter, kApiNone)
}

// Registers one class with the running VM. g_pScriptVM has to exist already, so the host must be
// started first.
template <class T>
void Declare(SCFUNCTION constructor) {
    using Class = ScriptBind::TScriptClassOf<T>;
    ScriptBind::CScriptClassDecl decl(g_pScriptVM, Class::kName, nullptr, Class::Tag(), constructor);
    const ScriptBind::ScriptApiVisitor visitor = &VisitBenchApi;
    ScriptBind::RegisterApiRows(decl.GetClass(), Class::kTag, &visitor, 1);
}

// A started host with the bench classes and one loop function of 1000 calls.
struct Setup {
    explicit Setup(const char* body) {
        // The order matters: the host supplies the VM, the classes are declared in it, and only
        // then can the script run, since its first lines extend and instantiate BenchCounter.
        ScriptSystemStartup();
        Declare<BenchCounter>(&CounterConstructor);
        Declare<BenchFunctions>(nullptr);
        const std::string source = std::string(
                                       "class Sub extends BenchCounter {}\n"
                                       "engine <- BenchFunctions.Counter(); owned <- BenchCounter(); sub <- Sub()\n"
                                       "function loop() { for (local i = 0; i < 1000; i++) { ") +
                                   body + " } }";
        ScriptObject main = sc_compilebuffer(source.data(), int32_t(source.size()), "bench.nut");
        // Running the main closure creates the globals engine, owned, sub and loop; before this
        // the lookup below would find no loop function.
        CScriptCall().BeginClosure(main).Finish();
        loop = ScriptObject(g_pScriptVM->m_RootTable).GetValueByName("loop");
    }
    ~Setup() {
        // Members are destroyed after this body ends, which would be after the host is gone.
        // Clearing loop here releases the closure while the VM still exists.
        loop.SetNull();
        DestroyScriptHost();
    }
    void Run() { CScriptCall().BeginClosure(loop).Finish(); }
    ScriptObject loop;
};

// The body text is pasted into the script loop: "sub.Add(i);" becomes for (...) { sub.Add(i); }.
// Compiling and host setup happen outside the timed part, and each iteration counts as 1000 items.
void RunLoop(benchmark::State& state, const char* body) {
    Setup setup(body);
    for (auto _ : state) setup.Run();
    state.SetItemsProcessed(state.iterations() * 1000);
}

}  // namespace ScriptBindBenchLocal

BenchCounter* BenchFunctions::Counter() { return &ScriptBindBenchLocal::g_counter; }

namespace {

// The bare loop is the baseline: subtract its time per item from the others to get the cost of a
// call or field access itself.
void BM_EmptyScriptLoop(benchmark::State& state) { ScriptBindBenchLocal::RunLoop(state, ""); }
BENCHMARK(BM_EmptyScriptLoop);

// engine comes from BenchFunctions.Counter() and refers to g_counter, an object made outside the
// script.
void BM_MethodOnEngineObject(benchmark::State& state) { ScriptBindBenchLocal::RunLoop(state, "engine.Add(i);"); }
BENCHMARK(BM_MethodOnEngineObject);

// owned was made by CounterConstructor, so its instance carries a release function, unlike the
// static counter.
void BM_MethodOnOwnedObject(benchmark::State& state) { ScriptBindBenchLocal::RunLoop(state, "owned.Add(i);"); }
BENCHMARK(BM_MethodOnOwnedObject);

// Sub declares no members, so Add is the one inherited from BenchCounter.
void BM_MethodThroughObjectTable(benchmark::State& state) { ScriptBindBenchLocal::RunLoop(state, "sub.Add(i);"); }
BENCHMARK(BM_MethodThroughObjectTable);

// A bound field read and written on an object the instance owns: the handlers' quick forms.
void BM_BoundFieldReadWrite(benchmark::State& state) {
    // One item here is a read plus a write.
    ScriptBindBenchLocal::RunLoop(state, "owned.total = owned.total + 1;");
}
BENCHMARK(BM_BoundFieldReadWrite);

void BM_StaticTwoInts(benchmark::State& state) { ScriptBindBenchLocal::RunLoop(state, "BenchFunctions.Sum(i, 2);"); }
BENCHMARK(BM_StaticTwoInts);

void BM_StaticString(benchmark::State& state) {
    ScriptBindBenchLocal::RunLoop(state, "BenchFunctions.Length(\"text\");");
}
BENCHMARK(BM_StaticString);

void BM_StaticInstanceResult(benchmark::State& state) {
    // Each call returns the same native pointer, which has to become a script instance again; the
    // script drops the result at once.
    ScriptBindBenchLocal::RunLoop(state, "BenchFunctions.Counter();");
}
BENCHMARK(BM_StaticInstanceResult);

}  // namespace

BENCHMARK_MAIN();
