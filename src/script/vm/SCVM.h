// SCVM: a script thread, owner of the value stack, the call frames, the try blocks and the error state.
#pragma once

// Threads of one family share one SCSharedState. The value stack and the call stack never move (SCFixedStack):
// a pointer to a slot or a frame record stays valid while the slot or frame is in use, across anything that
// can push or call (a metamethod, a native, a release hook that runs script). A thread is used by one caller
// at a time and takes no lock. Operations report failure by
// returning false with the message in m_LastError; nothing throws.

#include <cstdint>
#include <new>

#include "platform/os/StackSpace.h"
#include "script/vm/SCFixedStack.h"
#include "script/vm/SCFunctionProto.h"
#include "script/vm/SCLimits.h"
#include "script/vm/SCObject.h"
#include "script/vm/SCVector.h"

// One active try block.
struct SCExceptionTrap {
    int32_t m_nStackBase;
    int32_t m_nStackSize;  // the top when the trap was pushed
    SCInstruction* m_pIP;  // handler
    int32_t m_nTarget;     // register of the handler frame that receives the thrown value
};

// The variable arguments of a frame: a count and the base index into the thread's variable-argument stack.
struct SCVarArgs {
    uint32_t m_nSize;
    uint32_t m_nBase;
};

// One call frame: 64 bytes, one cache line when the call stack's storage is aligned to one. The fields a return
// reads (the returning record's links to its caller, the caller's ip and literals) come first, within 32
// bytes; those that start the same in every common call (from m_nTraps to m_bPlain, then m_pGenerator and
// m_VarArgs) take a few wide stores. A script frame's lookup hint bias is kept before its literals (see
// SCFunctionProto::HintBiasOf).
struct CallInfo {
    SCInstruction* m_pIP;
    SCObject* m_pLiterals;
    int32_t m_nPrevStkBase;  // this frame's stack base minus the caller's
    int32_t m_nPrevTop;      // the caller's top minus the caller's stack base
    int32_t m_nTarget;       // caller register receiving the result, -1 for none
    uint16_t m_nTraps;       // try blocks open in this frame (OP_PUSH_TRAP keeps them within the range)
    bool m_bRoot;
    // Made by the interpreter's common call (of a script or a native closure) and still as it was made: not a
    // root, no generator, no variable arguments, no try block, and m_Closure borrowed from the caller's register
    // (uncounted, see EndPlainness).
    bool m_bPlain = false;
    SCObject m_Closure;
    SCGenerator* m_pGenerator;
    SCVarArgs m_VarArgs;

    // Writes every field of a record being made in place but its closure (which the caller constructs, counted
    // or borrowed), each once: an aggregate initialiser makes the compiler clear the whole record first.
    __attribute__((always_inline)) void InitInPlace(SCInstruction* ip, SCObject* literals, int32_t prevStkBase,
                                                    int32_t prevTop, int32_t target, bool root, SCVarArgs varArgs,
                                                    bool plain) {
        m_pIP = ip;
        m_pLiterals = literals;
        m_nPrevStkBase = prevStkBase;
        m_nPrevTop = prevTop;
        m_nTarget = target;
        m_nTraps = 0;
        m_bRoot = root;
        m_bPlain = plain;
        m_pGenerator = nullptr;
        m_VarArgs = varArgs;
    }
};
static_assert(sizeof(CallInfo) == 64, "a frame record fills one cache line");

// A script closure that native code calls over and over with one argument count (a sort's comparator). The
// closure is checked once and its window (the this value, then the arguments) stays reserved at the top of the
// stack between calls, the this value below the top and the argument slots above it holding nothing counted; see
// SCVM::BeginRepeatCall.
struct SCRepeatCall {
    SCClosure* m_pClosure = nullptr;  // null: the closure does not take the quick path
    // What each call's frame starts from, read once from the prototype (the closure keeps it alive).
    SCInstruction* m_pCode = nullptr;
    SCObject* m_pLiterals = nullptr;
    int32_t m_nStackSize = 0;
    int32_t m_nBase = 0;  // the window's first slot (the this value)
};

