// Engine paths on a POSIX file system: separators, trailing separators and lookup without regard to case.
#pragma once

// The engine writes paths with '\\' or '/' and expects the file system to ignore letter case, as on the
// platform the game was made for. Every file and folder function of this layer passes its path through
// ResolvePath first: backslashes become '/', and a path that does not exist under its exact name is looked
// up folder by folder without regard to (ASCII) case. The part of a path that exists nowhere keeps the case
// it was given, so new files and folders are created with the caller's spelling. Thread-safe.

#include <string>
#include <string_view>

namespace iq::os {

// The path with every '\\' turned into '/'.
std::string ToSystemSeparators(std::string_view path);

// The real path for a system call: the exact path when it exists, otherwise each component matched to an
// existing entry of any letter case; components below the first one that matches nothing are kept as given.
// An exact match wins over a case-insensitive one; among several case variants the lowest in byte order.
std::string ResolvePath(std::string_view path);

// The path unchanged when it ends in '\\' or '/'; otherwise with '/' appended when it holds a '/' anywhere,
// else with '\\' appended (so an empty path gives a single backslash).
std::string AddTrailingSeparator(std::string_view path);

// A drive path (a letter, ':' and a backslash, as in c:\games; a '/' after the colon does not count) or a
// path from the root of this file system (a leading '/'), which is where the engine's own folders live here.
bool IsAbsolutePath(std::string_view path);

// Whether anything is there under the path: a file, a folder, or a symbolic link, even one to nothing.
bool EntryExists(std::string_view path);

// ASCII case-insensitive equality; bytes above 127 compare exactly.
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace iq::os
