// Tests of the script compiler: the instructions emitted for each construct, and every compile message.
#include "script/vm/SCCompiler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "CompilerTestSupport.h"
#include "script/vm/SCApiCompile.h"
#include "script/vm/SCClosure.h"
#include "script/vm/SCString.h"
#include "script/vm/SCTable.h"

namespace {

struct ListingCase {
    const char* source;
    const char* listing;
};

void PrintTo(const ListingCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.source)); }

class CompilerListingTest : public CompilerTest, public ::testing::WithParamInterface<ListingCase> {};

TEST_P(CompilerListingTest, EmitsExpectedInstructions) {
    EXPECT_EQ(Listing(GetParam().source), GetParam().listing) << GetParam().source;
}

// Listings of the main function (line information off).
INSTANTIATE_TEST_SUITE_P(
    Expressions, CompilerListingTest,
    ::testing::Values(
        // Two literal loads merge into one; a third starts a new instruction. The callee's key load merges into
        // the method lookup.
        ListingCase{R"(f("a", "b", "c"))",
                    "PREP_CALL_LIT 1 \"f\" 0 2\nLOAD_TWO 3 \"a\" 4 \"b\"\nLOAD 5 \"c\"\nCALL 1 1 2 4\nRETURN 255 0\n"},
        // Globals are fields of this (register 0); a chain reads from the previous result.
        ListingCase{"a.b", "GET_LIT 1 \"a\" 0\nGET_LIT 1 \"b\" 1\nRETURN 255 0\n"},
        // Equality and ordering share one level, left to right; & binds looser than ==.
        ListingCase{
            "a == b < c",
            "GET_LIT 1 \"a\" 0\nGET_LIT 2 \"b\" 0\nEQ 1 2 1 0\nGET_LIT 2 \"c\" 0\nCOMPARE 1 2 1 3\nRETURN 255 0\n"},
        ListingCase{"a & b == c",
                    "GET_LIT 1 \"a\" 0\nGET_LIT 2 \"b\" 0\nGET_LIT 3 \"c\" 0\nEQ 2 3 2 0\n"
                    "BITWISE 1 2 1 0\nRETURN 255 0\n"},
        ListingCase{"a in b; c instanceof d",
                    "GET_LIT 1 \"a\" 0\nGET_LIT 2 \"b\" 0\nIN 1 2 1\nGET_LIT 1 \"c\" 0\n"
                    "GET_LIT 2 \"d\" 0\nINSTANCE_OF 1 2 1\nRETURN 255 0\n"},
        ListingCase{"x <- 1", "LOAD 1 \"x\"\nLOAD_INT 2 1\nNEW_SLOT 1 0 1 2\nRETURN 255 0\n"},
        ListingCase{"a = 1", "LOAD 1 \"a\"\nLOAD_INT 2 1\nSET 1 0 1 2\nRETURN 255 0\n"},
        // x = a = b + c: the sum is stored into a, then copied from a into x (a stays assigned).
        ListingCase{"local a, x; x = a = b + c",
                    "LOAD_NULLS 1 2\nGET_LIT 3 \"b\" 0\nGET_LIT 4 \"c\" 0\n"
                    "ARITH 1 4 3 43\nMOVE 2 1\nRETURN 255 0\n"},
        // A move of a freshly computed temporary retargets its producer; two moves in a row pair up.
        ListingCase{"local x, i; x = a[i]", "LOAD_NULLS 1 2\nGET_LIT 3 \"a\" 0\nGET 1 3 2\nRETURN 255 0\n"},
        ListingCase{"local x; x = a | 1",
                    "LOAD_NULLS 1 1\nGET_LIT 2 \"a\" 0\nLOAD_INT 3 1\nBITWISE 1 3 2 2\nRETURN 255 0\n"},
        ListingCase{"local a, b; f(a, b)",
                    "LOAD_NULLS 1 2\nPREP_CALL_LIT 3 \"f\" 0 4\nMOVE_TWO 5 1 6 2\nCALL 3 3 4 3\nRETURN 255 0\n"},
        // No merge across a jump target: the move after "&&" stays apart from the one before it.
        ListingCase{
            "local x = !a || ~b && -c",
            "GET_LIT 1 \"a\" 0\nNOT 1 1\nOR 1 7 1\nGET_LIT 2 \"b\" 0\nBIT_NOT 2 2\nAND 2 3 2\nGET_LIT 3 \"c\" 0\n"
            "NEG 3 3\nMOVE 2 3\nMOVE 1 2\nRETURN 255 0\n"},
        ListingCase{"x = a ? b : c ? d : e",
                    "LOAD_TWO 1 \"x\" 2 \"a\"\nGET 2 0 2\nJUMP_IF_FALSE 2 3\nGET_LIT 3 \"b\" 0\nMOVE 2 3\nJUMP 8\n"
                    "GET_LIT 3 \"c\" 0\nJUMP_IF_FALSE 3 3\nGET_LIT 4 \"d\" 0\nMOVE 3 4\nJUMP 2\nGET_LIT 4 \"e\" 0\n"
                    "MOVE 3 4\nMOVE 2 3\nSET 1 0 1 2\nRETURN 255 0\n"},
        ListingCase{"x = a != \"s\"",
                    "LOAD_TWO 1 \"x\" 2 \"a\"\nGET 2 0 2\nNE 2 \"s\" 2 255\nSET 1 0 1 2\nRETURN 255 0\n"},
        ListingCase{"local x = a << 1 >> 2 >>> 3 ^ 4",
                    "GET_LIT 1 \"a\" 0\nLOAD_INT 2 1\nBITWISE 1 2 1 4\nLOAD_INT 2 2\nBITWISE 1 2 1 5\nLOAD_INT 2 3\n"
                    "BITWISE 1 2 1 6\nLOAD_INT 2 4\nBITWISE 1 2 1 3\nRETURN 255 0\n"},
        ListingCase{"a += 1; local l; l -= 2; a.b *= 3",
                    "LOAD 1 \"a\"\nLOAD_INT 2 1\nCOMPOUND_ARITH 1 2 1 43\nLOAD_NULLS 1 1\nLOAD_INT 2 2\n"
                    "COMPOUND_ARITH_LOCAL 2 1 2 45\nGET_LIT 2 \"a\" 0\nLOAD 3 \"b\"\nLOAD_INT 4 3\n"
                    "COMPOUND_ARITH 2 131076 3 42\nRETURN 255 0\n"},
        ListingCase{"++a; --a.b; local l; ++l; l++; a.c--",
                    "LOAD 1 \"a\"\nINC 1 0 1 1\nGET_LIT 1 \"a\" 0\nLOAD 2 \"b\"\nINC 1 1 2 255\nLOAD_NULLS 1 1\n"
                    "INC_LOCAL 2 1 1\nPOST_INC_LOCAL 2 1 1\nGET_LIT 2 \"a\" 0\nLOAD 3 \"c\"\nPOST_INC 2 2 3 255\n"
                    "RETURN 255 0\n"},
        // A "++" at the start of the next line belongs to the next statement.
        ListingCase{"a\n++b", "GET_LIT 1 \"a\" 0\nLOAD 1 \"b\"\nINC 1 0 1 1\nRETURN 255 0\n"},
        ListingCase{"x = a.b\n++c",
                    "LOAD_TWO 1 \"x\" 2 \"a\"\nGET 2 0 2\nGET_LIT 2 \"b\" 2\nSET 1 0 1 2\n"
                    "LOAD 1 \"c\"\nINC 1 0 1 1\nRETURN 255 0\n"},
        ListingCase{"local a = b ? 1 : 2",
                    "GET_LIT 1 \"b\" 0\nJUMP_IF_FALSE 1 3\nLOAD_INT 2 1\nMOVE 1 2\nJUMP 2\n"
                    "LOAD_INT 2 2\nMOVE 1 2\nRETURN 255 0\n"},
        ListingCase{"local r = a && b || c",
                    "GET_LIT 1 \"a\" 0\nAND 1 2 1\nGET_LIT 2 \"b\" 0\nMOVE 1 2\nOR 1 2 1\n"
                    "GET_LIT 2 \"c\" 0\nMOVE 1 2\nRETURN 255 0\n"},
        ListingCase{"delete a.b; local t = typeof a; local c = clone a; resume g",
                    "GET_LIT 1 \"a\" 0\nLOAD 2 \"b\"\nDELETE 1 1 2\nGET_LIT 1 \"a\" 0\nTYPEOF 1 1\nGET_LIT 2 \"a\" 0\n"
                    "CLONE 2 2\nGET_LIT 3 \"g\" 0\nRESUME 3 3\nRETURN 255 0\n"},
        ListingCase{"::a.b = 1; local p = parent",
                    "LOAD_ROOT 1\nGET_LIT 1 \"a\" 1\nLOAD 2 \"b\"\nLOAD_INT 3 1\n"
                    "SET 1 1 2 3\nGET_PARENT 1 0\nRETURN 255 0\n"},
        ListingCase{"x = a.parent", "LOAD_TWO 1 \"x\" 2 \"a\"\nGET 2 0 2\nGET_PARENT 2 2\nSET 1 0 1 2\nRETURN 255 0\n"},
        ListingCase{"delegate a : b", "GET_LIT 1 \"a\" 0\nGET_LIT 2 \"b\" 0\nSET_DELEGATE 1 2 1\nRETURN 255 0\n"},
        ListingCase{"local t = { a = 1, [2] = 3, function f() {} }; local arr = [1 2 \"x\"]",
                    "NEW_TABLE 1 3\nLOAD 2 \"a\"\nLOAD_INT 3 1\nNEW_MEMBER 0 1 2 3\nLOAD_INT 2 2\nLOAD_INT 3 3\n"
                    "NEW_MEMBER 0 1 2 3\nLOAD 2 \"f\"\nCLOSURE 3 0\nNEW_MEMBER 0 1 2 3\nNEW_ARRAY 2 3\nLOAD_INT 3 1\n"
                    "ARRAY_APPEND 2 3 0\nLOAD_INT 3 2\nARRAY_APPEND 2 3 0\nARRAY_APPEND 2 \"x\" 255\nRETURN 255 0\n"},
        // Separators are optional, trailing ones accepted; arguments need no comma either.
        ListingCase{"x = {a = 1 b = 2}; y = [1, 2, ]",
                    "LOAD 1 \"x\"\nNEW_TABLE 2 2\nLOAD 3 \"a\"\nLOAD_INT 4 1\nNEW_MEMBER 0 2 3 4\nLOAD 3 \"b\"\n"
                    "LOAD_INT 4 2\nNEW_MEMBER 0 2 3 4\nSET 1 0 1 2\nLOAD 1 \"y\"\nNEW_ARRAY 2 2\nLOAD_INT 3 1\n"
                    "ARRAY_APPEND 2 3 0\nLOAD_INT 3 2\nARRAY_APPEND 2 3 0\nSET 1 0 1 2\nRETURN 255 0\n"},
        ListingCase{"a(b c)",
                    "PREP_CALL_LIT 1 \"a\" 0 2\nGET_LIT 3 \"b\" 0\nGET_LIT 4 \"c\" 0\nCALL 1 1 2 3\nRETURN 255 0\n"},
        // Negative integers (hex) are literals; floats carry their bits; null, bools.
        ListingCase{"local a = 0xFFFFFFFF, b = 1.5, c = null, d = true, e = false",
                    "LOAD 1 #-1\nLOAD_FLOAT 2 1.5\nLOAD_NULLS 3 1\nLOAD_BOOL 4 1\nLOAD_BOOL 5 0\nRETURN 255 0\n"},
        ListingCase{
            "local constructor = 5; x.constructor = 1",
            "LOAD_INT 1 5\nGET_LIT 2 \"x\" 0\nLOAD 3 \"constructor\"\nLOAD_INT 4 1\nSET 2 2 3 4\nRETURN 255 0\n"},
        // "return" in the main chunk never becomes a tail call.
        ListingCase{"return f(x)",
                    "PREP_CALL_LIT 1 \"f\" 0 2\nGET_LIT 3 \"x\" 0\nCALL 1 1 2 2\nRETURN 1 1\nRETURN 255 0\n"},
        ListingCase{"local a, b, c", "LOAD_NULLS 1 3\nRETURN 255 0\n"},
        // A top-level statement that ends with ";" needs no further separator.
        ListingCase{"if (a) f(); g();",
                    "GET_LIT 1 \"a\" 0\nJUMP_IF_FALSE 1 2\nPREP_CALL_LIT 1 \"f\" 0 2\nCALL 1 1 2 1\n"
                    "PREP_CALL_LIT 1 \"g\" 0 2\nCALL 1 1 2 1\nRETURN 255 0\n"}),
    CaseNamedBySource());

