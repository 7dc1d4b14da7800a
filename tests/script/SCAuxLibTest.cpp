// Call-stack dump, runtime error printer and compile-error printer.
#include "ScriptBaseLibFixture.h"
#include "script/vm/SCApiCompile.h"
#include "script/vm/SCAuxLib.h"
#include "script/vm/SCTable.h"

namespace {

// Compares the exact text the library prints, collected in s_Printed. Scripts reach the stack dump
// through a native called `dump`, and RunRaising sends their failures through the installed error
// handlers.
class AuxLibTest : public BaseLibTest {
protected:
    void SetUp() override {
        BaseLibTest::SetUp();
        // Has to be on before a test compiles its source, because the expected dumps contain line
        // numbers and the names of locals.
        ss()->m_bDebugInfo = true;
        // Registered in the root table so that a script can call it at any depth. The dumps below
        // begin with the function that called it, so the native has no line of its own. Returning
        // 0 means no result was pushed.
        v->m_RootTable.Table()->NewSlot(Str("dump"), Native([](HSCRIPTVM vm) {
                                            scstd_printcallstack(vm);
                                            return int32_t(0);
                                        }));
    }
    // Runs the source with errors raised to the error handler; true when it ran without error.
    bool RunRaising(const std::string& source) {
        // The reader walks over the caller's text without a copy, from position 0 up to the size,
        // so source must stay alive during the compile.
        SCBufState buf = {source.c_str(), 0, int32_t(source.size())};
        // The last argument asks for compile errors to be reported to the compiler error handler.
        // On failure there is no closure on the stack, so nothing is left to pop.
        if (SC_FAILED(sc_compile(v, SCBufReader, &buf, "test.nut", true))) return false;
        // The root table becomes `this` of the main function, and it is the one parameter that
        // sc_call counts.
        sc_pushroottable(v);
        // No return value is kept, and the final true passes runtime errors to the error handler.
        bool ok = SC_SUCCEEDED(sc_call(v, 1, false, true));
        // sc_call removes the parameters but leaves the closure, after a failure too. Without this
        // pop every run would raise the stack by one slot.
        v->Pop();
        return ok;
    }
};

TEST_F(AuxLibTest, DumpListsCallersAndTheLocalsOfEachLevel) {
    ASSERT_TRUE(
        RunRaising("function inner(flag) {\n"
                   "  local f = 0.1, n = null, s = \"text\", i = -4\n"
                   "  local t = {}, a = [], u = true\n"
                   "  dump()\n"
                   "}\n"
                   "function outer() {\n"
                   "  local w = inner.weakref()\n"
                   "  inner(false)\n"
                   "}\n"
                   "outer()\n"))
        << LastError();
    EXPECT_EQ(s_Printed,
              "\nCALLSTACK\n"
              "*FUNCTION [inner()] test.nut line [4]\n"
              "*FUNCTION [outer()] test.nut line [8]\n"
              "*FUNCTION [main()] test.nut line [10]\n"
              // locals come in the VM's order: the last declared first
              "\nLOCALS\n"
              "[u] true\n"
              "[a] ARRAY\n"
              "[t] TABLE\n"
              "[i] -4\n"
              "[s] \"text\"\n"
              "[n] NULL\n"
              "[f] 0.10000000149012\n"
              "[flag] false\n"
              "[this] TABLE\n"
              "[w] WEAKREF\n"
              "[this] TABLE\n"
              "[this] TABLE\n");
}

TEST_F(AuxLibTest, ValuesOfEveryKindPrintOneLineEach) {
    ASSERT_TRUE(
        RunRaising("class K {}\n"
                   "function gen() { yield 1 }\n"
                   "function show(c, nc, g, th, k, ins, big) {\n"
                   "  dump()\n"
                   "}\n"
                   "show(function() {}, print, gen(), newthread(print), K, K(), 1.0e20)\n"))
        << LastError();
    // Drops the call stack part, which another test compares in full.
    std::string locals = s_Printed.substr(s_Printed.find("\nLOCALS\n"));
    // Parameters are locals too and appear last to first, so big leads and c comes just before
    // `this`. The second `this` belongs to main. 1.0e20 has no exact float, hence the digits after
    // the zeros, and the exponent is written with three digits.
    EXPECT_EQ(locals,
              "\nLOCALS\n"
              "[big] 1.0000000200409e+020\n"
              "[ins] INSTANCE\n"
              "[k] CLASS\n"
              "[th] THREAD\n"
              "[g] GENERATOR\n"
              "[nc] NATIVECLOSURE\n"
              "[c] CLOSURE\n"
              "[this] TABLE\n"
              "[this] TABLE\n");
}

TEST_F(AuxLibTest, ErrorHandlerPrintsTheErrorThenTheStack) {
    scstd_seterrorhandlers(v);
    // The throw is never caught, so the handler runs while fail and main are both still on the
    // call stack and can be listed.
    EXPECT_FALSE(RunRaising("function fail() { throw \"boom\" }\nfail()\n"));
    EXPECT_EQ(s_Printed,
              "\nAN ERROR HAS OCCURED [boom]\n"
              "\nCALLSTACK\n"
              "*FUNCTION [fail()] test.nut line [1]\n"
              "*FUNCTION [main()] test.nut line [2]\n"
              "\nLOCALS\n"
              "[this] TABLE\n"
              "[this] TABLE\n");
    // Printed text accumulates over runs, so it is cleared before the next comparison.
    s_Printed.clear();
    // A thrown table has no text to show, so the printer falls back to "unknown".
    EXPECT_FALSE(RunRaising("throw {}\n"));
    // The 37 characters cover the error line and the first four letters of the stack header,
    // enough to show that the dump still follows.
    EXPECT_EQ(s_Printed.substr(0, 37), "\nAN ERROR HAS OCCURED [unknown]\n\nCALL");
}

TEST_F(AuxLibTest, CompileErrorsPrintOneLine) {
    scstd_seterrorhandlers(v);
    EXPECT_TRUE(ss()->m_pCompilerErrorHandler == scstd_compiler_error);
    // The direct call fixes the exact format with chosen numbers. The real compile error further
    // down is matched in part, so that the compiler's wording and column may change.
    scstd_compiler_error(v, "expression expected", "a.nut", 3, 7);
    EXPECT_EQ(s_Printed, "a.nut line = (3) column = (7) : error expression expected\n");
    s_Printed.clear();
    EXPECT_FALSE(RunRaising("local = 1\n"));
    // rfind with position 0 can match at the start only, which makes this a prefix test.
    EXPECT_EQ(s_Printed.rfind("test.nut line = (1) column = (", 0), 0u) << s_Printed;
    EXPECT_NE(s_Printed.find(") : error "), std::string::npos);
}

TEST_F(AuxLibTest, NothingPrintsWithoutAPrintFunction) {
    scstd_seterrorhandlers(v);
    // The handlers stay installed and will still be called; they have to cope with the missing
    // function themselves.
    ss()->m_pPrintFunc = nullptr;
    int32_t top = v->m_nTop;
    scstd_printcallstack(v);
    scstd_compiler_error(v, "x", "y", 1, 2);
    // Takes both printing paths in one run: dump from inside a function, then the error handler
    // for the uncaught throw.
    EXPECT_FALSE(RunRaising("function f() { local x = 1; dump(); throw \"e\" }\nf()\n"));
    // The printers also have to leave the stack level as they found it when there is nothing to
    // print to.
    EXPECT_EQ(v->m_nTop, top);
    EXPECT_EQ(s_Printed, "");
}

TEST_F(AuxLibTest, DumpOutsideAnyCallHasNoLevels) {
    scstd_printcallstack(v);
    // With no call in progress there is no frame to list, but both headers are still printed.
    EXPECT_EQ(s_Printed, "\nCALLSTACK\n\nLOCALS\n");
}

}  // namespace
