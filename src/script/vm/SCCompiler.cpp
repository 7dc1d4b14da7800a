// SCCompiler: statements, expressions, functions and classes compiled in one pass.
#include "script/vm/SCCompiler.h"

#include <cstdarg>
#include <cstdio>

#include "platform/os/StackSpace.h"
#include "script/vm/SCLimits.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCString.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCVM.h"
#include "script/vm/ScriptMemory.h"

namespace {
// Placeholder X of a break or continue jump until its loop ends.
constexpr int32_t kUnresolvedJump = -1234;

// Forms that would hold two registers a level (a global call's callee and this, a table literal's table and
// key) switch at or above this register to a layout of one a level, so 200 nested levels fit in the 256
// registers; shallower code, the common case, keeps the plain layout.
constexpr int32_t kDeepRegister = 64;

// The X of a jump at `from` that lands on `to`.
int32_t JumpTo(int32_t from, int32_t to) { return SCJumpOffset(from, to); }

bool IsAssignToken(int32_t token) {
    switch (token) {
        case '=':
        case TK_NEWSLOT:
        case TK_PLUSEQ:
        case TK_MINUSEQ:
        case TK_MULEQ:
        case TK_DIVEQ:
        case TK_MODEQ:
            return true;
        default:
            return false;
    }
}

int32_t CompoundOperator(int32_t token) {
    switch (token) {
        case TK_PLUSEQ:
            return SCARITH_ADD;
        case TK_MINUSEQ:
            return SCARITH_SUB;
        case TK_MULEQ:
            return SCARITH_MUL;
        case TK_DIVEQ:
            return SCARITH_DIV;
        default:
            return SCARITH_MOD;
    }
}
}  // namespace

SCCompiler::SCCompiler(SCVM* vm, SCLEXREADFUNC read, void* user, const char* sourceName, bool raiseError, bool lineInfo)
    : m_Lexer(vm->m_pSharedState, read, user, &SCCompiler::LexError, this),
      m_bLineInfo(lineInfo),
      m_bRaiseError(raiseError),
      m_pVM(vm) {
    if (sourceName) m_SourceName = SCString::Create(vm->m_pSharedState, sourceName);
    m_ErrorBuffer[0] = 0;
}

SCCompiler::~SCCompiler() {
    if (m_pMainFs) ScriptDelete(m_pMainFs, sizeof(SCFuncState));
}

void SCCompiler::LexError(void* target, const char* message) { static_cast<SCCompiler*>(target)->Error("%s", message); }

void SCCompiler::Error(const char* format, ...) {
    // Bounded: a long identifier in "invalid constant [%s.%s]" is cut at 255 characters.
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_ErrorBuffer, sizeof m_ErrorBuffer, format, args);
    va_end(args);
    m_pErrorMessage = m_ErrorBuffer;
    std::longjmp(m_ExitContext, 1);
}

bool SCCompiler::Compile(SCObject& out) {
    SCSharedState* ss = m_pVM->m_pSharedState;
    m_pMainFs = ScriptNew<SCFuncState>(sizeof(SCFuncState), ss, nullptr, &SCCompiler::LexError, this);
    m_pFs = m_pMainFs;
    m_pFs->m_Name = m_pFs->CreateString("main");
    m_pFs->AddParameter(m_pFs->CreateString("this"));
    m_pFs->m_SourceName = m_SourceName;

    if (setjmp(m_ExitContext) == 0) {
        const int32_t stackSize = m_pFs->GetStackSize();
        Lex();
        while (m_Token != 0) {
            Statement();
            const int32_t prev = m_Lexer.PrevToken();
            // A statement that ended with its own "}" or ";" needs no separator, as inside a block.
            if (prev != '}' && prev != ';') OptionalSemicolon();
        }
        m_pFs->SetStackSize(stackSize);
        m_pFs->AddLineInfos(m_Lexer.CurrentLine(), m_bLineInfo, true);
        m_pFs->AddInstruction(OP_RETURN, SC_NO_VALUE);
        m_pFs->SetStackSize(0);
        out = m_pFs->BuildProto();
        ScriptDelete(m_pMainFs, sizeof(SCFuncState));
        m_pMainFs = m_pFs = nullptr;
        return true;
    }

    if (m_bRaiseError && ss->m_pCompilerErrorHandler) {
        const char* source = m_SourceName.IsString() ? m_SourceName.String()->Text() : "unknown";
        ss->m_pCompilerErrorHandler(m_pVM, m_pErrorMessage, source, m_Lexer.CurrentLine(), m_Lexer.CurrentColumn());
    }
    m_pVM->m_LastError = SCString::Create(ss, m_pErrorMessage);
    ScriptDelete(m_pMainFs, sizeof(SCFuncState));
    m_pMainFs = m_pFs = nullptr;
    return false;
}

// --- Tokens -----------------------------------------------------------------------------------------------

void SCCompiler::Lex() { m_Token = m_Lexer.Lex(); }

void SCCompiler::Expect(int32_t token) {
    if (m_Token != token) {
        if (token > 255) {
            const char* keyword = m_Lexer.Tok2Str(token);
            Error("expected '%s'", keyword ? keyword : "IDENTIFIER");
        }
        Error("expected '%c'", char(token));
    }
    Lex();
}

SCRawObject SCCompiler::ExpectName() {
    if (m_Token != TK_IDENTIFIER && m_Token != TK_CONSTRUCTOR) Error("expected '%s'", "IDENTIFIER");
    SCRawObject name = m_pFs->CreateString(m_Lexer.StringValue());
    Lex();
    return name;
}

SCRawObject SCCompiler::ExpectScalar() {
    SCRawObject value;
    switch (m_Token) {
        case TK_INTEGER:
            value = SCObject(m_Lexer.IntValue());
            break;
        case TK_FLOAT:
            value = SCObject(m_Lexer.FloatValue());
            break;
        case TK_STRING_LITERAL:
            value = m_pFs->CreateString(m_Lexer.StringValue(), int32_t(m_Lexer.StringLength()));
            break;
        default:
            Error("scalar expected : integer,float or string");
    }
    Lex();
    return value;
}

bool SCCompiler::IsEndOfStatement() const {
    return m_Lexer.PrevToken() == '\n' || m_Token == 0 || m_Token == '}' || m_Token == ';';
}

void SCCompiler::OptionalSemicolon() {
    if (m_Token == ';') {
        Lex();
        return;
    }
    if (!IsEndOfStatement()) Error("end of statement expected (; or lf)");
}

// --- Statements -------------------------------------------------------------------------------------------

void SCCompiler::Statements() {
    while (m_Token != '}' && m_Token != TK_CASE && m_Token != TK_DEFAULT) {
        Statement();
        const int32_t prev = m_Lexer.PrevToken();
        if (prev != '}' && prev != ';') OptionalSemicolon();
    }
}

void SCCompiler::EnterNesting() {
    // Every level is a few frames of the descent: bounded in count, and by the native stack actually left
    // (a compilation may run on a small thread stack).
    if (++m_nNesting > SC_MAX_COMPILE_NESTING || iq::os::StackSpaceLeft() < SC_NATIVE_STACK_RESERVE)
        Error("too many nested expressions or statements");
}

