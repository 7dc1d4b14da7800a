// Speed of the script interpreter on hand-assembled loops: arithmetic, calls, field access, iteration.
#include <benchmark/benchmark.h>

#include "ScriptProtoBuilder.h"
#include "script/vm/SCApi.h"
#include "script/vm/SCArray.h"
#include "script/vm/SCClosure.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCVM.h"

namespace {

struct VM {
    VM() : v(sc_open(1024)) {}
    ~VM() { sc_close(v); }
    // The SCObject wrapper holds the new string, so it stays alive while a caller uses it as a
    // key.
    SCObject Str(const char* s) { return SCObject(SCString::Create(v->m_pSharedState, s)); }
    void SetGlobal(const char* name, const SCObject& value) { v->m_RootTable.Table()->NewSlot(Str(name), value); }
    // Calls fn(root, n) and returns the result.
    SCObject Run(const SCObject& fn, int32_t n) {
        SCObject out;
        // The root table becomes the callee's slot 0 (this) and n its slot 1, so the hand-written
        // functions look up globals through slot 0. m_nTop - 2 is the position of the first of
        // these two arguments.
        v->Push(v->m_RootTable);
        v->Push(SCObject(n));
        v->Call(fn, 2, v->m_nTop - 2, out, false);
        // Takes both arguments off again, so every iteration starts with the stack at the same
        // depth.
        v->Pop(2);
        return out;
    }
    HSCRIPTVM v;
};

// for (local i = 0; i < n; i++) sum += i * 3 - 1
SCObject IntegerLoop(SCSharedState* ss) {
    // Slots: 0 this, 1 n, 2 sum, 3 i, 4 the loop condition, 5 scratch, 6 and 7 the constants 3 and
    // 1, loaded once ahead of the loop.
    ProtoBuilder p(ss, 2, 8);
    p.Op(OP_LOAD_INT, 2, 0);  // sum
    p.Op(OP_LOAD_INT, 3, 0);  // i
    p.Op(OP_LOAD_INT, 6, 3);
    p.Op(OP_LOAD_INT, 7, 1);
    // OP_COMPARE and OP_ARITH take the target, then the right operand, then the left one: this is
    // slot 4 = slot 3 < slot 1, or i < n. With the operands swapped the test would be 10000 < 0 at
    // the start and the loop would not run.
    int32_t loop = p.Op(OP_COMPARE, 4, 1, 3, SCCMP_L);
    int32_t exit = p.Op(OP_JUMP_IF_FALSE, 4);
    p.Op(OP_ARITH, 5, 6, 3, '*');
    // Right operand first again: slot 5 = slot 5 - slot 7, so i = 5 gives 15 - 1 = 14.
    p.Op(OP_ARITH, 5, 7, 5, '-');
    p.Op(OP_COMPOUND_ARITH_LOCAL, 2, 2, 5, '+');
    p.Op(OP_INC_LOCAL, 3, 3, 0, SC_DELTA_INC);
    // The back jump returns to the comparison. The exit jump was emitted before its target was
    // known, so it is pointed at the return only now.
    p.JumpTo(p.Op(OP_JUMP), loop);
    p.JumpTo(exit, p.Here());
    p.Op(OP_RETURN, 1, 2);
    return p.Closure();
}

void BM_IntegerLoop(benchmark::State& state) {
    VM vm;
    // Created after vm and so destroyed before it: the closure is released while the VM is still
    // open. The other benchmarks here keep the same order.
    SCObject fn = IntegerLoop(vm.v->m_pSharedState);
    // For n = 10000 the result is 3 * 49995000 - 10000 = 149975000, which still fits an int32_t.
    for (auto _ : state) benchmark::DoNotOptimize(vm.Run(fn, 10000).Integer());
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_IntegerLoop);

void BM_FloatLoop(benchmark::State& state) {
    VM vm;
    ProtoBuilder p(vm.v->m_pSharedState, 2, 8);
    // The instruction's operand is an integer, so a float constant travels as its bit pattern.
    p.Op(OP_LOAD_FLOAT, 2, SCFloatToBits(0.0f));
    p.Op(OP_LOAD_INT, 3, 0);
    p.Op(OP_LOAD_FLOAT, 6, SCFloatToBits(0.5f));
    int32_t loop = p.Op(OP_COMPARE, 4, 1, 3, SCCMP_L);
    int32_t exit = p.Op(OP_JUMP_IF_FALSE, 4);
    // i stays an integer while slot 6 holds a float, so each round multiplies mixed types; the
    // addition after it is float with float.
    p.Op(OP_ARITH, 5, 6, 3, '*');
    p.Op(OP_ARITH, 2, 5, 2, '+');
    p.Op(OP_INC_LOCAL, 3, 3, 0, SC_DELTA_INC);
    p.JumpTo(p.Op(OP_JUMP), loop);
    p.JumpTo(exit, p.Here());
    p.Op(OP_RETURN, 1, 2);
    SCObject fn = p.Closure();
    for (auto _ : state) benchmark::DoNotOptimize(vm.Run(fn, 10000).Float());
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_FloatLoop);

// fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2) }, fib found in the root table.
void BM_RecursiveCalls(benchmark::State& state) {
    VM vm;
    // Slots: 0 this, 1 n, 2 the current small constant, 3 the condition and later the first
    // result, 4 the callee, 5 and 6 its arguments, 7 the second result.
    ProtoBuilder p(vm.v->m_pSharedState, 2, 9);
    int32_t name = p.Lit("fib");
    p.Op(OP_LOAD_INT, 2, 2);
    p.Op(OP_COMPARE, 3, 2, 1, SCCMP_L);
    int32_t skip = p.Op(OP_JUMP_IF_FALSE, 3);
    p.Op(OP_RETURN, 1, 1);
    p.JumpTo(skip, p.Here());
    p.Op(OP_LOAD_INT, 2, 1);
    // Looks the function up by name in slot 0, the root table, on each call. Slot 0 must therefore
    // be passed on as this, or the next level would not find "fib".
    p.Op(OP_GET_LIT, 4, name, 0);
    p.Op(OP_MOVE, 5, 0);
    p.Op(OP_ARITH, 6, 2, 1, '-');
    // Operands are the target, the callee, the first argument slot and the argument count, with
    // this counted. The result goes to slot 3, below the argument slots, where it survives the
    // second call.
    p.Op(OP_CALL, 3, 4, 5, 2);
    p.Op(OP_LOAD_INT, 2, 2);
    p.Op(OP_GET_LIT, 4, name, 0);
    p.Op(OP_MOVE, 5, 0);
    p.Op(OP_ARITH, 6, 2, 1, '-');
    p.Op(OP_CALL, 7, 4, 5, 2);
    p.Op(OP_ARITH, 3, 7, 3, '+');
    p.Op(OP_RETURN, 1, 3);
    SCObject fn = p.Closure();
    vm.SetGlobal("fib", fn);
    for (auto _ : state) benchmark::DoNotOptimize(vm.Run(fn, 20).Integer());
    // fib(n) takes 2 * fib(n + 1) - 1 calls, the outermost included: 2 * 10946 - 1 = 21891 for n =
    // 20. Change the two numbers together.
    state.SetItemsProcessed(state.iterations() * 21891);  // calls of fib(20)
}
BENCHMARK(BM_RecursiveCalls);

// t.x = t.x + 1, n times, on a table and on an instance field through its class.
void BM_FieldReadWrite(benchmark::State& state) {
    VM vm;
    ProtoBuilder p(vm.v->m_pSharedState, 2, 8);
    p.Op(OP_GET_LIT, 2, p.Lit("obj"), 0);
    // The key is put in a slot once, so the loop uses the forms of get and set that take their key
    // from a slot.
    p.Op(OP_LOAD, 3, p.Lit("x"));
    p.Op(OP_LOAD_INT, 4, 0);
    p.Op(OP_LOAD_INT, 7, 1);
    int32_t loop = p.Op(OP_COMPARE, 5, 1, 4, SCCMP_L);
    int32_t exit = p.Op(OP_JUMP_IF_FALSE, 5);
    p.Op(OP_GET, 6, 2, 3);
    p.Op(OP_ARITH, 6, 7, 6, '+');
    // Operands are the target, the object, the key and the value. Slot 6 is both value and target.
    p.Op(OP_SET, 6, 2, 3, 6);
    p.Op(OP_INC_LOCAL, 4, 4, 0, SC_DELTA_INC);
    p.JumpTo(p.Op(OP_JUMP), loop);
    p.JumpTo(exit, p.Here());
    p.Op(OP_RETURN, 1, 4);
    SCObject fn = p.Closure();
    SCObject t(SCTable::Create(vm.v->m_pSharedState, 0));
    // x must exist before the first run, since the loop reads it before writing it. It is not
    // reset, so each run goes on from the last value, while the function returns its own counter,
    // 10000.
    t.Table()->NewSlot(vm.Str("x"), SCObject(int32_t(0)));
    vm.SetGlobal("obj", t);
    for (auto _ : state) benchmark::DoNotOptimize(vm.Run(fn, 10000).Integer());
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_FieldReadWrite);

// obj.m(i) n times, m a script method returning its argument.
void BM_MethodCalls(benchmark::State& state) {
    VM vm;
    SCSharedState* ss = vm.v->m_pSharedState;
    ProtoBuilder m(ss, 2, 2);
    m.Op(OP_RETURN, 1, 1);
    ProtoBuilder p(ss, 2, 10);
    int32_t name = p.Lit("m");
    p.Op(OP_GET_LIT, 2, p.Lit("obj"), 0);
    p.Op(OP_LOAD_INT, 4, 0);
    int32_t loop = p.Op(OP_COMPARE, 5, 1, 4, SCCMP_L);
    int32_t exit = p.Op(OP_JUMP_IF_FALSE, 5);
    // Puts the method in slot 6 and the object in slot 7 as this. It has to run every round,
    // because the call below writes its result over slot 6.
    p.Op(OP_PREP_CALL_LIT, 6, name, 2, 7);
    p.Op(OP_MOVE, 8, 4);
    p.Op(OP_CALL, 6, 6, 7, 2);
    p.Op(OP_INC_LOCAL, 4, 4, 0, SC_DELTA_INC);
    p.JumpTo(p.Op(OP_JUMP), loop);
    p.JumpTo(exit, p.Here());
    p.Op(OP_RETURN, 1, 4);
    SCObject fn = p.Closure();
    SCObject t(SCTable::Create(ss, 0));
    t.Table()->NewSlot(vm.Str("m"), m.Closure());
    vm.SetGlobal("obj", t);
    for (auto _ : state) benchmark::DoNotOptimize(vm.Run(fn, 10000).Integer());
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_MethodCalls);

int32_t NativeIdentity(HSCRIPTVM v) {
    // Stack positions count from 1 and position 1 is this, so 2 is the first real argument.
    // Returning 1 says that the pushed value is the result.
    v->Push(v->StackGet(2));
    return 1;
}

void BM_NativeCalls(benchmark::State& state) {
    VM vm;
    SCSharedState* ss = vm.v->m_pSharedState;
    ProtoBuilder p(ss, 2, 10);
    p.Op(OP_GET_LIT, 2, p.Lit("nat"), 0);
    p.Op(OP_LOAD_INT, 4, 0);
    int32_t loop = p.Op(OP_COMPARE, 5, 1, 4, SCCMP_L);
    int32_t exit = p.Op(OP_JUMP_IF_FALSE, 5);
    // One instruction fills both argument slots: 7 from slot 0 (this) and 8 from slot 4 (i).
    p.Op(OP_MOVE_TWO, 7, 0, 8, 4);
    // The result goes to slot 6 and leaves the closure in slot 2 intact, so the global is looked
    // up once, ahead of the loop.
    p.Op(OP_CALL, 6, 2, 7, 2);
    p.Op(OP_INC_LOCAL, 4, 4, 0, SC_DELTA_INC);
    p.JumpTo(p.Op(OP_JUMP), loop);
    p.JumpTo(exit, p.Here());
    p.Op(OP_RETURN, 1, 4);
    SCObject fn = p.Closure();
    vm.SetGlobal("nat", SCObject(SCNativeClosure::Create(ss, NativeIdentity)));
    for (auto _ : state) benchmark::DoNotOptimize(vm.Run(fn, 10000).Integer());
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_NativeCalls);

// foreach (k, v in arr) sum += v over an array of n integers.
void BM_ForeachArray(benchmark::State& state) {
    VM vm;
    SCSharedState* ss = vm.v->m_pSharedState;
    ProtoBuilder p(ss, 2, 8);
    // Replaces the argument n in slot 1 with the array; the count passed to Run is not used, hence
    // the 0 there.
    p.Op(OP_GET_LIT, 1, p.Lit("arr"), 0);
    p.Op(OP_LOAD_INT, 6, 0);
    // Clears slots 2 to 4, which the iteration works in from slot 2 on; the body then finds v in
    // slot 3. The sum is kept clear of them in slot 6.
    p.Op(OP_LOAD_NULLS, 2, 3);
    int32_t loop = p.Op(OP_FOREACH, 1, 0, 2);
    int32_t post = p.Op(OP_POST_FOREACH, 1);
    p.Op(OP_COMPOUND_ARITH_LOCAL, 6, 6, 3, '+');
    p.JumpTo(p.Op(OP_JUMP), loop);
    // loop plays two parts: it is the target of the back jump and also an instruction with a jump
    // of its own, taken when the array is exhausted, which is pointed at the return here.
    p.JumpTo(loop, p.Here());
    p.JumpTo(post, p.Here() + 1);
    p.Op(OP_RETURN, 1, 6);
    SCObject fn = p.Closure();
    SCObject arr(SCArray::Create(ss, 0));
    for (int32_t i = 0; i < 10000; ++i) arr.Array()->Append(SCObject(i));
    vm.SetGlobal("arr", arr);
    // The sum of 0 to 9999 is 49995000.
    for (auto _ : state) benchmark::DoNotOptimize(vm.Run(fn, 0).Integer());
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ForeachArray);

// a.sort(function(l, r) { return l < r ? -1 : (l > r ? 1 : 0) }) over n pseudo-random integers: one script
// call from native code per comparison.
void BM_SortScriptComparator(benchmark::State& state) {
    VM vm;
    SCSharedState* ss = vm.v->m_pSharedState;
    // Three parameters: this, l in slot 1 and r in slot 2. With the right operand first, the
    // comparisons read l < r and l > r.
    ProtoBuilder p(ss, 3, 6);
    p.Op(OP_COMPARE, 3, 2, 1, SCCMP_L);
    int32_t notLess = p.Op(OP_JUMP_IF_FALSE, 3);
    p.Op(OP_LOAD_INT, 4, -1);
    p.Op(OP_RETURN, 1, 4);
    p.JumpTo(notLess, p.Here());
    p.Op(OP_COMPARE, 3, 2, 1, SCCMP_G);
    int32_t notGreater = p.Op(OP_JUMP_IF_FALSE, 3);
    p.Op(OP_LOAD_INT, 4, 1);
    p.Op(OP_RETURN, 1, 4);
    p.JumpTo(notGreater, p.Here());
    p.Op(OP_LOAD_INT, 4, 0);
    p.Op(OP_RETURN, 1, 4);
    SCObject comparator = p.Closure();
    SCObject sort;
    // The sort function is taken from the delegate table shared by arrays, so the timed loop calls
    // it directly without a member lookup.
    ss->m_ArrayDefaultDelegate.Table()->Get(vm.Str("sort"), sort);
    const int32_t n = 10000;
    SCObject arr(SCArray::Create(ss, uint32_t(n)));
    for (auto _ : state) {
        // The sort works in place, so the array is refilled every round; otherwise later rounds
        // would sort sorted data. Starting from 1 again gives the same order each time: 149, 11249
        // and so on. The refill is part of the measured time.
        int32_t x = 1;
        for (int32_t i = 0; i < n; ++i) {
            // x is at most 65536, so the product and sum reach at most 4915274 and cannot
            // overflow.
            x = (x * 75 + 74) % 65537;
            arr.Array()->m_Values[uint32_t(i)] = x;
        }
        SCObject out;
        vm.v->Push(arr);
        vm.v->Push(comparator);
        // The array is passed as this and the comparator as the one real argument.
        vm.v->Call(sort, 2, vm.v->m_nTop - 2, out, false);
        vm.v->Pop(2);
        benchmark::DoNotOptimize(arr.Array()->m_Values[0].Integer());
    }
    // Items are array elements, not comparisons.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SortScriptComparator);

}  // namespace

BENCHMARK_MAIN();
