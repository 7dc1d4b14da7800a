// CSoundDucking: one ducking rule - while a trigger is active, lower a category to a level with an envelope.
#pragma once

#include <cstdint>

#include "core/MemoryManager.h"
#include "core/String.h"

class CSoundDucking {
public:
    // Envelope states; 4 is never entered.
    enum EState : int32_t { STATE_IDLE = 0, STATE_ATTACK = 1, STATE_DUCKED = 2, STATE_RELEASE = 3, STATE_HOLD = 5 };

    // Parses "K, C, L, A, B, D[, E]" (global: firstComma is the comma after K) or "C, L, A, B, D[, E]"
    // (per-event: firstComma -2). L is in decibels, the times in seconds; missing fields keep the initial
    // values. Null only when memory runs out.
    static CSoundDucking* FromText(int32_t firstComma, bool isGlobal, const String& text);

    // One step of the envelope with the trigger active or not; factor follows it.
    void Update(float dt, bool active);
    bool IsIdle() const { return state == STATE_IDLE; }

    static void* operator new(size_t size) noexcept { return g_memoryManager->Alloc(uint32_t(size), 0); }
    static void operator delete(void* address) { g_memoryManager->Free(address); }

    String name;
    float level = 1.0f;
    float attack = 0.0f;
    float hold = 0.0f;
    float release = 0.0f;
    float timer = 0.0f;
    float factor = 1.0f;
    float maxAfterStart = -1.0f;
    float duration = -1.0f;
    float remaining = -1.0f;
    int32_t state = STATE_IDLE;
};

// Removes leading and trailing characters below 33 of text[begin, end).
String SoundTrimmedField(const char* text, int32_t begin, int32_t end);