INSTANTIATE_TEST_SUITE_P(
    Statements, CompilerListingTest,
    ::testing::Values(
        ListingCase{
            "if (a) b = 1; else b = 2",
            "GET_LIT 1 \"a\" 0\nJUMP_IF_FALSE 1 4\nLOAD 1 \"b\"\nLOAD_INT 2 1\nSET 1 0 1 2\nJUMP 3\nLOAD 1 \"b\"\n"
            "LOAD_INT 2 2\nSET 1 0 1 2\nRETURN 255 0\n"},
        ListingCase{"while (a) { if (b) break; c++ }",
                    "GET_LIT 1 \"a\" 0\nJUMP_IF_FALSE 1 6\nGET_LIT 1 \"b\" 0\nJUMP_IF_FALSE 1 1\nJUMP 3\nLOAD 1 \"c\"\n"
                    "POST_INC 1 0 1 1\nJUMP -8\nRETURN 255 0\n"},
        ListingCase{"do { a++ } while (a < 3)",
                    "LOAD 1 \"a\"\nPOST_INC 1 0 1 1\nGET_LIT 1 \"a\" 0\nLOAD_INT 2 3\n"
                    "COMPARE 1 2 1 3\nJUMP_IF_TRUE 1 -6\nRETURN 255 0\n"},
        // The step is moved behind the body; the back jump goes to the condition.
        ListingCase{
            "for (local i = 0; i < 10; i++) f(i)",
            "LOAD_INT 1 0\nLOAD_INT 2 10\nCOMPARE 2 2 1 3\nJUMP_IF_FALSE 2 5\nPREP_CALL_LIT 2 \"f\" 0 3\nMOVE 4 1\n"
            "CALL 2 2 3 2\nPOST_INC_LOCAL 2 1 1\nJUMP -8\nRETURN 255 0\n"},
        // Without condition and step: continue reaches the back jump, which goes to the body.
        ListingCase{"for (;;) { if (a) continue; break }",
                    "GET_LIT 1 \"a\" 0\nJUMP_IF_FALSE 1 1\nJUMP 1\nJUMP 1\nJUMP -5\nRETURN 255 0\n"},
        ListingCase{"for (local i = 0, j = 1; i < j; i++, j--) {}",
                    "LOAD_INT 1 0\nLOAD_INT 2 1\nCOMPARE 3 2 1 3\nJUMP_IF_FALSE 3 3\nPOST_INC_LOCAL 3 1 1\n"
                    "POST_INC_LOCAL 3 2 255\nJUMP -5\nRETURN 255 0\n"},
        ListingCase{"foreach (v in [1]) { if (v) continue; break }",
                    "NEW_ARRAY 1 1\nLOAD_INT 2 1\nARRAY_APPEND 1 2 0\nLOAD_NULLS 2 3\nFOREACH 1 5 2\nPOST_FOREACH 1 5\n"
                    "JUMP_IF_FALSE 3 1\nJUMP -4\nJUMP 1\nJUMP -6\nRETURN 255 0\n"},
        ListingCase{
            "foreach (k, v in t) print(v)",
            "GET_LIT 1 \"t\" 0\nLOAD_NULLS 2 3\nFOREACH 1 5 2\nPOST_FOREACH 1 5\nPREP_CALL_LIT 5 \"print\" 0 6\n"
            "MOVE 7 3\nCALL 5 5 6 2\nJUMP -6\nRETURN 255 0\n"},
        // Fall-through: the jump before the second test lands in its statements; break leaves the switch.
        ListingCase{"switch (x) { case 1: a(); case \"b\": b(); break; default: c() }",
                    "GET_LIT 1 \"x\" 0\nLOAD_INT 2 1\nEQ 2 2 1 0\nJUMP_IF_FALSE 2 3\nPREP_CALL_LIT 2 \"a\" 0 3\n"
                    "CALL 2 2 3 1\nJUMP 2\nEQ 2 \"b\" 1 255\nJUMP_IF_FALSE 2 3\nPREP_CALL_LIT 2 \"b\" 0 3\n"
                    "CALL 2 2 3 1\nJUMP 2\nPREP_CALL_LIT 2 \"c\" 0 3\nCALL 2 2 3 1\nRETURN 255 0\n"},
        // A case value held in a local is compared into a temporary; the local keeps its value.
        ListingCase{"local x = 1; switch (v) { case x: f() }",
                    "LOAD_INT 1 1\nGET_LIT 2 \"v\" 0\nEQ 3 1 2 0\nJUMP_IF_FALSE 3 2\nPREP_CALL_LIT 3 \"f\" 0 4\n"
                    "CALL 3 3 4 1\nRETURN 255 0\n"},
        ListingCase{
            "try { f() } catch (e) { g(e) }",
            "PUSH_TRAP 1 4\nPREP_CALL_LIT 1 \"f\" 0 2\nCALL 1 1 2 1\nPOP_TRAP 1\nJUMP 3\nPREP_CALL_LIT 2 \"g\" 0 3\n"
            "MOVE 4 1\nCALL 2 2 3 2\nRETURN 255 0\n"},
        // continue inside a switch continues the loop; break and continue leave the open try first.
        ListingCase{
            "while (a) { try { switch (b) { case 1: continue; } break } catch (e) {} }",
            "GET_LIT 1 \"a\" 0\nJUMP_IF_FALSE 1 12\nPUSH_TRAP 1 10\nGET_LIT 1 \"b\" 0\nLOAD_INT 2 1\nEQ 2 2 1 0\n"
            "JUMP_IF_FALSE 2 2\nPOP_TRAP 1\nJUMP -9\nPOP_TRAP 1\nJUMP 3\nPOP_TRAP 1\nJUMP 0\nJUMP -14\n"
            "RETURN 255 0\n"},
        ListingCase{"enum E { A, B = 10, C }\nlocal x = E.C + E.B",
                    "LOAD_INT 1 1\nLOAD_INT 2 10\nARITH 1 2 1 43\nRETURN 255 0\n"},
        ListingCase{"const K = \"k\"; local s = K", "LOAD 1 \"k\"\nRETURN 255 0\n"},
        ListingCase{"function a::b::c() {}",
                    "GET_LIT 1 \"a\" 0\nGET_LIT 1 \"b\" 1\nLOAD 2 \"c\"\nCLOSURE 3 0\n"
                    "NEW_SLOT 1 1 2 3\nRETURN 255 0\n"},
        ListingCase{
            "class A extends B </ x = 1 /> { </ y = 2 /> static s = 3; function m() {} constructor() {} }",
            "LOAD_TWO 1 \"A\" 2 \"B\"\nGET 2 0 2\nNEW_TABLE 3 1\nLOAD 4 \"x\"\nLOAD_INT 5 1\nNEW_MEMBER 0 3 4 5\n"
            "CLASS 2 2 3\nNEW_TABLE 3 1\nLOAD 4 \"y\"\nLOAD_INT 5 2\nNEW_MEMBER 0 3 4 5\nLOAD 4 \"s\"\n"
            "LOAD_INT 5 3\nNEW_MEMBER 3 2 4 5\nLOAD 3 \"m\"\nCLOSURE 4 0\nNEW_MEMBER 0 2 3 4\n"
            "LOAD 3 \"constructor\"\nCLOSURE 4 1\nNEW_MEMBER 0 2 3 4\nNEW_SLOT 1 0 1 2\nRETURN 255 0\n"},
        ListingCase{"class a.b {}",
                    "GET_LIT 1 \"a\" 0\nLOAD 2 \"b\"\nCLASS 3 -1 255\nNEW_SLOT 1 1 2 3\nRETURN 255 0\n"},
        ListingCase{"local c = class {}", "CLASS 1 -1 255\nRETURN 255 0\n"},
        // The base is a full expression.
        ListingCase{"local c = class extends a ? B : C {}",
                    "GET_LIT 1 \"a\" 0\nJUMP_IF_FALSE 1 3\nGET_LIT 2 \"B\" 0\nMOVE 1 2\nJUMP 2\nGET_LIT 2 \"C\" 0\n"
                    "MOVE 1 2\nCLASS 1 1 255\nRETURN 255 0\n"},
        // Default values are computed in the enclosing function; the closure reuses the first register.
        ListingCase{"function f(a, b = 2, c = a) {}",
                    "LOAD 1 \"f\"\nLOAD_INT 2 2\nGET_LIT 3 \"a\" 0\nCLOSURE 2 0\n"
                    "NEW_SLOT 1 0 1 2\nRETURN 255 0\n"}),
    CaseNamedBySource());

