// LoadKeyValueFile and WriteKeyValueFile: flat "key = value" files such as profiles.cfg, and the line rule
// they share with the sectioned reader.
#pragma once

#include "core/DynArray.h"
#include "core/Map.h"
#include "core/String.h"

// One key and value per line, cut at the first "=" and trimmed of blanks and control bytes; lines whose
// first non-blank character is "#" are comments, lines without "=" are skipped silently. Files go through
// the global file system, so names are looked up like every other file of the game.

// Adds or replaces the entries of the file in values (nothing is removed). False, with values unchanged,
// when the file gave no text.
bool LoadKeyValueFile(TMap<String, String>& values, String name);

// Replaces the file atomically (old or new, never half) with one "key = value" line per entry, in the order
// of the keys' texts (byte order), each ended by a line feed alone. False when the file could not be
// replaced or a line was not written whole.
bool WriteKeyValueFile(const TMap<String, String>& values, String name);

// The key and value of an already trimmed line: false for an empty line, a comment or a line without "=".
bool SplitKeyValueLine(const String& line, String& key, String& value);

// The text's lines, split at every line feed (a last piece without one counts too), each trimmed.
void SplitTrimmedLines(const String& text, TDynArray<String>& lines);
