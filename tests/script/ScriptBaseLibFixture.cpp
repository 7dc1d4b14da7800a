// Test fixture for the base library: recording print function, running snippets and calling members.
#include "ScriptBaseLibFixture.h"

#include <cstdarg>
#include <cstdio>

#include "script/vm/SCApiCompile.h"
#include "script/vm/SCArray.h"
#include "script/vm/SCTable.h"

// Static because the print callback receives the VM but no pointer to the fixture.
std::string BaseLibTest::s_Printed;

namespace {
// Appends each formatted message, so output builds up in print order over a whole test. One
// message is cut at 4095 characters by the buffer.
void RecordPrint(HSCRIPTVM, const char* format, ...) {
    va_list args;
    va_start(args, format);
    char buffer[4096];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    BaseLibTest::s_Printed += buffer;
}

// Expects the function and then its `params` values on the stack, with this as the first of them.
// On success the function and its result remain and both are popped; on failure one value remains.
// Either way the stack returns to its height before the function was pushed.
bool CallPushed(HSCRIPTVM v, int32_t params, SCObject* result) {
    if (SC_FAILED(sc_call(v, params, true, false))) {
        v->Pop();
        return false;
    }
    // Copied while the value is still on the stack, since the next pop removes it.
    if (result) *result = v->Top();
    v->Pop(2);
    return true;
}
}  // namespace

void BaseLibTest::SetUp() {
    // The base class opens the VM, which must exist before its shared state can take the print
    // function.
    ScriptVMTest::SetUp();
    s_Printed.clear();
    ss()->m_pPrintFunc = RecordPrint;
}

void BaseLibTest::TearDown() {
    s_Printed.clear();
    ScriptVMTest::TearDown();
}

bool BaseLibTest::Run(const std::string& source, SCObject* result) {
    SCBufState buf = {source.c_str(), 0, int32_t(source.size())};
    if (SC_FAILED(sc_compile(v, SCBufReader, &buf, "test", false))) return false;
    sc_pushroottable(v);
    // The single parameter is the root table pushed above, which serves as this.
    return CallPushed(v, 1, result);
}

bool BaseLibTest::CallMember(const SCObject& self, const char* name, std::initializer_list<SCObject> args,
                             SCObject* result) {
    SCObject fn;
    if (!v->Get(self, Str(name), fn, false, false)) {
        v->Raise_Error("no member %s", name);
        return false;
    }
    // The call needs this order: function, self, arguments. Self counts as a parameter, hence the
    // size plus one below.
    v->Push(fn);
    v->Push(self);
    for (const SCObject& a : args) v->Push(a);
    return CallPushed(v, int32_t(args.size()) + 1, result);
}

bool BaseLibTest::CallRoot(const char* name, std::initializer_list<SCObject> args, SCObject* result) {
    return CallMember(v->m_RootTable, name, args, result);
}

SCObject BaseLibTest::RootValue(const char* name) {
    SCObject value;
    // The lookup's outcome is dropped, so unlike CallRoot this reports no failure for a missing
    // name.
    v->m_RootTable.Table()->Get(Str(name), value);
    return value;
}

// Strings are written without quotes, so the string "1" and the integer 1 look alike. Types
// without a case of their own appear as their type name, and an empty array gives an empty text.
std::string BaseLibTest::Items(const SCObject& array) {
    std::string text;
    SCArray* a = array.Array();
    for (uint32_t i = 0; i < a->Size(); ++i) {
        if (i) text += ',';
        const SCObject& e = a->m_Values[i];
        char buffer[32];
        switch (e.m_Type) {
            case SCTYPE_INTEGER:
                std::snprintf(buffer, sizeof(buffer), "%d", e.Integer());
                text += buffer;
                break;
            case SCTYPE_FLOAT:
                std::snprintf(buffer, sizeof(buffer), "%g", double(e.Float()));
                text += buffer;
                break;
            case SCTYPE_STRING:
                text += e.String()->Text();
                break;
            case SCTYPE_NULL:
                text += "null";
                break;
            default:
                text += IdType2Name(e.m_Type);
                break;
        }
    }
    return text;
}
