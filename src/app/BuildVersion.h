// The game's version line: the build's version number and the date and time it was built.
#pragma once

#include "core/String.h"

// "Final <major>.<minor> (<Mmm dd yyyy> <hh:mm:ss>)": the project's version and the moment this build compiled
// its version file, the day space-padded to two characters ("Final 1.5 (Feb  2 2012 17:22:21)").
String GetBuildVersionText();
