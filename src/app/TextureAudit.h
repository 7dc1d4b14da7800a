// The texture audit: which texture files no mesh uses, and which textures the meshes ask for in vain.
#pragma once

#include "core/String.h"

// A developer tool behind the console command "tex_report". It loads every static and skinned mesh under
// the resource folders, so the renderer writes a thumbnail ("thumbs\<base name>.thumb" in the data folder)
// for every texture they use, then compares the thumbnails' base names with the texture files under the
// texture folders. "textures_unused.txt" lists "\<base name>." per texture file without a thumbnail,
// "textures_missing.txt" each thumbnail name without a texture file; both sorted without regard to case,
// one line feed after each entry, written into the current directory. Names match only exactly (case
// matters). Main thread only; blocks until every mesh was requested and both files are written.

extern const char* const kTextureReportUsage;

// Folder lists are separated by ","; an empty piece is the base folder itself. Resource folders are
// relative to the data folder, texture folders to its "textures" folder; an absolute piece or one holding
// ".." is refused before anything runs. False, with the reason printed on the console, when a piece was
// refused or an output file could not be written whole (the other file is still written).
bool WriteTextureReport(const String& resourceFolders, const String& textureFolders);