// The reserved ranges of a thread's stacks: its limits, and room above them for what runs past a bound check
// (a frame's registers and the room a call keeps above them; the frames of natives and nested runs).
inline constexpr uint32_t SC_STACK_RESERVE_SLOTS = uint32_t(SC_MAX_STACK_SLOTS) + 65536;
inline constexpr uint32_t SC_CALL_RESERVE_FRAMES = uint32_t(SC_MAX_CALL_FRAMES) + 1024;

// Result of a native function that suspends its thread.
constexpr int32_t SC_SUSPEND_FLAG = -666;
// Outcomes of SCVM::CallInstanceNativeMeta.
enum : int32_t { SC_NATIVE_META_NONE = 0, SC_NATIVE_META_DONE = 1, SC_NATIVE_META_FAILED = -1 };

// Outcome of SCVM::CallNativeFromScript.
enum SCNativeCallStatus : int32_t { SC_NATIVE_DONE = 0, SC_NATIVE_FAILED = -1, SC_NATIVE_SUSPENDED = 1 };

class SCVM : public SCCollectable {
public:
    static SCVM* Create(SCSharedState* ss);
    void Release() override;

    // Sizes the stack, takes the root table and error handler of `friendvm` (or makes a new root table) and
    // registers the base library into the root table. False, with nothing raised, when the address space of
    // the thread's stacks cannot be reserved.
    bool Init(SCVM* friendvm, int32_t stacksize);
    // Drops the links this thread holds (root table, errors, frames, stack values); run when the VM closes.
    void Finalize();
    // Stack and variable-argument values, root table, errors, the counted frame closures; dropping is Finalize.
    void VisitReferences(SCREFVISITOR visit, void* context) override;
    void DropReferences() override;

    // --- Stack. Push grows the stack when it is full (a slot of this stack may be pushed); every other
    // access trusts its index.
    // The common case stays small enough to inline; growing is out of line.
    void Push(const SCRawObject& o) {
        if (__builtin_expect(uint32_t(m_nTop) >= m_Stack.Size(), 0)) return PushGrowing(o);
        m_Stack[uint32_t(m_nTop++)] = o;
    }
    void PushGrowing(const SCRawObject& o) __attribute__((noinline));
    // Numbers go straight into the slot, without a value record made first (nor one for growing).
    void PushInteger(int32_t i) {
        if (__builtin_expect(uint32_t(m_nTop) >= m_Stack.Size(), 0))
            return PushGrowingNumber(SCTYPE_INTEGER, uint32_t(i));
        m_Stack[uint32_t(m_nTop++)] = i;
    }
    void PushFloat(float f) {
        if (__builtin_expect(uint32_t(m_nTop) >= m_Stack.Size(), 0))
            return PushGrowingNumber(SCTYPE_FLOAT, std::bit_cast<uint32_t>(f));
        m_Stack[uint32_t(m_nTop++)] = f;
    }
    void PushGrowingNumber(uint32_t type, uint32_t bits) __attribute__((noinline));
    void PushNull() { Push(SCObject()); }
    void Pop() { m_Stack[uint32_t(--m_nTop)].Null(); }
    void Pop(int32_t n) {
        for (int32_t i = 0; i < n; ++i) Pop();
    }
    SCObject& Top() { return m_Stack[uint32_t(m_nTop - 1)]; }
    // n < 0 counts from the top (-1 is the top).
    SCObject& GetUp(int32_t n) { return m_Stack[uint32_t(m_nTop + n)]; }
    SCObject& GetAt(int32_t n) { return m_Stack[uint32_t(n)]; }
    // C interface index: n > 0 counts from the frame base (1 is the first slot), n < 0 from the top.
    SCObject& StackGet(int32_t n) { return n >= 0 ? m_Stack[uint32_t(m_nStackBase + n - 1)] : GetUp(n); }
    // Absolute slot of a C interface index.
    int32_t StackIndex(int32_t n) const { return n >= 0 ? m_nStackBase + n - 1 : m_nTop + n; }
    // Removes one slot (C interface index), moving the slots above it down.
    void Remove(int32_t n);
    // The size grows by `extra` slots, at most to the reserved range's end (one slot more is fatal); the
    // committed part at least doubles, so growing in small steps stays linear. Nothing moves.
    void GrowStack(uint32_t extra) {
        const uint32_t size = m_Stack.Size(), limit = m_Stack.Limit();
        uint32_t grown = size + extra;
        if (grown > limit) grown = size < limit ? limit : size + 1;
        const uint32_t doubled = 2 * m_Stack.Capacity() < limit ? 2 * m_Stack.Capacity() : limit;
        if (grown > m_Stack.Capacity()) m_Stack.Reserve(grown > doubled ? grown : doubled);
        m_Stack.Resize(grown);
    }
    // Fails with "stack overflow" when a frame whose registers end at `newtop` (and is a new frame when
    // `newframe`) would pass the thread's bounds.
    bool CheckStackBounds(int64_t newtop, bool newframe);

