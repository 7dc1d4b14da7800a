// What the input layer calls in its neighbours: the script host, the world, the resource managers, the
// application object and the game pad, one small function each.
#pragma once

#include <cstdint>

#include "core/String.h"
#include "core/Vec.h"

// Each call is reported to the shell's trace (ShellTrace.h) under the callee's own name. Tests steer the
// answers with SetInputNeighboursSteering; without steering every call gives the neutral result (no
// script result, no pause, no agent, no resource). Main thread only.

class CAgent;
class CEntity;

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

// Calls a function of the player table with the arguments; a failed call or a missing function gives a
// null result.
CInputScriptResult CallPlayerScript(EPlayerScriptTable table, const char* function, const CInputScriptArg* args,
                                    int argCount);
// Raises an agent event on the agent's script handler with one integer argument.
void RaiseAgentEvent(CAgent* agent, int32_t eventId, int32_t argument);
// The application object's pause flags (0x0002 is the debug pause).
uint32_t GetSystemPauseFlags();
// The game pad's share of this frame's movement.
Vec3 GetPadMovement();
// The world's agent of that id; null when there is none.
CAgent* FindWorldAgent(int32_t id);
void SetEntityVisible(CEntity* entity, bool visible);
// Requests a static or skinned mesh by name and releases it again at once; true when a resource came back.
bool RequestStaticMesh(const String& name);
bool RequestSkinnedMesh(const String& name);

// Answers for tests. While installed, the adapters take their answers from it.
struct CInputNeighboursSteering {
    uint32_t pauseFlags = 0;
    CInputScriptResult (*scriptCall)(void* context, EPlayerScriptTable table, const char* function,
                                     const CInputScriptArg* args, int argCount) = nullptr;
    CAgent* (*findAgent)(void* context, int32_t id) = nullptr;
    void* context = nullptr;
};
// Null removes the steering. The pointer must stay valid while installed.
void SetInputNeighboursSteering(const CInputNeighboursSteering* steering);