struct NestedCase {
    const char* source;
    const char* listing;  // of the first nested function
};

void PrintTo(const NestedCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.source)); }

class CompilerNestedTest : public CompilerTest, public ::testing::WithParamInterface<NestedCase> {};

TEST_P(CompilerNestedTest, EmitsExpectedInstructions) {
    EXPECT_EQ(NestedListing(GetParam().source), GetParam().listing) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(
    Functions, CompilerNestedTest,
    ::testing::Values(
        NestedCase{"function g(x) { return f(x) }",
                   "PREP_CALL_LIT 2 \"f\" 0 3\nMOVE 4 1\nTAIL_CALL 2 2 3 2\nRETURN 1 2\nRETURN 255 0\n"},
        // The call is last but y is the value: no tail call.
        NestedCase{"function g(y) { return (f(1), y) }",
                   "PREP_CALL_LIT 2 \"f\" 0 3\nLOAD_INT 4 1\nCALL 2 2 3 2\nRETURN 1 1\nRETURN 255 0\n"},
        // A value computed before the call's statement is no tail call either.
        NestedCase{"function g(y) { f(); return y }",
                   "PREP_CALL_LIT 2 \"f\" 0 3\nCALL 2 2 3 1\nRETURN 1 1\nRETURN 255 0\n"},
        // Inside try: value first, then the trap is left, then the return; no tail call.
        NestedCase{"function f() { try { return g() } catch (e) {} }",
                   "PUSH_TRAP 1 6\nPREP_CALL_LIT 1 \"g\" 0 2\nCALL 1 1 2 1\nPOP_TRAP 1\nRETURN 1 1\nPOP_TRAP 1\n"
                   "JUMP 0\nRETURN 255 0\n"},
        NestedCase{"function f(...) { return vargv[vargc - 1] }",
                   "VARARG_COUNT 1\nLOAD_INT 2 1\nARITH 1 2 1 45\nVARARG_GET 1 1\nRETURN 1 1\nRETURN 255 0\n"},
        NestedCase{"local q = 1; local f = function() : (q, z) { return q }",
                   "LOAD_FREE 1 0\nRETURN 1 1\nRETURN 255 0\n"},
        NestedCase{"function g() { yield 1; yield }", "LOAD_INT 1 1\nYIELD 1 1\nYIELD 255 0\nRETURN 255 0\n"},
        NestedCase{"function g() { return }", "RETURN 255 0\nRETURN 255 0\n"}),
    CaseNamedBySource());

struct ErrorCase {
    const char* source;
    const char* message;
    int32_t line;
    int32_t column;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.source)); }

