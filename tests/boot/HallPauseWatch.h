// The demo's hall played through the platform's input queue (shared by the headless and the OpenGL runs): the
// console's `map dlc0_Hall` at the main menu, the continue prompt, the field of view set by r_gameplay_fov at the
// start and in play, then Escape's pause menu, the console opened and closed over it, and Escape back; the hall's
// moving state is taken under the menu and after it.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "StepPlayer.h"
#include "ai/Agent.h"
#include "app/System.h"
#include "console/Commands.h"
#include "console/Console.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuWindow.h"
#include "platform/window/HeadlessPlatform.h"
#include "platform/window/VirtualKeys.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/vm/SCString.h"
#include "ui/controls/UIDialog.h"
#include "world/World.h"
#include "world/effects/EntityFlare.h"
#include "world/effects/EntityLightning.h"
#include "world/effects/EntityParticleEmitter.h"
#include "world/entities/EntityCamera.h"

namespace HallPauseWatch {

using iq::window::CHeadlessPlatform;
using iq::window::EPlatformMessage;

inline constexpr int32_t kPlayerId = 1;
inline constexpr int32_t kWalkerId = 1000;
inline constexpr float kDegrees = 0.017453292f;
// Frames each stage waits for the game to settle or to run on.
inline constexpr int kSettle = 10;
inline constexpr int kRun = 20;
// The pause look blends in over a fifth of a second of real time.
inline constexpr int kMenuSettle = 30;

inline std::string CurrentPage() {
    const Ptr<IMenuWindow> window = GetGameMenuManager().GetCurrentMenuWindow();
    return window && !window->readOnly ? window->GetClassName() : "";
}

inline std::string AreaName() {
    ScriptObject root;
    GetScriptRootTable(root);
    if (root.IsNull()) return "";
    const ScriptObject world = root.GetValueByName("q_World");
    ScriptObject name;
    if (!world.IsNull()) CScriptCall().BeginMethodByName(world, "GetCurrentLevelName").CallWithResult(name);
    return name.IsString() ? name.String()->Text() : "";
}

inline bool InLevel() {
    CGameMenuManager& menus = GetGameMenuManager();
    return menus.IsLoadingClosed() && menus.GetLoadingThreadState(nullptr) == 0 && !AreaName().empty() &&
           menus.GetMenuStackSize() == 0;
}

inline void Key(CHeadlessPlatform& platform, int32_t key, int32_t scan) {
    platform.QueueMessage(EPlatformMessage::KeyDown, key, scan);
    platform.QueueMessage(EPlatformMessage::KeyUp, key, scan);
}

// Ctrl+` as a player presses it: the console opens or closes.
inline void ToggleConsole(CHeadlessPlatform& platform) {
    platform.QueueMessage(EPlatformMessage::KeyDown, iq::window::VK_CONTROL, 0x1D);
    Key(platform, iq::window::VK_OEM_3, 0x29);
    platform.QueueMessage(EPlatformMessage::KeyUp, iq::window::VK_CONTROL, 0x1D);
}

// A line typed and entered; the Return key brings its character as a keyboard does, which the console runs on.
inline void Type(CHeadlessPlatform& platform, const std::string& line) {
    for (char c : line) platform.QueueMessage(EPlatformMessage::Char, c);
    platform.QueueMessage(EPlatformMessage::KeyDown, iq::window::VK_RETURN, 0x1C);
    platform.QueueMessage(EPlatformMessage::Char, '\r');
    platform.QueueMessage(EPlatformMessage::KeyUp, iq::window::VK_RETURN, 0x1C);
}

inline void Add(std::vector<float>& out, const Vec3& v) { out.insert(out.end(), {v.x, v.y, v.z}); }

// What moves in the hall while the game runs: game time, the agents, the emitters' cycles and first particles,
// the bolt's clocks and the lamp's noise offsets.
inline std::vector<float> HallState() {
    std::vector<float> state{float(GetSystem().m_gameTime)};
    for (int32_t id : {kPlayerId, kWalkerId}) {
        if (const CAgent* agent = g_world->FindAgent(id)) Add(state, agent->GetPosition());
    }
    for (CEntity* e : g_world->m_inWorld) {
        if (!e || e->GetWorldPosition().x < 15.0f) continue;
        if (e->IsKind(ENTITY_PARTICLE_EMITTER)) {
            auto* emitter = static_cast<CEntityParticleEmitter*>(e);
            state.insert(state.end(), {emitter->m_cyclePosition, float(emitter->m_count)});
            for (uint32_t i = 0; i < emitter->m_count && i < 4; ++i) {
                state.push_back(emitter->GetRecord(i)->age);
                Add(state, emitter->GetRecord(i)->position);
            }
        } else if (e->IsKind(ENTITY_LIGHTNING)) {
            if (const CEntityLightning::CLightning* bolt = static_cast<CEntityLightning*>(e)->GetBolt(0)) {
                state.insert(state.end(), {bolt->time, bolt->cycleTimer, bolt->armTimer});
            }
        } else if (e->IsKind(ENTITY_FLARE)) {
            for (const CEntityFlare::CNoiseLayer& layer : static_cast<CEntityFlare*>(e)->m_noise) {
                state.insert(state.end(), {layer.offsetU, layer.offsetV});
            }
        }
    }
    return state;
}

// A run into the hall: the profile named, the console opened at the main menu, the map typed into it and the
// continue prompt passed; the player's own steps follow from kInHall.
class CHallPlayer : public StepPlayer::CStepPlayer {
protected:
    static constexpr int kInHall = 4;

