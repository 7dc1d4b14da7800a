// The table of the 71 script classes: their tags, names, bases and constructor kinds.
#pragma once

// Every script class the engine declares has one row in api/ApiClasses.inc, in declaration order, bases first.
// A class's type tag is its row number (1 to 71): the VM stores it as the class's type tag, instances file
// their native object under it as an integer key of "__ot", and the binding compares it on every call. The
// three scalar variable types have tags of their own after the classes (72 int, 73 float, 74 bool), the keys
// of the root table's "__ScTypes".

#include <cstdint>

namespace ScriptBind {

enum class EScriptClass : uint32_t {
#define IQ_API_CLASS(tag, Class, Base, Constructor) Class = tag,
#include "script/bind/api/ApiClasses.inc"
#undef IQ_API_CLASS
};

constexpr uint32_t kScriptClassCount = 71;

// Tags of the scalar types of bound member variables.
enum class EScriptVarType : uint32_t { Int = 72, Float = 73, Bool = 74 };

// How scripts construct a class.
enum class EScriptConstructor : uint8_t {
    Default,  // the declaration's constructor: no script arguments
    AnyArgs,  // a constructor that reads any arguments itself, bound after the declaration
    Static,   // a constructor bound through the static dispatch, after the declaration
    None      // no "constructor": instances come only from the engine
};

struct ScriptClassInfo {
    EScriptClass tag;
    const char* name;
    const char* baseName;  // null for a class without base
    EScriptConstructor constructor;
};

// The 71 rows in declaration order (row i has tag i + 1).
const ScriptClassInfo* GetScriptClassTable();
// The row of a tag; null for a value that names no class.
const ScriptClassInfo* FindScriptClass(uint32_t tag);
// The row of a class name; null when no class has it.
const ScriptClassInfo* FindScriptClassByName(const char* name);

// The VM's type tag of a class or variable type.
inline void* ScriptTypeTag(EScriptClass c) { return reinterpret_cast<void*>(uintptr_t(c)); }
inline void* ScriptTypeTag(EScriptVarType t) { return reinterpret_cast<void*>(uintptr_t(t)); }
// The integer key under which "__ot" files a native object of the class.
inline int32_t ScriptObjectTableKey(EScriptClass c) { return int32_t(c); }

}  // namespace ScriptBind
