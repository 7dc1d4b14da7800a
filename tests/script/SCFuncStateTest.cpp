// Tests of the compiler's function state: the peephole merges and their limits, targets and locals.
#include "script/vm/SCFuncState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CompilerTestSupport.h"
#include "ScriptTestState.h"
#include "script/vm/SCFunctionProto.h"
#include "script/vm/ScriptMemory.h"

namespace {

// Drives one function state by hand, with no source text to parse. The "this" parameter added in
// SetUp takes register 0, so the first local that a test pushes is register 1 and, with one local
// in place, the first temporary is register 2.
class FuncStateTest : public ScriptStateTest {
protected:
    void SetUp() override {
        ScriptStateTest::SetUp();
        // The callback aborts: if the state ever calls it, the test program stops there instead of
        // going on with a half-built function.
        fs = ScriptNew<SCFuncState>(
            sizeof(SCFuncState), ss, nullptr, [](void*, const char*) { std::abort(); }, nullptr);
        fs->AddParameter(fs->CreateString("this"));
    }
    void TearDown() override {
        // The state was created on ss, so it has to go before the base fixture tears down.
        ScriptDelete(fs, sizeof(SCFuncState));
        ScriptStateTest::TearDown();
    }

    // The SCObject holds the proto while the listing is written; the result has one line of text
    // for each instruction, which the tests compare whole.
    std::string Build() {
        SCObject proto(fs->BuildProto());
        return Disassemble(proto.FuncProto());
    }