    // Plays the way into the hall; false until it has been played.
    bool ToTheHall() {
        CGameMenuManager& menus = GetGameMenuManager();
        switch (m_step) {
            case 0:  // The first start asks for a profile name.
                if (CUIDialog::s_nOpenDialogs > 0) {
                    Characters("tester");
                    Key(iq::window::VK_RETURN, 0x1C);
                    Next();
                }
                return false;
            case 1:  // At the main menu: the console opened (the page's own start may drop a first try's keys)...
                if (g_console.IsOpen()) {
                    Next();
                } else if (CUIDialog::s_nOpenDialogs == 0 && CurrentPage() == "CGameMenuMain" &&
                           m_frames % kSettle == 0) {
                    ToggleConsole(*platform);
                }
                return false;
            case 2:  // ... and the map typed into it; the loading screen closes it.
                if (m_frames == 1) Type(*platform, "map dlc0_Hall");
                if (menus.GetLoadingThreadState(nullptr) != 0) {
                    Next();
                } else if (m_frames > 300) {
                    Fail("no load came of the map");
                }
                return false;
            case 3:  // The continue prompt.
                if (menus.GetLoadingThreadState(nullptr) == 3 && menus.GetLoadingCountdown() <= 0.0f) {
                    Key(iq::window::VK_SPACE, 0x39);
                    Next();
                }
                return false;
            default:
                return true;
        }
    }
};

class CPauseWatch : public CHallPlayer {
public:
    std::string area;
    Vec3 playerAt{};
    float fovAtStart = 0.0f;
    float fovChanged = 0.0f;
    uint32_t pausedAtMenu = 0;
    uint32_t pausedAfterConsole = 0;
    uint32_t pausedInGame = 0xFFFFFFFFu;
    bool consoleOpen = true;
    std::string pageAfterConsole;
    std::vector<float> atMenu;
    std::vector<float> underMenu;
    std::vector<float> afterConsole;
    std::vector<float> running;
    // The picture a drawing run is asked to read at the next frame's end: 0 at the menu, 1 under it, 2 after the
    // console; -1 for none.
    int pictureWanted = -1;
    static constexpr int kDone = kInHall + 4;

private:
    void Play() override {
        if (!ToTheHall()) return;
        switch (m_step) {
            case kInHall:  // In the level: where the player stands and what the camera sees at the start.
                if (!InLevel() || !g_world->FindAgent(kPlayerId)) {
                    m_frames = 0;
                } else if (m_frames >= kSettle) {
                    area = AreaName();
                    if (const CAgent* player = g_world->FindAgent(kPlayerId)) playerAt = player->GetPosition();
                    fovAtStart = g_world->GetDefaultCamera()->m_fieldOfView;
                    CCommands::ExecuteString(String("r_gameplay_fov 50"));
                    Next();
                }
                break;
            case kInHall + 1:  // The row changed in play; then Escape.
                if (m_frames >= 2) {
                    fovChanged = g_world->GetDefaultCamera()->m_fieldOfView;
                    Key(iq::window::VK_ESCAPE, 0x01);
                    Next();
                }
                break;
            case kInHall + 2:  // The pause menu up: the hall seen twice, some frames apart.
                if (CurrentPage() != "CGameMenuInGame") {
                    m_frames = 0;
                } else if (m_frames == kMenuSettle) {
                    pausedAtMenu = GetSystem().m_pauseFlags;
                    atMenu = HallState();
                    pictureWanted = 0;
                } else if (m_frames == kMenuSettle + kRun) {
                    underMenu = HallState();
                    pictureWanted = 1;
                    ToggleConsole(*platform);
                    ToggleConsole(*platform);
                    Next();
                }
                break;
            case kInHall + 3:  // The console opened and closed over the menu.
                if (m_frames == kRun) {
                    consoleOpen = g_console.IsOpen();
                    pageAfterConsole = CurrentPage();
                    pausedAfterConsole = GetSystem().m_pauseFlags;
                    afterConsole = HallState();
                    pictureWanted = 2;
                    Key(iq::window::VK_ESCAPE, 0x01);
                    Next();
                }
                break;
            case kInHall + 4:  // Back in the game, the hall runs on.
                if (InLevel() && m_frames >= kRun) {
                    pausedInGame = GetSystem().m_pauseFlags;
                    running = HallState();
                    Finish();
                }
                break;
            default:
                break;
        }
    }
};

}  // namespace HallPauseWatch
