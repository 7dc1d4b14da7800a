// Test helper: assembles instructions, literals and nested functions into a function prototype by hand.
#pragma once

#include <cstdint>
#include <vector>

#include "script/vm/SCClosure.h"
#include "script/vm/SCFunctionProto.h"
#include "script/vm/SCOpcodes.h"
#include "script/vm/SCString.h"

// Parameters count the this value; the stack size is the frame's register count.
class ProtoBuilder {
public:
    explicit ProtoBuilder(SCSharedState* ss, int32_t params = 1, int32_t stack = 8)
        : m_pSS(ss), m_nParams(params), m_nStack(stack) {}

    ProtoBuilder& VarArgs() {
        m_bVarArgs = true;
        return *this;
    }
    ProtoBuilder& Generator() {
        m_bGenerator = true;
        return *this;
    }

    int32_t Lit(const SCObject& value) {
        m_Literals.push_back(value);
        return int32_t(m_Literals.size() - 1);
    }
    int32_t Lit(const char* text) { return Lit(SCObject(SCString::Create(m_pSS, text))); }

    // Appends one instruction and returns its index.
    int32_t Op(SCOpcode op, int32_t A = 0, int32_t X = 0, int32_t B = 0, int32_t C = 0) {
        m_Code.push_back(SCInstruction{X, uint8_t(op), uint8_t(A), uint8_t(B), uint8_t(C)});
        return int32_t(m_Code.size() - 1);
    }
    int32_t Here() const { return int32_t(m_Code.size()); }
    // Points the X of the jump at `at` to instruction `to`.
    void JumpTo(int32_t at, int32_t to) { m_Code[size_t(at)].X = SCJumpOffset(at, to); }

    int32_t Nested(const SCObject& proto) {
        m_Functions.push_back(proto);
        return int32_t(m_Functions.size() - 1);
    }
    // kind SCOUTER_LOCAL / SCOUTER_OUTER with an integer source, SCOUTER_FREENAME with the name.
    void Outer(uint32_t kind, const SCObject& src) { m_Outers.push_back({kind, src}); }
    // The enclosing register that holds the next default parameter value.
    void Default(int32_t reg) { m_Defaults.push_back(reg); }

    SCObject Build() const {
        SCFunctionProto* f = SCFunctionProto::Create(int32_t(m_Code.size()), int32_t(m_Literals.size()), m_nParams,
                                                     int32_t(m_Functions.size()), int32_t(m_Outers.size()), 0, 0,
                                                     int32_t(m_Defaults.size()));
        SCObject proto(f);
        f->m_nStackSize = m_nStack;
        f->m_bVarParams = m_bVarArgs;
        f->m_bIsGenerator = m_bGenerator;
        for (size_t i = 0; i < m_Code.size(); ++i) f->m_pInstructions[i] = m_Code[i];
        for (size_t i = 0; i < m_Literals.size(); ++i) f->m_pLiterals[i] = m_Literals[i];
        for (size_t i = 0; i < m_Functions.size(); ++i) f->m_pFunctions[i] = m_Functions[i];
        for (size_t i = 0; i < m_Outers.size(); ++i) {
            f->m_pOuterValues[i].m_uType = m_Outers[i].kind;
            f->m_pOuterValues[i].m_Src = m_Outers[i].src;
        }
        for (size_t i = 0; i < m_Defaults.size(); ++i) f->m_pDefaultParams[i] = m_Defaults[i];
        return proto;
    }
    SCObject Closure() const { return SCObject(SCClosure::Create(m_pSS, Build().FuncProto())); }

private:
    struct OuterEntry {
        uint32_t kind;
        SCObject src;
    };
    SCSharedState* m_pSS;
    int32_t m_nParams;
    int32_t m_nStack;
    bool m_bVarArgs = false;
    bool m_bGenerator = false;
    std::vector<SCInstruction> m_Code;
    std::vector<SCObject> m_Literals;
    std::vector<SCObject> m_Functions;
    std::vector<OuterEntry> m_Outers;
    std::vector<int32_t> m_Defaults;
};
