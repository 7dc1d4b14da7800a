// CSoundEngine: the client of the sound event system (projects, categories, music, ducking, the listener).
#pragma once

#include <cstdint>

// The application object creates the engine at start-up and deletes it at shutdown and on a sound restart;
// `g_soundEngine` is null in between. Main thread only.
//
// Only the operations the application shell calls exist so far, as placeholders that report themselves to
// the shell's call trace and change nothing.
class CSoundEngine {
public:
    // Keeps the pause-ducking event running while paused and updates the category volumes. A null engine
    // does nothing.
    static void UpdatePauseDucking(CSoundEngine* engine, bool paused);

    // Starts the sound system (the event system and its projects).
    bool Init();
    // 0 stops the pause ducking and resumes; 1 stops every instance and ducks; 2 re-applies the volumes and
    // ducks; 3 starts the movie ducking.
    void SetPauseState(int32_t state);

    // Pauses or resumes the "music" category and, when asked, "gui".
    void SetMusicPaused(bool paused, bool alsoGui);
    // Pauses or resumes the "gui" category.
    void SetGuiPaused(bool paused);
    // True while the credits music ("music/music/credits") plays.
    bool IsCreditsMusicPlaying() const;

    // Stand-in state until the event system exists: what IsCreditsMusicPlaying reports.
    bool m_creditsMusicPlaying = false;
    int32_t m_pauseState = 0;
};

extern CSoundEngine* g_soundEngine;