void SCCompiler::Statement() {
    EnterNesting();
    m_pFs->AddLineInfos(m_Lexer.CurrentLine(), m_bLineInfo, false);
    switch (m_Token) {
        case ';':
            Lex();
            break;
        case TK_IF:
            IfStatement();
            break;
        case TK_WHILE:
            WhileStatement();
            break;
        case TK_DO:
            DoWhileStatement();
            break;
        case TK_FOR:
            ForStatement();
            break;
        case TK_FOREACH:
            ForEachStatement();
            break;
        case TK_SWITCH:
            SwitchStatement();
            break;
        case TK_LOCAL:
            LocalDeclStatement();
            break;
        case TK_RETURN:
        case TK_YIELD:
            ReturnOrYield();
            break;
        case TK_BREAK:
            BreakOrContinue(true);
            break;
        case TK_CONTINUE:
            BreakOrContinue(false);
            break;
        case TK_FUNCTION:
            FunctionStatement();
            break;
        case TK_CLASS:
            ClassStatement();
            break;
        case TK_ENUM:
            EnumStatement();
            break;
        case TK_CONST:
            ConstStatement();
            break;
        case TK_TRY:
            TryCatchStatement();
            break;
        case TK_THROW:
            Lex();
            CommaExpr();
            m_pFs->AddInstruction(OP_THROW, m_pFs->PopTarget());
            break;
        case '{': {
            const int32_t stackSize = m_pFs->GetStackSize();
            Lex();
            Statements();
            Expect('}');
            m_pFs->SetStackSize(stackSize);
            break;
        }
        default:
            CommaExpr();
            m_pFs->PopTarget();
            break;
    }
    m_pFs->SnoozeOpt();
    LeaveNesting();
}

void SCCompiler::IfStatement() {
    Lex();
    Expect('(');
    CommaExpr();
    Expect(')');
    m_pFs->AddInstruction(OP_JUMP_IF_FALSE, m_pFs->PopTarget());
    const int32_t jumpIfFalse = m_pFs->GetCurrentPos();
    int32_t stackSize = m_pFs->GetStackSize();
    Statement();
    if (m_Token != '}' && m_Token != TK_ELSE) OptionalSemicolon();
    m_pFs->SetStackSize(stackSize);
    if (m_Token == TK_ELSE) {
        m_pFs->AddInstruction(OP_JUMP);
        const int32_t jumpOverElse = m_pFs->GetCurrentPos();
        m_pFs->SetInstructionParam(jumpIfFalse, SCFIELD_X, JumpTo(jumpIfFalse, jumpOverElse + 1));
        m_pFs->SnoozeOpt();
        stackSize = m_pFs->GetStackSize();
        Lex();
        Statement();
        OptionalSemicolon();
        m_pFs->SetStackSize(stackSize);
        m_pFs->SetInstructionParam(jumpOverElse, SCFIELD_X, JumpTo(jumpOverElse, m_pFs->InstructionCount()));
    } else {
        m_pFs->SetInstructionParam(jumpIfFalse, SCFIELD_X, JumpTo(jumpIfFalse, m_pFs->InstructionCount()));
    }
    m_pFs->SnoozeOpt();
}

void SCCompiler::BeginBreakableBlock(bool continues) {
    m_pFs->m_BreakTargets.PushBack(0);
    if (continues) m_pFs->m_ContinueTargets.PushBack(0);
}

// Patches the breaks (to the next instruction) and continues (to continueTarget) of the block just closed;
// a continueTarget of -1 marks a switch, which owns breaks only.
void SCCompiler::EndBreakableBlock(int32_t oldBreaks, int32_t oldContinues, int32_t continueTarget) {
    SCFuncState& fs = *m_pFs;
    const int32_t end = fs.InstructionCount();
    while (int32_t(fs.m_UnresolvedBreaks.Size()) > oldBreaks) {
        const int32_t pos = fs.m_UnresolvedBreaks.TakeBack();
        fs.SetInstructionParam(pos, SCFIELD_X, JumpTo(pos, end));
    }
    fs.m_BreakTargets.PopBack();
    if (continueTarget != -1) {
        while (int32_t(fs.m_UnresolvedContinues.Size()) > oldContinues) {
            const int32_t pos = fs.m_UnresolvedContinues.TakeBack();
            fs.SetInstructionParam(pos, SCFIELD_X, JumpTo(pos, continueTarget));
        }
        fs.m_ContinueTargets.PopBack();
    }
    fs.SnoozeOpt();
}

void SCCompiler::WhileStatement() {
    Lex();
    m_pFs->SnoozeOpt();
    const int32_t condition = m_pFs->InstructionCount();
    Expect('(');
    CommaExpr();
    Expect(')');
    const int32_t oldBreaks = int32_t(m_pFs->m_UnresolvedBreaks.Size());
    const int32_t oldContinues = int32_t(m_pFs->m_UnresolvedContinues.Size());
    BeginBreakableBlock(true);
    m_pFs->AddInstruction(OP_JUMP_IF_FALSE, m_pFs->PopTarget());
    const int32_t jumpIfFalse = m_pFs->GetCurrentPos();
    const int32_t stackSize = m_pFs->GetStackSize();
    Statement();
    m_pFs->SetStackSize(stackSize);
    m_pFs->AddInstruction(OP_JUMP, 0, JumpTo(m_pFs->InstructionCount(), condition));
    m_pFs->SetInstructionParam(jumpIfFalse, SCFIELD_X, JumpTo(jumpIfFalse, m_pFs->InstructionCount()));
    EndBreakableBlock(oldBreaks, oldContinues, condition);
}

void SCCompiler::DoWhileStatement() {
    Lex();
    m_pFs->SnoozeOpt();
    const int32_t body = m_pFs->InstructionCount();
    const int32_t oldBreaks = int32_t(m_pFs->m_UnresolvedBreaks.Size());
    const int32_t oldContinues = int32_t(m_pFs->m_UnresolvedContinues.Size());
    BeginBreakableBlock(true);
    const int32_t stackSize = m_pFs->GetStackSize();
    Statement();
    m_pFs->SetStackSize(stackSize);
    Expect(TK_WHILE);
    m_pFs->SnoozeOpt();
    const int32_t condition = m_pFs->InstructionCount();
    Expect('(');
    CommaExpr();
    Expect(')');
    m_pFs->AddInstruction(OP_JUMP_IF_TRUE, m_pFs->PopTarget(), JumpTo(m_pFs->InstructionCount(), body));
    EndBreakableBlock(oldBreaks, oldContinues, condition);
}

