// SCVM::Execute: the interpreter loop, its three entry modes and the exception path.
#include <bit>
#include <cmath>

#include "script/vm/SCArray.h"
#include "script/vm/SCBaseLibInternal.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCClosure.h"
#include "script/vm/SCExecCode.h"
#include "script/vm/SCGenerator.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCVM.h"
#include "script/vm/SCVMNativeCall.h"

// Dispatch is written once: SC_VM_COMPUTED_GOTO=1 builds it as a threaded jump table (GCC), 0 as a plain
// switch. Both must keep building; benchmark (bench/script) before reordering anything.
#ifndef SC_VM_COMPUTED_GOTO
#if defined(__GNUC__)
#define SC_VM_COMPUTED_GOTO 1
#else
#define SC_VM_COMPUTED_GOTO 0
#endif
#endif

namespace {

// Leaves the native nesting level a run entered, however the run ends.
struct ScVmExecuteNesting {
    explicit ScVmExecuteNesting(SCVM* vm) : m_pVM(vm) {}
    ~ScVmExecuteNesting() { m_pVM->LeaveNative(); }
    SCVM* m_pVM;
};

// Integer arithmetic with 32-bit wrap-around. False only for a zero divisor. INT32_MIN / -1 wraps to INT32_MIN
// and INT32_MIN % -1 is 0, where the processor would trap.
inline bool IntArith(int32_t op, int32_t a, int32_t b, int32_t& res) {
    // Adding and subtracting (`x += d` on a field) are tested first: they skip the switch's jump table.
    if (__builtin_expect(op == '+', 1)) {
        res = int32_t(uint32_t(a) + uint32_t(b));
        return true;
    }
    if (op == '-') {
        res = int32_t(uint32_t(a) - uint32_t(b));
        return true;
    }
    switch (op) {
        case '+':
            res = int32_t(uint32_t(a) + uint32_t(b));
            return true;
        case '-':
            res = int32_t(uint32_t(a) - uint32_t(b));
            return true;
        case '*':
            res = int32_t(uint32_t(a) * uint32_t(b));
            return true;
        case '/':
            if (b == 0) return false;
            res = b == -1 ? int32_t(0u - uint32_t(a)) : a / b;
            return true;
        case '%':
            if (b == 0) return false;
            res = b == -1 ? 0 : a % b;
            return true;
        default:
            res = 0;
            return true;
    }
}

inline float FloatArith(int32_t op, float a, float b) {
    if (__builtin_expect(op == '+', 1)) return a + b;
    if (op == '-') return a - b;
    switch (op) {
        case '+':
            return a + b;
        case '-':
            return a - b;
        case '*':
            return a * b;
        case '/':
            return a / b;
        case '%':
            return std::fmod(a, b);
        default:
            return 0.0f;
    }
}

// The comparison codes of OP_COMPARE over a three-way result.
inline bool CompareResult(int32_t code, int32_t r) {
    switch (code) {
        case SCCMP_G:
            return r > 0;
        case SCCMP_GE:
            return r >= 0;
        case SCCMP_L:
            return r < 0;
        case SCCMP_LE:
            return r <= 0;
        default:
            return false;
    }
}

inline bool BitwiseOp(int32_t code, int32_t a, int32_t b, int32_t& res) {
    uint32_t shift = uint32_t(b) & 0x1F;
    switch (code) {
        case SCBW_AND:
            res = a & b;
            return true;
        case SCBW_OR:
            res = a | b;
            return true;
        case SCBW_XOR:
            res = a ^ b;
            return true;
        case SCBW_SHIFTL:
            res = int32_t(uint32_t(a) << shift);
            return true;
        case SCBW_SHIFTR:
            res = a >> shift;
            return true;
        case SCBW_USHIFTR:
            res = int32_t(uint32_t(a) >> shift);
            return true;
        default:
            return false;
    }
}

}  // namespace

namespace ScVmExecuteLocal {

// The node of `key` in a table through the instruction's hint; a new node index clears the class cache word
// (see LiteralMember), since the hint's node word then no longer holds a member word.
inline SCTable::Node* HintedNode(SCTable* t, const SCRawObject& key, SCLookupHint& hint) {
    uint32_t node = hint.m_uNode;
    SCTable::Node* n = t->FindNodeHinted(key, node);
    if (node != hint.m_uNode) {
        hint.m_uNode = node;
        hint.m_uSpare = 0;
    }
    return n;
}

// The hint word of a literal name an instance's class lacks: no member word has this bit. The bits below it
// are free for the node of the name in the table looked in next (the root table, for a global read through this).
constexpr uint32_t kNoMemberWord = 0x80000000u;

// The member word (SCIsField, SCMemberIdx) of `key` in an instance's class, or a negative word for an unknown
// name. With a literal key (`literal`), the hint caches the word of the last class met: m_uSpare holds that
// class's serial, m_uNode the word, or kNoMemberWord (with a node below it) for a name the class lacks; an
// instance's class is locked, so neither ever changes. Any other key goes through the class's member table
// with the node hint.
template <bool literal>
inline int32_t InstanceMemberWord(SCInstance* inst, const SCRawObject& key, SCLookupHint& hint) {
    SCClass* c = inst->m_pClass;
    if (literal && hint.m_uSpare == c->m_uSerial) return int32_t(hint.m_uNode);
    uint32_t anyNode = 0;
    SCTable::Node* n = literal ? c->m_pMembers->FindNodeHinted(key, anyNode) : HintedNode(c->m_pMembers, key, hint);
    if (!n) {
        if (literal) {
            hint.m_uNode = kNoMemberWord;
            hint.m_uSpare = c->m_uSerial;
        }
        return -1;
    }
    int32_t word = n->m_Val.Integer();
    if (literal) {
        hint.m_uNode = uint32_t(word);
        hint.m_uSpare = c->m_uSerial;
    }
    return word;
}

// The field of an instance that a literal name's hint has cached for the instance's class (the common read and
// write of `obj.name`); null when the hint holds another class, a method or a name the class lacks.
inline SCObject* CachedInstanceField(SCInstance* inst, const SCLookupHint& hint) {
    const int32_t word = int32_t(hint.m_uNode);
    if (hint.m_uSpare != inst->m_pClass->m_uSerial ||
        (word & (SC_MEMBER_TYPE_FIELD | int32_t(kNoMemberWord))) != SC_MEMBER_TYPE_FIELD)
        return nullptr;
    return &inst->Values()[SCMemberIdx(word)];
}

// The same for a method: the value in the class's method list (a call's `obj.name(...)`).
inline const SCObject* CachedInstanceMethod(SCInstance* inst, const SCLookupHint& hint) {
    const int32_t word = int32_t(hint.m_uNode);
    SCClass* c = inst->m_pClass;
    if (hint.m_uSpare != c->m_uSerial ||
        (word & (SC_MEMBER_TYPE_METHOD | int32_t(kNoMemberWord))) != SC_MEMBER_TYPE_METHOD)
        return nullptr;
    return &c->m_Methods[SCMemberIdx(word)].m_Val;
}

// The record of member `key` of an instance: a field (`field` set) or a method-list value; null for an unknown
// name.
template <bool literal>
inline SCObject* InstanceMember(SCInstance* inst, const SCRawObject& key, SCLookupHint& hint, bool& field) {
    int32_t word = InstanceMemberWord<literal>(inst, key, hint);
    if (word < 0) return nullptr;
    field = SCIsField(word);
    return field ? &inst->Values()[SCMemberIdx(word)] : &inst->m_pClass->m_Methods[SCMemberIdx(word)].m_Val;
}

// What a raw get of `key` from a table or an instance reads (weak references read through), without calling
// anything; null when the key is not held there or `obj` is neither. `literal`: the key is the instruction's
// literal (the same on every run of it).
template <bool literal = false>
inline const SCRawObject* FastMemberGet(const SCRawObject& obj, const SCRawObject& key, SCLookupHint& hint) {
    // A literal name's field of a class instance first: its cached hit skips the general member lookup.
    if (literal && obj.m_Type == SCTYPE_INSTANCE)
        if (const SCObject* f = CachedInstanceField(obj.Instance(), hint)) return &SCReadThroughWeakRef(*f);
    if (obj.m_Type == SCTYPE_TABLE) {
        SCTable::Node* n = HintedNode(obj.Table(), key, hint);
        return n ? &SCReadThroughWeakRef(n->m_Val) : nullptr;
    }
    if (obj.m_Type == SCTYPE_INSTANCE) {
        bool field;
        const SCObject* v = InstanceMember<literal>(obj.Instance(), key, hint, field);
        if (!v) return nullptr;
        return field ? &SCReadThroughWeakRef(*v) : v;
    }
    return nullptr;
}

// What a get of a literal name that missed on an instance reads next, when the class has no _get: the
// instances' default delegate, then the root table (only through the frame's this, `frameThis`); neither calls
// out. The hint must hold the class's kNoMemberWord (FastMemberGet<true> has just missed); the root table's node
// goes below it. Null when neither holds the name: the general lookup then raises the error.
inline const SCRawObject* InstanceMissGet(SCSharedState* ss, const SCObject& root, bool frameThis,
                                          const SCRawObject& key, SCLookupHint& hint) {
    uint32_t anyNode = 0;
    if (ss->m_InstanceDefaultDelegate.IsTable())
        if (SCTable::Node* n = ss->m_InstanceDefaultDelegate.Table()->FindNodeHinted(key, anyNode))
            return &SCReadThroughWeakRef(n->m_Val);
    if (!frameThis || !root.IsTable()) return nullptr;
    uint32_t node = hint.m_uNode & ~kNoMemberWord;
    SCTable::Node* n = root.Table()->FindNodeHinted(key, node);
    if (!n) return nullptr;
    hint.m_uNode = node | kNoMemberWord;
    return &SCReadThroughWeakRef(n->m_Val);
}

// The record a raw set of an existing key writes (a table value or an instance field); null otherwise.
template <bool literal = false>
inline SCObject* FastMemberSlot(const SCRawObject& obj, const SCRawObject& key, SCLookupHint& hint) {
    if (literal && obj.m_Type == SCTYPE_INSTANCE)
        if (SCObject* f = CachedInstanceField(obj.Instance(), hint)) return f;
    if (obj.m_Type == SCTYPE_TABLE) {
        SCTable::Node* n = HintedNode(obj.Table(), key, hint);
        return n ? &n->m_Val : nullptr;
    }
    if (obj.m_Type == SCTYPE_INSTANCE) {
        bool field = false;
        SCObject* v = InstanceMember<literal>(obj.Instance(), key, hint, field);
        return field ? v : nullptr;
    }
    return nullptr;
}

// A number held in a table key or an instance field, updated in place by a numeric operand (nothing can call
// out): false, with the slot unchanged, when either is not a number or an integer division has a zero divisor.
// The slot holds a number, which no count keeps: the result is written over it raw, without a release test.
inline bool UpdateNumberInPlace(SCObject* slot, int32_t op, const SCRawObject& operand, SCRawObject& oldValue) {
    if (!slot || !(slot->m_Type & operand.m_Type & SCTF_NUMERIC)) return false;
    oldValue = *slot;
    SCRawObject& raw = *slot;
    if (oldValue.m_Type == SCTYPE_FLOAT && operand.m_Type == SCTYPE_FLOAT) {
        raw.m_Payload = std::bit_cast<uint32_t>(FloatArith(op, oldValue.Float(), operand.Float()));
        return true;
    }
    if (oldValue.m_Type == SCTYPE_INTEGER && operand.m_Type == SCTYPE_INTEGER) {
        int32_t res;
        if (!IntArith(op, oldValue.Integer(), operand.Integer(), res)) return false;
        raw.m_Payload = uint32_t(res);
        return true;
    }
    raw.m_Type = SCTYPE_FLOAT;
    raw.m_Payload = std::bit_cast<uint32_t>(FloatArith(op, SCToFloat(oldValue), SCToFloat(operand)));
    return true;
}

// The native function that a default delegate (the arrays' unless told) gives for a method name (through the
// instruction's hint); null for anything else there (a script function, a native with free variables or a
// bound environment) or no such name.
inline SCFUNCTION DefaultMethodNative(const SCObject& defaults, const SCRawObject& name, SCLookupHint& hint) {
    if (defaults.m_Type != SCTYPE_TABLE) return nullptr;
    SCTable::Node* n = HintedNode(defaults.Table(), name, hint);
    if (!n || n->m_Val.m_Type != SCTYPE_NATIVECLOSURE) return nullptr;
    const SCNativeClosure* c = n->m_Val.NativeClosure();
    return c->m_OuterValues.Empty() && !c->m_Env.IsWeakRef() ? c->m_Function : nullptr;
}

inline SCFUNCTION ArrayMethodNative(SCSharedState* ss, const SCRawObject& name, SCLookupHint& hint) {
    return DefaultMethodNative(ss->m_ArrayDefaultDelegate, name, hint);
}

// A string's len or a number's tointeger or tofloat called by `name` on `self` (a string or a number), while the
// name still gives that native: its result, as the native would give it. Out of line: the interpreter's hot
// handlers keep their registers.
__attribute__((noinline)) bool PlainDefaultCall0(SCSharedState* ss, const SCRawObject& self, const SCRawObject& name,
                                                 SCLookupHint& hint, SCRawObject& result) {
    const bool string = self.m_Type == SCTYPE_STRING;
    SCFUNCTION f = DefaultMethodNative(string ? ss->m_StringDefaultDelegate : ss->m_NumberDefaultDelegate, name, hint);
    if (string && f == SCStringLenNative)
        result = {SCTYPE_INTEGER, uint32_t(self.String()->Length())};
    else if (!string && f == SCNumberToIntegerNative)
        result = {SCTYPE_INTEGER, uint32_t(SCToInteger(self))};
    else if (!string && f == SCNumberToFloatNative)
        result = {SCTYPE_FLOAT, std::bit_cast<uint32_t>(SCToFloat(self))};
    else
        return false;
    return true;
}

// The three-way result of SCVM::ObjCmp for two numbers that are not both integers: floats with the same bits
// are equal and otherwise ordered by "<" alone (so NaN and the two zeros order as ObjCmp orders them); a mixed
// pair compares as floats.
inline int32_t NumericCompare(const SCRawObject& l, const SCRawObject& r) {
    if (l.m_Type == SCTYPE_FLOAT && r.m_Type == SCTYPE_FLOAT) {
        if (l.m_Payload == r.m_Payload) return 0;
        return l.Float() < r.Float() ? -1 : 1;
    }
    float a = SCToFloat(l), b = SCToFloat(r);
    return a == b ? 0 : (a < b ? -1 : 1);
}

// The default delegate that a method call on `self` by a name `key` reads straight away, as Get would after
// its raw miss: arrays' and strings' (a numeric key is their index instead) and numbers' and bools' (they hold
// nothing themselves). Null for any other value, whose lookups go through Get.
inline const SCObject* CallDefaults(SCSharedState* ss, const SCRawObject& self, const SCRawObject& key) {
    if (key.IsNumeric()) return nullptr;
    switch (self.m_Type) {
        case SCTYPE_ARRAY:
            return &ss->m_ArrayDefaultDelegate;
        case SCTYPE_STRING:
            return &ss->m_StringDefaultDelegate;
        case SCTYPE_INTEGER:
        case SCTYPE_FLOAT:
        case SCTYPE_BOOL:
            return &ss->m_NumberDefaultDelegate;
        default:
            return nullptr;
    }
}

// The end of what a returning frame's registers may hold: its top, or less when the run copy's return knows
// that the paths to it cannot have written past R(`writtenLast`) (see SCMarkReturnClears). The registers above
// those hold nothing counted and need no release.
__attribute__((always_inline)) inline int32_t WrittenTop(int32_t stackBase, int32_t top, uint8_t writtenLast) {
    int32_t end = stackBase + int32_t(writtenLast) + 1;
    return end < top ? end : top;
}

}  // namespace ScVmExecuteLocal

