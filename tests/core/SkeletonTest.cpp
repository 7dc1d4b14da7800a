// Build sanity: the test binary links the core and runs.
#include <gtest/gtest.h>

#include "core/Placeholder.h"

namespace {
int NeutralResult() {
    IQ_PLACEHOLDER();
    return 0;
}
}  // namespace

TEST(Skeleton, PlaceholderReturnsNeutralResult) { EXPECT_EQ(NeutralResult(), 0); }
