// The whole game's script API against the check data (this program links every library whole, as the game
// does): every class is bound with exactly its rows, in order.
// Classes still being filled in are named below; the list only shrinks, and a class that is complete may not
// stay on it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "../script_bind/ScriptApiTestSupport.h"

namespace {

const std::set<std::string> kStillPending = {
    "CAgent", "CBehavior", "CBehaviorCreature", "CBehaviorFlyer", "CSteeringAgent", "CBehaviorCustom",
    "CTriggerZone", "CMoveableTriggerZone", "CEntitySkinnedMesh", "CEntityLightning", "CEntityCable",
    "CEntityFogVolume", "CEntityRainBox", "CEntityOccluder", "CEntityParticleEmitter", "QPhysic",
    "CSkinnedBoneMapObject", "QVisualDebug", "QRender", "Debug", "CEntityAnimatix", "CEntityFlare",
    "CScriptTreeWindow"};

TEST(GameScriptApiTest, EveryClassIsCompleteButThoseStillPending) {
    const ScriptApiTestSupport::CRowSink sink = ScriptApiTestSupport::TableRows();
    for (const ScriptApiTestSupport::Fields& f : ScriptApiTestSupport::ReadCheckData("api-classes.tsv")) {
        const std::string& name = f[1];
        if (kStillPending.count(name)) {
            EXPECT_FALSE(sink.complete.count(name)) << name << " is complete: take it off the pending list";
            continue;
        }
        ScriptApiTestSupport::ExpectClassComplete(sink, name);
    }
}

}  // namespace
