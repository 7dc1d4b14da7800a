// The start-up's per-user folders and the pure steps of CSystem::Startup (folders, benchmark switch, the
// shader cache seed, the resource extension order).
#pragma once

#include <cstdint>

#include "core/DynArray.h"
#include "core/String.h"

// The per-user folders, empty until the start-up sets them: the user folder (profiles), its "\cache"
// (the compiled-shader cache) and its "\screenshots".
extern String g_userFolder;
extern String g_cacheFolder;
extern String g_screenshotFolder;

// The Documents folder (made when missing) followed by "\Korvane Redline" when `useDocuments` is set and
// the folder is known; otherwise the relative folder "local".
String ChooseUserFolder(bool useDocuments);
// What the game cannot start without, as one sentence for the user: the data folder of the working folder
// and the init script in it. Empty when both are there.
String FindMissingGameData();
// The whole command line equals "-benchmark" or "/benchmark"; a null line counts as empty.
bool IsBenchmarkCommandLine(const char* commandLine);
// Copies the shipped compiled-shader cache over the user's copy in the folder unless the two version
// texts already agree. The copy is made only from a whole read, and the version text is written only
// after the copy was saved, so a failed copy is never marked current.
void SeedShaderCache(const String& cacheFolder);
// The resource extensions in priority order for an "r_load_dds" value: 1 images before ".dds", 2 ".dds"
// only, anything else ".dds" first.
void GetResourceExtensions(int32_t loadDdsOrder, TDynArray<String>& out);
