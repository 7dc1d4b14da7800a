// CSaveSystem's profile statistics: the values the statistics page shows, read from the scripts' profile object.
#include <cmath>

#include "saves/SaveSystem.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/vm/SCApi.h"

namespace SaveProfileStatsLocal {

// The scripts may keep any number; a float outside the int range must not become undefined behaviour.
int32_t TruncateToInt(float value) {
    if (std::isnan(value)) return 0;
    // INT32_MAX has no exact float, so this constant rounds to 2147483648, the first value that
    // does not fit. The next float below it, 2147483520, converts normally.
    if (value >= 2147483647.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return int32_t(value);
}

// Walks from the root table one slot at a time and stops at the first null, so callers need only
// test the result for null.
ScriptObject ProfileObject() {
    ScriptObject object;
    GetScriptRootTable(object);
    for (const char* slot : {"q_World", "qm_User", "qm_Profile"}) {
        if (object.IsNull()) return object;
        object = object.GetValueByName(slot);
    }
    return object;
}

// P.method(argument...) read as an integer; 0 without an object or on a script error.
int32_t CallForInt(const ScriptObject& profile, const char* method, const int32_t* argument = nullptr) {
    if (profile.IsNull()) return 0;
    CScriptCall call;
    call.BeginMethodByName(profile, method);
    // A pointer tells "no argument" apart from the argument 0, which survival mode 0 needs.
    if (argument) call.PushInt(*argument);
    ScriptObject result;
    call.CallWithResult(result);
    return sc_objtointeger(result);
}

}  // namespace SaveProfileStatsLocal

int32_t CSaveSystem::CProfileStat::AsInt() const {
    return integer ? intValue : SaveProfileStatsLocal::TruncateToInt(floatValue);
}

CSaveSystem::CProfileStat& CSaveSystem::CProfileStats::Get(const String& key) {
    auto* element = FindOrInsert(key).element;
    if (element) return element->value;
    // Out of memory: a zero record that no one keeps.
    static thread_local CProfileStat s_zero;
    // The fallback is shared by all failed calls on this thread, so it is reset each time to hide
    // what an earlier caller stored in it.
    s_zero = CProfileStat();
    return s_zero;
}

void CSaveSystem::CollectProfileStats(CProfileStats& stats) {
    using namespace SaveProfileStatsLocal;
    // The object is looked up once and serves all the reads below. Without a profile every key is
    // still set, with the value 0, so a reader finds the same keys either way.
    const ScriptObject profile = ProfileObject();
    stats.Clear();
    const auto setFloat = [&stats, &profile](const char* key, const char* field) {
        CProfileStat& stat = stats.Get(String(key));
        // The flag must match the member that is filled, since AsInt and AsFloat choose by it.
        stat.integer = false;
        stat.floatValue = profile.IsNull() ? 0.0f : profile.GetFloatByName(field);
    };
    const auto setInt = [&stats](const char* key, int32_t value) {
        CProfileStat& stat = stats.Get(String(key));
        stat.integer = true;
        stat.intValue = value;
    };
    const auto field = [&profile](const char* name) {
        return profile.IsNull() ? 0 : sc_objtointeger(profile.GetValueByName(name));
    };
    setFloat("Time", "qm_ProfileTime");
    setInt("Deaths", field("qm_ProfileDeaths"));
    setInt("Secrets", field("qm_ProfileSecretsCnt"));
    setInt("Achievements", CallForInt(profile, "AchievementsUnlocked"));
    setInt("AchievementsPoints", CallForInt(profile, "AchievementsPoints"));
    setInt("Kills", field("qm_ProfileKills"));
    setInt("KillsByEnv", field("qm_ProfileKillsByEnv"));
    setInt("Destructions", field("qm_ProfileDestructions"));
    setFloat("DmgApplied", "qm_ProfileDamageApplied");
    setFloat("DmgReceived", "qm_ProfileDamageReceived");
    setInt("TotalPoints", CallForInt(profile, "TotalPoints"));
    // Yields the keys SurvivalPoints0 to SurvivalPoints3, passing the same number to the script.
    // The formatted temporary lives until the end of the statement, so its c_str() is valid
    // throughout setInt.
    for (int32_t mode = 0; mode < 4; ++mode) {
        setInt(String::Format("SurvivalPoints%d", mode).c_str(), CallForInt(profile, "GetSurvivalPoints", &mode));
    }
}
