// The HUD fixture: the menu fixture with the skin built, manual game and real clocks, pause flags, key bindings,
// recorded HUD sounds, a seeded run-time generator and a script world that logs agent events.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "MenuTestSupport.h"
#include "animatix/AnimatixManager.h"
#include "console/CVarTable.h"
#include "core/CrtRand.h"
#include "menus/GameMenuHud.h"

namespace HudTestSupport {

// Texts the string table knows (any other key localises to itself); the user object and the world's voice names.
inline const char* const kHudWorld = R"(
    texts <- {}
    allow <- 1
    voice <- null
    q_StringTable <- {
        Get = function(key) { return (key in ::texts) ? ::texts[key] : key }
        Has = function(key) { return (key in ::texts) ? 1 : 0 }
    }
    function AgentEvent(id, kind, name) { ::Log("AgentEvent", [id, kind, name]) }
    q_World.qm_User <- {
        UpdateProfile = function() {}
        AllowBriefing = function() { ::Log("AllowBriefing", []); return ::allow }
        ShowAchievementUnlocked = function(id) { ::Log("ShowAchievementUnlocked", [id]) }
    }
    q_World.StringToSoundName <- function(key) { return ::voice }
)";

class HudFixture : public MenuTestSupport::MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        ASSERT_TRUE(Run(kHudWorld));
        InitMenus();
        CMenuShellServices services = GetMenuShellServices();
        services.getGameTime = [] { return s_gameTime; };
        services.getGameFrameTime = [] { return s_gameFrameTime; };
        services.getRealTime = [] { return s_realTime; };
        services.getRealFrameTime = [] { return s_realFrameTime; };
        services.getPauseFlags = [] { return s_pauseFlags; };
        services.getKeysBoundTo = [](const String& command) {
            TMenuBoundKeys keys;
            for (const auto& [key, flag] : s_bindings[command.c_str()]) {
                keys.Add(CCommandBind{String(key.c_str()), flag});
            }
            return keys;
        };
        SetMenuShellServices(&services);
        CHudSoundHooks hooks;
        hooks.playAndForget = [](const char* event) {
            s_sounds.push_back(event);
            return s_startable.count(event) != 0;
        };
        hooks.isPlaying = [](const char* event) { return s_playing.count(event) != 0; };
        SetHudSoundHooks(&hooks);
        CrtSRand(1);
    }
    void TearDown() override {
        GetGameMenuManager().ResetState();
        SetHudSoundHooks(nullptr);
        SetHudFontProbe(nullptr);
        s_gameTime = s_realTime = 0.0;
        s_gameFrameTime = s_realFrameTime = 0.0f;
        s_pauseFlags = 0;
        s_bindings.clear();
        s_sounds.clear();
        s_startable.clear();
        s_playing.clear();
        for (CVar* var : {&g_enable_hints, &r_show_grid, &ui_font_size_max, &ui_font_scale}) {
            var->Set(var->GetDefault());
        }
        recorder.SetScreenSize(1024, 768);
        MenuFixture::TearDown();
        // The HUD's font steps load the fonts they find.
        ReleaseFontsAndTextures();
    }

    // One frame of dt seconds on both clocks: the scenes advance (their objects laid out again where the test
    // placed them), then the HUD.
    void HudFrame(float dt) {
        s_gameFrameTime = s_pauseFlags != 0 ? 0.0f : dt;
        s_realFrameTime = dt;
        s_gameTime += s_gameFrameTime;
        s_realTime += dt;
        GetAnimatixManager().Update(s_realFrameTime, s_gameFrameTime);
        for (TMapIterator<int32_t, CFloatingMessage> it(Hud().floatingMessages); !it.IsEnd(); it.Advance()) {
            LayOutPlaying(it->value.animatixHandle);
        }
        recorder.Clear();
        GetGameMenuManager().UpdateHud();
    }
    static CGameMenuHudState& Hud() { return GetGameMenuManager().GetHudState(); }
    // The queued lines' texts in display order.
    static std::vector<std::string> QueuedTexts() {
        std::vector<std::string> texts;
        for (TMapIterator<int32_t, CHudMessage> it(Hud().queued); !it.IsEnd(); it.Advance()) {
            texts.push_back(it->value.text.c_str());
        }
        return texts;
    }
    // Sets a localised text.
    static void SetText(const char* key, const char* text) {
        ASSERT_TRUE(Run(std::string("::texts[\"") + key + "\"] <- \"" + text + "\""));
    }
    // The texts drawn this frame, in order.
    std::vector<std::string> DrawnTexts() const {
        std::vector<std::string> texts;
        for (const CDraw2DRecorder::CCall& call : recorder.CallsOf(CDraw2DRecorder::EOp::Text)) {
            texts.push_back(call.text);
        }
        return texts;
    }
    static int CountSounds(const char* event) {
        int n = 0;
        for (const std::string& played : s_sounds) n += played == event ? 1 : 0;
        return n;
    }

    static inline double s_gameTime = 0.0;
    static inline double s_realTime = 0.0;
    static inline float s_gameFrameTime = 0.0f;
    static inline float s_realFrameTime = 0.0f;
    static inline uint32_t s_pauseFlags = 0;
    static inline std::map<std::string, std::vector<std::pair<std::string, bool>>> s_bindings;
    static inline std::vector<std::string> s_sounds;
    static inline std::set<std::string> s_startable;
    static inline std::set<std::string> s_playing;
};

}  // namespace HudTestSupport