bool SCVM::ArithOp(int32_t op, const SCRawObject& o1, const SCRawObject& o2, SCObject& dest) {
    if (o1.IsNumeric() && o2.IsNumeric()) {
        if (o1.m_Type == SCTYPE_INTEGER && o2.m_Type == SCTYPE_INTEGER) {
            int32_t res;
            if (!IntArith(op, o1.Integer(), o2.Integer(), res)) {
                Raise_Error("division by zero");
                return false;
            }
            dest = res;
            return true;
        }
        dest = FloatArith(op, SCToFloat(o1), SCToFloat(o2));
        return true;
    }
    if (op == '+' && (o1.IsString() || o2.IsString())) return StringCat(o1, o2, dest);
    return ArithMetaMethod(op, o1, o2, dest);
}

bool SCVM::Execute(const SCRawObject& closureRef, int32_t target, int32_t nargs, int32_t stackbase, SCObject& outres,
                   bool raiseerror, int32_t et) {
    if (!EnterNative()) return false;
    ScVmExecuteNesting nesting(this);
    SCObject callee(closureRef);  // the argument may be a stack slot
    int32_t traps = 0;
    switch (et) {
        case ET_CALL:
            if (!StartCall(callee.Closure(), target, nargs, stackbase, false)) {
                if (!m_pCi) CallErrorHandler(m_LastError);
                return false;
            }
            m_pCi->m_bRoot = true;
            break;
        case ET_RESUME_GENERATOR:
            if (!callee.Generator()->Resume(this, target)) return false;
            m_pCi->m_bRoot = true;
            traps = m_pCi->m_nTraps;
            break;
        case ET_RESUME_VM:
            if (!m_bSuspended || !m_pCi) {
                Raise_Error("cannot resume a vm that is not running any code");
                return false;
            }
            traps = m_nSuspendedTraps;
            m_pCi->m_bRoot = m_bSuspendedRoot;
            m_pCi->m_VarArgs = m_SuspendVarArgs;
            m_bSuspended = false;
            break;
        default:
            return false;
    }
    return Interpret(traps, outres, raiseerror);
}

void SCVM::UnwindFrame() {
    CallInfo* ci = m_pCi;
    if (ci->m_pGenerator) ci->m_pGenerator->Kill();
    for (int32_t i = 0; i < ci->m_nTraps; ++i) m_ExceptionTraps.PopBack();
    m_nStackBase -= ci->m_nPrevStkBase;
    m_nTop = m_nStackBase + ci->m_nPrevTop;
    PopVarArgs(ci->m_VarArgs);
    PopCallInfo();
}

// Hot state lives in locals: `ip` (next instruction), `lits` (the running prototype's literals) and `base`
// (R(0)). The value stack never moves, so `base` changes only with the frame; `ip` is stored into the frame
// before anything that may raise, call out or change frames.
#define SC_SAVE_IP() (m_pCi->m_pIP = ip)
#define SC_LOAD_BASE() (base = m_Stack.Data() + m_nStackBase)
#define SC_LOAD_FRAME()            \
    do {                           \
        ip = m_pCi->m_pIP;         \
        lits = m_pCi->m_pLiterals; \
        SC_LOAD_BASE();            \
    } while (0)
#define SC_R(n) base[n]
// The lookup hint of the instruction being run (`ip` has moved past it).
#define SC_HINT() \
    (*reinterpret_cast<SCLookupHint*>(reinterpret_cast<char*>(ip - 1) + SCFunctionProto::HintBiasOf(lits)))
#define SC_THROW() goto exception_trap
// A call or backward jump spends one step of the run's budget when one is set.
#define SC_VM_BUDGET_STEP()                                                    \
    do {                                                                       \
        if (__builtin_expect(m_nBudgetLeft != 0, 0) && !ConsumeBudgetStep()) { \
            SC_SAVE_IP();                                                      \
            SC_THROW();                                                        \
        }                                                                      \
    } while (0)

// SC_VM_NEXT() dispatches the next instruction straight from the handler. A computed goto does not run
// destructors, so a handler that still has a counted value (SCObject) in scope ends with SC_VM_LEAVE(), a plain
// jump to the shared dispatch that leaves the scope properly. SCRawObject copies hold no count and are fine.
#if SC_VM_COMPUTED_GOTO
#define SC_VM_CASE(name) L_##name
#define SC_VM_DEFAULT L_INVALID
#define SC_VM_NEXT()               \
    do {                           \
        ++ip;                      \
        goto* dispatch[ip[-1].op]; \
    } while (0)
#define SC_VM_LEAVE() goto vm_dispatch
#define SC_VM_START() \
    vm_dispatch:      \
    SC_VM_NEXT();
#define SC_VM_END()
#else
#define SC_VM_CASE(name) case name
#define SC_VM_DEFAULT default
#define SC_VM_NEXT() continue
#define SC_VM_LEAVE() continue
#define SC_VM_START() \
    for (;;) {        \
        ++ip;         \
        switch (ip[-1].op) {
#define SC_VM_END() \
    }               \
    }
#endif

