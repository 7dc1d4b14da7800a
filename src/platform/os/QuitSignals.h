// Quit signals: SIGINT (Ctrl-C) and SIGTERM turned into a request that the game's own loop takes.
#pragma once

namespace iq::os {

// A run without a window has no event queue that would carry a terminal's Ctrl-C or a SIGTERM, and the
// default action would end the process without its shutdown. While installed, either signal only records
// itself; the main thread takes it and quits the normal way. Each handler is good for one signal: a second
// one of the same kind, once the first arrived, ends the process the default way, so a shutdown that hangs
// can still be stopped. Install and restore on the main thread; any thread may take.

// Installs the handlers over the current ones; false when one could not be installed.
bool InstallQuitSignalHandlers();
// Puts back the handlers that were in place before the install, and forgets a signal not taken yet.
void RestoreQuitSignalHandlers();
// The quit signal that arrived since the last call (SIGINT or SIGTERM), 0 for none; clears it.
int TakeQuitSignal();

}  // namespace iq::os
