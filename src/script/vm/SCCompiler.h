// SCCompiler: the one-pass script compiler, from source characters straight to VM instructions.
#pragma once

// Recursive descent over the lexer's tokens; every construct emits its instructions into the SCFuncState of the
// function being compiled, and the main chunk becomes an SCFunctionProto. The first error abandons the whole
// compilation: the error function formats the message and leaves by a non-local return (longjmp) to Compile,
// which reports it and destroys the function states. Because of that jump, no frame of the descent keeps a
// counted value on its own stack: names and literals are held as SCRawObject, kept alive by the function
// state's string table.
//
// Compile-time constants (const, enum) live in the VM-wide constants table and outlive the compilation.
// One compilation at a time per VM family; no lock.

#include <csetjmp>
#include <cstdint>

#include "script/vm/SCFuncState.h"
#include "script/vm/SCLexer.h"
#include "script/vm/SCObject.h"
#include "script/vm/SCVector.h"

// What an expression left behind: whether it can be assigned to, and where.
struct SCExpState {
    bool m_bClassOrDelete;  // the last field access stays unread unless "." or "[" follows
    bool m_bFreeVar;        // deref names a loaded copy of an outer value or constant
    int32_t m_nDeref;       // SC_DEREF_NONE, SC_DEREF_FIELD or the register of a local
};
inline constexpr int32_t SC_DEREF_NONE = -1;   // not assignable
inline constexpr int32_t SC_DEREF_FIELD = -2;  // object and key are the two targets below the top

class SCCompiler {
public:
    SCCompiler(SCVM* vm, SCLEXREADFUNC read, void* user, const char* sourceName, bool raiseError, bool lineInfo);
    ~SCCompiler();
    SCCompiler(const SCCompiler&) = delete;
    SCCompiler& operator=(const SCCompiler&) = delete;

    // Compiles the whole source. True: `out` holds the main SCFunctionProto. False: the VM's last error holds
    // the message and, with the raise-error flag, the shared state's compile-error handler has been called.
    bool Compile(SCObject& out);

    // The formatted message of the failure, valid until the compiler is destroyed; null before any failure.
    const char* ErrorMessage() const { return m_pErrorMessage; }

private:
    [[noreturn]] void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // One more level of recursive descent; fails the compilation past the nesting bound (SCLimits.h).
    void EnterNesting();
    void LeaveNesting() { --m_nNesting; }
    static void LexError(void* target, const char* message);

    // Tokens.
    void Lex();
    void Expect(int32_t token);
    SCRawObject ExpectName();
    SCRawObject ExpectScalar();
    bool IsEndOfStatement() const;
    void OptionalSemicolon();

    // Statements.
    void Statements();
    void Statement();
    void IfStatement();
    void WhileStatement();
    void DoWhileStatement();
    void ForStatement();
    void ForEachStatement();
    void SwitchStatement();
    void LocalDeclStatement();
    void FunctionStatement();
    void ClassStatement();
    void EnumStatement();
    void ConstStatement();
    void TryCatchStatement();
    void ReturnOrYield();
    void BreakOrContinue(bool isBreak);
    void BeginBreakableBlock(bool continues);
    void EndBreakableBlock(int32_t oldBreaks, int32_t oldContinues, int32_t continueTarget);

    // Expressions, loosest first.
    void CommaExpr();
    void Expression();
    void LogicalOrExp();
    void LogicalAndExp();
    void BitwiseOrExp();
    void BitwiseXorExp();
    void BitwiseAndExp();
    void CompExp();
    void ShiftExp();
    void PlusExp();
    void MultExp();
    void PrefixedExpr();
    void Factor();
    void NameFactor(SCRawObject id);
    void UnaryOp(SCOpcode op);
    void PrefixIncDec();
    void DeleteExpr();
    void DelegateExpr();
    // The arguments and the call. With a callee slot, the callee waits there (not in a register of its own) and
    // the function's this takes the slot once the arguments are in.
    void FunctionCallArgs(int32_t calleeSlot = -1);
    void ClassExp();
    void ParseTableOrClass(int32_t separator, int32_t terminator, int32_t tablePos);
    void CreateFunction(SCRawObject name);

    // Emission helpers.
    void BinaryOp(SCOpcode op, int32_t c);
    void EmitDerefOp(SCOpcode op);
    void Emit2ArgsOp(SCOpcode op, int32_t c = 0);
    void EmitCompoundArith(int32_t token, bool field);
    void EmitLoadConstInt(int32_t value);
    void EmitLoadConstFloat(float value);
    void EmitLoadConstant(const SCRawObject& value);
    void MoveIfCurrentTargetIsLocal();
    bool NeedGet() const;
    void NotAssignable() {
        m_Es.m_nDeref = SC_DEREF_NONE;
        m_Es.m_bFreeVar = false;
    }

    int32_t m_Token = 0;
    int32_t m_nNesting = 0;
    SCFuncState* m_pFs = nullptr;  // the function being compiled
    SCFuncState* m_pMainFs = nullptr;
    SCObject m_SourceName;
    SCLexer m_Lexer;
    bool m_bLineInfo;
    bool m_bRaiseError;
    SCExpState m_Es{false, false, SC_DEREF_NONE};
    const char* m_pErrorMessage = nullptr;
    std::jmp_buf m_ExitContext;
    SCVM* m_pVM;
    SCObject m_Scratch;  // holds a looked-up constant where the descent cannot keep a counted local
    char m_ErrorBuffer[256];
};

// The compiler's entry: compiles the source read through `read` into `out` (the main SCFunctionProto).
// `sourceName` may be null (reported as "unknown").
bool CompileScript(SCVM* vm, SCLEXREADFUNC read, void* user, const char* sourceName, SCObject& out, bool raiseError,
                   bool lineInfo);
