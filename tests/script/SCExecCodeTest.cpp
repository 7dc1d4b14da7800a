// Tests of the run copy's return marks: how many registers the paths to each return can have written.
#include "script/vm/SCExecCode.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ReturnMarkCase {
    const char* name;
    std::vector<SCInstruction> code;
    int32_t nparams;
    std::vector<int32_t> marks;  // the B of each instruction of the run copy that is a return, in order
    int32_t nregs = 256;         // the frame's registers
};

// SCInstruction is {X, op, A, B, C}.
TEST(SCExecCode, ReturnsAreMarkedWithTheRegistersTheirPathsWrite) {
    const std::vector<ReturnMarkCase> cases = {
        {"straight code", {{0, OP_LOAD_INT, 3, 0, 0}, {3, OP_RETURN, 1, 0, 0}}, 2, {3}},
        {"parameters only", {{1, OP_RETURN, 1, 0, 0}}, 3, {2}},
        // An early return does not see the call on the path after it; the late one does.
        {"early exit before a call",
         {{1, OP_JUMP_IF_FALSE, 1, 0, 0}, {1, OP_RETURN, 1, 0, 0}, {3, OP_CALL, 3, 4, 2}, {3, OP_RETURN, 1, 0, 0}},
         2,
         {1, 255}},
        // A loop's back jump carries the writes of its body to the return at its head.
        {"back jump",
         {{0, OP_LOAD_INT, 2, 0, 0},
          {1, OP_JUMP_IF_TRUE, 1, 0, 0},
          {1, OP_RETURN, 1, 0, 0},
          {1, OP_LOAD_NULLS, 6, 0, 0},
          {-5, OP_JUMP, 0, 0, 0}},
         2,
         {6}},
        {"null loads count their whole range", {{3, OP_LOAD_NULLS, 4, 0, 0}, {4, OP_RETURN, 1, 0, 0}}, 1, {6}},
        {"this of a method lookup", {{0, OP_PREP_CALL_LIT, 2, 0, 9}, {2, OP_RETURN, 1, 0, 0}}, 1, {9}},
        // A move into the register that the return gives back becomes a return itself, and counts its write.
        {"move made a return", {{1, OP_MOVE, 4, 0, 0}, {4, OP_RETURN, 1, 0, 0}}, 2, {4, 4}},
        // A jump onto a return is made a copy of it, with the writes of its own path.
        {"jump made a return",
         {{2, OP_JUMP_IF_FALSE, 1, 0, 0},
          {0, OP_LOAD_INT, 7, 0, 0},
          {1, OP_JUMP, 0, 0, 0},
          {0, OP_LOAD_INT, 2, 0, 0},
          {1, OP_RETURN, 1, 0, 0}},
         2,
         {7, 7}},
        {"unknown instruction", {{0, OP_CLASS, 2, 0, 0}, {1, OP_RETURN, 1, 0, 0}}, 2, {255}},
        {"foreach", {{0, OP_FOREACH, 1, 2, 0}, {1, OP_RETURN, 1, 0, 0}}, 2, {255}},
        {"try block", {{0, OP_PUSH_TRAP, 2, 0, 0}, {1, OP_RETURN, 1, 0, 0}}, 2, {255}},
        {"register past the limit", {{300, OP_LOAD_NULLS, 0, 0, 0}, {1, OP_RETURN, 1, 0, 0}}, 2, {255}},
        // The mark never passes the frame: a call, an unknown path or a try block covers its registers only.
        {"call in a small frame", {{3, OP_CALL, 3, 4, 2}, {3, OP_RETURN, 1, 0, 0}}, 2, {5}, 6},
        {"try block in a small frame", {{0, OP_PUSH_TRAP, 2, 0, 0}, {1, OP_RETURN, 1, 0, 0}}, 2, {3}, 4},
        {"writes within the frame", {{0, OP_LOAD_INT, 3, 0, 0}, {3, OP_RETURN, 1, 0, 0}}, 2, {3}, 4},
    };
    for (const ReturnMarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SCInstruction> exec(c.code.size());
        SCBuildExecCode(c.code.data(), exec.data(), int32_t(c.code.size()));
        SCMarkReturnClears(c.code.data(), exec.data(), int32_t(c.code.size()), c.nparams, c.nregs);
        std::vector<int32_t> marks;
        for (const SCInstruction& in : exec)
            if (in.op == OP_RETURN) marks.push_back(in.B);
        EXPECT_EQ(marks, c.marks);
    }
}

}  // namespace
