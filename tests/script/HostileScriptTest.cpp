// Hostile script text and script data: deep nesting, huge structures, runaway re-entry and absurd sizes end in
// a compile or script error (or run correctly), on the default stack and on a small thread stack.
#include <gtest/gtest.h>

#include <pthread.h>

#include <climits>
#include <functional>
#include <string>

#include "../SanitizerRuntime.h"
#include "ScriptBaseLibFixture.h"
#include "script/vm/SCApiCompile.h"
#include "script/vm/SCBlobLib.h"
#include "script/vm/SCLimits.h"
#include "script/vm/ScFormat.h"
#include "script/vm/ScriptMemory.h"

namespace {

std::string Repeat(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * size_t(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Source text nesting one form `levels` deep.
struct NestingForm {
    const char* name;
    std::function<std::string(int)> source;
    int compiles = 200;  // a depth that compiles: forms that hold a register per level stop short of 256
};

// Deep forms fail on the nesting bound, also where the levels' registers run out first.
bool IsNestingError(const std::string& error) { return error == "too many nested expressions or statements"; }

const NestingForm kNestingForms[] = {
    {"parentheses", [](int n) { return "local x = " + Repeat("(", n) + "1" + Repeat(")", n); }},
    {"negation", [](int n) { return "local x = " + Repeat("- ", n) + "1"; }},
    {"not", [](int n) { return "local x = " + Repeat("!", n) + "1"; }},
    {"complement", [](int n) { return "local x = " + Repeat("~", n) + "1"; }},
    {"typeof", [](int n) { return "local x = " + Repeat("typeof ", n) + "1"; }},
    {"clone", [](int n) { return "local a = {}; local x = " + Repeat("clone ", n) + "a"; }},
    {"resume", [](int n) { return "local a = null; local x = function() { return " + Repeat("resume ", n) + "a }"; }},
    {"assignment", [](int n) { return "local a = 0; " + Repeat("a = ", n) + "1"; }},
    {"or", [](int n) { return "local a = 0; local x = a" + Repeat(" || a", n); }},
    {"and", [](int n) { return "local a = 0; local x = a" + Repeat(" && a", n); }},
    {"blocks", [](int n) { return Repeat("{", n) + Repeat("}", n); }},
    {"else if", [](int n) { return "local a = 0; if (a) {}" + Repeat(" else if (a) {}", n); }},
    {"while", [](int n) { return "local a = 0; " + Repeat("while (a) ", n) + ";"; }},
    {"try", [](int n) { return Repeat("try { ", n) + Repeat("} catch (e) {} ", n); }},
    {"functions", [](int n) { return "local f = " + Repeat("function() { return ", n) + "1" + Repeat(" }", n); }},
    {"tables", [](int n) { return "local t = " + Repeat("{ a = ", n) + "1" + Repeat(" }", n); }},
    {"tables with computed keys",
     [](int n) { return "local k = 1; local t = " + Repeat("{ [k] = ", n) + "1" + Repeat(" }", n); }, 120},
    {"global call arguments",
     [](int n) { return "function f(x) { return x } local x = " + Repeat("f(", n) + "1" + Repeat(")", n); }},
    {"local call arguments",
     [](int n) { return "local f = function(x) { return x }; local x = " + Repeat("f(", n) + "1" + Repeat(")", n); }},
    {"method call arguments",
     [](int n) {
         return "local o = { m = function(x) { return x } }; local x = " + Repeat("o.m(", n) + "1" + Repeat(")", n);
     },
     120},
    {"arrays", [](int n) { return "local t = " + Repeat("[", n) + Repeat("]", n); }},
};

// Runs `body` on a thread with a 256 KB stack, the smallest a VM is expected to run on.
// Small for the build at hand: ThreadSanitizer's frames are several times the plain build's, so 100 nesting
// levels need a larger stack there before the runtime's reserve check stops them. This file is compiled once for
// every build, so the runtime linked in says which one runs.
size_t SmallStackBytes() { return UnderThreadSanitizer() ? 1024 * 1024 : 256 * 1024; }

void RunOnSmallStack(const std::function<void()>& body) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, SmallStackBytes()), 0);
    pthread_t thread;
    auto entry = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, entry, const_cast<std::function<void()>*>(&body)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

}  // namespace