class CompilerErrorTest : public CompilerTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(CompilerErrorTest, ReportsMessageAndPosition) {
    const ErrorCase& c = GetParam();
    CompileResult r = Compile(c.source);
    EXPECT_EQ(r.error, c.message) << c.source;
    EXPECT_EQ(r.line, c.line) << c.source;
    EXPECT_EQ(r.column, c.column) << c.source;
    EXPECT_EQ(r.source, "test");
    EXPECT_TRUE(r.proto.IsNull());
}

INSTANTIATE_TEST_SUITE_P(
    Messages, CompilerErrorTest,
    ::testing::Values(
        // Operator results are not assignable.
        ErrorCase{"a + 1 = 3", "can't assign expression", 1, 8}, ErrorCase{"-a = 3", "can't assign expression", 1, 5},
        ErrorCase{"x = 1 = 2", "can't assign expression", 1, 8}, ErrorCase{"(a) = 1", "can't assign expression", 1, 6},
        ErrorCase{"f() = 1", "can't assign expression", 1, 6}, ErrorCase{"a.b++ = 1", "can't assign expression", 1, 8},
        ErrorCase{"a.b + c += 1", "can't assign expression", 1, 11},
        ErrorCase{"local y; y <- 1", "can't 'create' a local slot", 1, 16},
        ErrorCase{"local f = function() : (q) { q = 1 }", "free variables cannot be modified", 1, 37},
        ErrorCase{"local q = 1; local f = function() : (q) { q <- 1 }", "free variables cannot be modified", 1, 51},
        ErrorCase{"const C = 1; C = 2", "free variables cannot be modified", 1, 19},
        ErrorCase{"x.parent = 1", "parent cannot be set", 1, 11},
        ErrorCase{"x = a\n[1]", "cannot brake deref/or comma needed after [exp]=exp slot declaration", 2, 2},
        ErrorCase{"a++ b", "end of statement expected (; or lf)", 1, 6},
        ErrorCase{"if (a) {} b()", "end of statement expected (; or lf)", 1, 12},
        ErrorCase{"f(1, )", "expression expected, found ')'", 1, 7}, ErrorCase{"?", "expression expected", 1, 2},
        ErrorCase{"enum E { A }\nlocal v = E.D", "invalid constant [E.D]", 2, 14},
        ErrorCase{"enum E { A }\nlocal v = E", "expected '.'", 2, 12},
        ErrorCase{"const K = -1", "scalar expected : integer,float or string", 1, 12},
        ErrorCase{"enum E { A = x }", "scalar expected : integer,float or string", 1, 15},
        ErrorCase{"break", "'break' has to be in a loop block", 1, 6},
        ErrorCase{"continue", "'continue' has to be in a loop block", 1, 9},
        ErrorCase{"switch (a) { case 1: continue }", "'continue' has to be in a loop block", 1, 30},
        ErrorCase{"local function f() {}", "expected 'IDENTIFIER'", 1, 15},
        ErrorCase{"function f(a = 1, b) {}", "expected '='", 1, 21},
        ErrorCase{"function f(a = 1, ...) {}",
                  "function with default parameters cannot have variable number of parameters", 1, 22},
        ErrorCase{"function f(..., a) {}", "expected ')'", 1, 16},
        ErrorCase{"function f(a b) {}", "expected ')' or ','", 1, 15},
        ErrorCase{"local f = function() : (a b) {}", "expected ')' or ','", 1, 28},
        ErrorCase{"local f = function() : (1) {}", "expected 'IDENTIFIER'", 1, 26},
        ErrorCase{"local t = { constructor = 5 }", "expected '('", 1, 26},
        ErrorCase{"local t = { \"a\" = 1 }", "expected 'IDENTIFIER'", 1, 16},
        ErrorCase{"local t = { a 1 }", "expected '='", 1, 16},
        ErrorCase{"local t = { function () {} }", "expected 'IDENTIFIER'", 1, 23},
        ErrorCase{"do { } until (a)", "expected 'while'", 1, 13},
        ErrorCase{"foreach (a of b) {}", "expected 'in'", 1, 14},
        ErrorCase{"try {} finally {}", "expected 'catch'", 1, 15},
        ErrorCase{"switch (a) { default: f(); case 1: g() }", "expected '}'", 1, 32},
        ErrorCase{"vargv(1)", "expected '['", 1, 7}, ErrorCase{"class a() {}", "invalid class name", 1, 12},
        ErrorCase{"local c; class c {}", "cannot create a class in a local with the syntax(class <local>)", 1, 19},
        ErrorCase{"delete 1", "can't delete an expression", 1, 9},
        ErrorCase{"local l; delete l", "cannot delete a local", 1, 18},
        ErrorCase{"local a = c ? 1, 2 : 3", "expected ':'", 1, 17},
        // Lexical errors come through the same report.
        ErrorCase{"\"abc", "unfinished string", 1, 5}, ErrorCase{"local x = 08", "invalid octal number", 1, 12}),
    CaseNamedBySource());

