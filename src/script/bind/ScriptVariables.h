// Bound member variables: the VarRef record, its key, "__ScTypes" and the "_get"/"_set" handlers.
#pragma once

// A bound variable is a property of a class's instances that lives in the native object: `CPPVec.X` reads
// and writes the vector's first float. Registration stores one VarRef, the payload of a userdata, in the
// class under "_v" + the name (at most 255 characters of it), records the type name in the root table's
// "__ScTypes" and installs the class's "_set" and "_get" metamethods. The VM calls those for every property
// the instance does not hold as a member; they find the record by the name, locate the field in the native
// object (the instance's own object for the declaring class, else the one its "__ot" files under the
// declaring class's tag) and read or write it by type. Registration runs at script start-up; the handlers on
// the thread that runs the VM. Failures are script errors of the running access; the object is unchanged.

#include <cstdint>

#include "script/bind/ScriptClassTable.h"
#include "script/host/ScriptObject.h"

namespace ScriptBind {

// Type codes of a bound variable.
enum EScriptVarTypeCode : int32_t {
    VAR_TYPE_INT = 0,
    VAR_TYPE_FLOAT = 1,
    VAR_TYPE_BOOL = 2,
    VAR_TYPE_CONST_TEXT = 3,     // a constant C string (only with VAR_ACCESS_CONSTANT)
    VAR_TYPE_STRING_BUFFER = 4,  // a ScriptStringVarBase
    VAR_TYPE_USER_POINTER = 5,
    VAR_TYPE_INSTANCE = 6,  // an object of a bound class, held by value
};

// Access bits; every variable the engine registers has 0.
enum : int16_t { VAR_ACCESS_READ_ONLY = 1, VAR_ACCESS_CONSTANT = 2, VAR_ACCESS_STATIC = 4 };

// Copies a native value of a bound class onto another (the variable setter of type 6).
using ScriptCopyFunction = void (*)(void* destination, const void* source);

// The record of one bound variable.
struct VarRef {
    uintptr_t offset;         // field offset; the address with VAR_ACCESS_STATIC; the value with VAR_ACCESS_CONSTANT
    int32_t type;             // EScriptVarTypeCode
    uint32_t classTag;        // tag of the class that declares the variable
    uint32_t copyTag;         // tag of the variable's own type: a class tag for type 6, else 72 int/73 float/74 bool
    int16_t size;             // bytes of the field; no handler reads it
    int16_t access;           // VAR_ACCESS_* bits
    const char* typeName;     // "int", "float", "bool", or the class name for type 6
    ScriptCopyFunction copy;  // type 6 only
};

// A bounded text field: byte 0 is its maximum length L (1..255), then at most L characters and a zero.
struct ScriptStringVarBase {
    uint8_t maxLength;
    char text[1];
};

constexpr uint32_t kVarKeySize = 258;

// Writes "_v" + at most 255 characters of `name` + a zero into `out` (kVarKeySize characters at least).
void MakeVarKey(const char* name, char* out);
// The record under the name's key in the class: the existing userdata's payload, or a new one stored by a raw
// set. Null when the key holds another kind of value or the class refuses it.
VarRef* CreateVarRef(const ScriptObject& cls, const char* name);
// Fills `record` (access 0), sets "__ScTypes"[copyTag] = typeName, and returns `record`.
VarRef* RegisterTypeName(VarRef& record, uintptr_t offset, int32_t type, uint32_t classTag, uint32_t copyTag,
                         int16_t size, const char* typeName);
// Installs "_set" (mask "sn|b|s|x") and "_get" (mask "s") in the class unless it answers to "_set".
void CreateInstanceSetGetHandlers(const ScriptObject& cls);

// Registers a variable of the class with the full record given (toys and special fields). False when no
// record could be stored.
bool RegisterVarRef(const ScriptObject& cls, const char* name, const VarRef& fields);
// The engine's registrations: an int, float or bool field at `offset` in objects of the class with `classTag`.
bool RegisterMemberVariable(const ScriptObject& cls, uint32_t classTag, const char* name, uintptr_t offset,
                            EScriptVarType type);

// Lets go of the keys the handlers keep for the names they were asked for (the classes' release, before the
// VM closes).
void ReleaseVarKeys();

// The handlers: (this, name) and (this, name, value).
int32_t InstanceVarGetFunc(HSCRIPTVM v);
int32_t InstanceVarSetFunc(HSCRIPTVM v);

// Copies `text` into the buffer within its maximum length, zero-terminated; returns the buffer's characters.
const char* StringBufferAssign(ScriptStringVarBase* buffer, const char* text);

}  // namespace ScriptBind
