// Helpers shared by the base library's native functions and the tables of the callable types' delegates.
#pragma once

#include <cstdint>

#include "script/vm/SCApi.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCVM.h"

// Number of arguments of the running native, its this included.
inline int32_t ScArgCount(HSCRIPTVM v) { return v->m_nTop - v->m_nStackBase; }

// Pushes a value and reports it as the native's result.
inline int32_t ScReturn(HSCRIPTVM v, const SCRawObject& o) {
    v->Push(o);
    return 1;
}

// Slice bounds of an array or string of `length` from the native's arguments (start at 2, end at 3); fails
// with the slicing messages. Start may stay negative for arrays (those cells read as null).
bool ScGetSliceParams(HSCRIPTVM v, int32_t length, int32_t& start, int32_t& end);

// The arrays' append (and push): array `this`, one value, null result. The interpreter runs a call of it in
// place, without a native frame (it calls nothing and cannot fail).
int32_t SCArrayAppendNative(HSCRIPTVM v);
// The arrays' len and pop: array `this`, no argument. The interpreter runs a call of len, and of pop on an
// array that is not empty, in place as well.
int32_t SCArrayLenNative(HSCRIPTVM v);
int32_t SCArrayPopNative(HSCRIPTVM v);
// A string's len and a number's tointeger and tofloat: no argument, a number back. The interpreter runs a
// call of them on a string or a number in place as well.
int32_t SCStringLenNative(HSCRIPTVM v);
int32_t SCNumberToIntegerNative(HSCRIPTVM v);
int32_t SCNumberToFloatNative(HSCRIPTVM v);

extern const SCRegFunction kClosureDelegateRows[];
extern const SCRegFunction kGeneratorDelegateRows[];
extern const SCRegFunction kThreadDelegateRows[];
extern const SCRegFunction kClassDelegateRows[];
extern const SCRegFunction kInstanceDelegateRows[];
extern const SCRegFunction kWeakRefDelegateRows[];
