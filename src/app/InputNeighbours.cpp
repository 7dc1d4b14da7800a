// The input layer's calls into its neighbours: script calls on the player table and the pause flags, and the
// world, resource, Animatix, console and renderer operations that the input reaches.
#include "app/InputNeighbours.h"

#include <string>

#include "ai/Agent.h"
#include "animatix/AnimatixManager.h"
#include "app/Gamepad.h"
#include "app/System.h"
#include "console/Console.h"
#include "core/ShellTrace.h"
#include "render/GeometryRes.h"
#include "render/Renderer.h"
#include "render/SkinnedMeshRes.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptNames.h"
#include "world/entities/EntityCamera.h"
#include "world/World.h"

namespace InputNeighboursLocal {

// The three pointer functions below read this and test it for null before use. Only the address is
// kept, so the installed object has to outlive its installation.
const CInputNeighboursSteering* g_steering = nullptr;

// Turns a script value into plain fields, so that callers hold no script object. A null value
// keeps the defaults and reads as false.
CInputScriptResult ReadScriptResult(const ScriptObject& value) {
    CInputScriptResult result;
    if (value.IsNull()) {
        return result;
    }
    result.isNull = false;
    if (value.IsString()) {
        result.isString = true;
        // Strings leave before the integer conversion, so intValue stays 0 and IsTrue answers
        // through isString: even the text "0" counts as true.
        result.text = String(sc_objtostring(value));
        return result;
    }
    result.intValue = sc_objtointeger(value);
    // A fraction or an object is not 0 either, though it reads as the integer 0.
    if (result.intValue == 0 && value.m_Payload != 0) {
        // For 0.5 the integer reading is 0 but the payload is not, so intValue becomes 1 and
        // IsTrue gives true. A plain 0 has payload 0 and stays false.
        result.intValue = 1;
    }
    return result;
}

}  // namespace InputNeighboursLocal

void SetInputNeighboursSteering(const CInputNeighboursSteering* steering) {
    InputNeighboursLocal::g_steering = steering;
}

// One handle is stepped from table to table and tested for null before it is used further. Each
// early exit returns the default result, which reads as null.
CInputScriptResult CallPlayerScript(EPlayerScriptTable table, const char* function, const CInputScriptArg* args,
                                    int argCount) {
    ScriptObject user;
    if (table == EPlayerScriptTable::RootWorld) {
        GetScriptRootTable(user);
        if (user.IsNull()) {
            return CInputScriptResult();
        }
        // A root table without this slot needs no test of its own: the check shared by both
        // branches catches it.
        user.GetSlot(ScriptNames::q_World);
    } else {
        GetScriptWorld(user);
    }
    if (user.IsNull()) {
        return CInputScriptResult();
    }
    user.GetSlot(ScriptNames::qm_User);
    if (user.IsNull()) {
        return CInputScriptResult();
    }
    CScriptCall call;
    call.BeginMethodByName(user, function);
    for (int i = 0; i < argCount; ++i) {
        if (args[i].isBool) {
            // Bools are normalised: a bool argument of value 5 is pushed as 1, an integer argument
            // of value 5 as 5.
            call.PushBool(args[i].value != 0 ? 1 : 0);
        } else {
            call.PushInt(args[i].value);
        }
    }
    ScriptObject answer;
    call.CallWithResult(answer);
    return InputNeighboursLocal::ReadScriptResult(answer);
}

uint32_t GetSystemPauseFlags() { return GetSystem().m_pauseFlags; }

Vec3 GetPadMovement() { return GetGamepad().m_movement; }

CAgent* FindWorldAgent(int32_t id) { return g_world ? g_world->FindAgent(id) : nullptr; }

void SetEntityVisible(CEntity* entity, bool visible) {
    // The trace comes before the null test, so a call without an entity is reported too.
    ShellTrace("CEntity::SetVisible", visible ? "true" : "false");
    if (entity) {
        entity->SetVisible(visible);
    }
}

bool RequestStaticMesh(const String& name) {
    ShellTrace("CResourceManager<CGeometryRes>::Get", name.c_str());
    CGeometryRes* mesh = g_geometryManager.Get(name);
    if (!mesh) {
        return false;
    }
    // Gives the resource back at once; the caller learns only whether the name gave one and gets
    // no pointer to keep.
    mesh->Release();
    return true;
}

bool RequestSkinnedMesh(const String& name) {
    ShellTrace("CResourceManager<CAnimSkinnedMeshRes>::Get", name.c_str());
    CAnimSkinnedMeshRes* mesh = g_skinnedMeshManager.Get(name);
    if (!mesh) {
        return false;
    }
    mesh->Release();
    return true;
}

bool AnimatixOnMouseButton(int32_t code, bool down) {
    ShellTrace("CAnimatixManager::OnMouseButton", down ? "1" : "0");
    // The animations get the event before the steering is looked at, so steering can turn an
    // untaken event into a taken one but not the reverse.
    const bool taken = GetAnimatixManager().OnMouseKey(down, code);
    const CInputNeighboursSteering* steering = InputNeighboursLocal::g_steering;
    return taken || (steering && steering->animatixTakesButtons);
}

bool AnimatixOnMouseMove(float x, float y) {
    // The trace text cuts fractions (12.9 is written as 12), while the call below gets the full
    // coordinates.
    ShellTrace("CAnimatixManager::OnMouseMove", (std::to_string(int(x)) + " " + std::to_string(int(y))).c_str());
    GetAnimatixManager().OnMouseMove(x, y);
    const CInputNeighboursSteering* steering = InputNeighboursLocal::g_steering;
    // The answer comes from the steering alone; with none installed the move counts as not taken.
    return steering && steering->animatixTakesMoves;
}

bool ConsoleOnMouseMove(float x, float y) {
    ShellTrace("CConsole::OnMouseMove", (std::to_string(int(x)) + " " + std::to_string(int(y))).c_str());
    const bool dragged = g_console.UpdateScrollDrag(x, y);
    const CInputNeighboursSteering* steering = InputNeighboursLocal::g_steering;
    return dragged || (steering && steering->consoleTakesMoves);
}

void PadUpdateFrame(CGamepad& pad) { pad.UpdateFrame(); }

void GetPadLook(const CGamepad& pad, float& yaw, float& pitch) {
    yaw = pad.m_lookYaw;
    pitch = pad.m_lookPitch;
}

float GetCameraFovMultiplier() {
    const CEntityCamera* camera = g_world ? g_world->GetDefaultCamera() : nullptr;
    // Without a world or a camera the answer is 1, the value for no zoom.
    return camera ? camera->m_fovMultiplier : 1.0f;
}

// Both outputs are written only on success; on false they keep what the caller had in them.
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

void GetBackBufferSize(uint32_t& width, uint32_t& height) {
    width = g_renderer != nullptr ? g_renderer->backBufferWidth : 0;
    height = g_renderer != nullptr ? g_renderer->backBufferHeight : 0;
}