void SCCompiler::ForStatement() {
    Lex();
    const int32_t stackSize = m_pFs->GetStackSize();
    Expect('(');
    if (m_Token == TK_LOCAL) {
        LocalDeclStatement();
    } else if (m_Token != ';') {
        CommaExpr();
        m_pFs->PopTarget();
    }
    Expect(';');
    m_pFs->SnoozeOpt();
    const int32_t condition = m_pFs->InstructionCount();
    int32_t jumpIfFalse = -1;
    if (m_Token != ';') {
        CommaExpr();
        m_pFs->AddInstruction(OP_JUMP_IF_FALSE, m_pFs->PopTarget());
        jumpIfFalse = m_pFs->GetCurrentPos();
    }
    Expect(';');
    m_pFs->SnoozeOpt();
    const int32_t stepStart = m_pFs->InstructionCount();
    if (m_Token != ')') {
        CommaExpr();
        m_pFs->PopTarget();
    }
    Expect(')');
    m_pFs->SnoozeOpt();

    // The step runs after the body: cut it out here and emit it again below. It waits in the function state,
    // not on this frame, so an error in the body leaves nothing behind.
    const int32_t stepSize = m_pFs->InstructionCount() - stepStart;
    const uint32_t detachedBase = m_pFs->m_DetachedCode.Size();
    for (int32_t i = 0; i < stepSize; ++i) m_pFs->m_DetachedCode.PushBack(m_pFs->GetInstruction(stepStart + i));
    for (int32_t i = 0; i < stepSize; ++i) m_pFs->PopInstruction();

    const int32_t oldBreaks = int32_t(m_pFs->m_UnresolvedBreaks.Size());
    const int32_t oldContinues = int32_t(m_pFs->m_UnresolvedContinues.Size());
    BeginBreakableBlock(true);
    Statement();
    const int32_t continueTarget = m_pFs->InstructionCount();
    for (uint32_t i = detachedBase; i < m_pFs->m_DetachedCode.Size(); ++i)
        m_pFs->AppendInstructionRaw(m_pFs->m_DetachedCode[i]);
    m_pFs->m_DetachedCode.Resize(detachedBase);
    m_pFs->AddInstruction(OP_JUMP, 0, JumpTo(m_pFs->InstructionCount(), condition));
    if (jumpIfFalse != -1)
        m_pFs->SetInstructionParam(jumpIfFalse, SCFIELD_X, JumpTo(jumpIfFalse, m_pFs->InstructionCount()));
    m_pFs->SetStackSize(stackSize);
    EndBreakableBlock(oldBreaks, oldContinues, continueTarget);
}

void SCCompiler::ForEachStatement() {
    Lex();
    Expect('(');
    SCRawObject valueName = ExpectName();
    SCRawObject indexName;
    if (m_Token == ',') {
        indexName = valueName;
        Lex();
        valueName = ExpectName();
    } else {
        indexName = m_pFs->CreateString("@INDEX@");
    }
    Expect(TK_IN);
    const int32_t stackSize = m_pFs->GetStackSize();
    Expression();
    Expect(')');
    const int32_t container = m_pFs->TopTarget();
    const int32_t afterContainer = m_pFs->GetStackSize();
    const int32_t indexPos = m_pFs->PushLocalVariable(indexName);
    m_pFs->AddInstruction(OP_LOAD_NULLS, indexPos, 1);
    const int32_t valuePos = m_pFs->PushLocalVariable(valueName);
    m_pFs->AddInstruction(OP_LOAD_NULLS, valuePos, 1);
    const int32_t iteratorPos = m_pFs->PushLocalVariable(m_pFs->CreateString("@ITERATOR@"));
    m_pFs->AddInstruction(OP_LOAD_NULLS, iteratorPos, 1);
    m_pFs->SnoozeOpt();
    const int32_t foreachPos = m_pFs->InstructionCount();
    m_pFs->AddInstruction(OP_FOREACH, container, 0, indexPos);
    m_pFs->AddInstruction(OP_POST_FOREACH, container, 0, indexPos);
    const int32_t oldBreaks = int32_t(m_pFs->m_UnresolvedBreaks.Size());
    const int32_t oldContinues = int32_t(m_pFs->m_UnresolvedContinues.Size());
    BeginBreakableBlock(true);
    Statement();
    m_pFs->AddInstruction(OP_JUMP, 0, JumpTo(m_pFs->InstructionCount(), foreachPos));
    // Both land after the loop: OP_POST_FOREACH jumps by X - 1 from one instruction further on.
    const int32_t exit = JumpTo(foreachPos, m_pFs->InstructionCount());
    m_pFs->SetInstructionParam(foreachPos, SCFIELD_X, exit);
    m_pFs->SetInstructionParam(foreachPos + 1, SCFIELD_X, exit);
    EndBreakableBlock(oldBreaks, oldContinues, foreachPos);
    m_pFs->SetStackSize(afterContainer);  // the hidden locals end here (debug infos)
    m_pFs->PopTarget();
    m_pFs->SetStackSize(stackSize);
}

void SCCompiler::SwitchStatement() {
    Lex();
    Expect('(');
    CommaExpr();
    Expect(')');
    Expect('{');
    const int32_t value = m_pFs->TopTarget();
    bool first = true;
    int32_t toNextCondition = -1;
    const int32_t stackSize = m_pFs->GetStackSize();
    const int32_t oldBreaks = int32_t(m_pFs->m_UnresolvedBreaks.Size());
    const int32_t oldContinues = int32_t(m_pFs->m_UnresolvedContinues.Size());
    BeginBreakableBlock(false);
    while (m_Token == TK_CASE) {
        int32_t skipCondition = -1;
        if (!first) {
            // The previous case's statements fall through over this test into this case's statements.
            m_pFs->AddInstruction(OP_JUMP);
            skipCondition = m_pFs->GetCurrentPos();
            m_pFs->SetInstructionParam(toNextCondition, SCFIELD_X, JumpTo(toNextCondition, m_pFs->InstructionCount()));
        }
        m_pFs->SnoozeOpt();
        Lex();
        Expression();
        Expect(':');
        // The test result goes to a temporary: a case value held in a local must not be overwritten.
        const int32_t caseValue = m_pFs->PopTarget();
        const int32_t test = m_pFs->PushTarget();
        m_pFs->AddInstruction(OP_EQ, test, caseValue, value);
        m_pFs->AddInstruction(OP_JUMP_IF_FALSE, m_pFs->PopTarget());
        toNextCondition = m_pFs->GetCurrentPos();
        if (!first)
            m_pFs->SetInstructionParam(skipCondition, SCFIELD_X, JumpTo(skipCondition, m_pFs->InstructionCount()));
        const int32_t caseStack = m_pFs->GetStackSize();
        Statements();
        m_pFs->SetStackSize(caseStack);
        first = false;
    }
    if (toNextCondition != -1)
        m_pFs->SetInstructionParam(toNextCondition, SCFIELD_X, JumpTo(toNextCondition, m_pFs->InstructionCount()));
    m_pFs->SnoozeOpt();
    if (m_Token == TK_DEFAULT) {
        Lex();
        Expect(':');
        const int32_t defaultStack = m_pFs->GetStackSize();
        Statements();
        m_pFs->SetStackSize(defaultStack);
    }
    Expect('}');
    m_pFs->PopTarget();
    m_pFs->SetStackSize(stackSize);
    EndBreakableBlock(oldBreaks, oldContinues, -1);
}

void SCCompiler::LocalDeclStatement() {
    Lex();
    for (;;) {
        SCRawObject name = ExpectName();
        if (m_Token == '=') {
            Lex();
            Expression();
            const int32_t src = m_pFs->PopTarget();
            const int32_t dest = m_pFs->PushTarget();
            if (dest != src) m_pFs->AddInstruction(OP_MOVE, dest, src);
        } else {
            m_pFs->AddInstruction(OP_LOAD_NULLS, m_pFs->PushTarget(), 1);
        }
        m_pFs->PopTarget();
        m_pFs->PushLocalVariable(name);
        if (m_Token != ',') break;
        Lex();
    }
}