bool SCVM::Interpret(int32_t traps, SCObject& outres, bool raiseerror) {
#if SC_VM_COMPUTED_GOTO
#define SC_LABEL_ADDR(name, number, shape) &&L_##name,
#define SC_EXEC_LABEL_ADDR(name, number) &&L_##name,
#define SC_BAD1 &&L_INVALID,
#define SC_BAD4 SC_BAD1 SC_BAD1 SC_BAD1 SC_BAD1
#define SC_BAD16 SC_BAD4 SC_BAD4 SC_BAD4 SC_BAD4
#define SC_BAD64 SC_BAD16 SC_BAD16 SC_BAD16 SC_BAD16
#define SC_BAD128 SC_BAD64 SC_BAD64
    // Every byte value has an entry: numbers past the instruction set land on the invalid-instruction error.
    static const void* const kDispatch[] = {SC_OPCODE_LIST(SC_LABEL_ADDR) SC_EXEC_OPCODE_LIST(SC_EXEC_LABEL_ADDR)
                                                SC_BAD128 SC_BAD4};
    static_assert(sizeof(kDispatch) / sizeof(kDispatch[0]) == 256, "one dispatch entry per byte value");
    // The table's address is held in a register for the whole loop. Taken straight from the table, it is
    // computed again before every dispatch (a position-independent build reaches the table relative to the
    // instruction pointer: one more instruction each time); the empty asm hides where the address comes from,
    // so the compiler keeps it instead.
    const void* const* dispatch = kDispatch;
    asm("" : "+r"(dispatch));
#undef SC_LABEL_ADDR
#undef SC_EXEC_LABEL_ADDR
#undef SC_BAD1
#undef SC_BAD4
#undef SC_BAD16
#undef SC_BAD64
#undef SC_BAD128
#endif
    SCSharedState* ss = m_pSharedState;
    SCInstruction* ip;
    // The instruction being run (`ip` has moved past it); read in place, never copied into locals, so the
    // registers stay free for `ip` and `base`. Nothing may read it after `ip` changes frames.
#define in (ip[-1])
    const SCObject* lits;
    SCObject* base;
    int32_t suspendTarget;  // the caller register of a native that suspended the thread

resume_frame:
    SC_LOAD_FRAME();
    SC_VM_START()

    SC_VM_CASE(OP_LINE) : SC_VM_NEXT();

    SC_VM_CASE(OP_LOAD) : SC_R(in.A) = lits[in.X];
    SC_VM_NEXT();

    SC_VM_CASE(OP_LOAD_INT) : SC_R(in.A) = int32_t(in.X);
    SC_VM_NEXT();

    SC_VM_CASE(OP_LOAD_FLOAT) : SC_R(in.A) = SCBitsToFloat(in.X);
    SC_VM_NEXT();

    SC_VM_CASE(OP_LOAD_TWO) : SC_R(in.A) = lits[in.X];
    SC_R(in.B) = lits[in.C];
    SC_VM_NEXT();

    SC_VM_CASE(OPX_CALL) : {
        // A call whose callee register lies below its arguments. The common call - a script closure with
        // exact arity, no generator, no bound environment (one test: SCClosure::m_nPlainArgs), room on the
        // stack, no instruction budget - pushes a plain frame here: it borrows the callee from the caller's
        // register, which nothing can overwrite before the frame returns. Every other call goes on as OP_CALL.
        const SCObject& calleeReg = SC_R(in.X);
        if (__builtin_expect(calleeReg.m_Type == SCTYPE_CLOSURE, 1)) {
            // A local copy: the frame record is written without rereading the register, which the compiler
            // cannot tell apart from the record.
            const SCRawObject callee = calleeReg;
            SCClosure* closure = callee.Closure();
            SCFunctionProto* func = closure->m_Function.FuncProto();
            int32_t stacksize = func->m_nStackSize;
            int32_t stackBase = m_nStackBase;
            int32_t ctBase = stackBase + in.B;
            // The frame and stack limits are one compare each against the bounds StartCall keeps (see
            // m_uPlainCallerEnd); the register window, at most 256 slots a frame below a bound that is at most
            // SC_MAX_STACK_SLOTS, stays far inside 32 bits.
            CallInfo* ci = m_pCi;
            if (__builtin_expect(int32_t(in.C) == closure->m_nPlainArgs &&
                                     reinterpret_cast<uintptr_t>(ci) < m_uPlainCallerEnd &&
                                     ctBase + 3 * stacksize <= m_nPlainStackEnd,
                                 1)) {
                ci->m_pIP = ip;
                // The caller's record is the call stack's last: the new one lies just past it.
                CallInfo* frame = ci + 1;
                m_CallStack.AppendPastBackWithinCapacity();
                // A deep recursion meets a record line on every level, going down and coming back: the next
                // one's is fetched ahead (a prefetch past the committed storage is harmless).
                __builtin_prefetch(frame + 1, 1);
                // No variable arguments: their base is never read, and a constant joins the stores around it.
                new (&frame->m_Closure) SCObject(SCObject::Borrowed(callee));
                SCInstruction* start = func->BuiltExecCode();
                SCObject* calleeLits = func->m_pLiterals;
                int32_t at = in.B;
                frame->InitInPlace(start, calleeLits, at, m_nTop - stackBase, in.A, false, SCVarArgs{0, 0}, true);
                m_pCi = frame;
                m_nTop = ctBase + stacksize;
                m_nStackBase = ctBase;
                // The new frame's state comes from the values at hand, not read back through the stores above.
                ip = start;
                lits = calleeLits;
                base += at;
                SC_VM_NEXT();
            }
        }
        // The plain call above never runs under a budget (see m_uPlainCallerEnd); every other call spends its
        // step here.
        SC_VM_BUDGET_STEP();
        if (calleeReg.m_Type == SCTYPE_NATIVECLOSURE) {
            SCNativeClosure* nclosure = calleeReg.NativeClosure();
            // An array's append (`a.append(x)`) runs here, as its native would run in its frame: it calls
            // nothing and cannot fail, so no frame is pushed.
            if (nclosure->m_Function == SCArrayAppendNative && in.C == 2 && SC_R(in.B).m_Type == SCTYPE_ARRAY &&
                nclosure->m_OuterValues.Empty() && !nclosure->m_Env.IsWeakRef() &&
                m_CallStack.Size() < uint32_t(SC_MAX_CALL_FRAMES)) {
                SC_R(in.B).Array()->Append(SC_R(in.B + 1));
                SC_R(in.A).Null();
                SC_VM_NEXT();
            }
            SC_SAVE_IP();
            int32_t status = CallNativeInline<true>(nclosure, in.C, m_nStackBase + in.B, m_nStackBase + in.A);
            if (__builtin_expect(status == SC_NATIVE_DONE, 1)) SC_VM_NEXT();
            if (status == SC_NATIVE_FAILED) SC_THROW();
            suspendTarget = in.A;
            goto native_suspended;
        }
        goto op_call_general;
    }

    SC_VM_CASE(OP_TAIL_CALL) : {
        // A plain frame calling its own closure in tail position (`return f(...)` inside f) starts over in
        // place: the frame, its borrowed closure, its target and its register window stay as they are, so
        // only the arguments move down and the registers above them are let go. The closure's arity test is
        // the plain call's; the frame bound is 0 while an instruction budget is set, which leaves every such
        // call to the general path that spends its step.
        const SCObject& calleeReg = SC_R(in.X);
        CallInfo* ci = m_pCi;
        if (__builtin_expect(calleeReg.m_Type == SCTYPE_CLOSURE && ci->m_bPlain &&
                                 calleeReg.m_Payload == ci->m_Closure.m_Payload &&
                                 int32_t(in.C) == calleeReg.Closure()->m_nPlainArgs &&
                                 reinterpret_cast<uintptr_t>(ci) <= m_uPlainCallerEnd,
                             1)) {
            SCInstruction* start = calleeReg.Closure()->m_Function.FuncProto()->BuiltExecCode();
            int32_t nargs = in.C;
            int32_t from = in.B;
            SC_SAVE_IP();
            for (int32_t i = 0; i < nargs; ++i) SCMoveInto(SC_R(i), SC_R(from + i));
            ReleaseStack(m_nStackBase + nargs, m_nTop);
            ip = start;
            ci->m_pIP = start;
            SC_VM_NEXT();
        }
        SC_VM_BUDGET_STEP();
        goto op_call_general;
    }

    SC_VM_CASE(OP_CALL) : {
        SC_VM_BUDGET_STEP();
        goto op_call_general;
    }
op_call_general : {
    // A raw copy: the frame that the call pushes counts the callee; paths that need a count of their own
    // take it below.
    SCRawObject callee = SC_R(in.X);
    int32_t ctTarget = in.A;
    int32_t ctBase = m_nStackBase + in.B;
    int32_t nargs = in.C;
    bool tail = in.op == OP_TAIL_CALL;
    SC_SAVE_IP();
dispatch_call:
    // A script closure first: the common callee takes one test.
    if (__builtin_expect(callee.m_Type == SCTYPE_CLOSURE, 1)) {
        // The temporary counts the callee when its register may be overwritten before the new frame
        // counts it: by the arguments moved down for a tail call, or by default values in the window.
        bool held = tail || in.X >= in.B;
        if (held) m_Temp = callee;
        // A generator body or a try block keeps its frame: the following OP_RETURN gives the same result.
        if (tail && !m_pCi->m_pGenerator && m_pCi->m_nTraps == 0) {
            PopVarArgs(m_pCi->m_VarArgs);
            m_pCi->m_VarArgs = {0, 0};
            for (int32_t i = 0; i < nargs; ++i) SC_R(i) = std::move(SC_R(in.B + i));
            ClearStack(m_nStackBase + nargs, m_nTop);
            ctTarget = m_pCi->m_nTarget;
            ctBase = m_nStackBase;
        } else {
            tail = false;
        }
        SCClosure* closure = callee.Closure();
        bool started = StartCall(closure, ctTarget, nargs, ctBase, tail);
        if (held) m_Temp.Null();
        if (!started) {
            SC_THROW();
        }
        if (!closure->m_Function.FuncProto()->m_bIsGenerator) {
            SC_LOAD_FRAME();
            SC_VM_NEXT();
        }
        {
            // The caller gets a suspended generator that has run no instruction.
            SCObject gen(SCGenerator::Create(ss, closure));
            gen.Generator()->Yield(this);  // a new generator is running: this cannot fail
            if (Return(SC_NO_VALUE, 0, outres)) {
                outres = std::move(gen);
                return true;
            }
            if (ctTarget != -1) m_Stack[uint32_t(m_nStackBase + ctTarget)] = std::move(gen);
        }
        SC_LOAD_FRAME();
        SC_VM_NEXT();
    }
    switch (callee.m_Type) {
        case SCTYPE_NATIVECLOSURE: {
            // The result goes straight to its register; only a failure or a suspension leaves the fast path.
            int32_t status = CallNativeInline<false>(callee.NativeClosure(), nargs, ctBase,
                                                     ctTarget == -1 ? -1 : m_nStackBase + ctTarget);
            if (__builtin_expect(status == SC_NATIVE_DONE, 1)) SC_VM_NEXT();
            if (status == SC_NATIVE_FAILED) SC_THROW();
            suspendTarget = ctTarget;
            goto native_suspended;
        }
        case SCTYPE_CLASS: {
            SCObject inst, constructor;
            CreateClassInstance(callee.Class(), inst, constructor);
            if (ctTarget != -1) SC_R(ctTarget) = inst;
            ctTarget = -1;
            if (constructor.IsNull()) SC_VM_LEAVE();
            // The constructor runs on the same arguments with the instance as this; its result is dropped. The
            // temporary keeps the constructor alive while it runs (a class member can be replaced meanwhile).
            m_Stack[uint32_t(ctBase)] = std::move(inst);
            m_Temp = std::move(constructor);
            callee = m_Temp;
            tail = false;
            goto dispatch_call;
        }
        case SCTYPE_TABLE:
        case SCTYPE_USERDATA:
        case SCTYPE_INSTANCE: {
            SCObject self(callee);
            for (int32_t i = 0; i < nargs; ++i) Push(m_Stack[uint32_t(ctBase + i)]);
            bool ok = CallMetaMethod(self, SCMM_CALL, nargs, m_Temp);
            if (!ok) {
                Raise_Error("attempt to call '%s'", IdType2Name(self.m_Type));
                SC_THROW();
            }
            if (ctTarget != -1)
                SC_R(ctTarget) = std::move(m_Temp);
            else
                m_Temp.Null();
            SC_VM_LEAVE();
        }
        default:
            Raise_Error("attempt to call '%s'", IdType2Name(callee.m_Type));
            SC_THROW();
    }
}

// A method found for OP_PREP_CALL(_LIT) goes to R(A), the this for the call to R(C); a this register that
// already holds the this (as on the last pass of a loop) is left alone. Both new values are counted and written
// before either old content is released, so a release cannot free what the writes still read; the writes are
// raw, in line, with no test of the registers' old content in between.
#define SC_VM_STORE_METHOD(value, self)                                                          \
    do {                                                                                         \
        const SCRawObject method = (value);                                                      \
        SCObject& thisReg = SC_R(in.C);                                                          \
        const SCRawObject oldThis = thisReg;                                                     \
        const bool newThis = in.C != in.B && !oldThis.RawEquals(self);                           \
        if (newThis) {                                                                           \
            const SCRawObject selfValue = (self);                                                \
            if (__builtin_expect(selfValue.IsRefCounted(), 1)) selfValue.RefCounted()->IncRef(); \
            static_cast<SCRawObject&>(thisReg) = selfValue;                                      \
        }                                                                                        \
        SCObject& calleeReg = SC_R(in.A);                                                        \
        const SCRawObject oldCallee = calleeReg;                                                 \
        if (method.IsRefCounted()) method.RefCounted()->IncRef();                                \
        static_cast<SCRawObject&>(calleeReg) = method;                                           \
        if (newThis && oldThis.IsRefCounted()) oldThis.RefCounted()->DecRef();                   \
        if (oldCallee.IsRefCounted()) oldCallee.RefCounted()->DecRef();                          \
    } while (0)

    SC_VM_CASE(OP_PREP_CALL_LIT) : op_prep_call_lit : {
        // A function held by a table under a literal name (a global function called through this) at the node
        // the instruction found last: the literal is never null, so the node's key alone decides.
        const SCObject& self = SC_R(in.B);
        const SCRawObject* v = nullptr;
        if (self.m_Type == SCTYPE_TABLE) {
            SCTable* t = self.Table();
            uint32_t hint = SC_HINT().m_uNode;
            if (hint < uint32_t(t->m_nNumOfNodes) && t->m_pNodes[hint].m_Key.RawEquals(lits[in.X]) &&
                t->m_pNodes[hint].m_Val.m_Type != SCTYPE_WEAKREF)
                v = &t->m_pNodes[hint].m_Val;
        } else if (self.m_Type == SCTYPE_INSTANCE) {
            v = ScVmExecuteLocal::CachedInstanceMethod(self.Instance(), SC_HINT());
            if (!v) v = ScVmExecuteLocal::FastMemberGet<true>(self, lits[in.X], SC_HINT());
            // A global function called from a method: past the class, straight on where no _get stands between.
            if (!v && self.Instance()->m_pClass->m_MetaMethods[SCMM_GET].IsNull())
                v = ScVmExecuteLocal::InstanceMissGet(ss, m_RootTable, self.RawEquals(SC_R(0)), lits[in.X], SC_HINT());
        } else if (const SCObject* defaults = ScVmExecuteLocal::CallDefaults(ss, self, lits[in.X])) {
            // `a.append(x)`, `s.len()`, `f.tointeger()`: straight to the default delegate, as the general
            // handler would go.
            v = ScVmExecuteLocal::FastMemberGet<true>(*defaults, lits[in.X], SC_HINT());
        }
        if (!v) goto op_prep_call_general;
        SC_VM_STORE_METHOD(*v, self);
        SC_VM_NEXT();
    }

    SC_VM_CASE(OP_PREP_CALL) : op_prep_call_general : {
        const SCObject& key = in.op == OP_PREP_CALL ? SC_R(in.X) : lits[in.X];
        {
            SCObject& self = SC_R(in.B);
            if (const SCRawObject* v = ScVmExecuteLocal::FastMemberGet(self, key, SC_HINT())) {
                SC_VM_STORE_METHOD(*v, self);
                SC_VM_NEXT();
            }
            const SCObject* defaults = ScVmExecuteLocal::CallDefaults(ss, self, key);
            const SCRawObject* method = defaults ? ScVmExecuteLocal::FastMemberGet(*defaults, key, SC_HINT()) : nullptr;
            if (method) {
                m_Temp = *method;
                if (in.C != in.B) SC_R(in.C) = self;
                SC_R(in.A) = std::move(m_Temp);
                SC_VM_NEXT();
            }
        }
        SC_SAVE_IP();
        bool found = Get(SC_R(in.B), key, m_Temp, false, true);
        SCObject& obj = SC_R(in.B);
        const SCObject& key2 = in.op == OP_PREP_CALL ? SC_R(in.X) : lits[in.X];
        if (found) {
            // Calling through a class (Base.method(...)) keeps the caller's this.
            if (obj.m_Type == SCTYPE_CLASS)
                SC_R(in.C) = SC_R(0);
            else if (in.C != in.B)
                SC_R(in.C) = obj;
            SC_R(in.A) = std::move(m_Temp);
            SC_VM_NEXT();
        }
        if (obj.m_Type == SCTYPE_CLASS && ss->m_ClassDefaultDelegate.IsTable() &&
            ss->m_ClassDefaultDelegate.Table()->Get(key2, m_Temp)) {
            if (in.C != in.B) SC_R(in.C) = obj;
            SC_R(in.A) = std::move(m_Temp);
            SC_VM_NEXT();
        }
        Raise_IdxError(key2);
        SC_THROW();
    }

    SC_VM_CASE(OP_GET_LIT) : {
        // A key the table holds itself is the common case and calls nothing.
        const SCObject& obj = SC_R(in.B);
        if (const SCRawObject* v = ScVmExecuteLocal::FastMemberGet<true>(obj, lits[in.X], SC_HINT())) {
            SCCopyInto(SC_R(in.A), *v);
            SC_VM_NEXT();
        }
        SC_SAVE_IP();
        // The raw lookup above missed: on to the fallbacks (a bound field's _get).
        bool found = GetOnRawMiss(obj, lits[in.X], m_Temp, true);
        if (!found) {
            Raise_IdxError(lits[in.X]);
            SC_THROW();
        }
        SC_R(in.A) = std::move(m_Temp);
        SC_VM_NEXT();
    }

    SC_VM_CASE(OP_GET) : op_get_general : {
        const SCObject& obj = SC_R(in.X);
        if (obj.m_Type == SCTYPE_ARRAY && SC_R(in.B).m_Type == SCTYPE_INTEGER) {
            SCArray* a = obj.Array();
            uint32_t i = uint32_t(SC_R(in.B).Integer());
            if (i < a->m_Values.Size()) {
                // Rows of a matrix and records of a list are counted: the copy is written in line.
                SCCopyInto(SC_R(in.A), SCReadThroughWeakRef(a->m_Values[i]));
                SC_VM_NEXT();
            }
        } else if (const SCRawObject* v = ScVmExecuteLocal::FastMemberGet(obj, SC_R(in.B), SC_HINT())) {
            SCCopyInto(SC_R(in.A), *v);
            SC_VM_NEXT();
        }
        SC_SAVE_IP();
        bool found = GetOnRawMiss(obj, SC_R(in.B), m_Temp, true);
        if (!found) {
            Raise_IdxError(SC_R(in.B));
            SC_THROW();
        }
        SC_R(in.A) = std::move(m_Temp);
        SC_VM_NEXT();
    }

    SC_VM_CASE(OPX_GET_GET) : {
        // An element of an array held in an array (a matrix's `m[i][j]`); anything else runs the first get.
        const SCObject& obj = SC_R(in.X);
        const SCInstruction& nx = *ip;
        if (obj.m_Type == SCTYPE_ARRAY && SC_R(in.B).m_Type == SCTYPE_INTEGER) {
            const SCArray* outer = obj.Array();
            uint32_t i = uint32_t(SC_R(in.B).Integer());
            if (i < outer->m_Values.Size()) {
                const SCRawObject& row = SCReadThroughWeakRef(outer->m_Values[i]);
                if (row.m_Type == SCTYPE_ARRAY && SC_R(nx.B).m_Type == SCTYPE_INTEGER) {
                    const SCArray* inner = row.Array();
                    uint32_t j = uint32_t(SC_R(nx.B).Integer());
                    if (j < inner->m_Values.Size()) {
                        SCCopyInto(SC_R(in.A), SCReadThroughWeakRef(inner->m_Values[j]));
                        ++ip;
                        SC_VM_NEXT();
                    }
                }
            }
        }
        goto op_get_general;
    }

    SC_VM_CASE(OP_MOVE) : SCCopyInto(SC_R(in.A), SC_R(in.X));
    SC_VM_NEXT();

    SC_VM_CASE(OP_NEW_SLOT) : {
        SC_SAVE_IP();
        bool ok = NewSlot(SC_R(in.X), SC_R(in.B), SC_R(in.C), false);
        if (!ok) SC_THROW();
        if (in.A != in.C) SC_R(in.A) = SC_R(in.C);
        SC_VM_NEXT();
    }

    SC_VM_CASE(OP_DELETE) : {
        SC_SAVE_IP();
        bool ok = DeleteSlot(SC_R(in.X), SC_R(in.B), m_Temp);
        if (!ok) SC_THROW();
        SC_R(in.A) = std::move(m_Temp);
        SC_VM_NEXT();
    }

    SC_VM_CASE(OP_SET) : {
        SCObject& obj = SC_R(in.X);
        // An existing table key is the common case and calls nothing.
        if (obj.m_Type == SCTYPE_ARRAY && SC_R(in.B).m_Type == SCTYPE_INTEGER &&
            uint32_t(SC_R(in.B).Integer()) < obj.Array()->m_Values.Size()) {
            SCCopyInto(obj.Array()->m_Values[uint32_t(SC_R(in.B).Integer())], SC_R(in.C));
        } else if (SCObject* slot = ScVmExecuteLocal::FastMemberSlot(obj, SC_R(in.B), SC_HINT())) {
            SCCopyInto(*slot, SC_R(in.C));
        } else {
            SC_SAVE_IP();
            // No element, key or field to write in place: on to the fallbacks (a bound field's _set).
            bool ok = SetOnRawMiss(obj, SC_R(in.B), SC_R(in.C), true);
            if (!ok) {
                Raise_IdxError(SC_R(in.B));
                SC_THROW();
            }
        }
        if (in.A != in.C) SCCopyInto(SC_R(in.A), SC_R(in.C));
        SC_VM_NEXT();
    }

    SC_VM_CASE(OP_EQ) : SC_VM_CASE(OP_NE) : {
        const SCObject& v2 = in.C ? lits[in.X] : SC_R(in.X);
        bool eq = IsEqual(SC_R(in.B), v2);
        SC_R(in.A) = in.op == OP_EQ ? eq : !eq;
        SC_VM_NEXT();
    }

    SC_VM_CASE(OP_ARITH) : op_arith_general : {
        const SCObject& l = SC_R(in.B);
        const SCObject& r = SC_R(in.X);
        if (l.m_Type == SCTYPE_INTEGER && r.m_Type == SCTYPE_INTEGER) {
            int32_t res;
            if (IntArith(in.C, l.Integer(), r.Integer(), res)) {
                SC_R(in.A) = res;
                SC_VM_NEXT();
            }
        } else if (l.IsNumeric() && r.IsNumeric()) {
            SC_R(in.A) = FloatArith(in.C, SCToFloat(l), SCToFloat(r));
            SC_VM_NEXT();
        }
        SC_SAVE_IP();
        // A string join goes straight to StringCat (as ArithOp would send it); one whose result replaces its
        // left operand may build the result in that string.
        bool ok = in.C != '+' || !(l.IsString() || r.IsString()) ? ArithOp(in.C, l, r, m_Temp)
                  : in.A == in.B                                 ? StringAppend(SC_R(in.A), r, m_Temp)
                                                                 : StringCat(l, r, m_Temp);
        if (!ok) SC_THROW();
        SC_R(in.A) = std::move(m_Temp);
        SC_VM_NEXT();
    }

    SC_VM_CASE(OP_BITWISE) : op_bitwise_general : {
        const SCObject& l = SC_R(in.B);
        const SCObject& r = SC_R(in.X);
        int32_t res = 0;
        if (l.m_Type != SCTYPE_INTEGER || r.m_Type != SCTYPE_INTEGER) {
            Raise_Error("bitwise op between '%s' and '%s'", IdType2Name(l.m_Type), IdType2Name(r.m_Type));
            SC_THROW();
        }
        BitwiseOp(in.C, l.Integer(), r.Integer(), res);
        SC_R(in.A) = res;
        SC_VM_NEXT();
    }

    SC_VM_CASE(OP_RETURN) : {
        CallInfo* ci = m_pCi;
        if (__builtin_expect(ci->m_bPlain, 1)) {
            // A plain frame returning to a script caller: as Return, without the call. The frame goes first
            // (its borrowed closure is only forgotten; the caller's frame stays below), then the value goes
            // straight to the caller's register: moved when its register dies with the frame. The caller's
            // register and the dying ones are reached from this frame's registers, not through the VM's copies
            // just stored (a release that runs script leaves the stack's storage where it is).
            CallInfo* caller = ci - 1;
            int32_t target = ci->m_nTarget;
            int32_t down = ci->m_nPrevStkBase;
            int32_t callerTop = ci->m_nPrevTop;
            int32_t stackBase = m_nStackBase;
            // The registers past the caller's top die with the frame; those up to `lastEnd` may hold counts.
            int32_t keptEnd = callerTop - down;
            // The run copy's mark lies within the frame's registers (SCMarkReturnClears with the stack size).
            int32_t lastEnd = int32_t(in.B) + 1;
            int32_t from = in.X;
            bool value = in.A != SC_NO_VALUE;
            m_nStackBase = stackBase - down;
            m_nTop = stackBase - down + callerTop;
            // The borrowed closure counts nothing: the record is cut off as it is.
            const SCRawObject callee = ci->m_Closure;
            m_CallStack.ForgetBack();
            m_pCi = caller;
            SCObject* callerBase = base - down;
            // A plain frame's target is its call's register: the callee's, which still holds the callee, counted
            // (the frame's borrowed closure), or the this value's, which is this frame's R(0) (the run copy
            // makes no other plain call). So the old content is known without reading the target, which in a
            // deep recursion was last touched many frames ago; its count goes after the store.
            SCObject& dest = callerBase[target];
            // A number stays where it is, also in a dying register; a counted value moves out of one or is counted
            // again out of a kept one.
            SCRawObject result{SCTYPE_NULL, 0};
            if (value) {
                result = SC_R(from);
                if (result.m_Type & SCTF_REFCOUNTED) {
                    if (from >= keptEnd)
                        SC_R(from).Forget();
                    else
                        reinterpret_cast<SCRefCounted*>(result.m_Payload)->IncRef();
                }
            }
            if (__builtin_expect(target == down - 1, 1)) {
                static_cast<SCRawObject&>(dest) = result;
                SCRefCounted* held = reinterpret_cast<SCRefCounted*>(callee.m_Payload);
                if (--held->m_uRef == 0) held->Release();
            } else {
                const SCRawObject self = SC_R(0);
                static_cast<SCRawObject&>(dest) = result;
                SCDropCount(self);
            }
            for (SCObject *p = base + keptEnd, *end = base + lastEnd; p < end; ++p) {
                if (!p->IsRefCounted()) continue;
                const SCRawObject dying = *p;
                p->Forget();
                SCDropCount(dying);
            }
            // A release that ran script on this thread has left the caller's frame and the stack's storage as
            // they were: the caller's state comes from the values at hand.
            // The record the next return reads (see the plain call).
            __builtin_prefetch(caller - 1);
            ip = caller->m_pIP;
            lits = caller->m_pLiterals;
            base = callerBase;
            SC_VM_NEXT();
        }
        if (m_pCi->m_bRoot && m_pCi->m_nTraps == 0 && !m_pCi->m_pGenerator) {
            // The end of a run that native code started (a callback, a comparator): Return, inline.
            int32_t lastTop = ScVmExecuteLocal::WrittenTop(m_nStackBase, m_nTop, in.B);
            int32_t from = m_nStackBase + in.X;
            m_nStackBase -= ci->m_nPrevStkBase;
            m_nTop = m_nStackBase + ci->m_nPrevTop;
            SCObject val;
            if (in.A != SC_NO_VALUE) {
                if (from >= m_nTop)
                    val = std::move(m_Stack[uint32_t(from)]);
                else
                    val = m_Stack[uint32_t(from)];
            }
            PopVarArgs(ci->m_VarArgs);
            PopCallInfo();
            outres = std::move(val);
            ReleaseStack(m_nTop, lastTop);
            return true;
        }
        // Try blocks left open by a return (the compiler pops them first) must not outlive the frame.
        for (int32_t i = 0; i < m_pCi->m_nTraps; ++i) m_ExceptionTraps.PopBack();
        traps -= m_pCi->m_nTraps;
        m_pCi->m_nTraps = 0;
        if (m_pCi->m_pGenerator) m_pCi->m_pGenerator->Kill();
        if (Return(in.A, in.X, outres)) return true;
        SC_LOAD_FRAME();
        SC_VM_NEXT();
    }

    SC_VM_CASE(OP_LOAD_NULLS) : for (int32_t i = 0; i < in.X; ++i) SC_R(in.A + i).Null();
    SC_VM_NEXT();

    SC_VM_CASE(OP_LOAD_ROOT) : SC_R(in.A) = m_RootTable;
    SC_VM_NEXT();

    SC_VM_CASE(OP_LOAD_BOOL) : SC_R(in.A) = in.X != 0;
    SC_VM_NEXT();

    SC_VM_CASE(OP_MOVE_TWO) : SCCopyInto(SC_R(in.A), SC_R(in.X));
    SCCopyInto(SC_R(in.B), SC_R(in.C));
    SC_VM_NEXT();

    SC_VM_CASE(OPX_MOVE_JF) : {
        // The last operand of `a && b` moved into the result, and the forward conditional jump on it.
        SCCopyInto(SC_R(in.A), SC_R(in.X));
        ip += 1 + (SC_R(in.A).IsFalse() ? ip->X : 0);
        SC_VM_NEXT();
    }

    SC_VM_CASE(OP_JUMP) : if (in.X < 0) SC_VM_BUDGET_STEP();
    ip += in.X;
    SC_VM_NEXT();

    SC_VM_CASE(OP_JUMP_IF_TRUE) : if (!SC_R(in.A).IsFalse()) {
        if (in.X < 0) SC_VM_BUDGET_STEP();
        ip += in.X;
    }
    SC_VM_NEXT();

    SC_VM_CASE(OP_JUMP_IF_FALSE) : if (SC_R(in.A).IsFalse()) {
        if (in.X < 0) SC_VM_BUDGET_STEP();
        ip += in.X;
    }
    SC_VM_NEXT();

    SC_VM_CASE(OP_LOAD_FREE) : SC_R(in.A) = m_pCi->m_Closure.Closure()->m_OuterValues[uint32_t(in.X)];
    SC_VM_NEXT();

    SC_VM_CASE(OP_VARARG_COUNT) : SC_R(in.A) = int32_t(m_pCi->m_VarArgs.m_nSize);
    SC_VM_NEXT();

    SC_VM_CASE(OP_VARARG_GET) : {
        const SCVarArgs& va = m_pCi->m_VarArgs;
        const SCObject& idx = SC_R(in.X);
        if (va.m_nSize == 0) {
            Raise_Error("the function doesn't have var args");
            SC_THROW();
        }
        if (!idx.IsNumeric()) {
            Raise_Error("indexing 'vargv' with %s", IdType2Name(idx.m_Type));
            SC_THROW();
        }
        int32_t n = SCToInteger(idx);
        if (n < 0 || uint32_t(n) >= va.m_nSize) {
            Raise_Error("vargv index out of range");
            SC_THROW();
        }
        SC_R(in.A) = m_VarArgsStack[uint32_t(va.m_nBase + n)];
        SC_VM_NEXT();
    }

    SC_VM_CASE(OP_NEW_TABLE) : SC_R(in.A) = SCTable::Create(ss, in.X);
    SC_VM_NEXT();

    SC_VM_CASE(OP_NEW_ARRAY) : {
        SCArray* a = SCArray::Create(ss, 0);
        SC_R(in.A) = a;
        a->m_Values.Reserve(uint32_t(in.X > 0 ? in.X : 4));
        SC_VM_NEXT();
    }

    SC_VM_CASE(OP_ARRAY_APPEND) : {
        // The compiler appends only to the array it has just made; loaded code may name anything.
        SCObject& target = SC_R(in.A);
        if (target.m_Type != SCTYPE_ARRAY) {
            Raise_Error("invalid instruction %d", int32_t(in.op));
            SC_THROW();
        }
        target.Array()->Append(in.C ? lits[in.X] : SC_R(in.X));
        SC_VM_NEXT();
    }

    SC_VM_CASE(OP_GET_PARENT) : {
        SCObject& o = SC_R(in.X);
        if (o.m_Type == SCTYPE_CLASS) {
            SC_R(in.A) = o.Class()->m_pBase;
        } else if (o.m_Type == SCTYPE_TABLE) {
            SC_R(in.A) = o.Table()->m_pDelegate;
        } else {
            Raise_Error("the %s type doesn't have a parent slot", IdType2Name(o.m_Type));
            SC_THROW();
        }
        SC_VM_NEXT();
    }

    SC_VM_CASE(OP_COMPOUND_ARITH) : SC_VM_CASE(OP_INC) : SC_VM_CASE(OP_POST_INC) : {
        // Read the slot, compute, write it back (whether the write succeeds is not checked).
        bool compound = in.op == OP_COMPOUND_ARITH;
        uint32_t objReg = compound ? SCCompoundObjectReg(in.X) : uint32_t(in.X);
        {
            // A number held in a table key or an instance field, updated by a number: nothing can call out, so
            // the value is changed in place.
            SCObject* slot = ScVmExecuteLocal::FastMemberSlot(SC_R(objReg), SC_R(in.B), SC_HINT());
            SCRawObject delta = {SCTYPE_INTEGER, uint32_t(SCDelta(in.C))};
            const SCRawObject& operand = compound ? SC_R(SCCompoundValueReg(in.X)) : delta;
            SCRawObject oldValue;
            if (ScVmExecuteLocal::UpdateNumberInPlace(slot, compound ? in.C : '+', operand, oldValue)) {
                SC_R(in.A) = in.op == OP_POST_INC ? oldValue : SCRawObject(*slot);
                SC_VM_NEXT();
            }
        }
        SCObject obj(SC_R(objReg)), key(SC_R(in.B)), old, res;
        SC_SAVE_IP();
        bool ok = Get(obj, key, old, false, true);
        if (!ok) {
            Raise_IdxError(key);
            SC_THROW();
        }
        SCObject operand = compound ? SCObject(SC_R(SCCompoundValueReg(in.X))) : SCObject(SCDelta(in.C));
        ok = ArithOp(compound ? in.C : '+', old, operand, res);
        if (ok) Set(obj, key, res, true);
        if (!ok) SC_THROW();
        SC_R(in.A) = in.op == OP_POST_INC ? std::move(old) : std::move(res);
        SC_VM_LEAVE();
    }

    SC_VM_CASE(OP_COMPOUND_ARITH_LOCAL)
        : SC_VM_CASE(OP_INC_LOCAL) : SC_VM_CASE(OP_POST_INC_LOCAL) : op_inc_local_general : {
        const SCObject& l = SC_R(in.X);
        const bool post = in.op == OP_POST_INC_LOCAL || in.op == OPX_POST_INC_LOCAL;
        const bool compound = in.op == OP_COMPOUND_ARITH_LOCAL || in.op == OPX_ADD_LOCAL || in.op == OPX_SUB_LOCAL ||
                              in.op == OPX_ADD_LOOP_STEP;
        int32_t op = compound ? in.C : '+';
        SCRawObject delta = {SCTYPE_INTEGER, uint32_t(SCDelta(in.C))};
        const SCRawObject* r = compound ? &SC_R(in.B) : &delta;
        if (l.m_Type == SCTYPE_INTEGER && r->m_Type == SCTYPE_INTEGER) {
            int32_t res;
            if (IntArith(op, l.Integer(), r->Integer(), res)) {
                if (post)
                    SC_R(in.A) = l;
                else
                    SC_R(in.A) = res;
                SC_R(in.X) = res;
                SC_VM_NEXT();
            }
        }
        SC_SAVE_IP();
        bool ok = ArithOp(op, l, *r, m_Temp);
        if (!ok) SC_THROW();
        if (post) {
            SC_R(in.A) = SC_R(in.X);
            SC_R(in.X) = std::move(m_Temp);
        } else {
            SC_R(in.A) = std::move(m_Temp);
            SC_R(in.X) = SC_R(in.A);
        }
        SC_VM_NEXT();
    }

    SC_VM_CASE(OP_COMPARE) : op_compare_general : {
        const SCObject& l = SC_R(in.B);
        const SCObject& r = SC_R(in.X);
        int32_t res;
        if (l.m_Type == SCTYPE_INTEGER && r.m_Type == SCTYPE_INTEGER) {
            res = l.Integer() == r.Integer() ? 0 : (l.Integer() < r.Integer() ? -1 : 1);
        } else {
            SC_SAVE_IP();
            bool ok = ObjCmp(l, r, res);
            if (!ok) SC_THROW();
        }
        SC_R(in.A) = CompareResult(in.C, res);
        SC_VM_NEXT();
    }

    // The run copy's private forms (SCExecCode.h). Each takes the common operand types and otherwise falls back
    // to the general handler with the unchanged fields.
#define SC_VM_ARITH_FORM(name, intExpr, floatExpr)                                           \
    SC_VM_CASE(name) : {                                                                     \
        const SCObject& l = SC_R(in.B);                                                      \
        const SCObject& r = SC_R(in.X);                                                      \
        if (__builtin_expect(l.m_Type == SCTYPE_INTEGER && r.m_Type == SCTYPE_INTEGER, 1)) { \
            uint32_t a = uint32_t(l.Integer()), b = uint32_t(r.Integer());                   \
            SC_R(in.A) = int32_t(intExpr);                                                   \
            SC_VM_NEXT();                                                                    \
        }                                                                                    \
        if (l.m_Type == SCTYPE_FLOAT && r.m_Type == SCTYPE_FLOAT) {                          \
            float fa = l.Float(), fb = r.Float();                                            \
            SC_R(in.A) = float(floatExpr);                                                   \
            SC_VM_NEXT();                                                                    \
        }                                                                                    \
        if (l.IsNumeric() && r.IsNumeric()) {                                                \
            float fa = SCToFloat(l), fb = SCToFloat(r);                                      \
            SC_R(in.A) = float(floatExpr);                                                   \
            SC_VM_NEXT();                                                                    \
        }                                                                                    \
        goto op_arith_general;                                                               \
    }
    SC_VM_ARITH_FORM(OPX_ADD, a + b, fa + fb)
    SC_VM_ARITH_FORM(OPX_SUB, a - b, fa - fb)
    SC_VM_ARITH_FORM(OPX_MUL, a * b, fa * fb)
#undef SC_VM_ARITH_FORM

    SC_VM_CASE(OPX_DIV) : SC_VM_CASE(OPX_MOD) : {
        const SCObject& l = SC_R(in.B);
        const SCObject& r = SC_R(in.X);
        if (l.m_Type == SCTYPE_INTEGER && r.m_Type == SCTYPE_INTEGER && r.Integer() != 0 && r.Integer() != -1) {
            SC_R(in.A) = in.op == OPX_DIV ? l.Integer() / r.Integer() : l.Integer() % r.Integer();
            SC_VM_NEXT();
        }
        goto op_arith_general;
    }

#define SC_VM_COMPARE_FORM(name, cmp)                                                        \
    SC_VM_CASE(name) : {                                                                     \
        const SCObject& l = SC_R(in.B);                                                      \
        const SCObject& r = SC_R(in.X);                                                      \
        if (__builtin_expect(l.m_Type == SCTYPE_INTEGER && r.m_Type == SCTYPE_INTEGER, 1)) { \
            SC_R(in.A) = bool(l.Integer() cmp r.Integer());                                  \
            SC_VM_NEXT();                                                                    \
        }                                                                                    \
        if (l.IsNumeric() && r.IsNumeric()) {                                                \
            SC_R(in.A) = bool(ScVmExecuteLocal::NumericCompare(l, r) cmp 0);                 \
            SC_VM_NEXT();                                                                    \
        }                                                                                    \
        goto op_compare_general;                                                             \
    }                                                                                        \
    SC_VM_CASE(name##_JF) : {                                                                \
        const SCObject& l = SC_R(in.B);                                                      \
        const SCObject& r = SC_R(in.X);                                                      \
        bool holds;                                                                          \
        if (__builtin_expect(l.m_Type == SCTYPE_INTEGER && r.m_Type == SCTYPE_INTEGER, 1)) { \
            holds = l.Integer() cmp r.Integer();                                             \
        } else if (l.IsNumeric() && r.IsNumeric()) {                                         \
            holds = ScVmExecuteLocal::NumericCompare(l, r) cmp 0;                            \
        } else {                                                                             \
            goto op_compare_general;                                                         \
        }                                                                                    \
        SC_R(in.A) = holds;                                                                  \
        /* the forward jump that follows (if false, or a `&&`) is taken here */              \
        ip += 1 + (holds ? 0 : ip->X);                                                       \
        SC_VM_NEXT();                                                                        \
    }
    SC_VM_COMPARE_FORM(OPX_LT, <)
    SC_VM_COMPARE_FORM(OPX_LE, <=)
    SC_VM_COMPARE_FORM(OPX_GT, >)
    SC_VM_COMPARE_FORM(OPX_GE, >=)
#undef SC_VM_COMPARE_FORM

#define SC_VM_BITWISE_FORM(name, expr)                                                       \
    SC_VM_CASE(name) : {                                                                     \
        const SCObject& l = SC_R(in.B);                                                      \
        const SCObject& r = SC_R(in.X);                                                      \
        if (__builtin_expect(l.m_Type == SCTYPE_INTEGER && r.m_Type == SCTYPE_INTEGER, 1)) { \
            int32_t a = l.Integer(), b = r.Integer();                                        \
            SC_R(in.A) = int32_t(expr);                                                      \
            SC_VM_NEXT();                                                                    \
        }                                                                                    \
        goto op_bitwise_general;                                                             \
    }
    SC_VM_BITWISE_FORM(OPX_BAND, a & b)
    SC_VM_BITWISE_FORM(OPX_BOR, a | b)
    SC_VM_BITWISE_FORM(OPX_BXOR, a ^ b)
    SC_VM_BITWISE_FORM(OPX_SHL, uint32_t(a) << (uint32_t(b) & 0x1F))
    SC_VM_BITWISE_FORM(OPX_SHR, a >> (uint32_t(b) & 0x1F))
    SC_VM_BITWISE_FORM(OPX_USHR, uint32_t(a) >> (uint32_t(b) & 0x1F))
#undef SC_VM_BITWISE_FORM

    // A constant load fused with the arithmetic after it (whose right operand is the loaded register): the
    // load always happens; the arithmetic is done here for a numeric left operand and its instruction skipped,
    // otherwise that instruction runs as usual.
// The integer case of a constant load fused with the operation after it: the constant's register is written
// only when the operation's result does not land in it.
#define SC_VM_LOADI_INT_PATH(intExpr)                      \
    if (__builtin_expect(l.m_Type == SCTYPE_INTEGER, 1)) { \
        int32_t a = l.Integer(), b = in.X;                 \
        int32_t res = int32_t(intExpr);                    \
        if (nx.A != in.A) SC_R(in.A) = int32_t(in.X);      \
        SC_R(nx.A) = res;                                  \
        ++ip;                                              \
        SC_VM_NEXT();                                      \
    }

#define SC_VM_LOADI_FORM(name, intExpr, floatExpr)        \
    SC_VM_CASE(name) : {                                  \
        const SCInstruction& nx = *ip;                    \
        const SCObject& l = SC_R(nx.B);                   \
        SC_VM_LOADI_INT_PATH(intExpr)                     \
        if (l.m_Type == SCTYPE_FLOAT) {                   \
            float fa = l.Float(), fb = float(in.X);       \
            float res = float(floatExpr);                 \
            if (nx.A != in.A) SC_R(in.A) = int32_t(in.X); \
            SC_R(nx.A) = res;                             \
            ++ip;                                         \
            SC_VM_NEXT();                                 \
        }                                                 \
        SC_R(in.A) = int32_t(in.X);                       \
        SC_VM_NEXT();                                     \
    }
    SC_VM_LOADI_FORM(OPX_LOADI_ADD, uint32_t(a) + uint32_t(b), fa + fb)
    SC_VM_LOADI_FORM(OPX_LOADI_SUB, uint32_t(a) - uint32_t(b), fa - fb)
    SC_VM_LOADI_FORM(OPX_LOADI_MUL, uint32_t(a) * uint32_t(b), fa * fb)
    SC_VM_LOADI_FORM(OPX_LOADI_DIV, a / b, fa / fb)
    SC_VM_LOADI_FORM(OPX_LOADI_MOD, a % b, std::fmod(fa, fb))
#undef SC_VM_LOADI_FORM

// A float constant's load fused with the arithmetic after it: the constant is `constant` (fb on the right, fa on
// the left) and the other operand R(operand) of the next instruction is `other`.
#define SC_VM_LOADF_FORM(name, operand, constant, other, floatExpr) \
    SC_VM_CASE(name) : {                                            \
        float constant = SCBitsToFloat(in.X);                       \
        const SCInstruction& nx = *ip;                              \
        const SCObject& o = SC_R(nx.operand);                       \
        if (o.IsNumeric()) {                                        \
            float other = SCToFloat(o);                             \
            float res = float(floatExpr);                           \
            if (nx.A != in.A) SC_R(in.A) = constant;                \
            SC_R(nx.A) = res;                                       \
            ++ip;                                                   \
            SC_VM_NEXT();                                           \
        }                                                           \
        SC_R(in.A) = constant;                                      \
        SC_VM_NEXT();                                               \
    }
    SC_VM_LOADF_FORM(OPX_LOADF_ADD, B, fb, fa, fa + fb)
    SC_VM_LOADF_FORM(OPX_LOADF_SUB, B, fb, fa, fa - fb)
    SC_VM_LOADF_FORM(OPX_LOADF_MUL, B, fb, fa, fa * fb)
    SC_VM_LOADF_FORM(OPX_LOADF_DIV, B, fb, fa, fa / fb)

    // The same with the constant as the left operand: the arithmetic reads its right operand R(X).
#define SC_VM_LOADI_LEFT_FORM(name, intExpr, floatExpr)             \
    SC_VM_CASE(name) : {                                            \
        const SCInstruction& nx = *ip;                              \
        const SCObject& r = SC_R(nx.X);                             \
        if (__builtin_expect(r.m_Type == SCTYPE_INTEGER, 1)) {      \
            uint32_t a = uint32_t(in.X), b = uint32_t(r.Integer()); \
            int32_t res = int32_t(intExpr);                         \
            if (nx.A != in.A) SC_R(in.A) = int32_t(in.X);           \
            SC_R(nx.A) = res;                                       \
            ++ip;                                                   \
            SC_VM_NEXT();                                           \
        }                                                           \
        if (r.m_Type == SCTYPE_FLOAT) {                             \
            float fa = float(in.X), fb = r.Float();                 \
            float res = float(floatExpr);                           \
            if (nx.A != in.A) SC_R(in.A) = int32_t(in.X);           \
            SC_R(nx.A) = res;                                       \
            ++ip;                                                   \
            SC_VM_NEXT();                                           \
        }                                                           \
        SC_R(in.A) = int32_t(in.X);                                 \
        SC_VM_NEXT();                                               \
    }
    SC_VM_LOADI_LEFT_FORM(OPX_LOADI_RADD, a + b, fa + fb)
    SC_VM_LOADI_LEFT_FORM(OPX_LOADI_RSUB, a - b, fa - fb)
    SC_VM_LOADI_LEFT_FORM(OPX_LOADI_RMUL, a * b, fa * fb)
#undef SC_VM_LOADI_LEFT_FORM

    SC_VM_LOADF_FORM(OPX_LOADF_RADD, X, fa, fb, fa + fb)
    SC_VM_LOADF_FORM(OPX_LOADF_RSUB, X, fa, fb, fa - fb)
    SC_VM_LOADF_FORM(OPX_LOADF_RMUL, X, fa, fb, fa * fb)
    SC_VM_LOADF_FORM(OPX_LOADF_RDIV, X, fa, fb, fa / fb)
#undef SC_VM_LOADF_FORM

    SC_VM_CASE(OPX_INC_LOCAL) : SC_VM_CASE(OPX_POST_INC_LOCAL) : {
        const SCObject& v = SC_R(in.X);
        if (v.m_Type == SCTYPE_INTEGER) {
            int32_t old = v.Integer();
            int32_t res = int32_t(uint32_t(old) + uint32_t(SCDelta(in.C)));
            SC_R(in.A) = in.op == OPX_POST_INC_LOCAL ? old : res;
            SC_R(in.X) = res;
            SC_VM_NEXT();
        }
        goto op_inc_local_general;
    }

    // `x += y` and `x -= y` on a local: R(A) = R(X) op R(B), R(X) = R(A).
#define SC_VM_LOCAL_FORM(name, intExpr, floatExpr)                                           \
    SC_VM_CASE(name) : {                                                                     \
        const SCObject& l = SC_R(in.X);                                                      \
        const SCObject& r = SC_R(in.B);                                                      \
        if (__builtin_expect(l.m_Type == SCTYPE_INTEGER && r.m_Type == SCTYPE_INTEGER, 1)) { \
            uint32_t a = uint32_t(l.Integer()), b = uint32_t(r.Integer());                   \
            int32_t res = int32_t(intExpr);                                                  \
            if (in.A != uint8_t(in.X)) SC_R(in.A) = res;                                     \
            SC_R(in.X) = res;                                                                \
            SC_VM_NEXT();                                                                    \
        }                                                                                    \
        if (l.m_Type == SCTYPE_FLOAT && r.m_Type == SCTYPE_FLOAT) {                          \
            float fa = l.Float(), fb = r.Float();                                            \
            float res = float(floatExpr);                                                    \
            if (in.A != uint8_t(in.X)) SC_R(in.A) = res;                                     \
            SC_R(in.X) = res;                                                                \
            SC_VM_NEXT();                                                                    \
        }                                                                                    \
        goto op_inc_local_general;                                                           \
    }
    SC_VM_LOCAL_FORM(OPX_ADD_LOCAL, a + b, fa + fb)
    SC_VM_LOCAL_FORM(OPX_SUB_LOCAL, a - b, fa - fb)
#undef SC_VM_LOCAL_FORM

    SC_VM_CASE(OPX_INC_LOCAL_JUMP) : {
        // The step of a loop whose result nobody reads, and the jump after it.
        const SCObject& v = SC_R(in.X);
        if (v.m_Type == SCTYPE_INTEGER) {
            SC_R(in.X) = int32_t(uint32_t(v.Integer()) + uint32_t(SCDelta(in.C)));
            if (ip->X < 0) SC_VM_BUDGET_STEP();
            ip += 1 + ip->X;
            SC_VM_NEXT();
        }
        goto op_inc_local_general;
    }

    // A loop step whose jump back leads to the loop's condition on the stepped register: the step, the jump
    // and the condition (its constant load or register compare, and the conditional jump) in one.
    SC_VM_CASE(OPX_LOOP_STEP_CONST) : {
        SCObject& v = SC_R(in.X);
        if (__builtin_expect(v.m_Type == SCTYPE_INTEGER, 1)) {
            int32_t a = int32_t(uint32_t(v.Integer()) + uint32_t(SCDelta(in.C)));
            static_cast<SCRawObject&>(v).m_Payload = uint32_t(a);
            SC_VM_BUDGET_STEP();
            SCInstruction* load = ip + 1 + ip->X;
            const SCInstruction& cmp = load[1];
            bool holds = cmp.C == SCCMP_L    ? a < load->X
                         : cmp.C == SCCMP_LE ? a <= load->X
                         : cmp.C == SCCMP_G  ? a > load->X
                                             : a >= load->X;
            if (cmp.A != load->A) SC_R(load->A) = int32_t(load->X);
            SC_R(cmp.A) = holds;
            ip = load + 3 + (holds ? 0 : load[2].X);
            SC_VM_NEXT();
        }
        goto op_inc_local_general;
    }

// The tail of a loop step that runs its condition: the ordering compare `cmp` of the stepped value `a` with
// the bound `b` writes its register, and the forward conditional jump after it is taken.
// A plain block, not a do-while: the switch build's next-instruction is a `continue`.
#define SC_VM_STEP_CONDITION(a, b, cmp)                  \
    {                                                    \
        bool holds = (cmp)->C == SCCMP_L    ? (a) < (b)  \
                     : (cmp)->C == SCCMP_LE ? (a) <= (b) \
                     : (cmp)->C == SCCMP_G  ? (a) > (b)  \
                                            : (a) >= (b); \
        SC_R((cmp)->A) = holds;                          \
        ip = (cmp) + 2 + (holds ? 0 : (cmp)[1].X);       \
        SC_VM_NEXT();                                    \
    }

    SC_VM_CASE(OPX_LOOP_STEP_REG) : {
        SCObject& v = SC_R(in.X);
        if (__builtin_expect(v.m_Type == SCTYPE_INTEGER, 1)) {
            int32_t a = int32_t(uint32_t(v.Integer()) + uint32_t(SCDelta(in.C)));
            static_cast<SCRawObject&>(v).m_Payload = uint32_t(a);
            SC_VM_BUDGET_STEP();
            SCInstruction* cmp = ip + 1 + ip->X;
            const SCObject& r = SC_R(cmp->X);
            if (__builtin_expect(r.m_Type != SCTYPE_INTEGER, 0)) {
                // Any other bound: the compare runs as its own instruction.
                ip = cmp;
                SC_VM_NEXT();
            }
            int32_t b = r.Integer();
            SC_VM_STEP_CONDITION(a, b, cmp);
        }
        goto op_inc_local_general;
    }

    // `j += k` as such a step (the step a register): the add, the jump and the condition (a constant's or a
    // register's compare, told apart by the form at the jump's target, and the conditional jump) in one.
    SC_VM_CASE(OPX_ADD_LOOP_STEP) : {
        SCObject& v = SC_R(in.X);
        const SCObject& step = SC_R(in.B);
        if (__builtin_expect(v.m_Type == SCTYPE_INTEGER && step.m_Type == SCTYPE_INTEGER, 1)) {
            int32_t a = int32_t(uint32_t(v.Integer()) + uint32_t(step.Integer()));
            static_cast<SCRawObject&>(v).m_Payload = uint32_t(a);
            SC_VM_BUDGET_STEP();
            SCInstruction* target = ip + 1 + ip->X;
            SCInstruction* cmp = target;
            int32_t b;
            if (SCIsLoadCompareJump(target->op)) {
                cmp = target + 1;
                b = target->X;
                if (cmp->A != target->A) SC_R(target->A) = int32_t(target->X);
            } else {
                const SCObject& r = SC_R(cmp->X);
                if (__builtin_expect(r.m_Type != SCTYPE_INTEGER, 0)) {
                    // Any other bound: the compare runs as its own instruction.
                    ip = cmp;
                    SC_VM_NEXT();
                }
                b = r.Integer();
            }
            SC_VM_STEP_CONDITION(a, b, cmp);
        }
        goto op_inc_local_general;
    }

    // A constant load, the compare that reads it and the conditional jump after that, one form per operator.
    // The constant's register is written only when the compare's result does not land in it.
#define SC_VM_LOADI_CMP_JF_FORM(name, op)                      \
    SC_VM_CASE(name) : {                                       \
        const SCInstruction& cmp = ip[0];                      \
        const SCObject& l = SC_R(cmp.B);                       \
        if (__builtin_expect(l.m_Type == SCTYPE_INTEGER, 1)) { \
            bool holds = l.Integer() op in.X;                  \
            if (cmp.A != in.A) SC_R(in.A) = int32_t(in.X);     \
            SC_R(cmp.A) = holds;                               \
            ip += 2 + (holds ? 0 : ip[1].X);                   \
            SC_VM_NEXT();                                      \
        }                                                      \
        SC_R(in.A) = int32_t(in.X);                            \
        SC_VM_NEXT();                                          \
    }
    SC_VM_LOADI_CMP_JF_FORM(OPX_LOADI_LT_JF, <)
    SC_VM_LOADI_CMP_JF_FORM(OPX_LOADI_LE_JF, <=)
    SC_VM_LOADI_CMP_JF_FORM(OPX_LOADI_GT_JF, >)
    SC_VM_LOADI_CMP_JF_FORM(OPX_LOADI_GE_JF, >=)
#undef SC_VM_LOADI_CMP_JF_FORM

    SC_VM_CASE(OPX_LOADI_EQ_JF) : {
        // A constant load, the equality test (== or !=) that reads it and the conditional jump after that, for
        // an integer left operand; anything else loads the constant and runs the test as written.
        const SCInstruction& eq = ip[0];
        const SCObject& l = SC_R(eq.B);
        if (__builtin_expect(l.m_Type == SCTYPE_INTEGER, 1)) {
            bool holds = (l.Integer() == in.X) == (eq.op == OP_EQ);
            if (eq.A != in.A) SC_R(in.A) = int32_t(in.X);
            SC_R(eq.A) = holds;
            ip += 2 + (holds ? 0 : ip[1].X);
            SC_VM_NEXT();
        }
        SC_R(in.A) = int32_t(in.X);
        SC_VM_NEXT();
    }

#define SC_VM_LOADI_BITWISE_FORM(name, expr) \
    SC_VM_CASE(name) : {                     \
        const SCInstruction& nx = *ip;       \
        const SCObject& l = SC_R(nx.B);      \
        SC_VM_LOADI_INT_PATH(expr)           \
        SC_R(in.A) = int32_t(in.X);          \
        SC_VM_NEXT();                        \
    }
    SC_VM_LOADI_BITWISE_FORM(OPX_LOADI_BAND, a & b)
    SC_VM_LOADI_BITWISE_FORM(OPX_LOADI_BOR, a | b)
    SC_VM_LOADI_BITWISE_FORM(OPX_LOADI_BXOR, a ^ b)
    SC_VM_LOADI_BITWISE_FORM(OPX_LOADI_SHL, uint32_t(a) << (uint32_t(b) & 0x1F))
    SC_VM_LOADI_BITWISE_FORM(OPX_LOADI_SHR, a >> (uint32_t(b) & 0x1F))
    SC_VM_LOADI_BITWISE_FORM(OPX_LOADI_USHR, uint32_t(a) >> (uint32_t(b) & 0x1F))
#undef SC_VM_LOADI_BITWISE_FORM
#undef SC_VM_LOADI_INT_PATH

    // A member name's literal load fused with the get, set or compound update after it that reads it as the
    // key and overwrites its register with the result. The common case takes the key from the literals and
    // skips that instruction; otherwise the load happens and the instruction runs as usual.
    SC_VM_CASE(OPX_LOAD_GET) : {
        const SCInstruction& nx = *ip;
        if (const SCRawObject* v = ScVmExecuteLocal::FastMemberGet<true>(SC_R(nx.X), lits[in.X], SC_HINT())) {
            SCCopyInto(SC_R(in.A), *v);
            ++ip;
            SC_VM_NEXT();
        }
        SC_R(in.A) = lits[in.X];
        SC_VM_NEXT();
    }

    SC_VM_CASE(OPX_LOAD_SET) : {
        const SCInstruction& nx = *ip;
        if (SCObject* slot = ScVmExecuteLocal::FastMemberSlot<true>(SC_R(nx.X), lits[in.X], SC_HINT())) {
            SCCopyInto(*slot, SC_R(nx.C));
            SCCopyInto(SC_R(in.A), SC_R(nx.C));
            ++ip;
            SC_VM_NEXT();
        }
        SC_R(in.A) = lits[in.X];
        SC_VM_NEXT();
    }

    SC_VM_CASE(OPX_LOAD_COMPOUND) : {
        const SCInstruction& nx = *ip;
        SCObject* slot = ScVmExecuteLocal::FastMemberSlot<true>(SC_R(SCCompoundObjectReg(nx.X)), lits[in.X], SC_HINT());
        SCRawObject oldValue;
        if (ScVmExecuteLocal::UpdateNumberInPlace(slot, nx.C, SC_R(SCCompoundValueReg(nx.X)), oldValue)) {
            SC_R(in.A) = SCRawObject(*slot);
            ++ip;
            SC_VM_NEXT();
        }
        SC_R(in.A) = lits[in.X];
        SC_VM_NEXT();
    }

    // `a.len()`, `a.pop()`, `s.len()`, `x.tointeger()`, `x.tofloat()` (OPX_ARRAY_CALL0) and `a.append(x)`
    // (OPX_ARRAY_APPEND_CALL, its argument already loaded): the method's preparation and the call after it,
    // run as the array's, string's or number's own native would run in its frame. The registers end as the
    // preparation and the call leave them (this, the result over the callee) and the call's budget step is
    // spent; anything else (another type, another method under the name, an empty array's pop) prepares the
    // call as written, and the call runs.
    SC_VM_CASE(OPX_ARRAY_CALL0) : {
        const SCObject& self = SC_R(in.B);
        SCRawObject result;
        if ((self.m_Type == SCTYPE_STRING || self.IsNumeric()) && m_CallStack.Size() < uint32_t(SC_MAX_CALL_FRAMES) &&
            ScVmExecuteLocal::PlainDefaultCall0(ss, self, lits[in.X], SC_HINT(), result)) {
            SC_VM_BUDGET_STEP();
            if (in.C != in.B && !SC_R(in.C).RawEquals(self)) SC_R(in.C) = self;
            SCCopyInto(SC_R(in.A), result);
            ++ip;
            SC_VM_NEXT();
        }
        if (self.m_Type == SCTYPE_ARRAY && m_CallStack.Size() < uint32_t(SC_MAX_CALL_FRAMES)) {
            SCFUNCTION f = ScVmExecuteLocal::ArrayMethodNative(ss, lits[in.X], SC_HINT());
            SCArray* a = self.Array();
            if (f == SCArrayLenNative || (f == SCArrayPopNative && a->Size() != 0)) {
                SC_VM_BUDGET_STEP();
                if (in.C != in.B && !SC_R(in.C).RawEquals(self)) SC_R(in.C) = self;
                if (f == SCArrayLenNative) {
                    SC_R(in.A) = int32_t(a->Size());
                } else {
                    SC_R(in.A) = a->m_Values.Top();
                    a->Pop();
                }
                ++ip;
                SC_VM_NEXT();
            }
        }
        goto op_prep_call_lit;
    }

    SC_VM_CASE(OPX_ARRAY_APPEND_CALL) : {
        const SCObject& self = SC_R(in.B);
        if (self.m_Type == SCTYPE_ARRAY && m_CallStack.Size() < uint32_t(SC_MAX_CALL_FRAMES) &&
            ScVmExecuteLocal::ArrayMethodNative(ss, lits[in.X], SC_HINT()) == SCArrayAppendNative) {
            SC_VM_BUDGET_STEP();
            if (in.C != in.B && !SC_R(in.C).RawEquals(self)) SC_R(in.C) = self;
            SC_R(in.C).Array()->Append(SC_R(in.C + 1));
            SC_R(in.A).Null();
            ++ip;
            SC_VM_NEXT();
        }
        goto op_prep_call_lit;
    }

    SC_VM_CASE(OP_IN) : {
        SC_SAVE_IP();
        bool found = Exists(SC_R(in.X), SC_R(in.B));
        SC_R(in.A) = found;
        SC_VM_NEXT();
    }

    SC_VM_CASE(OP_INSTANCE_OF) : {
        const SCObject& cls = SC_R(in.X);
        const SCObject& inst = SC_R(in.B);
        if (cls.m_Type != SCTYPE_CLASS || inst.m_Type != SCTYPE_INSTANCE) {
            Raise_Error("cannot apply instanceof between a %s and a %s", IdType2Name(cls.m_Type),
                        IdType2Name(inst.m_Type));
            SC_THROW();
        }
        bool is = false;
        for (SCClass* c = inst.Instance()->m_pClass; c && !is; c = c->m_pBase) is = c == cls.Class();
        SC_R(in.A) = is;
        SC_VM_NEXT();
    }

    SC_VM_CASE(OP_AND) : if (SC_R(in.B).IsFalse()) {
        if (in.A != in.B) SC_R(in.A) = SC_R(in.B);
        ip += in.X;
    }
    SC_VM_NEXT();

    SC_VM_CASE(OP_OR) : if (!SC_R(in.B).IsFalse()) {
        if (in.A != in.B) SC_R(in.A) = SC_R(in.B);
        ip += in.X;
    }
    SC_VM_NEXT();

    SC_VM_CASE(OP_NEG) : {
        const SCObject& o = SC_R(in.X);
        if (o.m_Type == SCTYPE_INTEGER) {
            SC_R(in.A) = int32_t(0u - uint32_t(o.Integer()));
            SC_VM_NEXT();
        }
        if (o.m_Type == SCTYPE_FLOAT) {
            SC_R(in.A) = -o.Float();
            SC_VM_NEXT();
        }
        SCObject operand(o);
        if (operand.m_Type & SCTF_DELEGABLE) {
            SC_SAVE_IP();
            bool ok = CallMetaMethod(operand, SCMM_UNM, 0, m_Temp);
            if (ok) {
                SC_R(in.A) = std::move(m_Temp);
                SC_VM_LEAVE();
            }
        }
        Raise_Error("attempt to negate a %s", IdType2Name(operand.m_Type));
        SC_THROW();
    }

    SC_VM_CASE(OP_NOT) : SC_R(in.A) = SC_R(in.X).IsFalse();
    SC_VM_NEXT();

    SC_VM_CASE(OP_BIT_NOT) : {
        const SCObject& o = SC_R(in.X);
        if (o.m_Type != SCTYPE_INTEGER) {
            Raise_Error("attempt to perform a bitwise op on a %s", IdType2Name(o.m_Type));
            SC_THROW();
        }
        SC_R(in.A) = ~o.Integer();
        SC_VM_NEXT();
    }

    SC_VM_CASE(OP_CLOSURE) : {
        SCFunctionProto* running = m_pCi->m_Closure.Closure()->m_Function.FuncProto();
        SC_SAVE_IP();
        bool ok = CLOSURE_OP(m_Temp, running->m_pFunctions[in.X].FuncProto());
        if (!ok) SC_THROW();
        SC_R(in.A) = std::move(m_Temp);
        SC_VM_NEXT();
    }

    SC_VM_CASE(OP_YIELD) : {
        SCGenerator* gen = m_pCi->m_pGenerator;
        if (!gen) {
            Raise_Error("trying to yield a '%s',only genenerator can be yielded", IdType2Name(SCTYPE_GENERATOR));
            SC_THROW();
        }
        bool hasValue = in.X != SC_NO_VALUE;
        if (hasValue) m_Temp = SC_R(in.X);
        SC_SAVE_IP();
        if (!gen->Yield(this)) SC_THROW();
        traps -= m_pCi->m_nTraps;
        if (hasValue) SC_R(in.X) = std::move(m_Temp);
        if (Return(in.A, in.X, outres)) return true;
        SC_LOAD_FRAME();
        SC_VM_NEXT();
    }

    SC_VM_CASE(OP_RESUME) : {
        SCObject& g = SC_R(in.X);
        if (g.m_Type != SCTYPE_GENERATOR) {
            Raise_Error("trying to resume a '%s',only genenerator can be resumed", IdType2Name(g.m_Type));
            SC_THROW();
        }
        SC_SAVE_IP();
        if (!g.Generator()->Resume(this, in.A)) {
            SC_THROW();
        }
        traps += m_pCi->m_nTraps;
        SC_LOAD_FRAME();
        SC_VM_NEXT();
    }

    SC_VM_CASE(OP_FOREACH) : {
        SCObject& container = SC_R(in.A);
        if (container.m_Type == SCTYPE_ARRAY && (in.A < in.B || in.A > in.B + 2)) {
            // An array's step, as SCArray::Next takes it, without the temporaries: nothing here can call out,
            // and the writes cannot drop the array (loaded code that names its register among them goes on).
            const SCObject& itr = SC_R(in.B + 2);
            if (itr.m_Type == SCTYPE_INTEGER || itr.m_Type == SCTYPE_NULL) {
                const SCArray* a = container.Array();
                int32_t idx = itr.m_Type == SCTYPE_NULL ? 0 : itr.Integer();
                if (idx < 0 || uint32_t(idx) >= a->m_Values.Size()) {
                    ip += in.X;
                    SC_VM_NEXT();
                }
                SC_R(in.B) = idx;
                SC_R(in.B + 1) = SCReadThroughWeakRef(a->m_Values[uint32_t(idx)]);
                SC_R(in.B + 2) = idx + 1;
                ++ip;
                SC_VM_NEXT();
            }
        }
        SC_SAVE_IP();
        if (container.m_Type == SCTYPE_GENERATOR) {
            SCGenerator* gen = container.Generator();
            if (gen->m_State == SCGEN_DEAD) {
                ip += in.X;
                SC_VM_NEXT();
            }
            if (gen->m_State == SCGEN_RUNNING) {
                Raise_Error("cannot iterate %s", IdType2Name(container.m_Type));
                SC_THROW();
            }
            SCObject& itr = SC_R(in.B + 2);
            int32_t n = itr.m_Type == SCTYPE_INTEGER ? int32_t(uint32_t(itr.Integer()) + 1) : 0;
            itr = n;
            SC_R(in.B) = n;
            // The container register holds the generator while its frame runs above this one.
            if (!gen->Resume(this, in.B + 1)) {
                SC_THROW();
            }
            traps += m_pCi->m_nTraps;
            SC_LOAD_FRAME();
            SC_VM_NEXT();
        }
        SCObject key, val, itr(SC_R(in.B + 2));
        int32_t jump;
        bool ok = FOREACH_OP(container, key, val, itr, 0, in.X, jump);
        if (!ok) SC_THROW();
        if (jump == 1) {
            SC_R(in.B) = std::move(key);
            SC_R(in.B + 1) = std::move(val);
            SC_R(in.B + 2) = std::move(itr);
        }
        ip += jump;
        SC_VM_LEAVE();
    }

    SC_VM_CASE(OP_POST_FOREACH) : {
        const SCObject& g = SC_R(in.A);
        if (g.m_Type == SCTYPE_GENERATOR && g.Generator()->m_State == SCGEN_DEAD) ip += in.X - 1;
        SC_VM_NEXT();
    }

    SC_VM_CASE(OP_SET_DELEGATE) : {
        if (!DELEGATE_OP(SC_R(in.X), SC_R(in.B))) SC_THROW();
        SC_R(in.A) = SC_R(in.X);
        SC_VM_NEXT();
    }

    SC_VM_CASE(OP_CLONE) : {
        if (!Clone(SC_R(in.X), m_Temp)) {
            Raise_Error("cloning a %s", IdType2Name(SC_R(in.X).m_Type));
            SC_THROW();
        }
        SC_R(in.A) = std::move(m_Temp);
        SC_VM_NEXT();
    }

    SC_VM_CASE(OP_TYPEOF) : {
        SC_SAVE_IP();
        TypeOf(SC_R(in.X), m_Temp);
        SC_R(in.A) = std::move(m_Temp);
        SC_VM_NEXT();
    }

    SC_VM_CASE(OP_PUSH_TRAP) : {
        // Compiled source nests far fewer try blocks than a frame record counts; only loaded code that pushes
        // without popping can reach the bound.
        if (__builtin_expect(m_pCi->m_nTraps == UINT16_MAX, 0)) {
            SC_SAVE_IP();
            Raise_Error("invalid instruction %d", int32_t(in.op));
            SC_THROW();
        }
        m_ExceptionTraps.PushBack(SCExceptionTrap{m_nStackBase, m_nTop, ip + in.X, in.A});
        EndPlainness(m_pCi);
        ++traps;
        ++m_pCi->m_nTraps;
        SC_VM_NEXT();
    }

    SC_VM_CASE(OP_POP_TRAP) : if (in.A > m_pCi->m_nTraps) {
        // More than this frame pushed: only loaded code can ask that, and the traps below belong to callers.
        Raise_Error("invalid instruction %d", int32_t(in.op));
        SC_THROW();
    }
    for (int32_t i = 0; i < in.A; ++i) {
        m_ExceptionTraps.PopBack();
        --traps;
        --m_pCi->m_nTraps;
    }
    SC_VM_NEXT();

    SC_VM_CASE(OP_THROW) : m_LastError = SC_R(in.A);
    SC_THROW();

    SC_VM_CASE(OP_CLASS) : {
        SC_SAVE_IP();
        bool ok = CLASS_OP(m_Temp, in.X, in.B);
        if (!ok) SC_THROW();
        SC_R(in.A) = std::move(m_Temp);
        SC_VM_NEXT();
    }

    SC_VM_CASE(OP_NEW_MEMBER) : {
        SCObject target(SC_R(in.X)), key(SC_R(in.B)), val(SC_R(in.C)), attrs;
        if (in.A & SCMEMBER_ATTRIBUTES) attrs = SC_R(in.B - 1);
        SC_SAVE_IP();
        if (target.m_Type == SCTYPE_CLASS && !target.Class()->m_MetaMethods[SCMM_NEWMEMBER].IsNull()) {
            SCObject hook(target.Class()->m_MetaMethods[SCMM_NEWMEMBER]), ignored;
            Push(target);
            Push(key);
            Push(val);
            Push(attrs);
            bool handled = Call(hook, 4, m_nTop - 4, ignored, false);
            Pop(4);
            if (handled) SC_VM_LEAVE();
        }
        bool ok = NewSlot(target, key, val, (in.A & SCMEMBER_STATIC) != 0);
        if (!ok) SC_THROW();
        if ((in.A & SCMEMBER_ATTRIBUTES) && target.m_Type == SCTYPE_CLASS) target.Class()->SetAttributes(key, attrs);
        SC_VM_LEAVE();
    }

    SC_VM_CASE(OPX_PREP_CALL_THIS) : {
        // OP_PREP_CALL_LIT on R(0) with the this going to R(A + 1): a global function called through this. The
        // table's node that the instruction found last still holds the name: the function goes to R(A) and the
        // table to R(A + 1), both counted before the registers' old contents are let go. Anything else goes
        // through OP_PREP_CALL_LIT.
        const SCObject& self = SC_R(0);
        if (__builtin_expect(self.m_Type == SCTYPE_TABLE, 1)) {
            SCTable* t = self.Table();
            const uint32_t hint = SC_HINT().m_uNode;
            if (__builtin_expect(hint < uint32_t(t->m_nNumOfNodes), 1)) {
                const SCTable::Node& node = t->m_pNodes[hint];
                if (__builtin_expect(node.m_Key.RawEquals(lits[in.X]) && node.m_Val.m_Type != SCTYPE_WEAKREF, 1)) {
                    SCRawObject method = node.m_Val;
                    // A recursion finds the running closure: the frame record's copy of it goes to the register,
                    // the same value without the wait for the lookup above, so the call that reads the register
                    // has the callee's code at hand while the lookup is only checked. The empty asm keeps the
                    // compiler from taking either value for the other.
                    uintptr_t running = m_pCi->m_Closure.m_Payload;
                    if (__builtin_expect(method.m_Payload == running && method.m_Type == SCTYPE_CLOSURE, 1)) {
                        asm("" : "+r"(running));
                        method.m_Payload = running;
                    }
                    SCRefCounted* table = reinterpret_cast<SCRefCounted*>(self.m_Payload);
                    SCObject* regs = &SC_R(in.A);
                    const SCRawObject oldCallee = regs[0];
                    const SCRawObject oldThis = regs[1];
                    if (method.IsRefCounted()) method.RefCounted()->IncRef();
                    static_cast<SCRawObject&>(regs[0]) = method;
                    // A this register that holds the table already (a loop's last pass) keeps its count.
                    if (oldThis.m_Payload != self.m_Payload || oldThis.m_Type != SCTYPE_TABLE) {
                        table->IncRef();
                        // Field by field, as the callee reads it: a copy of the record from R(0) would be one
                        // wide store that the field loads after it may not be served from.
                        regs[1].m_Type = SCTYPE_TABLE;
                        regs[1].m_Payload = self.m_Payload;
                        SCDropCount(oldThis);
                    }
                    SCDropCount(oldCallee);
                    SC_VM_NEXT();
                }
            }
        }
        goto op_prep_call_lit;
    }

SC_VM_DEFAULT : {
    // The run copy marks every number outside the instruction set alike; the error names the stored one.
    const SCFunctionProto* f = m_pCi->m_Closure.Closure()->m_Function.FuncProto();
    Raise_Error("invalid instruction %d", int32_t(f->m_pInstructions[f->OpIndex(ip) - 1].op));
    SC_THROW();
}

    SC_VM_END()

native_suspended:
    // A native suspended the thread: the run ends here and the resume goes on after the call.
    m_nSuspendedTarget = suspendTarget;
    m_bSuspendedRoot = m_pCi->m_bRoot;
    m_nSuspendedTraps = traps;
    m_SuspendVarArgs = m_pCi->m_VarArgs;
    m_bSuspended = true;
    outres = std::move(m_Temp);
    return true;

exception_trap : {
    SC_SAVE_IP();
    SCObject currerror(m_LastError);
    int32_t lastTop = m_nTop;
    if (!m_pCi) {
        m_LastError = currerror;
        return false;
    }
    if (traps) {
        for (;;) {
            CallInfo* ci = m_pCi;
            if (ci->m_nTraps > 0) {
                SCExceptionTrap trap = m_ExceptionTraps.TakeBack();
                ci->m_pIP = trap.m_pIP;
                m_nTop = trap.m_nStackSize;
                m_nStackBase = trap.m_nStackBase;
                m_Stack[uint32_t(m_nStackBase + trap.m_nTarget)] = currerror;
                --traps;
                --ci->m_nTraps;
                ClearStack(m_nTop, lastTop);
                goto resume_frame;
            }
            // Never leave this run's frames while searching: the unwinding below does that.
            if (ci->m_bRoot || ci->m_Closure.m_Type == SCTYPE_NATIVECLOSURE) break;
            UnwindFrame();
            if (!m_pCi) break;
        }
    }
    if (traps == 0 && raiseerror) CallErrorHandler(currerror);
    while (m_pCi) {
        bool root = m_pCi->m_bRoot;
        UnwindFrame();
        if (root || !m_pCi || m_pCi->m_Closure.m_Type == SCTYPE_NATIVECLOSURE) break;
    }
    ClearStack(m_nTop, lastTop);
    m_LastError = currerror;
    return false;
}
}

#undef in
#undef SC_SAVE_IP
#undef SC_LOAD_BASE
#undef SC_LOAD_FRAME
#undef SC_R
#undef SC_HINT
#undef SC_VM_STORE_METHOD
#undef SC_THROW
#undef SC_VM_CASE
#undef SC_VM_DEFAULT
#undef SC_VM_NEXT
#undef SC_VM_LEAVE
#undef SC_VM_START
#undef SC_VM_END