// --- Function state and prototypes ------------------------------------------------------------------------

TEST_F(CompilerTest, PrototypeCarriesParametersDefaultsOuterValuesAndLiterals) {
    CompileResult r = Compile("local q = 1\nfunction f(a, b = \"x\", c = q) : (q, z) { local v = a; return v }");
    ASSERT_EQ(r.error, "");
    const SCFunctionProto* main = r.proto.FuncProto();
    EXPECT_EQ(main->m_Name.String()->Text(), std::string("main"));
    ASSERT_EQ(main->m_nFunctions, 1);
    const SCFunctionProto* f = main->m_pFunctions[0].FuncProto();
    EXPECT_EQ(f->m_Name.String()->Text(), std::string("f"));
    EXPECT_EQ(f->m_SourceName.String()->Text(), std::string("test"));
    ASSERT_EQ(f->m_nParameters, 4);
    const char* names[] = {"this", "a", "b", "c"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f->m_pParameters[i].String()->Text(), std::string(names[i]));
    // b's default sits in register 3 of main (after q, "f"'s key and... ) and c's is the local q itself.
    ASSERT_EQ(f->m_nDefaultParams, 2);
    EXPECT_EQ(f->m_pDefaultParams[0], 3);
    EXPECT_EQ(f->m_pDefaultParams[1], 1);
    ASSERT_EQ(f->m_nOuterValues, 2);
    EXPECT_EQ(f->m_pOuterValues[0].m_uType, SCOUTER_LOCAL);
    EXPECT_EQ(f->m_pOuterValues[0].m_Src.Integer(), 1);
    EXPECT_EQ(f->m_pOuterValues[1].m_uType, SCOUTER_FREENAME);
    EXPECT_EQ(f->m_pOuterValues[1].m_Src.String()->Text(), std::string("z"));
    EXPECT_FALSE(f->m_bVarParams);
    EXPECT_FALSE(f->m_bIsGenerator);
    // this, a, b, c, v.
    EXPECT_EQ(f->m_nStackSize, 5);
    // The local v lived from its declaration to the end; parameters end with the function.
    bool sawV = false;
    for (int i = 0; i < f->m_nLocalVarInfos; ++i)
        if (std::string(f->m_pLocalVarInfos[i].m_Name.String()->Text()) == "v") {
            sawV = true;
            EXPECT_EQ(f->m_pLocalVarInfos[i].m_uPos, 4u);
        }
    EXPECT_TRUE(sawV);
    // Main's literals: "main" is no literal; "f" and "x" are, each once.
    EXPECT_EQ(Disassemble(main),
              "LOAD_INT 1 1\nLOAD_TWO 2 \"f\" 3 \"x\"\nCLOSURE 3 0\nNEW_SLOT 2 0 2 3\n"
              "RETURN 255 0\n");
    EXPECT_EQ(main->m_nLiterals, 2);
}