void SCCompiler::FunctionStatement() {
    Lex();
    SCRawObject id = ExpectName();
    m_pFs->PushTarget(0);
    m_pFs->AddInstruction(OP_LOAD, m_pFs->PushTarget(), m_pFs->GetConstant(id));
    if (m_Token == TK_DOUBLE_COLON) Emit2ArgsOp(OP_GET);
    while (m_Token == TK_DOUBLE_COLON) {
        Lex();
        id = ExpectName();
        m_pFs->AddInstruction(OP_LOAD, m_pFs->PushTarget(), m_pFs->GetConstant(id));
        if (m_Token == TK_DOUBLE_COLON) Emit2ArgsOp(OP_GET);
    }
    Expect('(');
    CreateFunction(id);
    m_pFs->AddInstruction(OP_CLOSURE, m_pFs->PushTarget(), m_pFs->FunctionCount() - 1, 0);
    EmitDerefOp(OP_NEW_SLOT);
    m_pFs->PopTarget();
}

void SCCompiler::ClassStatement() {
    const SCExpState saved = m_Es;
    Lex();
    m_Es = SCExpState{true, false, SC_DEREF_NONE};
    PrefixedExpr();
    if (m_Es.m_nDeref == SC_DEREF_NONE) Error("invalid class name");
    if (m_Es.m_nDeref >= 0) Error("cannot create a class in a local with the syntax(class <local>)");
    m_Es.m_bClassOrDelete = false;
    ClassExp();
    EmitDerefOp(OP_NEW_SLOT);
    m_pFs->PopTarget();
    m_Es = saved;
}

void SCCompiler::EnumStatement() {
    Lex();
    SCRawObject id = ExpectName();
    Expect('{');
    SCRawObject table = m_pFs->CreateTable();
    int32_t counter = 0;
    while (m_Token != '}') {
        SCRawObject key = ExpectName();
        SCRawObject value;
        if (m_Token == '=') {
            Lex();
            value = ExpectScalar();
        } else {
            value = SCObject(counter++);
        }
        table.Table()->NewSlot(key, value);
        if (m_Token == ',') Lex();
    }
    SCObject& consts = m_pVM->m_pSharedState->m_ConstsTable;
    if (consts.IsTable()) consts.Table()->NewSlot(id, table);
    Lex();
}

void SCCompiler::ConstStatement() {
    Lex();
    SCRawObject id = ExpectName();
    Expect('=');
    SCRawObject value = ExpectScalar();
    OptionalSemicolon();
    SCObject& consts = m_pVM->m_pSharedState->m_ConstsTable;
    if (consts.IsTable()) consts.Table()->NewSlot(id, value);
}

void SCCompiler::TryCatchStatement() {
    SCFuncState& fs = *m_pFs;
    Lex();
    fs.AddInstruction(OP_PUSH_TRAP, 0, 0);
    const int32_t trap = fs.GetCurrentPos();
    ++fs.m_nTraps;
    if (!fs.m_BreakTargets.Empty()) ++fs.m_BreakTargets.Top();
    if (!fs.m_ContinueTargets.Empty()) ++fs.m_ContinueTargets.Top();
    Statement();
    --fs.m_nTraps;
    if (!fs.m_BreakTargets.Empty()) --fs.m_BreakTargets.Top();
    if (!fs.m_ContinueTargets.Empty()) --fs.m_ContinueTargets.Top();
    fs.AddInstruction(OP_POP_TRAP, 1, 0);
    fs.AddInstruction(OP_JUMP);
    const int32_t jumpOverCatch = fs.GetCurrentPos();
    fs.SetInstructionParam(trap, SCFIELD_X, JumpTo(trap, fs.InstructionCount()));
    Expect(TK_CATCH);
    Expect('(');
    SCRawObject name = ExpectName();
    Expect(')');
    const int32_t stackSize = fs.GetStackSize();
    const int32_t exceptionReg = fs.PushLocalVariable(name);
    fs.SetInstructionParam(trap, SCFIELD_A, exceptionReg);
    Statement();
    fs.SetInstructionParam(jumpOverCatch, SCFIELD_X, JumpTo(jumpOverCatch, fs.InstructionCount()));
    fs.SetStackSize(stackSize);
}

void SCCompiler::ReturnOrYield() {
    SCFuncState& fs = *m_pFs;
    const SCOpcode op = m_Token == TK_RETURN ? OP_RETURN : OP_YIELD;
    Lex();
    if (op == OP_YIELD) fs.m_bGenerator = true;
    if (!IsEndOfStatement()) {
        const int32_t start = fs.InstructionCount();
        CommaExpr();
        // Inside try the value is computed first, then the traps are left; no tail call from there.
        if (op == OP_RETURN && fs.m_nTraps > 0) fs.AddInstruction(OP_POP_TRAP, fs.m_nTraps, 0);
        fs.m_nReturnExp = start;
        fs.AddInstruction(op, 1, fs.PopTarget());
    } else {
        if (op == OP_RETURN && fs.m_nTraps > 0) fs.AddInstruction(OP_POP_TRAP, fs.m_nTraps, 0);
        fs.m_nReturnExp = -1;
        fs.AddInstruction(op, SC_NO_VALUE);
    }
}

void SCCompiler::BreakOrContinue(bool isBreak) {
    SCFuncState& fs = *m_pFs;
    SCVector<int32_t>& targets = isBreak ? fs.m_BreakTargets : fs.m_ContinueTargets;
    if (targets.Empty()) {
        if (isBreak) Error("'break' has to be in a loop block");
        Error("'continue' has to be in a loop block");
    }
    if (targets.Top() > 0) fs.AddInstruction(OP_POP_TRAP, targets.Top(), 0);
    fs.AddInstruction(OP_JUMP, 0, kUnresolvedJump);
    (isBreak ? fs.m_UnresolvedBreaks : fs.m_UnresolvedContinues).PushBack(fs.GetCurrentPos());
    Lex();
}

// --- Expressions ------------------------------------------------------------------------------------------

void SCCompiler::CommaExpr() {
    Expression();
    while (m_Token == ',') {
        m_pFs->PopTarget();
        Lex();
        Expression();
    }
}

