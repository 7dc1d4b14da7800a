// The korvane executable's entry: the game proper lives in GameMain.
#include "app/GameMain.h"

// Only the game executable moves to its own folder and installs the crash handler at start.
bool IsGameExecutable() { return true; }

int main(int argc, char** argv) { return GameMain(argc, argv); }