    void PushString(SCString* s) { Push(SCObject(s)); }
    void PushUserData(SCUserData* u) { Push(SCObject(u)); }
    void PushTable(SCTable* t) { Push(SCObject(t)); }
    void PushArray(SCArray* a) { Push(SCObject(a)); }
    void PushClosure(SCClosure* c) { Push(SCObject(c)); }
    void PushClass(SCClass* c) { Push(SCObject(c)); }
    void PushInstance(SCInstance* i) { Push(SCObject(i)); }
    void PushThread(SCVM* t) { Push(SCObject(t)); }
    void PushWeakRef(SCWeakRef* w) { Push(SCObject(w)); }

    // --- Calls.
    // Enters one more level of native call or interpreter run: fails with "Native stack overflow" past the
    // family's limit or when the native stack runs short. LeaveNative undoes a successful EnterNative. The
    // count is the family's, not the thread's: threads of one family call each other on one native stack.
    bool EnterNative() {
        if (*m_pFamilyNesting >= SC_MAX_NATIVE_CALLS || iq::os::StackSpaceLeft() < SC_NATIVE_STACK_RESERVE)
            return RaiseNativeOverflow();
        ++*m_pFamilyNesting;
        ++m_nNativeCalls;
        return true;
    }
    void LeaveNative() {
        --*m_pFamilyNesting;
        --m_nNativeCalls;
    }
    // Enters a script closure whose arguments sit at stackbase (the this value first).
    bool StartCall(SCClosure* closure, int32_t target, int32_t args, int32_t stackbase, bool tailcall);
    // Runs a native closure; `suspend` reports a thread suspension.
    bool CallNative(SCNativeClosure* nclosure, int32_t nargs, int32_t stackbase, SCObject& retval, bool& suspend);
    // The interpreter's native call: the result goes to absolute slot `target` (none when -1); a suspending
    // native leaves its value in m_Temp. Returns one of SCNativeCallStatus.
    int32_t CallNativeFromScript(SCNativeClosure* nclosure, int32_t nargs, int32_t stackbase, int32_t target);
    // CallNativeFromScript with the plain call inline (SCVMNativeCall.h), for the interpreter's call handler:
    // the arguments must lie inside the running script frame. `borrowed`: the closure comes from a register of
    // that frame below the arguments, which nothing can overwrite before the call returns, and a plain call's
    // frame borrows it from there instead of counting it.
    template <bool borrowed>
    int32_t CallNativeInline(SCNativeClosure* nclosure, int32_t nargs, int32_t stackbase, int32_t target);
    // Calls a closure, native closure or class with the arguments at stackbase; any other value fails silently.
    bool Call(const SCRawObject& closure, int32_t nparams, int32_t stackbase, SCObject& outres, bool raiseerror);
    // Repeated calls of one closure from native code. Begin takes the quick path only for a script closure with
    // exactly `nargs` parameters (this included) that is neither a generator nor bound to an environment, and
    // only when the native nesting and the stack have room for its frame: it reserves the window, enters one
    // native nesting level for all the calls and returns true. Otherwise nothing changes and the caller uses
    // Call, which gives every result and error of the closure as before. Each RepeatCall writes the this value
    // and the arguments, as many values as Begin's `nargs`, into the window (plain copies for numbers; the this
    // value only when it changed) and runs the closure as Call would (errors are not raised to the error
    // handler); the frame's return lets go of the arguments with its registers. End leaves the nesting level
    // and pops the this value. Nothing else may push onto or run on the thread's stack between Begin and End.
    bool BeginRepeatCall(const SCRawObject& closure, int32_t nargs, SCRepeatCall& rc);
    template <class... Args>
    bool RepeatCall(const SCRepeatCall& rc, SCObject& outres, const SCRawObject& thisValue, const Args&... args);
    void EndRepeatCall(SCRepeatCall& rc);
    // Leaves the current frame with R(_arg1) (null when _arg0 is 0xFF); true when it was a root frame.
    bool Return(int32_t _arg0, int32_t _arg1, SCObject& retval);
    // A new instance of the class and the class's constructor (null when it has none).
    void CreateClassInstance(SCClass* theclass, SCObject& inst, SCObject& constructor);
    // Runs a script closure through the interpreter.
    // Runs a script closure through the interpreter (mode ET_CALL: the arguments sit at stackbase), resumes the
    // generator given as `closure` (ET_RESUME_GENERATOR) or continues a thread suspended by a native
    // (ET_RESUME_VM). The value of the root frame's return or yield goes to outres.
    bool Execute(const SCRawObject& closure, int32_t target, int32_t nargs, int32_t stackbase, SCObject& outres,
                 bool raiseerror, int32_t et);