void SCCompiler::Expression() {
    EnterNesting();
    const SCExpState saved = m_Es;
    m_Es = SCExpState{false, false, SC_DEREF_NONE};
    LogicalOrExp();
    if (IsAssignToken(m_Token)) {
        const int32_t op = m_Token;
        const int32_t deref = m_Es.m_nDeref;
        const bool freeVar = m_Es.m_bFreeVar;
        if (deref == SC_DEREF_NONE) Error("can't assign expression");
        Lex();
        Expression();
        switch (op) {
            case TK_NEWSLOT:
                if (freeVar) Error("free variables cannot be modified");
                if (deref != SC_DEREF_FIELD) Error("can't 'create' a local slot");
                EmitDerefOp(OP_NEW_SLOT);
                break;
            case '=':
                if (freeVar) Error("free variables cannot be modified");
                if (deref == SC_DEREF_FIELD) {
                    EmitDerefOp(OP_SET);
                } else {
                    const int32_t value = m_pFs->PopTarget();
                    const int32_t local = m_pFs->TopTarget();
                    m_pFs->AddInstruction(OP_MOVE, local, value);
                }
                break;
            default:
                EmitCompoundArith(op, deref == SC_DEREF_FIELD);
                break;
        }
    } else if (m_Token == '?') {
        Lex();
        m_pFs->AddInstruction(OP_JUMP_IF_FALSE, m_pFs->PopTarget());
        const int32_t jumpIfFalse = m_pFs->GetCurrentPos();
        const int32_t result = m_pFs->PushTarget();
        Expression();
        const int32_t first = m_pFs->PopTarget();
        if (result != first) m_pFs->AddInstruction(OP_MOVE, result, first);
        m_pFs->AddInstruction(OP_JUMP);
        const int32_t jumpToEnd = m_pFs->GetCurrentPos();
        m_pFs->SetInstructionParam(jumpIfFalse, SCFIELD_X, JumpTo(jumpIfFalse, jumpToEnd + 1));
        m_pFs->SnoozeOpt();
        Expect(':');
        Expression();
        const int32_t second = m_pFs->PopTarget();
        if (result != second) m_pFs->AddInstruction(OP_MOVE, result, second);
        m_pFs->SetInstructionParam(jumpToEnd, SCFIELD_X, JumpTo(jumpToEnd, m_pFs->InstructionCount()));
        m_pFs->SnoozeOpt();
    }
    m_Es = saved;
    LeaveNesting();
}

// "&&" and "||": the right operand is compiled by recursion, so both group to the right.
void SCCompiler::LogicalOrExp() {
    LogicalAndExp();
    if (m_Token != TK_OR) return;
    const int32_t left = m_pFs->PopTarget();
    const int32_t result = m_pFs->PushTarget();
    m_pFs->AddInstruction(OP_OR, result, 0, left, 0);
    const int32_t jump = m_pFs->GetCurrentPos();
    if (result != left) m_pFs->AddInstruction(OP_MOVE, result, left);
    Lex();
    EnterNesting();
    LogicalOrExp();
    LeaveNesting();
    m_pFs->SnoozeOpt();
    const int32_t right = m_pFs->PopTarget();
    if (right != result) m_pFs->AddInstruction(OP_MOVE, result, right);
    m_pFs->SnoozeOpt();
    m_pFs->SetInstructionParam(jump, SCFIELD_X, JumpTo(jump, m_pFs->InstructionCount()));
    NotAssignable();
}

void SCCompiler::LogicalAndExp() {
    BitwiseOrExp();
    for (;;) {
        switch (m_Token) {
            case TK_AND: {
                const int32_t left = m_pFs->PopTarget();
                const int32_t result = m_pFs->PushTarget();
                m_pFs->AddInstruction(OP_AND, result, 0, left, 0);
                const int32_t jump = m_pFs->GetCurrentPos();
                if (result != left) m_pFs->AddInstruction(OP_MOVE, result, left);
                Lex();
                EnterNesting();
                LogicalAndExp();
                LeaveNesting();
                m_pFs->SnoozeOpt();
                const int32_t right = m_pFs->PopTarget();
                if (right != result) m_pFs->AddInstruction(OP_MOVE, result, right);
                m_pFs->SnoozeOpt();
                m_pFs->SetInstructionParam(jump, SCFIELD_X, JumpTo(jump, m_pFs->InstructionCount()));
                NotAssignable();
                return;
            }
            case TK_IN:
                Lex();
                BitwiseOrExp();
                BinaryOp(OP_IN, 0);
                break;
            case TK_INSTANCEOF:
                Lex();
                BitwiseOrExp();
                BinaryOp(OP_INSTANCE_OF, 0);
                break;
            default:
                return;
        }
    }
}

void SCCompiler::BitwiseOrExp() {
    BitwiseXorExp();
    while (m_Token == '|') {
        Lex();
        BitwiseXorExp();
        BinaryOp(OP_BITWISE, SCBW_OR);
    }
}

void SCCompiler::BitwiseXorExp() {
    BitwiseAndExp();
    while (m_Token == '^') {
        Lex();
        BitwiseAndExp();
        BinaryOp(OP_BITWISE, SCBW_XOR);
    }
}

void SCCompiler::BitwiseAndExp() {
    CompExp();
    while (m_Token == '&') {
        Lex();
        CompExp();
        BinaryOp(OP_BITWISE, SCBW_AND);
    }
}

// Equality and ordering share one level: "a == b < c" is (a == b) < c.
void SCCompiler::CompExp() {
    ShiftExp();
    for (;;) {
        SCOpcode op;
        int32_t c = 0;
        switch (m_Token) {
            case TK_EQ:
                op = OP_EQ;
                break;
            case TK_NE:
                op = OP_NE;
                break;
            case '>':
                op = OP_COMPARE;
                c = SCCMP_G;
                break;
            case '<':
                op = OP_COMPARE;
                c = SCCMP_L;
                break;
            case TK_GE:
                op = OP_COMPARE;
                c = SCCMP_GE;
                break;
            case TK_LE:
                op = OP_COMPARE;
                c = SCCMP_LE;
                break;
            default:
                return;
        }
        Lex();
        ShiftExp();
        BinaryOp(op, c);
    }
}

void SCCompiler::ShiftExp() {
    PlusExp();
    for (;;) {
        int32_t c;
        switch (m_Token) {
            case TK_SHIFTL:
                c = SCBW_SHIFTL;
                break;
            case TK_SHIFTR:
                c = SCBW_SHIFTR;
                break;
            case TK_USHIFTR:
                c = SCBW_USHIFTR;
                break;
            default:
                return;
        }
        Lex();
        PlusExp();
        BinaryOp(OP_BITWISE, c);
    }
}

void SCCompiler::PlusExp() {
    MultExp();
    while (m_Token == '+' || m_Token == '-') {
        const int32_t c = m_Token;
        Lex();
        MultExp();
        BinaryOp(OP_ARITH, c);
    }
}

void SCCompiler::MultExp() {
    PrefixedExpr();
    while (m_Token == '*' || m_Token == '/' || m_Token == '%') {
        const int32_t c = m_Token;
        Lex();
        PrefixedExpr();
        BinaryOp(OP_ARITH, c);
    }
}

// A field access stays unread when what follows writes or calls it; in class-or-delete mode also when the
// chain ends there. A "++" or "--" that starts the next line belongs to the next statement and reads it.
bool SCCompiler::NeedGet() const {
    switch (m_Token) {
        case '=':
        case '(':
        case TK_NEWSLOT:
        case TK_PLUSEQ:
        case TK_MINUSEQ:
        case TK_MULEQ:
        case TK_DIVEQ:
        case TK_MODEQ:
            return false;
        case TK_PLUSPLUS:
        case TK_MINUSMINUS:
            if (!IsEndOfStatement()) return false;
            break;
        default:
            break;
    }
    return !m_Es.m_bClassOrDelete || m_Token == '.' || m_Token == '[';
}

