// The input code's calls into the player's script table.
#include "app/PlayerScript.h"

#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptNames.h"

namespace PlayerScriptLocal {

// Tests for null, then string, then converts to an integer, so a string never reaches the integer
// conversion. A string leaves intValue at 0 and still counts as true through isString, even when
// it is empty.
CInputScriptResult ReadScriptResult(const ScriptObject& value) {
    CInputScriptResult result;
    if (value.IsNull()) {
        return result;
    }
    result.isNull = false;
    if (value.IsString()) {
        result.isString = true;
        result.text = String(sc_objtostring(value));
        return result;
    }
    result.intValue = sc_objtointeger(value);
    // A fraction or an object is not 0 either, though it reads as the integer 0.
    if (result.intValue == 0 && value.m_Payload != 0) {
        // For example 0.5 converts to 0 but its payload is not zero, so 1 is stored and IsTrue()
        // holds; a real 0 stays 0.
        result.intValue = 1;
    }
    return result;
}

}  // namespace PlayerScriptLocal

namespace PlayerScriptLocal {

// The player table, or null when the world or the table is missing.
ScriptObject FindPlayerTable(EPlayerScriptTable table) {
    // One object is walked down slot by slot: root table, world, player table. Null is checked
    // before each further lookup, so a break in the chain comes back as null.
    ScriptObject user;
    if (table == EPlayerScriptTable::RootWorld) {
        GetScriptRootTable(user);
        if (user.IsNull()) {
            return user;
        }
        user.GetSlot(ScriptNames::q_World);
    } else {
        GetScriptWorld(user);
    }
    if (!user.IsNull()) {
        user.GetSlot(ScriptNames::qm_User);
    }
    return user;
}

// Shared tail of both CallPlayerScript overloads. The caller must already have begun the call,
// since the arguments are pushed onto it here, in array order.
CInputScriptResult FinishCall(CScriptCall& call, const CInputScriptArg* args, int argCount) {
    for (int i = 0; i < argCount; ++i) {
        if (args[i].isBool) {
            call.PushBool(args[i].value != 0 ? 1 : 0);
        } else {
            call.PushInt(args[i].value);
        }
    }
    ScriptObject answer;
    call.CallWithResult(answer);
    return ReadScriptResult(answer);
}

}  // namespace PlayerScriptLocal

CInputScriptResult CallPlayerScript(EPlayerScriptTable table, const char* function, const CInputScriptArg* args,
                                    int argCount) {
    const ScriptObject user = PlayerScriptLocal::FindPlayerTable(table);
    if (user.IsNull()) {
        return CInputScriptResult();
    }
    CScriptCall call;
    call.BeginMethodByName(user, function);
    return PlayerScriptLocal::FinishCall(call, args, argCount);
}

CInputScriptResult CallPlayerScript(EPlayerScriptTable table, const SCRawObject& function, const CInputScriptArg* args,
                                    int argCount) {
    const ScriptObject user = PlayerScriptLocal::FindPlayerTable(table);
    if (user.IsNull()) {
        return CInputScriptResult();
    }
    CScriptCall call;
    call.BeginMethod(user, function);
    return PlayerScriptLocal::FinishCall(call, args, argCount);
}

// Makes its own call because CInputScriptResult has no field for a vector. On false, x and y keep
// the caller's values.
bool GetPlayerAutoAimPoint(float& x, float& y) {
    ScriptObject user;
    GetScriptWorld(user);
    if (user.IsNull()) {
        return false;
    }
    user.GetSlot(ScriptNames::qm_User);
    if (user.IsNull()) {
        return false;
    }
    ScriptObject point;
    CScriptCall().BeginMethodByName(user, "GetAutoAimCurrent").CallWithResult(point);
    if (point.IsNull()) {
        return false;
    }
    const Vec3 value = point.GetVec3();
    x = value.x;
    y = value.y;
    return true;
}
