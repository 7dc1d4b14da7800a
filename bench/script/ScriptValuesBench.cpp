// Speed of the value layer the interpreter leans on: record copies, interning and table lookups.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "script/vm/SCApi.h"
#include "script/vm/SCArray.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCClosure.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCVM.h"

namespace {

// A shared state without a VM, enough for strings, tables and arrays. Benchmarks declare it ahead
// of the values they create, so those are released before the state is deleted.
struct State {
    State() {
        ss = new SCSharedState();
        ss->Init();
    }
    ~State() { delete ss; }
    SCSharedState* ss;
};

void BM_CopyCountedValue(benchmark::State& state) {
    State s;
    {
        SCObject table(SCTable::Create(s.ss, 0));
        SCObject slots[8];
        for (auto _ : state) {
            // The first round overwrites nulls; from then on each slot already holds the table, so
            // a copy both takes and drops a reference. The reported time covers eight copies.
            for (SCObject& slot : slots) slot = table;
            benchmark::DoNotOptimize(slots);
        }
    }
}
BENCHMARK(BM_CopyCountedValue);

void BM_InternExistingString(benchmark::State& state) {
    State s;
    {
        // Holds the string for the whole run, so every Create in the loop finds an existing entry
        // instead of making a new one.
        SCObject keep(SCString::Create(s.ss, "position_offset"));
        for (auto _ : state) benchmark::DoNotOptimize(SCString::Create(s.ss, "position_offset"));
    }
}
BENCHMARK(BM_InternExistingString);

void BM_TableGetStringKey(benchmark::State& state) {
    State s;
    {
        SCObject table(SCTable::Create(s.ss, 0));
        std::vector<SCObject> keys;
        for (int i = 0; i < state.range(0); ++i) {
            // The key objects are made ahead of the timed loop, so only the lookup is measured and
            // not the building or interning of strings.
            keys.emplace_back(SCString::Create(s.ss, ("key" + std::to_string(i)).c_str()));
            table.Table()->NewSlot(keys.back(), SCObject(int32_t(i)));
        }
        SCObject out;
        size_t i = 0;
        for (auto _ : state) {
            table.Table()->Get(keys[i], out);
            // Walks through the keys in insertion order and wraps: with 8 keys, index 7 is
            // followed by 0.
            i = (i + 1) % keys.size();
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_TableGetStringKey)->Arg(8)->Arg(1024);

void BM_TableFillIntegerKeys(benchmark::State& state) {
    State s;
    for (auto _ : state) {
        // Starts with size 0, so the time of one iteration includes the table's growth and, at the
        // end of the scope, its destruction.
        SCObject table(SCTable::Create(s.ss, 0));
        for (int32_t i = 0; i < state.range(0); ++i) table.Table()->NewSlot(SCObject(i), SCObject(i));
    }
}
BENCHMARK(BM_TableFillIntegerKeys)->Arg(64)->Arg(512)->Arg(1024)->Arg(4096);

void BM_ArrayAppend(benchmark::State& state) {
    State s;
    for (auto _ : state) {
        // Built and destroyed in each iteration, so the time covers growth from empty, all the
        // appends and the release.
        SCObject array(SCArray::Create(s.ss, 0));
        for (int32_t i = 0; i < state.range(0); ++i) array.Array()->Append(SCObject(i));
    }
}
BENCHMARK(BM_ArrayAppend)->Arg(1024);

void BM_InstanceFieldGet(benchmark::State& state) {
    // The inner block ends ahead of sc_close, so the class, the instance and the strings are
    // released while the VM still exists.
    HSCRIPTVM v = sc_open(1024);
    {
        SCSharedState* ss = v->m_pSharedState;
        SCObject cls(SCClass::Create(ss, nullptr));
        // Interning makes this the same string as the "health" among the field names below,
        // although the two are created separately.
        SCObject key(SCString::Create(ss, "health"));
        for (const char* name : {"a", "b", "c", "health", "d"})
            cls.Class()->NewSlot(ss, SCObject(SCString::Create(ss, name)), SCObject(int32_t(1)), false);
        // The instance is created once the class has all five fields.
        SCObject inst(cls.Class()->CreateInstance()), out;
        for (auto _ : state) {
            v->Get(inst, key, out, false, true);
            benchmark::DoNotOptimize(out);
        }
    }
    sc_close(v);
}
BENCHMARK(BM_InstanceFieldGet);

// "item" + i + ":" + (i * 7) + ";": a string-and-integer join into a new string, then three joins whose
// result replaces a left string that nothing else holds; the last result dies with the next round.
void BM_JoinStringsAndIntegers(benchmark::State& state) {
    HSCRIPTVM v = sc_open(1024);
    {
        SCSharedState* ss = v->m_pSharedState;
        SCObject item(SCString::Create(ss, "item")), colon(SCString::Create(ss, ":")), semi(SCString::Create(ss, ";"));
        SCObject text, next;
        // Starting at six digits keeps the lengths steady: the first round gives
        // "item100000:700000;", 18 characters. The product gets a seventh digit at i = 142858.
        int32_t i = 100000;
        for (auto _ : state) {
            v->StringCat(item, SCObject(i), text);
            v->StringAppend(text, colon, next);
            // Moving rather than copying leaves text as the only holder. With a copy, next would
            // still refer to the same string and the following append would not have a left string
            // of its own.
            text = std::move(next);
            v->StringAppend(text, SCObject(i * 7), next);
            text = std::move(next);
            v->StringAppend(text, semi, next);
            text = std::move(next);
            benchmark::DoNotOptimize(text);
            ++i;
        }
    }
    sc_close(v);
}
BENCHMARK(BM_JoinStringsAndIntegers);

int32_t ReturnsThis(HSCRIPTVM v) {
    // Position 1 is this, so the call hands back the table it was made on.
    v->Push(v->StackGet(1));
    return 1;
}

void BM_NativeCall(benchmark::State& state) {
    HSCRIPTVM v = sc_open(1024);
    {
        SCObject fn(SCNativeClosure::Create(v->m_pSharedState, ReturnsThis));
        // The mask asks for a table as this, so the argument check is part of each measured call;
        // the root table passes it.
        CompileTypemask("t", fn.NativeClosure()->m_TypeCheck);
        v->m_RootTable.Table()->NewSlot(SCObject(int32_t(0)), SCObject(int32_t(0)));
        // Pushed once for all iterations: the call leaves the argument in place, so m_nTop - 1
        // points at it every round, and the Pop after the loop removes it.
        v->Push(v->m_RootTable);
        SCObject out;
        for (auto _ : state) {
            v->Call(fn, 1, v->m_nTop - 1, out, false);
            benchmark::DoNotOptimize(out);
        }
        v->Pop();
    }
    sc_close(v);
}
BENCHMARK(BM_NativeCall);

}  // namespace

BENCHMARK_MAIN();