void SCCompiler::PrefixedExpr() {
    Factor();
    for (;;) {
        switch (m_Token) {
            case '.': {
                Lex();
                if (m_Token == TK_PARENT) {
                    Lex();
                    if (!NeedGet()) Error("parent cannot be set");
                    const int32_t object = m_pFs->PopTarget();
                    m_pFs->AddInstruction(OP_GET_PARENT, m_pFs->PushTarget(), object);
                    NotAssignable();
                } else {
                    m_pFs->AddInstruction(OP_LOAD, m_pFs->PushTarget(), m_pFs->GetConstant(ExpectName()));
                    if (NeedGet()) Emit2ArgsOp(OP_GET);
                    m_Es.m_nDeref = SC_DEREF_FIELD;
                    m_Es.m_bFreeVar = false;
                }
                break;
            }
            case '[':
                if (m_Lexer.PrevToken() == '\n')
                    Error("cannot brake deref/or comma needed after [exp]=exp slot declaration");
                Lex();
                Expression();
                Expect(']');
                if (NeedGet()) Emit2ArgsOp(OP_GET);
                m_Es.m_nDeref = SC_DEREF_FIELD;
                m_Es.m_bFreeVar = false;
                break;
            case TK_MINUSMINUS:
            case TK_PLUSPLUS: {
                if (IsEndOfStatement() || m_Es.m_nDeref == SC_DEREF_NONE) return;
                const int32_t delta = m_Token == TK_MINUSMINUS ? SC_DELTA_DEC : SC_DELTA_INC;
                Lex();
                if (m_Es.m_nDeref == SC_DEREF_FIELD) {
                    Emit2ArgsOp(OP_POST_INC, delta);
                } else {
                    const int32_t src = m_pFs->PopTarget();
                    m_pFs->AddInstruction(OP_POST_INC_LOCAL, m_pFs->PushTarget(), src, 0, delta);
                }
                NotAssignable();
                return;
            }
            case '(': {
                if (m_Es.m_nDeref == SC_DEREF_FIELD) {
                    // A method call: the object becomes this.
                    const int32_t key = m_pFs->PopTarget();
                    const int32_t object = m_pFs->PopTarget();
                    const int32_t callee = m_pFs->PushTarget();
                    // Calls nested deep would hold a callee and a this register a level: a function found in the
                    // function's own this (a global function) then waits in the this slot, one register a level.
                    // With C equal to B the lookup writes no this.
                    if (object == 0 && callee >= kDeepRegister) {
                        m_pFs->AddInstruction(OP_PREP_CALL, callee, key, 0, 0);
                        Lex();
                        FunctionCallArgs(callee);
                        NotAssignable();
                        break;
                    }
                    const int32_t thisReg = m_pFs->PushTarget();
                    m_pFs->AddInstruction(OP_PREP_CALL, callee, key, object, thisReg);
                } else {
                    m_pFs->AddInstruction(OP_MOVE, m_pFs->PushTarget(), 0);
                }
                Lex();
                FunctionCallArgs();
                NotAssignable();
                break;
            }
            default:
                return;
        }
    }
}

void SCCompiler::FunctionCallArgs(int32_t calleeSlot) {
    int32_t count = 1;  // this
    while (m_Token != ')') {
        Expression();
        MoveIfCurrentTargetIsLocal();
        ++count;
        if (m_Token == ',') {
            Lex();
            if (m_Token == ')') Error("expression expected, found ')'");
        }
    }
    Lex();
    if (calleeSlot != -1) {
        // The callee moves above the arguments and the function's this takes its slot.
        const int32_t callee = m_pFs->PushTarget();
        m_pFs->AddInstruction(OP_MOVE_TWO, callee, calleeSlot, calleeSlot, 0);
        m_pFs->PopTarget();
        for (int32_t i = 0; i < count - 1; ++i) m_pFs->PopTarget();
        const int32_t thisReg = m_pFs->PopTarget();
        m_pFs->AddInstruction(OP_CALL, m_pFs->PushTarget(), callee, thisReg, count);
        return;
    }
    for (int32_t i = 0; i < count - 1; ++i) m_pFs->PopTarget();
    const int32_t thisReg = m_pFs->PopTarget();
    const int32_t callee = m_pFs->PopTarget();
    m_pFs->AddInstruction(OP_CALL, m_pFs->PushTarget(), callee, thisReg, count);
}

void SCCompiler::Factor() {
    NotAssignable();
    switch (m_Token) {
        case TK_STRING_LITERAL:
            m_pFs->AddInstruction(
                OP_LOAD, m_pFs->PushTarget(),
                m_pFs->GetConstant(m_pFs->CreateString(m_Lexer.StringValue(), int32_t(m_Lexer.StringLength()))));
            Lex();
            break;
        case TK_VARGC:
            Lex();
            m_pFs->AddInstruction(OP_VARARG_COUNT, m_pFs->PushTarget());
            break;
        case TK_VARGV: {
            Lex();
            Expect('[');
            Expression();
            Expect(']');
            const int32_t index = m_pFs->PopTarget();
            m_pFs->AddInstruction(OP_VARARG_GET, m_pFs->PushTarget(), index);
            break;
        }
        case TK_IDENTIFIER:
        case TK_CONSTRUCTOR:
        case TK_THIS: {
            SCRawObject id =
                m_Token == TK_THIS ? m_pFs->CreateString("this") : m_pFs->CreateString(m_Lexer.StringValue());
            Lex();
            NameFactor(id);
            break;
        }
        case TK_DOUBLE_COLON:
            m_pFs->AddInstruction(OP_LOAD_ROOT, m_pFs->PushTarget());
            m_Es.m_nDeref = SC_DEREF_FIELD;
            m_Token = '.';  // the chain reads the following name as a field of the root table
            break;
        case TK_NULL:
            m_pFs->AddInstruction(OP_LOAD_NULLS, m_pFs->PushTarget(), 1);
            Lex();
            break;
        case TK_INTEGER:
            EmitLoadConstInt(m_Lexer.IntValue());
            Lex();
            break;
        case TK_FLOAT:
            EmitLoadConstFloat(m_Lexer.FloatValue());
            Lex();
            break;
        case TK_TRUE:
        case TK_FALSE:
            m_pFs->AddInstruction(OP_LOAD_BOOL, m_pFs->PushTarget(), m_Token == TK_TRUE ? 1 : 0);
            Lex();
            break;
        case '[': {
            m_pFs->AddInstruction(OP_NEW_ARRAY, m_pFs->PushTarget(), 0);
            const int32_t arrayPos = m_pFs->GetCurrentPos();
            int32_t count = 0;
            Lex();
            while (m_Token != ']') {
                Expression();
                if (m_Token == ',') Lex();
                const int32_t value = m_pFs->PopTarget();
                const int32_t array = m_pFs->TopTarget();
                m_pFs->AddInstruction(OP_ARRAY_APPEND, array, value, 0, 0);
                ++count;
            }
            m_pFs->SetInstructionParam(arrayPos, SCFIELD_X, count);
            Lex();
            break;
        }
        case '{': {
            m_pFs->AddInstruction(OP_NEW_TABLE, m_pFs->PushTarget(), 0);
            const int32_t tablePos = m_pFs->GetCurrentPos();
            Lex();
            ParseTableOrClass(',', '}', tablePos);
            break;
        }
        case TK_FUNCTION:
            Lex();
            Expect('(');
            CreateFunction(SCRawObject{SCTYPE_NULL, 0});
            m_pFs->AddInstruction(OP_CLOSURE, m_pFs->PushTarget(), m_pFs->FunctionCount() - 1, 0);
            break;
        case TK_CLASS:
            Lex();
            ClassExp();
            break;
        case '-':
            UnaryOp(OP_NEG);
            break;
        case '!':
            UnaryOp(OP_NOT);
            break;
        case '~':
            UnaryOp(OP_BIT_NOT);
            break;
        case TK_TYPEOF:
            UnaryOp(OP_TYPEOF);
            break;
        case TK_RESUME:
            UnaryOp(OP_RESUME);
            break;
        case TK_CLONE:
            UnaryOp(OP_CLONE);
            break;
        case TK_MINUSMINUS:
        case TK_PLUSPLUS:
            PrefixIncDec();
            break;
        case TK_DELETE:
            DeleteExpr();
            break;
        case TK_DELEGATE:
            DelegateExpr();
            break;
        case TK_PARENT:
            Lex();
            m_pFs->AddInstruction(OP_GET_PARENT, m_pFs->PushTarget(), 0);
            break;
        case '(':
            Lex();
            CommaExpr();
            Expect(')');
            NotAssignable();
            break;
        default:
            Error("expression expected");
    }
}

