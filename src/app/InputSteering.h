// Answers for tests of the input routing: whether the 2D animations or the console take what the dispatch
// offers them, where a test has no scene or scroll drag to make them do so.
#pragma once

struct CInputDispatchSteering {
    bool animatixTakesButtons = false;
    bool animatixTakesMoves = false;
    bool consoleTakesMoves = false;
};

// Null removes the steering; the game installs none. The pointer must stay valid while installed.
// Main thread only.
void SetInputDispatchSteering(const CInputDispatchSteering* steering);
