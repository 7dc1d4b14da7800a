// CSoundEngine: the client of the sound event system (projects, categories, music, ducking, the listener).
#pragma once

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

    // Pauses or resumes the "music" category and, when asked, "gui".
    void SetMusicPaused(bool paused, bool alsoGui);
    // Pauses or resumes the "gui" category.
    void SetGuiPaused(bool paused);
    // True while the credits music ("music/music/credits") plays.
    bool IsCreditsMusicPlaying() const;

    // Stand-in state until the event system exists: what IsCreditsMusicPlaying reports.
    bool m_creditsMusicPlaying = false;
};

extern CSoundEngine* g_soundEngine;