// A name is a local, an outer value, a compile-time constant or else a field of this (where globals are found).
void SCCompiler::NameFactor(SCRawObject id) {
    int32_t pos = m_pFs->GetLocalVariable(id);
    if (pos != -1) {
        m_pFs->PushTarget(pos);
        m_Es.m_nDeref = pos;
        return;
    }
    pos = m_pFs->GetOuterVariable(id);
    if (pos != -1) {
        m_pFs->AddInstruction(OP_LOAD_FREE, m_pFs->PushTarget(), pos);
        m_Es.m_nDeref = m_pFs->TopTarget();
        m_Es.m_bFreeVar = true;
        return;
    }
    if (m_pFs->IsConstant(id, m_Scratch)) {
        if (m_Scratch.IsTable()) {
            Expect('.');
            SCRawObject member = ExpectName();
            SCRawObject table = m_Scratch;  // kept alive by the constants table
            if (!table.Table()->Get(member, m_Scratch))
                Error("invalid constant [%s.%s]", id.String()->Text(), member.String()->Text());
        }
        EmitLoadConstant(m_Scratch);
        m_Scratch.Null();
        m_Es.m_nDeref = m_pFs->TopTarget();
        m_Es.m_bFreeVar = true;
        return;
    }
    m_pFs->PushTarget(0);
    m_pFs->AddInstruction(OP_LOAD, m_pFs->PushTarget(), m_pFs->GetConstant(id));
    if (NeedGet()) Emit2ArgsOp(OP_GET);
    m_Es.m_nDeref = SC_DEREF_FIELD;
}

void SCCompiler::UnaryOp(SCOpcode op) {
    Lex();
    EnterNesting();
    PrefixedExpr();
    LeaveNesting();
    const int32_t src = m_pFs->PopTarget();
    m_pFs->AddInstruction(op, m_pFs->PushTarget(), src);
    NotAssignable();
}

void SCCompiler::PrefixIncDec() {
    const int32_t delta = m_Token == TK_MINUSMINUS ? SC_DELTA_DEC : SC_DELTA_INC;
    Lex();
    m_Es.m_bClassOrDelete = true;
    EnterNesting();
    PrefixedExpr();
    LeaveNesting();
    m_Es.m_bClassOrDelete = false;
    if (m_Es.m_nDeref == SC_DEREF_FIELD) {
        Emit2ArgsOp(OP_INC, delta);
    } else {
        const int32_t src = m_pFs->PopTarget();
        m_pFs->AddInstruction(OP_INC_LOCAL, m_pFs->PushTarget(), src, 0, delta);
    }
    NotAssignable();
}

void SCCompiler::DeleteExpr() {
    Lex();
    m_Es.m_bClassOrDelete = true;
    EnterNesting();
    PrefixedExpr();
    LeaveNesting();
    m_Es.m_bClassOrDelete = false;
    if (m_Es.m_nDeref == SC_DEREF_NONE) Error("can't delete an expression");
    if (m_Es.m_nDeref != SC_DEREF_FIELD) Error("cannot delete a local");
    Emit2ArgsOp(OP_DELETE);
    NotAssignable();
}

void SCCompiler::DelegateExpr() {
    Lex();
    CommaExpr();
    Expect(':');
    CommaExpr();
    const int32_t table = m_pFs->PopTarget();
    const int32_t delegate = m_pFs->PopTarget();
    m_pFs->AddInstruction(OP_SET_DELEGATE, m_pFs->PushTarget(), table, delegate);
    NotAssignable();
}

void SCCompiler::ClassExp() {
    int32_t base = -1;
    int32_t attributes = -1;
    if (m_Token == TK_EXTENDS) {
        Lex();
        Expression();
        base = m_pFs->TopTarget();
    }
    if (m_Token == TK_ATTR_OPEN) {
        Lex();
        m_pFs->AddInstruction(OP_NEW_TABLE, m_pFs->PushTarget(), 0);
        ParseTableOrClass(',', TK_ATTR_CLOSE, m_pFs->GetCurrentPos());
        attributes = m_pFs->TopTarget();
    }
    Expect('{');
    if (attributes != -1) m_pFs->PopTarget();
    if (base != -1) m_pFs->PopTarget();
    m_pFs->AddInstruction(OP_CLASS, m_pFs->PushTarget(), base, attributes != -1 ? attributes : SC_NO_VALUE);
    ParseTableOrClass(';', '}', -1);
    NotAssignable();
}

// Entries of a table ("," and "}"), a class body (";" and "}") or an attribute list ("," and "/>"); the
// separator is optional. tablePos is the OP_NEW_TABLE whose size becomes the entry count (-1 for a class).
void SCCompiler::ParseTableOrClass(int32_t separator, int32_t terminator, int32_t tablePos) {
    int32_t count = 0;
    while (m_Token != terminator) {
        bool hasAttributes = false;
        bool isStatic = false;
        bool keyAfterValue = false;
        if (separator == ';') {
            if (m_Token == TK_ATTR_OPEN) {
                m_pFs->AddInstruction(OP_NEW_TABLE, m_pFs->PushTarget(), 0);
                const int32_t attributesPos = m_pFs->GetCurrentPos();
                Lex();
                ParseTableOrClass(',', TK_ATTR_CLOSE, attributesPos);
                hasAttributes = true;
            }
            if (m_Token == TK_STATIC) {
                isStatic = true;
                Lex();
            }
        }
        switch (m_Token) {
            case TK_FUNCTION:
            case TK_CONSTRUCTOR: {
                const int32_t token = m_Token;
                Lex();
                SCRawObject id = token == TK_FUNCTION ? ExpectName() : m_pFs->CreateString("constructor");
                Expect('(');
                m_pFs->AddInstruction(OP_LOAD, m_pFs->PushTarget(), m_pFs->GetConstant(id));
                CreateFunction(id);
                m_pFs->AddInstruction(OP_CLOSURE, m_pFs->PushTarget(), m_pFs->FunctionCount() - 1, 0);
                break;
            }
            case '[':
                Lex();
                CommaExpr();
                Expect(']');
                Expect('=');
                Expression();
                break;
            default: {
                if (m_Token != TK_IDENTIFIER) Error("expected '%s'", "IDENTIFIER");
                SCRawObject id = ExpectName();
                Expect('=');
                if (hasAttributes || m_pFs->TopTarget() < kDeepRegister) {
                    m_pFs->AddInstruction(OP_LOAD, m_pFs->PushTarget(), m_pFs->GetConstant(id));
                    Expression();
                } else {
                    // A name key is a literal: loaded after the value, it holds no register while a nested value
                    // compiles, so deeply nested literals cost one register a level.
                    Expression();
                    m_pFs->AddInstruction(OP_LOAD, m_pFs->PushTarget(), m_pFs->GetConstant(id));
                    keyAfterValue = true;
                }
                break;
            }
        }
        if (m_Token == separator) Lex();
        ++count;
        const int32_t second = m_pFs->PopTarget();
        const int32_t first = m_pFs->PopTarget();
        const int32_t value = keyAfterValue ? first : second;
        const int32_t key = keyAfterValue ? second : first;
        if (hasAttributes) m_pFs->PopTarget();  // sits just below the key, where OP_NEW_MEMBER finds it
        const int32_t flags = (hasAttributes ? SCMEMBER_ATTRIBUTES : 0) | (isStatic ? SCMEMBER_STATIC : 0);
        m_pFs->AddInstruction(OP_NEW_MEMBER, flags, m_pFs->TopTarget(), key, value);
    }
    if (tablePos != -1) m_pFs->SetInstructionParam(tablePos, SCFIELD_X, count);
    Lex();
}

