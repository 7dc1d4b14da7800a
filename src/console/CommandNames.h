// The interned names of the engine's console commands, shared by their handlers and the code that runs them.
#pragma once

#include "core/String.h"

// Commands are found by the identity of their interned names, so a constant and any String of the same text
// are interchangeable; the constants save building the text again where a command is registered, selected
// or run. Built before any ordinary global (the registrations run among those) and read-only afterwards.

// The built-in commands (app/BuiltinCommands.h), in registration order.
// clang-format off
#define IQ_BUILTIN_COMMAND_NAMES(X)                                                                        \
    X(g_cmdQuit, "quit") X(g_cmdMenu, "menu") X(g_cmdIngameStats, "ingame_stats")                           \
    X(g_cmdStartLevel, "start_level") X(g_cmdMenuObjectives, "menu_objectives") X(g_cmdMenuPda, "menu_pda")  \
    X(g_cmdMenuAchievements, "menu_achievements") X(g_cmdVidRestart, "vid_restart") X(g_cmdExec, "exec")     \
    X(g_cmdSave, "save") X(g_cmdLoad, "load") X(g_cmdRestart, "restart") X(g_cmdHelp, "help")                \
    X(g_cmdVersion, "_version") X(g_cmdToggle, "toggle") X(g_cmdBenchmark, "benchmark") X(g_cmdMap, "map")   \
    X(g_cmdImbad, "imbad") X(g_cmdScrun, "scrun")
// clang-format on

// The input layer's commands: the binding commands, then the player actions in their registration order.
// clang-format off
#define IQ_INPUT_COMMAND_NAMES(X)                                                                          \
    X(g_cmdAchievements, "achievements") X(g_cmdBind, "bind") X(g_cmdTexReport, "tex_report")              \
    X(g_cmdMoveForwardOn, "+move_forward") X(g_cmdMoveForwardOff, "-move_forward")                         \
    X(g_cmdMoveBackOn, "+move_back") X(g_cmdMoveBackOff, "-move_back")                                     \
    X(g_cmdMoveLeftOn, "+move_left") X(g_cmdMoveLeftOff, "-move_left")                                     \
    X(g_cmdMoveRightOn, "+move_right") X(g_cmdMoveRightOff, "-move_right")                                 \
    X(g_cmdMoveUpOn, "+move_up") X(g_cmdMoveUpOff, "-move_up")                                             \
    X(g_cmdMoveDownOn, "+move_down") X(g_cmdMoveDownOff, "-move_down")                                     \
    X(g_cmdRotateLeftOn, "+rotate_left") X(g_cmdRotateLeftOff, "-rotate_left")                             \
    X(g_cmdRotateRightOn, "+rotate_right") X(g_cmdRotateRightOff, "-rotate_right")                         \
    X(g_cmdLookUpOn, "+look_up") X(g_cmdLookUpOff, "-look_up")                                             \
    X(g_cmdLookDownOn, "+look_down") X(g_cmdLookDownOff, "-look_down")                                     \
    X(g_cmdJumpOn, "+jump") X(g_cmdJumpOff, "-jump") X(g_cmdSprintOn, "+sprint") X(g_cmdSprintOff, "-sprint") \
    X(g_cmdAttackOn, "+attack") X(g_cmdAttackOff, "-attack")                                               \
    X(g_cmdTempUseUpgradeOn, "+temp_use_upgrade") X(g_cmdTempUseUpgradeOff, "-temp_use_upgrade")           \
    X(g_cmdAttack2On, "+attack2") X(g_cmdAttack2Off, "-attack2")                                           \
    X(g_cmdWeaponMode, "weapon_mode") X(g_cmdWeaponModeNext, "weapon_mode_next")                           \
    X(g_cmdWeaponModePrev, "weapon_mode_prev") X(g_cmdSelectWeapon, "select_weapon")                       \
    X(g_cmdToggleWeapon, "toggle_weapon")
// clang-format on

// Not a command: the prefix of every console variable's default-value command.
// clang-format off
#define IQ_COMMAND_PREFIX_NAMES(X) X(g_cmdDefaultPrefix, "default:")
// clang-format on

#define IQ_DECLARE_COMMAND_NAME(name, text) extern const String name;
IQ_BUILTIN_COMMAND_NAMES(IQ_DECLARE_COMMAND_NAME)
IQ_INPUT_COMMAND_NAMES(IQ_DECLARE_COMMAND_NAME)
IQ_COMMAND_PREFIX_NAMES(IQ_DECLARE_COMMAND_NAME)
#undef IQ_DECLARE_COMMAND_NAME