class HostileScriptTest : public BaseLibTest {
protected:
    void SetUp() override {
        BaseLibTest::SetUp();
        v->Push(v->m_RootTable);
        ASSERT_EQ(scstd_register_bloblib(v), 0);
        v->Pop();
    }

    // The compile error of a source, "" when it compiles.
    std::string CompileError(const std::string& source) {
        SCBufState buf = {source.c_str(), 0, int32_t(source.size())};
        if (SC_FAILED(sc_compile(v, SCBufReader, &buf, "hostile", false))) return LastError();
        v->Pop();
        return "";
    }

    // The error of a run, "" when it ran.
    std::string RunError(const std::string& source) { return Run(source) ? "" : LastError(); }
};

// Deep global calls keep their callee in the this slot while their arguments compile: the calls still find the
// function before the arguments run, and get the caller's this.
TEST_F(HostileScriptTest, DeeplyNestedGlobalCallsRunAsShallowOnesDo) {
    const std::string deep =
        "::trace <- \"\"; ::who <- null;"
        "function f(x) { ::trace += \"f\"; ::who = this; return x + 1 }"
        "function swap() {"
        "  ::trace += \"s\"; ::f <- function(x) { ::trace += \"g\"; return x }; return 0 }"
        "return " +
        Repeat("f(", 200) + "swap()" + Repeat(")", 200);
    SCObject result;
    ASSERT_TRUE(Run(deep, &result)) << LastError();
    EXPECT_EQ(result.Integer(), 200);
    ASSERT_TRUE(Run("return ::trace.len()", &result)) << LastError();
    EXPECT_EQ(result.Integer(), 201);
    ASSERT_TRUE(Run("return ::trace.slice(0, 1) + ::trace.slice(200)", &result)) << LastError();
    EXPECT_STREQ(result.String()->Text(), "sf");
    ASSERT_TRUE(Run("return ::who == getroottable()", &result)) << LastError();
    EXPECT_TRUE(result.Bool());
    // The root table holding itself is a cycle that only a collector would break.
    ASSERT_TRUE(Run("::who = null", &result)) << LastError();
    // A missing function is reported before its arguments run.
    EXPECT_EQ(RunError("::ran <- false; function mark() { ::ran = true; return 1 } return " + Repeat("missing(", 150) +
                       "mark()" + Repeat(")", 150)),
              "the index 'missing' does not exist");
    ASSERT_TRUE(Run("return ::ran", &result)) << LastError();
    EXPECT_FALSE(result.Bool());
}

TEST_F(HostileScriptTest, EveryNestingFormCompilesAtTwoHundredAndFailsCleanlyWhenDeeper) {
    for (const NestingForm& form : kNestingForms) {
        EXPECT_EQ(CompileError(form.source(form.compiles)), "") << form.name;
        EXPECT_PRED1(IsNestingError, CompileError(form.source(100000))) << form.name;
    }
    // Forms that cannot compile at any depth still stop at the bound, before their own error.
    EXPECT_EQ(CompileError("local a = {}; " + Repeat("delete ", 100000) + "a.b"),
              "too many nested expressions or statements");
    // The bound is on nesting, not on length: a long flat chain compiles.
    EXPECT_EQ(CompileError("local x = 1" + Repeat(" + 1", 100000)), "");
}

