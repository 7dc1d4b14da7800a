// Test fixture for the interpreter: runs hand-assembled functions and prints results compactly.
#pragma once

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "ScriptProtoBuilder.h"
#include "ScriptVMFixture.h"
#include "script/vm/SCArray.h"
#include "script/vm/SCTable.h"

class InterpTest : public ScriptVMTest {
protected:
    ProtoBuilder Fn(int32_t params = 1, int32_t stack = 8) { return ProtoBuilder(ss(), params, stack); }

    // Calls `fn` with the root table as this and `args`; checks that the caller's stack and frames are as
    // they were and that nothing counted is left above the top, and returns the result, or "error: <message>".
    std::string Run(const SCObject& fn, const std::vector<SCObject>& args = {}, bool raise = false) {
        int32_t top = v->m_nTop;
        v->Push(v->m_RootTable);
        for (const SCObject& a : args) v->Push(a);
        int32_t n = int32_t(args.size()) + 1;
        SCObject out;
        bool ok = v->Call(fn, n, top, out, raise);
        EXPECT_EQ(v->m_nTop, top + n);
        EXPECT_EQ(v->m_pCi, nullptr);
        EXPECT_EQ(v->m_ExceptionTraps.Size(), 0u);
        EXPECT_EQ(v->m_VarArgsStack.Size(), 0u);
        EXPECT_EQ(v->m_nNativeCalls, 0);
        v->Pop(n);
        // Returns release what a frame's registers counted; numbers and the like may stay behind.
        for (uint32_t i = uint32_t(v->m_nTop); i < v->m_Stack.Size(); ++i) {
            if (v->m_Stack[i].IsRefCounted()) {
                ADD_FAILURE() << "slot " << i << " above the top still holds a counted value";
                break;
            }
        }
        return ok ? Show(out) : "error: " + LastError();
    }

    // 3 -> "3", 1.5f -> "1.5f", "ab" -> "'ab'", [1, 2] -> "[1, 2]", other types by name.
    static std::string Show(const SCRawObject& o) {
        char buf[64];
        switch (o.m_Type) {
            case SCTYPE_INTEGER:
                return std::to_string(o.Integer());
            case SCTYPE_FLOAT:
                std::snprintf(buf, sizeof(buf), "%gf", double(o.Float()));
                return buf;
            case SCTYPE_BOOL:
                return o.Bool() ? "true" : "false";
            case SCTYPE_STRING:
                return std::string("'") + o.String()->Text() + "'";
            case SCTYPE_ARRAY: {
                std::string s = "[";
                for (uint32_t i = 0; i < o.Array()->Size(); ++i) s += (i ? ", " : "") + Show(o.Array()->m_Values[i]);
                return s + "]";
            }
            default:
                return IdType2Name(o.m_Type);
        }
    }

    void SetGlobal(const char* name, const SCObject& value) { v->m_RootTable.Table()->NewSlot(Str(name), value); }
    SCObject Table() { return SCObject(SCTable::Create(ss(), 0)); }
    SCObject Array(std::initializer_list<SCObject> values) {
        SCObject a(SCArray::Create(ss(), 0));
        for (const SCObject& x : values) a.Array()->Append(x);
        return a;
    }
    // A table whose delegate holds `name` = value.
    SCObject WithDelegateSlot(const char* name, const SCObject& value) {
        SCObject t = Table(), d = Table();
        d.Table()->NewSlot(Str(name), value);
        t.Table()->SetDelegate(d.Table());
        return t;
    }
    // fn(this, c) { local a = []; foreach (k, v in c) a.append(k, v); return a }
    SCObject Collector() {
        ProtoBuilder p = Fn(2, 7);
        p.Op(OP_LOAD_NULLS, 2, 3);
        p.Op(OP_NEW_ARRAY, 5);
        int32_t loop = p.Op(OP_FOREACH, 1, 0, 2);
        int32_t post = p.Op(OP_POST_FOREACH, 1);
        p.Op(OP_ARRAY_APPEND, 5, 2);
        p.Op(OP_ARRAY_APPEND, 5, 3);
        p.JumpTo(p.Op(OP_JUMP), loop);
        p.JumpTo(loop, p.Here());
        p.JumpTo(post, p.Here() + 1);  // the same X as the foreach: X - 1 from one instruction later
        p.Op(OP_RETURN, 1, 5);
        return p.Closure();
    }
    // fn(this, a, b) { return a <op> b } for one two-operand instruction.
    std::string Binary(SCOpcode op, int32_t c, const SCObject& a, const SCObject& b) {
        ProtoBuilder p = Fn(3, 4);
        p.Op(OP_LINE, 0, 1);
        p.Op(op, 3, 2, 1, c);
        p.Op(OP_LINE, 0, 2);
        p.Op(OP_RETURN, 1, 3);
        return Run(p.Closure(), {a, b});
    }
    // fn(this, a) { return <op> a } for one one-operand instruction.
    std::string Unary(SCOpcode op, const SCObject& a) {
        ProtoBuilder p = Fn(2, 3);
        p.Op(op, 2, 1);
        p.Op(OP_RETURN, 1, 2);
        return Run(p.Closure(), {a});
    }
};