void SCCompiler::CreateFunction(SCRawObject name) {
    SCFuncState* child = m_pFs->PushChildState();
    child->m_Name = name;
    child->AddParameter(m_pFs->CreateString("this"));
    child->m_SourceName = m_SourceName;
    int32_t defaults = 0;
    while (m_Token != ')') {
        if (m_Token == TK_VARPARAMS) {
            if (defaults > 0) Error("function with default parameters cannot have variable number of parameters");
            child->m_bVarParams = true;
            Lex();
            if (m_Token != ')') Error("expected ')'");
            break;
        }
        child->AddParameter(ExpectName());
        if (m_Token == '=') {
            // Evaluated in the enclosing function, when the closure is created.
            Lex();
            Expression();
            child->AddDefaultParam(m_pFs->TopTarget());
            ++defaults;
        } else if (defaults > 0) {
            Error("expected '='");
        }
        if (m_Token == ',')
            Lex();
        else if (m_Token != ')')
            Error("expected ')' or ','");
    }
    Expect(')');
    for (int32_t i = 0; i < defaults; ++i) m_pFs->PopTarget();
    if (m_Token == ':') {
        Lex();
        Expect('(');
        while (m_Token != ')') {
            child->AddOuterValue(ExpectName());
            if (m_Token == ',')
                Lex();
            else if (m_Token != ')')
                Error("expected ')' or ','");
        }
        Lex();
    }

    SCFuncState* enclosing = m_pFs;
    m_pFs = child;
    Statement();
    child->AddLineInfos(m_Lexer.PrevToken() == '\n' ? m_Lexer.LastTokenLine() : m_Lexer.CurrentLine(), m_bLineInfo,
                        true);
    child->AddInstruction(OP_RETURN, SC_NO_VALUE);
    child->SetStackSize(0);
    SCFunctionProto* proto = child->BuildProto();
    m_pFs = enclosing;
    m_pFs->AddFunction(proto);
    m_pFs->PopChildState();
}

// --- Emission helpers -------------------------------------------------------------------------------------

// Both operand registers are released before the result is taken, so the result reuses the left temporary.
void SCCompiler::BinaryOp(SCOpcode op, int32_t c) {
    const int32_t right = m_pFs->PopTarget();
    const int32_t left = m_pFs->PopTarget();
    m_pFs->AddInstruction(op, m_pFs->PushTarget(), right, left, c);
    NotAssignable();
}

void SCCompiler::EmitDerefOp(SCOpcode op) {
    const int32_t value = m_pFs->PopTarget();
    const int32_t key = m_pFs->PopTarget();
    const int32_t object = m_pFs->PopTarget();
    m_pFs->AddInstruction(op, m_pFs->PushTarget(), object, key, value);
}

void SCCompiler::Emit2ArgsOp(SCOpcode op, int32_t c) {
    const int32_t p2 = m_pFs->PopTarget();
    const int32_t p1 = m_pFs->PopTarget();
    m_pFs->AddInstruction(op, m_pFs->PushTarget(), p1, p2, c);
}

void SCCompiler::EmitCompoundArith(int32_t token, bool field) {
    const int32_t op = CompoundOperator(token);
    if (field) {
        const int32_t value = m_pFs->PopTarget();
        const int32_t key = m_pFs->PopTarget();
        const int32_t object = m_pFs->PopTarget();
        m_pFs->AddInstruction(OP_COMPOUND_ARITH, m_pFs->PushTarget(),
                              SCPackCompoundX(uint16_t(object), uint16_t(value)), key, op);
    } else {
        const int32_t value = m_pFs->PopTarget();
        const int32_t local = m_pFs->PopTarget();
        m_pFs->AddInstruction(OP_COMPOUND_ARITH_LOCAL, m_pFs->PushTarget(), local, value, op);
    }
}

void SCCompiler::EmitLoadConstInt(int32_t value) {
    if (value >= 0)
        m_pFs->AddInstruction(OP_LOAD_INT, m_pFs->PushTarget(), value);
    else
        m_pFs->AddInstruction(OP_LOAD, m_pFs->PushTarget(), m_pFs->GetConstant(SCObject(value)));
}

void SCCompiler::EmitLoadConstFloat(float value) {
    m_pFs->AddInstruction(OP_LOAD_FLOAT, m_pFs->PushTarget(), SCFloatToBits(value));
}

void SCCompiler::EmitLoadConstant(const SCRawObject& value) {
    switch (value.m_Type) {
        case SCTYPE_INTEGER:
            EmitLoadConstInt(value.Integer());
            break;
        case SCTYPE_FLOAT:
            EmitLoadConstFloat(value.Float());
            break;
        case SCTYPE_NULL:
            m_pFs->AddInstruction(OP_LOAD_NULLS, m_pFs->PushTarget(), 1);
            break;
        default:
            m_pFs->AddInstruction(OP_LOAD, m_pFs->PushTarget(), m_pFs->GetConstant(value));
            break;
    }
}

// Call arguments must sit in consecutive registers: an argument that is a named local is copied up.
void SCCompiler::MoveIfCurrentTargetIsLocal() {
    if (!m_pFs->IsLocal(m_pFs->TopTarget())) return;
    const int32_t local = m_pFs->PopTarget();
    m_pFs->AddInstruction(OP_MOVE, m_pFs->PushTarget(), local);
}

bool CompileScript(SCVM* vm, SCLEXREADFUNC read, void* user, const char* sourceName, SCObject& out, bool raiseError,
                   bool lineInfo) {
    SCCompiler* compiler = ScriptNew<SCCompiler>(sizeof(SCCompiler), vm, read, user, sourceName, raiseError, lineInfo);
    const bool ok = compiler->Compile(out);
    ScriptDelete(compiler, sizeof(SCCompiler));
    return ok;
}