TEST_F(CompilerTest, StringLiteralsKeepEmbeddedZeroBytes) {
    EXPECT_EQ(Listing("local s = \"a\\0b\""), std::string("LOAD 1 \"a\0b\"\nRETURN 255 0\n", 26));
}

TEST_F(CompilerTest, EqualLiteralsShareOneIndex) {
    CompileResult r = Compile("a = \"s\"; b = \"s\"; c = 0xFFFFFFFF; d = 0xFFFFFFFF");
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.proto.FuncProto()->m_nLiterals, 6);  // a b s c d -1
}

TEST_F(CompilerTest, GeneratorAndVariadicFlagsReachThePrototype) {
    CompileResult r = Compile("function g(...) { yield 1 }");
    ASSERT_EQ(r.error, "");
    const SCFunctionProto* g = r.proto.FuncProto()->m_pFunctions[0].FuncProto();
    EXPECT_TRUE(g->m_bIsGenerator);
    EXPECT_TRUE(g->m_bVarParams);
}

// 256 registers are addressable (0..255); the 257th is refused rather than wrapping in the 8-bit operands.
TEST_F(CompilerTest, RegisterLimitIsReportedAtEveryAllocation) {
    auto names = [](int count, const char* sep) {
        std::string s;
        for (int i = 0; i < count; ++i) s += (i ? sep : "") + std::string("v") + std::to_string(i);
        return s;
    };
    EXPECT_EQ(Compile("local " + names(255, ", ")).error, "");
    CompileResult locals = Compile("local " + names(256, ", "));
    EXPECT_EQ(locals.error, "internal compiler error: too many locals");
    EXPECT_EQ(Compile("function f(" + names(300, ", ") + ") {}").error, "internal compiler error: too many locals");
    // Temporaries count too: 255 locals leave no room for a call's registers.
    EXPECT_EQ(Compile("local " + names(255, ", ") + "\nf()").error, "internal compiler error: too many locals");
}

