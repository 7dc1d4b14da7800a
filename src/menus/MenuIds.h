// The menu ids: the names the scripts' menu stack and the window factory share.
#pragma once

#include "core/String.h"

// X(name, text, kind): every id in the order the game defines them. Interned once before main runs; code
// compares with these constants.
// clang-format off
#define IQ_MENU_IDS(X)                                                                                    \
    X(g_strMenuMain, "main") X(g_strMenuNewGame, "new_game") X(g_strMenuNewGamePlus, "new_game_plus")     \
    X(g_strMenuResumeGame, "resume_game") X(g_strMenuLoadGame, "load_game")                               \
    X(g_strMenuLoadGamePlus, "load_game_plus") X(g_strMenuNewCampaign, "new_campaign")                    \
    X(g_strMenuNewSurvival, "new_survival") X(g_strMenuInGame, "ingame")                                  \
    X(g_strMenuObjectives, "objectives") X(g_strMenuPda, "pda") X(g_strMenuHints, "hints")                \
    X(g_strMenuUpgrades, "upgrades") X(g_strMenuOptions, "options") X(g_strMenuExtras, "extras")          \
    X(g_strMenuProfile, "profile") X(g_strMenuAchievements, "achievements")                               \
    X(g_strMenuLeaderboard, "leaderboard") X(g_strMenuProfileChange, "profile_change")                    \
    X(g_strMenuOptionsVideo, "options/video") X(g_strMenuOptionsAudio, "options/audio")                   \
    X(g_strMenuOptionsControls, "options/controls")                                                       \
    X(g_strMenuOptionsControlsKeys, "options/controls/keys")                                              \
    X(g_strMenuOptionsControlsPad, "options/controls/pad") X(g_strMenuOptionsGame, "options/game")        \
    X(g_strMenuExit, "exit") X(g_strMenuReturnToMain, "return_to_main")                                   \
    X(g_strMenuBackToGame, "back_to_game") X(g_strMenuDeath, "death")                                     \
    X(g_strMenuLevelCompleted, "level_completed") X(g_strMenuLevelSelect, "level_select")                 \
    X(g_strMenuRestartLevel, "restart_level") X(g_strMenuCreditsVideo, "credits_video")                   \
    X(g_strMenuCredits, "credits") X(g_strMenuCreditsFinal, "credits_final")
// clang-format on

#define IQ_MENU_DECLARE_ID(name, text) extern const String name;
IQ_MENU_IDS(IQ_MENU_DECLARE_ID)
#undef IQ_MENU_DECLARE_ID

// The ids that a page entry opens without leaving its page: a video, a question or a load is shown over it.
bool IsMenuIdKeptOpen(const String& menuId);
