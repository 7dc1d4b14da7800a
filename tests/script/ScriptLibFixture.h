// Test fixture for the standard libraries: a VM with helpers to call globals, classes and methods.
#pragma once

#include <initializer_list>
#include <string>

#include "ScriptVMFixture.h"

class ScriptLibTest : public ScriptVMTest {
protected:
    SCObject Global(const char* name) {
        SCObject out;
        v->Get(v->m_RootTable, Str(name), out, false, false);
        return out;
    }

    // Calls `callee` with `self` as this; false with the error in LastError() when the call fails.
    bool CallWith(const SCObject& callee, const SCObject& self, std::initializer_list<SCObject> args, SCObject& out) {
        v->Push(self);
        for (const SCObject& a : args) v->Push(a);
        int32_t n = int32_t(args.size()) + 1;
        bool ok = v->Call(callee, n, v->m_nTop - n, out, false);
        v->Pop(n);
        return ok;
    }
    bool Call(const char* global, std::initializer_list<SCObject> args, SCObject& out) {
        return CallWith(Global(global), v->m_RootTable, args, out);
    }
    bool CallMethod(const SCObject& self, const char* name, std::initializer_list<SCObject> args, SCObject& out) {
        SCObject method;
        if (!v->Get(self, Str(name), method, false, false)) return false;
        return CallWith(method, self, args, out);
    }

    // The result of a call expected to succeed.
    SCObject Ok(const char* global, std::initializer_list<SCObject> args) {
        SCObject out;
        EXPECT_TRUE(Call(global, args, out)) << global << ": " << LastError();
        return out;
    }
    SCObject OkMethod(const SCObject& self, const char* name, std::initializer_list<SCObject> args) {
        SCObject out;
        EXPECT_TRUE(CallMethod(self, name, args, out)) << name << ": " << LastError();
        return out;
    }
    // The message of a call expected to fail.
    std::string Fails(const char* global, std::initializer_list<SCObject> args) {
        SCObject out;
        if (Call(global, args, out)) return "<succeeded>";
        return LastError();
    }
    std::string FailsMethod(const SCObject& self, const char* name, std::initializer_list<SCObject> args) {
        SCObject out;
        if (CallMethod(self, name, args, out)) return "<succeeded>";
        return LastError();
    }

    static std::string Text(const SCObject& o) { return o.IsString() ? o.String()->Text() : "<not a string>"; }
    static int32_t Int(const SCObject& o) { return o.m_Type == SCTYPE_INTEGER ? o.Integer() : -12345; }
    static float Flt(const SCObject& o) { return o.m_Type == SCTYPE_FLOAT ? o.Float() : -12345.0f; }
    // A {"begin", "end"} table as "begin-end".
    std::string Span(const SCObject& t) {
        if (!t.IsTable()) return "<not a table>";
        SCObject b, e;
        v->Get(t, Str("begin"), b, false, false);
        v->Get(t, Str("end"), e, false, false);
        return std::to_string(Int(b)) + "-" + std::to_string(Int(e));
    }
};