    SCFuncState* fs = nullptr;
};

TEST_F(FuncStateTest, MergesOnlyWhatTheRulesAllow) {
    const int32_t lit = fs->GetConstant(fs->CreateString("k"));
    const int32_t local = fs->PushLocalVariable(fs->CreateString("l"));  // register 1
    // LOAD + LOAD needs the second literal index to fit in C.
    fs->AddInstruction(OP_LOAD, 2, lit);
    // Index 300 does not fit in C, so this load stays on its own. No literal has that index, hence
    // the ?300 in the listing.
    fs->AddInstruction(OP_LOAD, 3, 300);
    fs->SnoozeOpt();
    // A load into a named local feeds no merge.
    fs->AddInstruction(OP_LOAD, local, lit);
    // The key register here is the local itself. Folding the load into the get would leave
    // register 1 unwritten for later readers of the local.
    fs->AddInstruction(OP_GET, 2, 0, local);
    fs->SnoozeOpt();
    // Null runs merge only when consecutive.
    fs->AddInstruction(OP_LOAD_NULLS, 2, 1);
    // The run before covers register 2 alone, so 4 does not continue it; 5 does continue 4, and
    // those two become LOAD_NULLS 4 2.
    fs->AddInstruction(OP_LOAD_NULLS, 4, 1);
    fs->AddInstruction(OP_LOAD_NULLS, 5, 1);
    fs->SnoozeOpt();
    // A move never retargets a write into a named local; after a retarget nothing else merges.
    fs->AddInstruction(OP_ARITH, local, 2, 3, '+');
    fs->AddInstruction(OP_MOVE, 4, local);
    fs->SnoozeOpt();
    fs->AddInstruction(OP_ARITH, 2, 3, 4, '-');
    // Register 2 is a temporary, so the subtraction can write 5 directly and this move disappears.
    fs->AddInstruction(OP_MOVE, 5, 2);
    fs->AddInstruction(OP_MOVE, 6, 7);
    // After a snooze the next instruction is never merged.
    fs->SnoozeOpt();
    fs->AddInstruction(OP_LOAD, 2, lit);
    fs->SnoozeOpt();
    fs->AddInstruction(OP_LOAD, 3, lit);
    EXPECT_EQ(Build(),
              "LOAD 2 \"k\"\nLOAD 3 ?300\nLOAD 1 \"k\"\nGET 2 0 1\nLOAD_NULLS 2 1\nLOAD_NULLS 4 2\nARITH 1 2 3 43\n"
              "MOVE 4 1\nARITH 5 3 4 45\nMOVE 6 7\nLOAD 2 \"k\"\nLOAD 3 \"k\"\n");
}

TEST_F(FuncStateTest, LineInstructionsReplaceEachOtherWithTheirLineInfos) {
    fs->AddLineInfos(1, true, false);
    fs->AddLineInfos(1, true, false);  // same line: nothing
    fs->AddLineInfos(2, true, false);
    fs->AddInstruction(OP_LOAD_INT, 1, 5);
    SCObject proto(fs->BuildProto());
    const SCFunctionProto* p = proto.FuncProto();
    EXPECT_EQ(Disassemble(p), "LINE 2\nLOAD_INT 1 5\n");
    ASSERT_EQ(p->m_nLineInfos, 1);
    EXPECT_EQ(p->m_pLineInfos[0].m_nLine, 2);
}

TEST_F(FuncStateTest, TargetsReleaseTemporariesButNotLocals) {
    const int32_t local = fs->PushLocalVariable(fs->CreateString("a"));
    EXPECT_EQ(fs->PushTarget(), 2);
    EXPECT_EQ(fs->GetStackSize(), 3);
    EXPECT_EQ(fs->PopTarget(), 2);
    EXPECT_EQ(fs->GetStackSize(), 2);
    // A local used as a target takes no new register, so popping it must leave the stack size at
    // 2.
    fs->PushTarget(local);
    EXPECT_EQ(fs->PopTarget(), local);
    EXPECT_EQ(fs->GetStackSize(), 2);
    EXPECT_TRUE(fs->IsLocal(local));
    EXPECT_FALSE(fs->IsLocal(5));
}

TEST_F(FuncStateTest, InnerDeclarationsHideOuterOnes) {
    const SCRawObject name = fs->CreateString("x");
    fs->PushLocalVariable(name);
    const int32_t inner = fs->PushLocalVariable(name);
    EXPECT_EQ(fs->GetLocalVariable(name), inner);
    // Shrinking the stack to 2 frees register 2 and ends the inner declaration with it, so the
    // name finds register 1 again.
    fs->SetStackSize(inner);
    EXPECT_EQ(fs->GetLocalVariable(name), inner - 1);
    EXPECT_EQ(fs->GetLocalVariable(fs->CreateString("y")), -1);
}

TEST_F(FuncStateTest, OuterValuesResolveThroughTheParent) {
    fs->PushLocalVariable(fs->CreateString("a"));  // register 1 of the parent
    SCFuncState* child = fs->PushChildState();
    SCFuncState* grandchild = nullptr;
    child->AddOuterValue(fs->CreateString("a"));
    child->AddOuterValue(fs->CreateString("b"));
    grandchild = child->PushChildState();
    grandchild->AddOuterValue(fs->CreateString("b"));
    // The child lists "a" as entry 0 and "b" as entry 1. The grandchild's "b" therefore refers to
    // entry 1 of the child, while the child's own "b" is a free name because no enclosing function
    // declares it.
    EXPECT_EQ(child->GetOuterVariable(fs->CreateString("b")), 1);
    SCObject proto(grandchild->BuildProto());
    ASSERT_EQ(proto.FuncProto()->m_nOuterValues, 1);
    EXPECT_EQ(proto.FuncProto()->m_pOuterValues[0].m_uType, SCOUTER_OUTER);
    EXPECT_EQ(proto.FuncProto()->m_pOuterValues[0].m_Src.Integer(), 1);
    SCObject childProto(child->BuildProto());
    EXPECT_EQ(childProto.FuncProto()->m_pOuterValues[0].m_uType, SCOUTER_LOCAL);
    EXPECT_EQ(childProto.FuncProto()->m_pOuterValues[0].m_Src.Integer(), 1);
    EXPECT_EQ(childProto.FuncProto()->m_pOuterValues[1].m_uType, SCOUTER_FREENAME);
    // The parent destroys children still open.
}

}  // namespace
