// GameMain: the program's entry (single copy, platform, start-up, main loop, shutdown).
#pragma once

#include <cstdint>
#include <string>

// Runs the game: chooses the window platform from the environment, makes sure only one copy runs, hands the
// window's resources and the command line to the application object, starts up, runs one main-loop pass per
// frame until the program is asked to quit, shuts down. Returns 0, or 1 when the environment is wrong (an
// unknown IQ_PLATFORM, a bad IQ_MAX_FRAMES, a display that cannot be opened). A second copy returns 0 at once.
//
// IQ_MAX_FRAMES=N quits (forced) after N main-loop ticks: for automated runs and smoke tests.
int GameMain(int argc, char** argv);

// The command line as one text: the arguments after the program name joined by single blanks.
std::string JoinCommandLine(int argc, char** argv);

// An IQ_MAX_FRAMES value: a positive decimal integer (no sign, no blanks) that fits 32 bits. False for anything
// else.
bool ParseMaxFrames(const char* text, uint32_t& frames);
