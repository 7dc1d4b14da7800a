// QSaveGameSystem: save requests, the script writer of save and profile archives, and save queries.
#pragma once

// The requests and queries forward to the save system (saves/SaveSystem.h). The writer functions fill its
// binary block: CreateSaveWriter / CreateProfileWriter open it, WriteBinaryMarker, WriteObject and Write
// append; with no open block they write nothing and answer false. Runs on the thread that runs the VM.

#include <cstdint>

#include "script/host/ScriptObject.h"

struct QSaveGameSystem {
    static bool SaveGameRequest(const char* checkpoint);
    static bool SaveProfileRequest();
    static bool SaveGameAndProfileRequest(const char* checkpoint, bool quick);
    static bool InitialSaveGameAndProfileRequest(const char* level, const char* checkpoint, bool finalSave);
    static bool IsOperating();
    static const char* GetActiveProfile();
    static bool CreateSaveWriter(const char* level);
    static bool CreateProfileWriter();
    static bool CanResumeGame();
    static bool CanLoadGame();
    static bool SaveCreatureAnimationState(int32_t agentId);
    static bool LoadCreatureAnimationState(int32_t agentId);
    static bool Write(const char* text);
    static bool WriteObject(ScriptObject value);
    static void WriteBinaryMarker();

    // Where the creature animation states go (InstallCreatureAnimStateFunctions); until then both answer false.
    static bool (*s_saveCreatureAnimationState)(int32_t agentId);
    static bool (*s_loadCreatureAnimationState)(int32_t agentId);
};

// Routes QSaveGameSystem's two creature functions to the animation's state store (the shell calls it at
// start-up).
void InstallCreatureAnimStateFunctions();
