// The input code's calls into the player's script table "qm_User": one function call with its answer, and the
// pad's aim point.
#pragma once

#include <cstdint>

#include "core/String.h"
#include "script/vm/SCObject.h"

// One argument of a script call: an integer or a bool.
struct CInputScriptArg {
    bool isBool = false;
    int32_t value = 0;
};

// A script call's result as the input code reads it: true when neither null nor 0.
struct CInputScriptResult {
    bool isNull = true;
    bool isString = false;
    int32_t intValue = 0;
    String text;

    bool IsTrue() const { return !isNull && (isString || intValue != 0); }
};

// Where the player table "qm_User" is looked up: in the script world object, or through the root
// table's "q_World".
enum class EPlayerScriptTable : int {
    ScriptWorld,
    RootWorld,
};

// Calls a function of the player table with the arguments; no world, no table, a missing function or a
// failed call give a null result. Main thread only.
CInputScriptResult CallPlayerScript(EPlayerScriptTable table, const char* function, const CInputScriptArg* args,
                                    int argCount);
// The same with the function's name as a ready-made key (a fixed script name), for the calls of every frame.
CInputScriptResult CallPlayerScript(EPlayerScriptTable table, const SCRawObject& function, const CInputScriptArg* args,
                                    int argCount);
// The player table's "GetAutoAimCurrent": the screen point to aim at, from members "X" and "Y" of the result;
// false when the call gives nothing.
bool GetPlayerAutoAimPoint(float& x, float& y);