TEST_F(CompilerTest, LineInfosAreRecordedWithOrWithoutLineInstructions) {
    const std::string source = "a <- 1\n{\nb <- 2 }";
    CompileResult off = Compile(source, false);
    ASSERT_EQ(off.error, "");
    const SCFunctionProto* p = off.proto.FuncProto();
    EXPECT_EQ(Disassemble(p).find("LINE"), std::string::npos);
    ASSERT_EQ(p->m_nLineInfos, 4);  // lines 1, 2 (the block), 3 and the forced one before the final return
    EXPECT_EQ(p->m_pLineInfos[0].m_nLine, 1);
    EXPECT_EQ(p->m_pLineInfos[0].m_nOp, 0);
    EXPECT_EQ(p->m_pLineInfos[2].m_nLine, 3);
    EXPECT_EQ(p->m_pLineInfos[2].m_nOp, 3);

    // With line instructions, the block's line instruction is replaced by that of its first statement.
    CompileResult on = Compile(source, true);
    ASSERT_EQ(on.error, "");
    EXPECT_EQ(Disassemble(on.proto.FuncProto()),
              "LINE 1\nLOAD 1 \"a\"\nLOAD_INT 2 1\nNEW_SLOT 1 0 1 2\nLINE 3\nLOAD 1 \"b\"\nLOAD_INT 2 2\n"
              "NEW_SLOT 1 0 1 2\nLINE 3\nRETURN 255 0\n");
    EXPECT_EQ(on.proto.FuncProto()->m_nLineInfos, 3);
}

// --- Constants --------------------------------------------------------------------------------------------

TEST_F(CompilerTest, ConstantsLiveInTheVmWideTableAcrossCompilations) {
    ASSERT_EQ(Compile("enum E { A, B = 10, C, D = \"d\", F = 2.5 }\nconst K = 7").error, "");
    SCTable* consts = ss->m_ConstsTable.Table();
    SCObject e, v;
    ASSERT_TRUE(consts->Get(SCObject(SCString::Create(ss, "E")), e));
    ASSERT_TRUE(e.IsTable());
    const std::pair<const char*, int32_t> ints[] = {{"A", 0}, {"B", 10}, {"C", 1}};
    for (auto [name, value] : ints) {
        ASSERT_TRUE(e.Table()->Get(SCObject(SCString::Create(ss, name)), v)) << name;
        EXPECT_EQ(v.Integer(), value) << name;
    }
    // A later compilation sees them; a local of the same name hides a constant.
    EXPECT_EQ(Listing("local a = K, b = E.D, c = E.F"), "LOAD_INT 1 7\nLOAD 2 \"d\"\nLOAD_FLOAT 3 2.5\nRETURN 255 0\n");
    EXPECT_EQ(Listing("local K = 1; local b = K"), "LOAD_INT 1 1\nMOVE 2 1\nRETURN 255 0\n");
    // A later const replaces the earlier one.
    ASSERT_EQ(Compile("const K = 8").error, "");
    EXPECT_EQ(Listing("local a = K"), "LOAD_INT 1 8\nRETURN 255 0\n");
}

// --- The script corpus -----------------------------------------------------------------------------------

// Every language test and benchmark script compiles (what they print is checked by the script runner).
TEST_F(CompilerTest, EveryCorpusScriptCompiles) {
    // The source folder, not __FILE__: that is relative to the build folder and breaks runs from anywhere else.
    const std::filesystem::path here = IQ_TEST_DATA_DIR;
    int compiled = 0;
    for (const std::filesystem::path& dir : {here / "lang", here / "../../bench/script"}) {
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().extension() != ".nut") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            CompileResult r = Compile(text.str());
            EXPECT_EQ(r.error, "") << entry.path() << " at " << r.line << ":" << r.column;
            ++compiled;
        }
    }
    EXPECT_GT(compiled, 0);
}