TEST_F(HostileScriptTest, DeepNestingAndReentryFailCleanlyOnASmallThreadStack) {
    RunOnSmallStack([&] {
        for (const NestingForm& form : kNestingForms)
            EXPECT_PRED1(IsNestingError, CompileError(form.source(100000))) << form.name;
        EXPECT_EQ(CompileError(kNestingForms[0].source(100)), "");
        EXPECT_EQ(RunError("function f(n) { return newthread(f).call(n + 1) } f(0)"), "Native stack overflow");
        EXPECT_EQ(RunError("function f(n) { return f.acall([this, n + 1]) } f(0)"), "Native stack overflow");
        EXPECT_EQ(RunError("::x <- [1, 2, 3, 4]; function c(a, b) { ::x.sort(c); return 0 } ::x.sort(c)"),
                  "Native stack overflow");
        // A metamethod that re-enters itself: its failure is a missing index to the outermost lookup.
        EXPECT_EQ(RunError("::t <- {}; delegate { _get = function(k) { return ::t[k] } } : ::t;"
                           "return ::t.nothing_here"),
                  "the index 'nothing_here' does not exist");
        EXPECT_EQ(RunError("local a = []; for (local i = 0; i < 5000; i++) a = [a]; deep_clone(a)"),
                  "structure too deep");
        EXPECT_EQ(RunError("local a = [], b = []; for (local i = 0; i < 5000; i++) { a = [a]; b = [b] }"
                           "deep_equal(a, b)"),
                  "structure too deep");
        // After all that the VM still runs ordinary code.
        SCObject result;
        ASSERT_TRUE(Run("return 6 * 7", &result)) << LastError();
        EXPECT_EQ(result.Integer(), 42);
    });
}

// Every run nested into another counts against one limit for the whole VM family, whichever thread runs it.
TEST_F(HostileScriptTest, NestedRunsAreCountedAcrossThreads) {
    EXPECT_EQ(RunError("function f(n) { return newthread(f).call(n + 1) } f(0)"), "Native stack overflow");
    EXPECT_EQ(RunError("::depth <- 0; function f() { ++::depth; return newthread(f).call() } try { f() } catch (e) {}"
                       "if (::depth > 100) throw \"depth \" + ::depth"),
              "");
    EXPECT_EQ(ss()->m_nNativeNesting, 0);
    // Script-to-script recursion is not native nesting.
    SCObject result;
    ASSERT_TRUE(Run("function f(n) { return n == 0 ? 0 : 1 + f(n - 1) } return f(5000)", &result)) << LastError();
    EXPECT_EQ(result.Integer(), 5000);
}

// Calls spend the instruction budget as backward jumps do: recursion alone, without a loop, runs out of it (a
// shallow one, whose calls after the first descent find the stack grown already), and once the budget is
// cleared the same recursion runs to its end.
TEST_F(HostileScriptTest, AnInstructionBudgetStopsRecursionWithoutLoops) {
    // A function calling itself in tail position reuses its frame: it spends the budget all the same.
    const struct {
        const char* source;
        int32_t result;
    } kRecursions[] = {
        {"function f(n) { return n == 0 ? 1 : f(n - 1) + f(n - 1) } return f(12)", 4096},
        {"function f(n, a) { if (n == 0) return a; return f(n - 1, a + 1) } return f(1, 0) + f(5000, 0)", 5001},
    };
    for (const auto& recursion : kRecursions) {
        v->SetInstructionBudget(1000);
        EXPECT_EQ(RunError(recursion.source), "instruction budget exhausted") << recursion.source;
        EXPECT_TRUE(v->IsBudgetExhausted());
        v->SetInstructionBudget(0);
        SCObject result;
        ASSERT_TRUE(Run(recursion.source, &result)) << LastError();
        EXPECT_EQ(result.Integer(), recursion.result);
    }
}

// Dropping the last reference to a million-long chain frees it in a loop; weak references read null after.
TEST_F(HostileScriptTest, MillionLongStructuresAreReleasedWithoutRecursion) {
    const char* const kChains[] = {
        "head = { next = head }",
        "head = [head]",
        "head = Node(head)",
        "local prev = head; head = function() { return prev }",
    };
    for (const char* link : kChains) {
        std::string source =
            "class Node { next = null; constructor(n) { next = n } }\n"
            "local head = null; local first = null\n"
            "for (local i = 0; i < 1000000; i++) { " +
            std::string(link) +
            "; if (i == 0) first = head.weakref() }\n"
            "local alive = first.ref() != null; head = null\n"
            "return alive && first.ref() == null";
        SCObject result;
        ASSERT_TRUE(Run(source, &result)) << link << ": " << LastError();
        EXPECT_TRUE(result.m_Type == SCTYPE_BOOL && result.Bool()) << link;
    }
}

