// A surface scene's active change reaches the script world's "qm_User" table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../app/TestScriptWorld.h"
#include "animatix/AnimatixManager.h"

namespace AnimatixScriptDeliveryTestLocal {

using TestScriptWorldSupport::TestScriptWorld;

TEST(AnimatixScriptDeliveryTest, ActiveChangesCallTheUserTable) {
    {
        TestScriptWorld world;
        ASSERT_TRUE(
            TestScriptWorld::Run("::world.qm_User.EntityAnimatixActiveChanged <- function(handle, cursor) { "
                                 "::calls.append(\"active \" + handle + \" \" + cursor) }"));
        CAnimatixManager::DeliverActiveChanged(7, true);
        CAnimatixManager::DeliverActiveChanged(8, false);
        EXPECT_EQ(TestScriptWorld::TakeCalls(), (std::vector<std::string>{"active 7 true", "active 8 false"}));
    }
    CAnimatixManager::DeliverActiveChanged(9, true);  // no script world: nothing to call
}

}  // namespace AnimatixScriptDeliveryTestLocal
