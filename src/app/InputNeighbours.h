// What the input layer calls in its neighbours: the script host, the application object, the world, the
// resource managers, the 2D animations, the console's pointer and the game pad, one small function each.
#pragma once

#include <cstdint>

#include "core/String.h"
#include "core/Vec.h"

// The script calls and the pause flags are wired; the rest stand for subsystems that are not built yet and
// report their calls to the shell's trace (ShellTrace.h) under the callee's own name, answering neutrally
// (no agent, no resource, nothing taken) or from the test steering below. Main thread only.

class CAgent;
class CEntity;
class CGamepad;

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
// failed call give a null result.
CInputScriptResult CallPlayerScript(EPlayerScriptTable table, const char* function, const CInputScriptArg* args,
                                    int argCount);
// The application object's pause flags (0x0002 is the debug pause).
uint32_t GetSystemPauseFlags();
// The global game pad's share of this frame's movement.
Vec3 GetPadMovement();
// The world's agent of that id; null when there is none.
CAgent* FindWorldAgent(int32_t id);
void SetEntityVisible(CEntity* entity, bool visible);
// Requests a static or skinned mesh by name and releases it again at once; true when a resource came back.
bool RequestStaticMesh(const String& name);
bool RequestSkinnedMesh(const String& name);

// The 2D animations: a left or right button event at the cursor, and the cursor position. True when taken.
bool AnimatixOnMouseButton(int32_t code, bool down);
bool AnimatixOnMouseMove(float x, float y);
// The console's scroll bar follows the pointer while it is dragged. True when taken.
bool ConsoleOnMouseMove(float x, float y);
// The game pad's per-frame mapping of its buttons and sticks to game input.
void PadUpdateFrame(CGamepad& pad);
// The game pad's look change of this frame, radians.
void GetPadLook(const CGamepad& pad, float& yaw, float& pitch);

// --- What the game pad reads of its neighbours.
// The world camera's field-of-view multiplier: 1 normally, below 1 while zoomed in.
float GetCameraFovMultiplier();
// The player table's "GetAutoAimCurrent": the screen point to aim at, from members "X" and "Y" of the result;
// false when the call gives nothing.
bool GetPlayerAutoAimPoint(float& x, float& y);
// The renderer's back-buffer size in pixels; 0 x 0 before a video mode is applied.
void GetBackBufferSize(uint32_t& width, uint32_t& height);

// Answers for tests. While installed, the stand-ins take their answers from it.
struct CInputNeighboursSteering {
    bool animatixTakesButtons = false;
    bool animatixTakesMoves = false;
    bool consoleTakesMoves = false;
};
// Null removes the steering. The pointer must stay valid while installed.
void SetInputNeighboursSteering(const CInputNeighboursSteering* steering);