// Lookups, assignments and `in` walk a million-long delegate chain in a loop; the chain then falls in a loop.
TEST_F(HostileScriptTest, MillionLongDelegateChain) {
    SCObject result;
    ASSERT_TRUE(
        Run("local head = {}; local tail = head\n"
            "for (local i = 0; i < 1000000; i++) { local n = {}; delegate n : tail; tail = n }\n"
            "tail.deep <- 7\n"
            "local seen = head.deep; head.deep = 9\n"
            "local missing = \"nothing\" in head, found = \"deep\" in head\n"
            "local raised = false; try { head.nothing } catch (e) { raised = true }\n"
            "head = null\n"
            "return seen == 7 && tail.deep == 9 && !missing && found && raised",
            &result))
        << LastError();
    EXPECT_TRUE(result.m_Type == SCTYPE_BOOL && result.Bool());
}

// Metamethods held down a delegate chain run from the deepest level up, as before.
TEST_F(HostileScriptTest, DelegateMetamethodsKeepTheirOrder) {
    SCObject result;
    ASSERT_TRUE(
        Run("::log <- \"\"\n"
            "local d2 = { _get = function(k) { ::log += \"2\"; throw \"no\" } }\n"
            "local d1 = delegate d2 : { _get = function(k) { ::log += \"1\"; return \"from d1\" } }\n"
            "local t = delegate d1 : {}\n"
            "local v = t.anything\n"
            "local s = delegate { _set = function(k, x) { ::log += \"s\"; return x } } : {}\n"
            "local u = delegate s : {}\n"
            "u.y = 3\n"
            "local w = delegate { _in = function(k) { ::log += \"i\"; return k == \"z\" } } : {}\n"
            "local z = \"z\" in (delegate w : {}), q = \"q\" in w\n"
            "return ::log + \" \" + v + \" \" + z + q",
            &result))
        << LastError();
    ASSERT_TRUE(result.IsString());
    // The deeper _get first (it throws), then the one held by the first delegate; the _set of u's own
    // delegate; one _in call per test.
    EXPECT_STREQ(result.String()->Text(), "21sii from d1 truefalse");
}

TEST_F(HostileScriptTest, VarArgRecordsHoldMoreThanSixteenBits) {
    // 400 frames, each with 200 pending variable arguments, read back their own values.
    std::string args;
    for (int i = 0; i < 200; ++i) args += ", d * 1000 + " + std::to_string(i);
    SCObject result;
    ASSERT_TRUE(
        Run("function f(d, ...) {\n"
            "  local r = d > 0 ? f(d - 1" +
                args +
                ") : 0\n"
                "  for (local i = 0; i < vargc; i++) if (vargv[i] != (d + 1) * 1000 + i) throw \"frame \" + d\n"
                "  return r + vargc\n"
                "}\n"
                "local d = 400; return f(d - 1" +
                args + ")",
            &result))
        << LastError();
    EXPECT_EQ(result.Integer(), 400 * 200);

    ASSERT_TRUE(
        Run("function g(...) { return vargc }\n"
            "local a = [this]; for (local i = 0; i < 70000; i++) a.append(i)\n"
            "return g.acall(a)",
            &result))
        << LastError();
    EXPECT_EQ(result.Integer(), 70000);
    // A generator resumed above them finds its own arguments again.
    ASSERT_TRUE(
        Run("function gen(...) { yield vargv[0] + vargv[1]; yield vargv[1] }\n"
            "function g(...) { local s = gen(100, 200); return (resume s) * 1000 + (resume s) }\n"
            "local a = [this]; for (local i = 0; i < 70000; i++) a.append(i)\n"
            "return g.acall(a)",
            &result))
        << LastError();
    EXPECT_EQ(result.Integer(), 300200);
    // An array longer than the stack can hold fails before its values are pushed.
    EXPECT_EQ(RunError("function g(...) { return vargc } return g.acall(array(1100000, this))"), "stack overflow");

    // Endless recursion that leaves variable arguments behind in every frame stops and unwinds cleanly.
    EXPECT_EQ(RunError("function h(d, ...) { local r = h(d + 1" + args + "); return r } h(0)"), "stack overflow");
}

