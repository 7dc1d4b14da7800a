// Name helpers of the file system: lower-case keys, separators, extensions and bare names.
#pragma once

#include <string>
#include <string_view>

#include "core/String.h"

namespace FileNames {

// A-Z lower-cased; other bytes unchanged.
std::string Lower(std::string_view text);
// Every '\\' turned into '/'.
std::string ForwardSlashes(std::string_view text);
// The lookup key of the package index: lower-cased, '/' separators.
std::string IndexKey(std::string_view text);
// The text after the last '.', empty when there is none or when a separator follows it ("a.b/c" has none).
std::string_view Extension(std::string_view path);
// The folder part up to and including the last '/' (else the last '\\'); empty when there is neither.
std::string_view DirectoryWithSeparator(std::string_view path);

inline String ToString(std::string_view text) { return String(std::string(text).c_str()); }

}  // namespace FileNames
