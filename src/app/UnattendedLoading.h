// CUnattendedLoading: automated runs go into a level without the key its loading screen waits for (IQ_AFTER_LOADING).
#pragma once

#include <string>

// A headless run has no player to press the key that the loading screen waits for once a level has loaded, and
// console lines run at start (autoexec.cfg) come before the level exists. With IQ_AFTER_LOADING set, every level
// load goes on by itself once it waits for that key (as in benchmark mode), and once the loading screen has gone
// the variable's value runs as a typed console line (it may be empty, and may hold several commands). Main thread.
class CUnattendedLoading {
public:
    // Reads IQ_AFTER_LOADING; does nothing from then on when it is not set.
    void InitFromEnvironment();
    // Once a frame, after the frame tick.
    void Update();

private:
    bool m_active = false;
    bool m_continued = false;
    std::string m_line;
};
