// Declaring script classes for native types: the class record, its bookkeeping members and native functions.
#pragma once

// A native class is declared once, at script start-up, on the thread that starts the script system:
// RegisterClassType makes the class in the root table (derived from a base found there), tagged with the
// native type's tag; CreateClass then gives it the three members through which instances find their native
// objects: "__ot" (object table, shared down a hierarchy), "__ca" (the hierarchy's classes in declaration
// order, one array shared by the whole hierarchy) and "__ci" = -1. CScriptClassDecl does both, plus the
// default constructor of the classes scripts may construct, and keeps the class for the member registrations
// that follow. Failures are silent: the record's class stays null and later registrations do nothing.
//
// The "__ca" arrays hold their own classes, so every hierarchy is a reference cycle; ReleaseScriptClasses
// empties them before the VM closes, which lets the classes go.

#include <cstdint>

#include "script/host/ScriptObject.h"

namespace ScriptBind {

// Creates root[name] = a new class (derived from root[base] when a base is named) with the type tag, and
// stores it in `out`. False when the base is missing or the class cannot be made; the stack is as before.
bool RegisterClassType(HSCRIPTVM v, ScriptObject& out, void* tag, const char* name, const char* base);

// Gives a class just made by RegisterClassType its "__ot", "__ca" and "__ci". An inherited "__ca" that is no
// array gets no append. Leaves the stack as it found it.
void CreateClass(ScriptObject cls);

// Empties every "__ca" array CreateClass made, breaking the class cycles; run before the VM closes.
void ReleaseScriptClasses();

// The declaration record of one class, alive while its members are registered.
class CScriptClassDecl {
public:
    // A class without a script constructor.
    CScriptClassDecl(HSCRIPTVM v, const char* name, const char* base, void* tag);
    // A class whose "constructor" is `defaultConstructor`, callable with no script arguments.
    CScriptClassDecl(HSCRIPTVM v, const char* name, const char* base, void* tag, SCFUNCTION defaultConstructor);
    CScriptClassDecl(const CScriptClassDecl&) = delete;
    CScriptClassDecl& operator=(const CScriptClassDecl&) = delete;

    HSCRIPTVM GetVM() const { return m_vm; }
    const char* GetName() const { return m_name; }
    const char* GetBaseName() const { return m_base; }
    // The class, or null when the declaration failed.
    const ScriptObject& GetClass() const { return m_class; }

private:
    void Declare(void* tag, SCFUNCTION defaultConstructor);

    HSCRIPTVM m_vm;
    const char* m_name;
    ScriptObject m_class;
    const char* m_base;
};

}  // namespace ScriptBind

namespace ScriptVM {
// With a table or class pushed on the host VM, creates its slot `name` = a native closure over `function` and
// stores the closure in `out`. Parameter check: no mask -> exactly one parameter, `this` (table, class or
// instance); a mask starting with '*' -> none; otherwise `this` followed by the mask, exactly that many
// parameters. False (nothing created) when the VM refuses the mask or the slot.
bool CreateFunction(ScriptObject& out, SCFUNCTION function, const char* name, const char* typeMask);
}  // namespace ScriptVM
