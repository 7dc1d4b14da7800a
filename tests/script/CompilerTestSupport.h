// Test helpers for the script compiler: compiling a source text and listing the instructions it produced.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "script/vm/SCFunctionProto.h"
#include "script/vm/SCObject.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCVM.h"

// One line per instruction: the opcode without "OP_", then the fields its shape uses (A X B C order). Literal
// operands print as the literal ("s" for strings, #n for other numbers) and float bits as the float.
std::string Disassemble(const SCFunctionProto* proto);

// A test name that stays the same from run to run: the case's source text with letters and digits kept and every
// other run of characters turned into one '_' (cut at 40 characters), then four hex digits of a hash of the whole
// text, so cases that differ only in operators get names of their own.
std::string SourceCaseName(const char* source);

// The name generator of parameterised tests whose cases have a `source` text.
struct CaseNamedBySource {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return SourceCaseName(info.param.source);
    }
};

// What one compilation gave: the main prototype, or the message with the reported position.
struct CompileResult {
    SCObject proto;
    std::string error;  // empty on success
    std::string source;
    int32_t line = 0;
    int32_t column = 0;
};

// A shared state and a VM that compile, with a compile-error handler that records what it is given.
class CompilerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CompileResult Compile(const std::string& source, bool lineInfo = false, const char* sourceName = "test");
    // The listing of the main function, or "error: <message>".
    std::string Listing(const std::string& source);
    // The listing of nested function `index` of the main function.
    std::string NestedListing(const std::string& source, int32_t index = 0);

    SCSharedState* ss = nullptr;
    SCVM* vm = nullptr;
};