    // --- Errors.
    void Raise_Error(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void Raise_ErrorObject(const SCRawObject& desc) { m_LastError = desc; }
    void Raise_IdxError(const SCRawObject& key);
    void Raise_CompareError(const SCRawObject& o1, const SCRawObject& o2);
    void Raise_ParamTypeError(int32_t nparam, int32_t typemask, uint32_t type);
    // The text of a value in messages: a number, the string itself, or the type name.
    SCObject PrintObjVal(const SCRawObject& o);
    void CallErrorHandler(const SCRawObject& error);

    // --- Object access, comparison and copies (metamethods are called without raising errors). Arguments may
    // be stack slots; results (the SCObject& outputs) must not be, since the stack may move during a call.
    bool Get(const SCRawObject& self, const SCRawObject& key, SCObject& dest, bool raw, bool fetchroot);
    bool Set(const SCRawObject& self, const SCRawObject& key, const SCRawObject& val, bool fetchroot);
    // The interpreter's get and set after its own raw lookup missed (as Get and Set, not raw): a table's or
    // instance's fallbacks and metamethods, an instance's native _get or _set called straight on the values
    // (stack slots are read again after the call); Get or Set for every other value.
    bool GetOnRawMiss(const SCRawObject& self, const SCRawObject& key, SCObject& dest, bool fetchroot);
    bool SetOnRawMiss(const SCRawObject& self, const SCRawObject& key, const SCRawObject& val, bool fetchroot);
    // Get and Set after a raw lookup of `key` in a table or instance `self` has missed: the fallbacks and
    // metamethods only, as Get and Set would go on from there.
    bool GetAfterRawMiss(const SCRawObject& self, const SCRawObject& key, SCObject& dest, bool raw, bool fetchroot);
    bool SetAfterRawMiss(const SCRawObject& self, const SCRawObject& key, const SCRawObject& val, bool fetchroot);
    // An instance's _get (mm SCMM_GET, operands key) or _set (SCMM_SET, key and val) when its class holds a
    // native function there: self and the operands are pushed as they are and are the native's frame, with no
    // copies of their own, so they may be stack slots (which the call may move: read them again after it).
    // SC_NATIVE_META_NONE when the class has none (or the stack needs to grow first): nothing was called. On
    // SC_NATIVE_META_FAILED the fallbacks after the metamethod are the caller's: the default delegate and the
    // root table (GetAfterInstanceGet, RootSet).
    int32_t CallInstanceNativeMeta(int32_t mm, const SCRawObject& self, const SCRawObject& key, const SCRawObject* val,
                                   SCObject& outres);
    bool GetAfterInstanceGet(const SCRawObject& self, const SCRawObject& key, SCObject& dest, bool fetchroot);
    bool NewSlot(const SCRawObject& self, const SCRawObject& key, const SCRawObject& val, bool bstatic);
    bool DeleteSlot(const SCRawObject& self, const SCRawObject& key, SCObject& res);
    bool Exists(const SCRawObject& self, const SCRawObject& key);
    bool ObjCmp(const SCRawObject& o1, const SCRawObject& o2, int32_t& result);
    void ToString(const SCRawObject& o, SCObject& res);
    bool StringCat(const SCRawObject& str, const SCRawObject& obj, SCObject& dest);
    // StringCat for a `left` register that the result replaces: the left string may be remade in place.
    bool StringAppend(SCObject& left, const SCRawObject& right, SCObject& dest);
    void TypeOf(const SCRawObject& obj, SCObject& dest);
    bool Clone(const SCRawObject& self, SCObject& target);
    // The deep clone of a value: arrays, tables and instances are copied all the way down (keys and delegates
    // are shared); any other value is returned as it is. There is no cycle detection.
    // Deep copies and comparisons recurse once per nested container; past SC_MAX_DEEP_LEVELS (a structure that
    // contains itself, or a very deep one) or near the end of the native stack they stop, give null or false,
    // and set m_bDeepTooDeep so the caller can raise "structure too deep" instead of overflowing the stack.
    static constexpr uint32_t kMaxDeepLevels = SC_MAX_DEEP_LEVELS;
    void DeepClone(const SCRawObject& self, SCObject& target);
    bool DeepEqual(const SCRawObject& o1, const SCRawObject& o2);
    uint32_t m_uDeepLevel = 0;
    bool m_bDeepTooDeep = false;
    // Script equality: same type word and payload, or numbers of both types where the float equals the
    // integer's exact value.
    static bool IsEqual(const SCRawObject& o1, const SCRawObject& o2) {
        if (o1.m_Type == o2.m_Type) return o1.m_Payload == o2.m_Payload;
        if (!o1.IsNumeric() || !o2.IsNumeric()) return false;
        return o1.m_Type == SCTYPE_INTEGER ? double(o1.Integer()) == double(o2.Float())
                                           : double(o1.Float()) == double(o2.Integer());
    }
    // The arithmetic rules of the operator characters + - * / %: numbers, string concatenation with '+',
    // then the left operand's metamethod. Fails with "division by zero" or "arith op ..." (dest must not be a
    // stack slot: the metamethod may move the stack).
    bool ArithOp(int32_t op, const SCRawObject& o1, const SCRawObject& o2, SCObject& dest);
    bool ArithMetaMethod(int32_t op, const SCRawObject& o1, const SCRawObject& o2, SCObject& dest);
    // The metamethod of an instance (its class's slot) or of a table or userdata (raw, from its delegate only).
    bool GetMetaMethod(const SCRawObject& obj, int32_t mm, SCObject& closure);
    // Calls metamethod `mm` of `self` with the `nargs` values pushed above it; pops them in every case.
    bool CallMetaMethod(const SCRawObject& self, int32_t mm, int32_t nargs, SCObject& outres);
    // One iteration step over a container: jump 1 when an element was produced, exitpos at the end, 0 when a
    // generator was resumed. Fails with the step's message.
    // The outputs o2 (key), o3 (value) and o4 (iterator, read first) must not be stack slots. Generators are
    // stepped by the interpreter itself; here a suspended one cannot be iterated.
    bool FOREACH_OP(const SCRawObject& o1, SCObject& o2, SCObject& o3, SCObject& o4, int32_t arg_2, int32_t exitpos,
                    int32_t& jump);
    // A new closure over nested prototype `func` of the running function: free variables captured by value,
    // default parameter values copied from the registers the prototype names.
    bool CLOSURE_OP(SCObject& target, SCFunctionProto* func);
    // Sets (or with null clears) the delegate of a table; refuses other types and delegate cycles.
    bool DELEGATE_OP(const SCRawObject& self, const SCRawObject& delegate);
    // A new class over base register `baseidx` (SC_NO_BASE for none) with attributes from register `attrsidx`
    // (SC_NO_VALUE for none), after the base's _inherited hook.
    bool CLASS_OP(SCObject& target, int32_t baseidx, int32_t attrsidx);

    // The instruction budget of a run: counted on calls and backward jumps, checked only while one is set.
    // Running out raises an error, and every later step raises it again, so a catch cannot swallow it.
    void SetInstructionBudget(uint32_t steps) {
        m_nBudgetLeft = steps ? steps + 1 : 0;
        m_bBudgetExhausted = false;
        RefreshPlainCallBounds();
    }
    bool IsBudgetExhausted() const { return m_bBudgetExhausted; }
    // One step of the budget; false (and the error raised) when it has run out. A run under an instruction
    // budget also stops at its steps once the script memory budget is exceeded (ScriptMemSetBudget).
    bool ConsumeBudgetStep() {
        if (ScriptMemBudgetExceeded()) {
            Raise_Error("not enough memory");
            return false;
        }
        if (m_nBudgetLeft > 1) {
            --m_nBudgetLeft;
            return true;
        }
        m_bBudgetExhausted = true;
        Raise_Error("instruction budget exhausted");
        return false;
    }
    uint32_t m_nBudgetLeft = 0;  // 0: no budget
    bool m_bBudgetExhausted = false;

    SCFixedStack<SCObject> m_Stack{SC_STACK_RESERVE_SLOTS};
    SCVector<SCObject> m_VarArgsStack;
    int32_t m_nTop = 0;
    int32_t m_nStackBase = 0;
    SCObject m_RootTable;
    SCObject m_LastError;
    SCObject m_ErrorHandler;
    SCObject m_Temp;
    SCFixedStack<CallInfo> m_CallStack{SC_CALL_RESERVE_FRAMES};
    // The bounds the interpreter's plain call tests a new frame against, each in one compare, set by
    // RefreshPlainCallBounds: the address of the caller's record (as an integer) below which one more frame fits
    // both the call stack's storage and the frame limit, and the slot below which a frame's registers (with the
    // room a call keeps above them) fit both the value stack and the slot limit. The record's address is at
    // hand in the call, where the frame count is not; the storage never moves. Neither storage shrinks while
    // the thread runs, so a bound is never too high; a stale one is too low and only sends a call to StartCall,
    // which refreshes both. While an instruction budget is set the record bound is 0: every call then takes
    // the path that spends its step, and the plain call needs no test of the budget.
    uintptr_t m_uPlainCallerEnd = 0;
    int32_t m_nPlainStackEnd = 0;
    void RefreshPlainCallBounds() {
        uint32_t frames = m_CallStack.Capacity() < uint32_t(SC_MAX_CALL_FRAMES) ? m_CallStack.Capacity()
                                                                                : uint32_t(SC_MAX_CALL_FRAMES);
        // A caller at record index i may push record i + 1 while i + 1 < frames.
        m_uPlainCallerEnd =
            m_nBudgetLeft || frames == 0 ? 0 : reinterpret_cast<uintptr_t>(m_CallStack.Data() + (frames - 1));
        m_nPlainStackEnd = m_Stack.Size() < uint32_t(SC_MAX_STACK_SLOTS) ? int32_t(m_Stack.Size()) : SC_MAX_STACK_SLOTS;
    }
    SCVector<SCExceptionTrap> m_ExceptionTraps;
    CallInfo* m_pCi = nullptr;  // the last frame, null when there is none
    SCSharedState* m_pSharedState = nullptr;
    int32_t m_nNativeCalls = 0;           // this thread's share of the family's nesting (suspension needs it)
    int32_t* m_pFamilyNesting = nullptr;  // the shared state's count of the family's nesting

    bool m_bSuspended = false;
    bool m_bSuspendedRoot = false;
    int32_t m_nSuspendedTarget = -1;
    int32_t m_nSuspendedTraps = -1;
    SCVarArgs m_SuspendVarArgs = {0, 0};

private:
    friend class SCGenerator;
    // The interpreter loop proper, entered with the run's first frame in place.
    bool Interpret(int32_t traps, SCObject& outres, bool raiseerror);
    // Leaves the current frame on an error (generator killed, variable arguments and traps dropped).
    void UnwindFrame();
    void PushCallInfo(const CallInfo& ci) {
        m_CallStack.PushBack(ci);
        m_pCi = &m_CallStack.Top();
    }
    // The frame is cut off first and its closure released after, when the frame stack is consistent again.
    void PopCallInfo() {
        SCObject closure;
        if (m_CallStack.Top().m_bPlain)
            m_CallStack.Top().m_Closure.Forget();
        else
            closure.Swap(m_CallStack.Top().m_Closure);
        m_CallStack.DropBack();
        m_pCi = m_CallStack.Empty() ? nullptr : &m_CallStack.Top();
    }
    // A plain frame that is about to stop being one (a try block opens, a tail call reuses it) counts its
    // closure from now on.
    static void EndPlainness(CallInfo* ci) {
        if (!ci->m_bPlain) return;
        SCRawObject closure = ci->m_Closure;
        ci->m_Closure.Forget();
        ci->m_Closure = closure;
        ci->m_bPlain = false;
    }
    void PopVarArgs(const SCVarArgs& vargs) {
        for (uint32_t i = 0; i < vargs.m_nSize; ++i) m_VarArgsStack.PopBack();
    }
    bool RaiseNativeOverflow();
    // The native call proper: the native's result code, its value (or suspension value) moved into retval.
    int32_t RunNative(SCNativeClosure* nclosure, int32_t nargs, int32_t stackbase, SCObject& retval);
    // The steps of a native call (SCVMNativeCall.h). The checks raise nothing: the parameter count fits, the
    // index of the first argument whose type the masks refuse (-1 for none), the plain call.
    bool NativeParamCountFits(const SCNativeClosure* nclosure, int32_t nargs);
    int32_t NativeTypeMismatch(const SCNativeClosure* nclosure, int32_t nargs, int32_t stackbase);
    bool NativeCallIsPlain(const SCNativeClosure* nclosure, int32_t nargs, int32_t stackbase);
    // The same two over arguments anywhere (args[0..nargs)) for a call that would run with the stack top at
    // `top`: a quick metamethod's operands are checked before they are pushed.
    int32_t NativeTypeMismatchOf(const SCNativeClosure* nclosure, int32_t nargs, const SCRawObject* args);
    bool NativeCallIsPlainOf(const SCNativeClosure* nclosure, int32_t nargs, const SCRawObject* args, int32_t top);
    // Pushes the native's frame over the arguments at stackbase; pops it again, taking the value of result
    // code `ret` into retval and dropping what the native left above the caller's top (`fromscript`: the
    // caller is a script frame).
    void PushNativeFrame(SCNativeClosure* nclosure, int32_t nargs, int32_t stackbase, bool borrowed = false);
    void PopNativeFrame(int32_t ret, SCObject& retval, bool fromscript, bool borrowed = false);
    // A script caller's share of a native's end: the result into register `target` (absolute, -1 for none),
    // or kept in m_Temp for a suspension; the SC_NATIVE_* outcome.
    int32_t DeliverNativeResult(int32_t ret, SCObject& val, int32_t target);
    // Raise the native argument errors and give -1 (kept out of line, off the call path).
    int32_t RaiseNativeParamCount() __attribute__((noinline, cold));
    int32_t RaiseNativeParamType(int32_t nparam, int32_t typemask, uint32_t type) __attribute__((noinline, cold));
    // Sets the slots [from, to) to null. A release may run script on this thread (a release hook): its frames
    // go above the top and the storage stays where it is, so the walk goes on through the same pointers.
    __attribute__((always_inline)) void ClearStack(int32_t from, int32_t to) {
        for (SCObject *p = m_Stack.Data() + from, *end = m_Stack.Data() + to; p < end; ++p) {
            const SCRawObject old = *p;
            p->Forget();
            if (old.IsRefCounted()) old.RefCounted()->DecRef();
        }
    }
    // Releases the counted values among the slots [from, to) and leaves the others as they are: a script
    // frame's registers above its caller's top may keep numbers, bools and nulls of the frames that used them
    // before, as nothing counted is left there and every frame writes a register before reading it (locals
    // are loaded or nulled where they are declared, arguments and defaults by the call).
    __attribute__((always_inline)) void ReleaseStack(int32_t from, int32_t to) {
        for (SCObject *p = m_Stack.Data() + from, *end = m_Stack.Data() + to; p < end; ++p) {
            if (!p->IsRefCounted()) continue;
            const SCRawObject old = *p;
            p->Forget();
            old.RefCounted()->DecRef();
        }
    }
    // self and key must be counted copies off the stack: the fallbacks call out.
    bool FallbackGet(const SCRawObject& self, const SCRawObject& key, SCObject& dest, bool raw);
    // The _set metamethod of an instance after its raw set refused the key (counted copies, as above).
    bool InstanceSetMetaMethod(const SCRawObject& self, const SCRawObject& key, const SCRawObject& val);
    int32_t RunInstanceNativeMeta(int32_t mm, const SCRawObject& self, const SCRawObject& key, const SCRawObject* val,
                                  SCObject& outres);
    bool InvokeDefaultDelegate(const SCRawObject& self, const SCRawObject& key, SCObject& dest);
    // The root table's part of a get or set that fetches from the root: only for the frame's this value.
    bool IsFrameThis(const SCRawObject& self) const;
    bool RootGet(const SCRawObject& self, const SCRawObject& key, SCObject& dest, bool fetchroot);
    bool RootSet(const SCRawObject& self, const SCRawObject& key, const SCRawObject& val, bool fetchroot);
    // Walks the delegate chain of a table or userdata in a loop: true when a delegate holds `key` (its value in
    // *dest when dest is given). Otherwise `last` is the end of the chain and `hooked` lists, from self down,
    // every level whose delegate holds metamethod `mm` (none collected when mm < 0).
    bool WalkDelegates(const SCRawObject& self, const SCRawObject& key, SCObject* dest, int32_t mm,
                       SCVector<SCObject>& hooked, SCObject& last);
};

// Inline: the argument writes fold into the caller, which makes one call per comparison, straight from where
// the caller holds the values.
template <class... Args>
inline bool SCVM::RepeatCall(const SCRepeatCall& rc, SCObject& outres, const SCRawObject& thisValue,
                             const Args&... args) {
    // The argument slots hold nothing counted between calls: these writes release nothing and run no code.
    // They go first: the values may be cells that a release could change.
    SCObject* arg = m_Stack.Data() + rc.m_nBase;
    auto write = [&arg](const SCRawObject& value) {
        ++arg;
        static_cast<SCRawObject&>(*arg) = value;
        if (value.IsRefCounted()) value.RefCounted()->IncRef();
    };
    (write(args), ...);
    // The this value stays in its slot from one call to the next; changing it may release the old one.
    SCObject& self = m_Stack[uint32_t(rc.m_nBase)];
    if (self.m_Type != thisValue.m_Type || self.m_Payload != thisValue.m_Payload) self = thisValue;
    // The root frame of the run, built once in place as Execute and StartCall would build it.
    const SCRawObject closure{SCTYPE_CLOSURE, reinterpret_cast<uintptr_t>(rc.m_pClosure)};
    CallInfo* ci = static_cast<CallInfo*>(m_CallStack.AppendUninitialised());
    new (&ci->m_Closure) SCObject(closure);
    ci->InitInPlace(rc.m_pCode, rc.m_pLiterals, rc.m_nBase - m_nStackBase, m_nTop - m_nStackBase, rc.m_nBase, true,
                    SCVarArgs{0, m_VarArgsStack.Size()}, false);
    m_pCi = ci;
    m_nTop = rc.m_nBase + rc.m_nStackSize;
    m_nStackBase = rc.m_nBase;
    return Interpret(0, outres, false);
}

// The kinds of interpreter run.
enum SCExecutionType : int32_t { ET_CALL = 0, ET_RESUME_GENERATOR = 1, ET_RESUME_VM = 2 };