// --- Errors -----------------------------------------------------------------------------------------------

TEST_F(CompilerTest, ErrorReportNamesUnknownSourceAndLeavesTheMessageInTheVm) {
    CompileResult r = Compile("a +", false, nullptr);
    EXPECT_EQ(r.error, "expression expected");
    EXPECT_EQ(r.source, "unknown");
    ASSERT_TRUE(vm->m_LastError.IsString());
    EXPECT_STREQ(vm->m_LastError.String()->Text(), "expression expected");
}

TEST_F(CompilerTest, LongMessagesAreCutToTheBuffer) {
    const std::string longName(400, 'n');
    CompileResult r = Compile("enum E { A }\nlocal v = E." + longName);
    EXPECT_EQ(r.error.size(), 255u);
    EXPECT_EQ(r.error.substr(0, 20), "invalid constant [E.");
}

TEST_F(CompilerTest, ErrorsInsideNestedFunctionsLeaveNothingBehind) {
    // Abandons the compilation with child states, a for step and counted names on the way; the sanitizer
    // build checks that nothing leaks.
    CompileResult r = Compile("function f() { for (local i = 0; i < 3; i = i + 1) { local g = function() { x + } } }");
    EXPECT_EQ(r.error, "expression expected");
    EXPECT_TRUE(r.proto.IsNull());
}

// --- C interface ------------------------------------------------------------------------------------------

TEST_F(CompilerTest, ScCompilePushesAClosureOnlyOnSuccess) {
    const char good[] = "local a = 1";
    SCBufState buf{good, 0, int32_t(sizeof good - 1)};
    const int32_t top0 = vm->m_nTop;
    ASSERT_EQ(sc_compile(vm, &SCBufReader, &buf, "good", false), SC_OK);
    ASSERT_EQ(vm->m_nTop, top0 + 1);
    ASSERT_EQ(sc_gettype(vm, -1), uint32_t(SCTYPE_CLOSURE));
    const SCObject& top = vm->m_Stack[uint32_t(vm->m_nTop - 1)];
    EXPECT_STREQ(top.Closure()->m_Function.FuncProto()->m_SourceName.String()->Text(), "good");

    // Without the raise-error flag the handler is not called; the message is in the last error all the same.
    static int handlerCalls;
    handlerCalls = 0;
    ss->m_pCompilerErrorHandler = [](HSCRIPTVM, const char*, const char*, int32_t, int32_t) { ++handlerCalls; };
    const char bad[] = "local = 1";
    SCBufState badBuf{bad, 0, int32_t(sizeof bad - 1)};
    EXPECT_EQ(sc_compile(vm, &SCBufReader, &badBuf, "bad", false), SC_ERROR);
    EXPECT_EQ(vm->m_nTop, top0 + 1);
    EXPECT_STREQ(vm->m_LastError.String()->Text(), "expected 'IDENTIFIER'");
    EXPECT_EQ(handlerCalls, 0);
    badBuf.pos = 0;
    EXPECT_EQ(sc_compile(vm, &SCBufReader, &badBuf, "bad", true), SC_ERROR);
    EXPECT_EQ(handlerCalls, 1);
}

TEST_F(CompilerTest, ScCompileFollowsTheDebugInfoFlag) {
    const char text[] = "a <- 1";
    ss->m_bDebugInfo = true;
    SCBufState buf{text, 0, int32_t(sizeof text - 1)};
    ASSERT_EQ(sc_compile(vm, &SCBufReader, &buf, "src", false), SC_OK);
    const SCFunctionProto* p = vm->m_Stack[uint32_t(vm->m_nTop - 1)].Closure()->m_Function.FuncProto();
    EXPECT_EQ(p->m_pInstructions[0].op, OP_LINE);
}

TEST(SCBufReaderTest, ReadsSignedBytesAndStopsAtTheEndOrAZeroByte) {
    const char text[] = {'a', char(0xFF), 0, 'b'};
    SCBufState buf{text, 0, 4};
    EXPECT_EQ(SCBufReader(&buf), 'a');
    EXPECT_EQ(SCBufReader(&buf), -1);
    EXPECT_EQ(SCBufReader(&buf), 0);
    EXPECT_EQ(SCBufReader(&buf), 'b');
    EXPECT_EQ(SCBufReader(&buf), 0);
    EXPECT_EQ(buf.pos, 4);
}

TEST_F(CompilerTest, ZeroByteInTheBufferEndsTheSource) {
    // The 10th byte is zero: only "a <- 1234" is compiled.
    const char text[] = "a <- 1234\0 syntax error here";
    SCBufState buf{text, 0, int32_t(sizeof text - 1)};
    ASSERT_EQ(sc_compile(vm, &SCBufReader, &buf, "src", false), SC_OK);
    EXPECT_EQ(Disassemble(vm->m_Stack[uint32_t(vm->m_nTop - 1)].Closure()->m_Function.FuncProto()),
              "LOAD 1 \"a\"\nLOAD_INT 2 1234\nNEW_SLOT 1 0 1 2\nRETURN 255 0\n");
}

}  // namespace
