// Default delegates of the data types (table, array, string, number) and the lookup of all ten row tables.
#include <cstring>

#include "script/vm/SCArray.h"
#include "script/vm/SCBaseLib.h"
#include "script/vm/SCBaseLibInternal.h"
#include "script/vm/SCLimits.h"
#include "script/vm/SCString.h"
#include "script/vm/SCTable.h"

int32_t SCArrayAppendNative(HSCRIPTVM v) {
    v->StackGet(1).Array()->Append(v->StackGet(2));
    return 0;
}

int32_t SCArrayLenNative(HSCRIPTVM v) { return ScReturn(v, SCObject(int32_t(v->StackGet(1).Array()->Size()))); }

int32_t SCArrayPopNative(HSCRIPTVM v) { return SC_FAILED(sc_arraypop(v, 1)) ? SC_ERROR : 1; }

namespace {

int32_t obj_weakref(HSCRIPTVM v) {
    sc_weakref(v, 1);
    return 1;
}

int32_t obj_tostring(HSCRIPTVM v) {
    sc_tostring(v, 1);
    return 1;
}

int32_t obj_clear(HSCRIPTVM v) { return SC_FAILED(sc_clear(v)) ? SC_ERROR : 0; }

// --- Tables.

int32_t table_len(HSCRIPTVM v) { return ScReturn(v, SCObject(v->StackGet(1).Table()->CountUsed())); }

int32_t table_rawget(HSCRIPTVM v) { return SC_FAILED(sc_rawget(v, -2)) ? SC_ERROR : 1; }

int32_t table_rawset(HSCRIPTVM v) { return SC_FAILED(sc_rawset(v, -3)) ? SC_ERROR : 0; }

int32_t table_rawdelete(HSCRIPTVM v) { return SC_FAILED(sc_rawdeleteslot(v, 1)) ? SC_ERROR : 1; }

int32_t table_rawin(HSCRIPTVM v) {
    SCObject self(v->StackGet(1)), key(v->StackGet(2)), value;
    return ScReturn(v, SCObject(self.Table()->Get(key, value)));
}

const SCRegFunction kTableDelegateRows[] = {{"len", table_len, 1, "t"},         {"rawget", table_rawget, 2, "t"},
                                            {"rawset", table_rawset, 3, "t"},   {"rawdelete", table_rawdelete, 2, "t"},
                                            {"rawin", table_rawin, 2, "t"},     {"weakref", obj_weakref, 1, nullptr},
                                            {"tostring", obj_tostring, 1, "."}, {"clear", obj_clear, 1, "."},
                                            {nullptr, nullptr, 0, nullptr}};

// --- Arrays.

SCArray* SelfArray(HSCRIPTVM v) { return v->StackGet(1).Array(); }

// The call's checks have made slot 1 an array and put exactly one value after it.

int32_t array_extend(HSCRIPTVM v) {
    SCObject self(v->StackGet(1)), other(v->StackGet(2));
    if (!self.Array()->Extend(other.Array())) return sc_throwerror(v, "not enough memory");
    return 0;
}

int32_t array_top(HSCRIPTVM v) {
    SCArray* a = SelfArray(v);
    if (a->Size() == 0) return sc_throwerror(v, "top() on a empty array");
    SCObject value;
    a->Get(int32_t(a->Size()) - 1, value);
    return ScReturn(v, value);
}

int32_t array_insert(HSCRIPTVM v) {
    SCObject self(v->StackGet(1)), value(v->StackGet(3));
    if (!self.Array()->Insert(SCToInteger(v->StackGet(2)), value)) return sc_throwerror(v, "index out of range");
    return 0;
}

int32_t array_remove(HSCRIPTVM v) {
    SCObject self(v->StackGet(1)), idx(v->StackGet(2)), value;
    if (!idx.IsNumeric()) return sc_throwerror(v, "wrong type");
    int32_t n = SCToInteger(idx);
    if (!self.Array()->Get(n, value)) return sc_throwerror(v, "idx out of range");
    self.Array()->Remove(uint32_t(n));
    return ScReturn(v, value);
}

int32_t array_resize(HSCRIPTVM v) {
    SCObject self(v->StackGet(1)), size(v->StackGet(2)), fill;
    if (!size.IsNumeric()) return sc_throwerror(v, "size must be a number");
    int32_t n = SCToInteger(size);
    if (n < 0) return sc_throwerror(v, "negative size");
    if (n > SC_MAX_ARRAY_SIZE) return sc_throwerror(v, "not enough memory");
    if (ScArgCount(v) > 2) fill = v->StackGet(3);
    if (!self.Array()->TryResize(uint32_t(n), fill)) return sc_throwerror(v, "not enough memory");
    self.Array()->ShrinkIfNeeded();
    return 0;
}

int32_t array_reverse(HSCRIPTVM v) {
    SelfArray(v)->Reverse();
    return 0;
}

// The sort works on indexes only and re-reads the array after every comparison: a comparator (or a _cmp
// metamethod) may change the array, and one that changes its size stops the sort.
struct SortContext {
    HSCRIPTVM v;
    SCObject array;
    SCObject func;  // null: the VM's comparison
    uint32_t size;
    SCObject result;    // the comparator's last result (not a stack slot: the stack may move during the call)
    SCRepeatCall call;  // the comparator's window when it takes the VM's quick path for repeated calls