TEST_F(HostileScriptTest, AbsurdSizesFailWithAScriptError) {
    const struct {
        const char* source;
        const char* error;
    } kCases[] = {
        {"array(2000000000)", "not enough memory"},          {"array(2000000000, 1)", "not enough memory"},
        {"[].resize(2000000000)", "not enough memory"},      {"blob(2000000000)", "not enough memory"},
        {"blob(4).resize(2000000000)", "not enough memory"}, {"array(-1)", "negative size"},
    };
    for (const auto& c : kCases) EXPECT_EQ(RunError(c.source), c.error) << c.source;
    // Concatenations and formats take their buffer through this check; past 2 GiB there is no buffer.
    EXPECT_EQ(ss()->TryGetScratchPad(int64_t(3) << 30), nullptr);
    EXPECT_NE(ss()->TryGetScratchPad(64), nullptr);
    // Within the bounds the same calls work.
    SCObject result;
    ASSERT_TRUE(Run("local a = array(1000, 0); a.resize(2000); return a.len() + blob(100).len()", &result))
        << LastError();
    EXPECT_EQ(result.Integer(), 2100);
}

// Sizes within the limits that memory cannot serve (a budget stands in for a full machine) fail the same way
// instead of ending the program; the budget counts what they would have added.
TEST_F(HostileScriptTest, SizesMemoryCannotServeFailWithAScriptError) {
    ASSERT_TRUE(Run("::big <- array(500000, 1)"));
    ScriptMemSetBudget(4u << 20);
    for (const char* source :
         {"array(67108864)", "array(67108864, 1)", "[].resize(67108864)", "[1].resize(67108864, 1)",
          "local a = ::big; a.extend(a)", "local s = \"x\"; while (true) s = s + s"}) {
        EXPECT_EQ(RunError(source), "not enough memory") << source;
    }
    EXPECT_TRUE(ScriptMemBudgetExceeded());
    SCObject result;
    EXPECT_TRUE(Run("return array(1000, 0).len()", &result)) << "small sizes still fit";
    ScriptMemSetBudget(0);
    EXPECT_FALSE(ScriptMemBudgetExceeded());
    EXPECT_TRUE(Run("::big.extend(::big); return ::big.len()", &result)) << LastError();
    EXPECT_EQ(result.Integer(), 1000000);
}

// Conversion widths and text lengths add up in 64 bits: a result past the string limit fails instead of
// wrapping around to a small buffer.
TEST(HostileFormatTest, ResultsPastTheStringLimitFail) {
    struct Host : IScFormatHost {
        int GetArgumentCount() override { return 2; }
        ScFormatArgument GetArgument(int) override {
            ScFormatArgument a{};
            a.type = SCFORMAT_STRING;
            a.text = "abc";
            a.length = INT_MAX - 100;  // claimed, never read: the size check comes first
            return a;
        }
        char* GetScratchPad(int size) override {
            if (size > 4096) return nullptr;
            return pad;
        }
        char pad[4096];
    } host;
    const char* text = nullptr;
    const char* error = nullptr;
    int length = 0;
    EXPECT_FALSE(ScFormat("%99s%99s", 8, host, &text, &length, &error));
    EXPECT_STREQ(error, "string too long");
    error = nullptr;
    EXPECT_FALSE(ScFormat("%s", 2, host, &text, &length, &error));
    EXPECT_STREQ(error, "not enough memory");
}