    SCObject& At(int32_t i) { return array.Array()->m_Values[uint32_t(i)]; }
};

// The order of a and b from a native comparator, a script closure that the prepared window cannot take, or the
// VM's comparison; kept out of the partition loops.
__attribute__((noinline)) bool SortCompareOther(SortContext& c, const SCObject& a, const SCObject& b, int32_t& ret) {
    HSCRIPTVM v = c.v;
    // Copies: a and b may be cells of the array, which the call may change.
    SCObject ca(a), cb(b);
    if (!c.func.IsClosure()) return v->ObjCmp(ca, cb, ret);
    // The comparator is called straight on (root table, a, b) at the top of the stack, as the C interface's
    // call would, without a copy of the closure on the stack or of the result.
    bool wasSuspended = v->m_bSuspended;
    int32_t base = v->m_nTop;
    v->Push(v->m_RootTable);
    v->Push(ca);
    v->Push(cb);
    if (!v->Call(c.func, 3, base, c.result, false)) {
        v->Pop(3);
        if (!v->m_LastError.IsString()) v->Raise_Error("compare func failed");
        return false;
    }
    if (!v->m_bSuspended || wasSuspended) v->Pop(3);
    // Anything but a number orders as equal.
    ret = c.result.IsNumeric() ? SCToInteger(c.result) : 0;
    return true;
}

// Inlined into both partition loops: the comparator call is the whole cost of a step. a and b may be cells of
// the array: the prepared window takes copies of them before anything runs.
__attribute__((always_inline)) inline bool SortCompare(SortContext& c, const SCObject& a, const SCObject& b,
                                                       int32_t& ret) {
    HSCRIPTVM v = c.v;
    if (__builtin_expect(c.call.m_pClosure != nullptr, 1)) {
        if (!v->RepeatCall(c.call, c.result, v->m_RootTable, a, b)) {
            if (!v->m_LastError.IsString()) v->Raise_Error("compare func failed");
            return false;
        }
        ret = c.result.IsNumeric() ? SCToInteger(c.result) : 0;
    } else if (!SortCompareOther(c, a, b, ret)) {
        return false;
    }
    if (c.array.Array()->Size() != c.size) {
        v->Raise_Error("array modified during sort");
        return false;
    }
    return true;
}

// Quicksort on the first value of each range. Pending ranges live on a heap stack, left before right, so the
// comparisons come in the order of the recursive form without its depth on sorted input.
bool QuickSort(SortContext& c) {
    struct Range {
        int32_t l, r;
    };
    SCVector<Range> pending;
    pending.PushBack(Range{0, int32_t(c.size) - 1});
    while (!pending.Empty()) {
        Range range = pending.TakeBack();
        int32_t l = range.l, r = range.r;
        if (l >= r) continue;
        // A counted copy: the comparator may overwrite the cell.
        SCObject pivot(c.At(l));
        int32_t i = l, j = r + 1, cmp;
        for (;;) {
            while (++i <= r) {
                if (!SortCompare(c, c.At(i), pivot, cmp)) return false;
                if (cmp > 0) break;
            }
            for (;;) {
                // Only a comparator that orders the pivot after itself gets past l.
                if (--j < l) {
                    c.v->Raise_Error("Invalid qsort, probably compare function defect");
                    return false;
                }
                if (!SortCompare(c, c.At(j), pivot, cmp)) return false;
                if (cmp <= 0) break;
            }
            if (i >= j) break;
            c.At(i).Swap(c.At(j));
        }
        c.At(l).Swap(c.At(j));
        pending.PushBack(Range{j + 1, r});
        pending.PushBack(Range{l, j - 1});
    }
    return true;
}

int32_t array_sort(HSCRIPTVM v) {
    SortContext c{v, SCObject(v->StackGet(1)), SCObject(), 0, SCObject(), SCRepeatCall()};
    c.size = c.array.Array()->Size();
    if (c.size <= 1) return 0;
    if (ScArgCount(v) > 1) c.func = v->StackGet(2);
    v->BeginRepeatCall(c.func, 3, c.call);
    bool ok = QuickSort(c);
    v->EndRepeatCall(c.call);
    return ok ? 0 : SC_ERROR;
}

int32_t array_slice(HSCRIPTVM v) {
    SCObject self(v->StackGet(1));
    int32_t start, end;
    if (!ScGetSliceParams(v, int32_t(self.Array()->Size()), start, end)) return SC_ERROR;
    SCObject out(SCArray::Create(v->m_pSharedState, end - start));
    for (int32_t k = 0; k < end - start; ++k) {
        // Cells before the start of the array stay null.
        SCObject value;
        if (self.Array()->Get(start + k, value)) out.Array()->m_Values[uint32_t(k)] = value;
    }
    return ScReturn(v, out);
}

int32_t array_findfirst(HSCRIPTVM v) {
    SCObject self(v->StackGet(1)), value(v->StackGet(2));
    return ScReturn(v, SCObject(ArrayFind(v, self.Array(), value, 0, int32_t(self.Array()->Size()), 1)));
}

int32_t array_findlast(HSCRIPTVM v) {
    SCObject self(v->StackGet(1)), value(v->StackGet(2));
    return ScReturn(v, SCObject(ArrayFind(v, self.Array(), value, int32_t(self.Array()->Size()) - 1, -1, -1)));
}

const SCRegFunction kArrayDelegateRows[] = {
    {"len", SCArrayLenNative, 1, "a"},      {"append", SCArrayAppendNative, 2, "a"},
    {"extend", array_extend, 2, "aa"},      {"push", SCArrayAppendNative, 2, "a"},
    {"pop", SCArrayPopNative, 1, "a"},      {"top", array_top, 1, "a"},
    {"insert", array_insert, 3, "an"},      {"remove", array_remove, 2, "an"},
    {"resize", array_resize, -2, "an"},     {"reverse", array_reverse, 1, "a"},
    {"sort", array_sort, -1, "ac"},         {"slice", array_slice, -1, "ann"},
    {"findfirst", array_findfirst, 2, "a"}, {"findlast", array_findlast, 2, "a"},
    {"weakref", obj_weakref, 1, nullptr},   {"tostring", obj_tostring, 1, "."},
    {"clear", obj_clear, 1, "."},           {nullptr, nullptr, 0, nullptr}};

// --- Strings.

SCString* SelfString(HSCRIPTVM v) { return v->StackGet(1).String(); }

int32_t string_tointeger(HSCRIPTVM v) {
    SCObject number;
    if (!StringToNumber(SelfString(v)->Text(), number)) return sc_throwerror(v, "cannot convert the string");
    return ScReturn(v, SCObject(SCToInteger(number)));
}

int32_t string_tofloat(HSCRIPTVM v) {
    SCObject number;
    if (!StringToNumber(SelfString(v)->Text(), number)) return sc_throwerror(v, "cannot convert the string");
    return ScReturn(v, SCObject(SCToFloat(number)));
}

int32_t string_tostring(HSCRIPTVM v) { return ScReturn(v, v->StackGet(1)); }

int32_t string_slice(HSCRIPTVM v) {
    SCObject self(v->StackGet(1));
    int32_t start, end;
    if (!ScGetSliceParams(v, self.String()->Length(), start, end)) return SC_ERROR;
    // A start before the first character would read outside the string.
    if (start < 0) return sc_throwerror(v, "slice out of range");
    return ScReturn(v, SCObject(SCString::Create(v->m_pSharedState, self.String()->Text() + start, end - start)));
}

// The position of the needle from the start, or null. The type mask lets only strings through (SCPUREFUNC).
SCRawObject pure_string_find(const SCObject* args, int32_t nargs) {
    const SCObject &self = args[0], &needle = args[1];
    int32_t start = 0;
    if (nargs > 2) start = SCToInteger(args[2]);
    const char* text = self.String()->Text();
    if (start < 0 || start >= self.String()->Length()) return {SCTYPE_NULL, 0};
    const char* found = std::strstr(text + start, needle.String()->Text());
    if (!found) return {SCTYPE_NULL, 0};
    return {SCTYPE_INTEGER, uint32_t(found - text)};
}

int32_t string_find(HSCRIPTVM v) {
    if (!v->StackGet(1).IsString() || !v->StackGet(2).IsString()) return sc_throwerror(v, "invalid param");
    const SCRawObject found = pure_string_find(&v->StackGet(1), ScArgCount(v));
    return found.IsNull() ? 0 : ScReturn(v, found);
}

// Bytes from 0x80 up are left as they are; below, the "C" locale's case mapping is plain ASCII.
int32_t ChangeCase(HSCRIPTVM v, bool upper) {
    SCObject self(v->StackGet(1));
    int32_t length = self.String()->Length();
    if (length == 0) return ScReturn(v, self);
    const char* text = self.String()->Text();
    char* buffer = v->m_pSharedState->GetScratchPad(length);
    for (int32_t i = 0; i < length; ++i) {
        char c = text[i];
        if (upper && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        buffer[i] = c;
    }
    return ScReturn(v, SCObject(SCString::Create(v->m_pSharedState, buffer, length)));
}

int32_t string_tolower(HSCRIPTVM v) { return ChangeCase(v, false); }
int32_t string_toupper(HSCRIPTVM v) { return ChangeCase(v, true); }

const SCRegFunction kStringDelegateRows[] = {
    {"len", SCStringLenNative, 1, "s"},     {"tointeger", string_tointeger, 1, "s"},
    {"tofloat", string_tofloat, 1, "s"},    {"tostring", string_tostring, 1, "."},
    {"slice", string_slice, -1, " s n  n"}, {"find", string_find, -2, "s s n "},
    {"tolower", string_tolower, 1, "s"},    {"toupper", string_toupper, 1, "s"},
    {"weakref", obj_weakref, 1, nullptr},   {nullptr, nullptr, 0, nullptr}};

// --- Numbers (and bools where the mask allows them).

int32_t NumberAsInteger(const SCRawObject& o) {
    switch (o.m_Type) {
        case SCTYPE_INTEGER:
            return o.Integer();
        case SCTYPE_FLOAT:
            return SCFloatToInt(o.Float());
        default:
            return o.Bool() ? 1 : 0;
    }
}

int32_t number_tochar(HSCRIPTVM v) {
    char c = char(NumberAsInteger(v->StackGet(1)) & 0xFF);
    return ScReturn(v, SCObject(SCString::Create(v->m_pSharedState, &c, 1)));
}

const SCRegFunction kNumberDelegateRows[] = {{"tointeger", SCNumberToIntegerNative, 1, "n|b"},
                                             {"tofloat", SCNumberToFloatNative, 1, "n|b"},
                                             {"tostring", obj_tostring, 1, "."},
                                             {"tochar", number_tochar, 1, "n|b"},
                                             {"weakref", obj_weakref, 1, nullptr},
                                             {nullptr, nullptr, 0, nullptr}};

}  // namespace

int32_t SCStringLenNative(HSCRIPTVM v) { return ScReturn(v, SCObject(v->StackGet(1).String()->Length())); }

int32_t SCNumberToIntegerNative(HSCRIPTVM v) { return ScReturn(v, SCObject(NumberAsInteger(v->StackGet(1)))); }

int32_t SCNumberToFloatNative(HSCRIPTVM v) {
    const SCObject& o = v->StackGet(1);
    float f = o.IsNumeric() ? SCToFloat(o) : (o.Bool() ? 1.0f : 0.0f);
    return ScReturn(v, SCObject(f));
}

SCPUREFUNC SCDefaultDelegatePureForm(SCFUNCTION native) { return native == string_find ? pure_string_find : nullptr; }

const SCRegFunction* SCDefaultDelegateRows(SCDefaultDelegate which) {
    switch (which) {
        case SCDD_TABLE:
            return kTableDelegateRows;
        case SCDD_ARRAY:
            return kArrayDelegateRows;
        case SCDD_STRING:
            return kStringDelegateRows;
        case SCDD_NUMBER:
            return kNumberDelegateRows;
        case SCDD_GENERATOR:
            return kGeneratorDelegateRows;
        case SCDD_CLOSURE:
            return kClosureDelegateRows;
        case SCDD_THREAD:
            return kThreadDelegateRows;
        case SCDD_CLASS:
            return kClassDelegateRows;
        case SCDD_INSTANCE:
            return kInstanceDelegateRows;
        case SCDD_WEAKREF:
            return kWeakRefDelegateRows;
    }
    return kTableDelegateRows;
}
