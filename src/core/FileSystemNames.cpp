// Name helpers of the file system: lower-case keys, separators, extensions and bare names.
#include "core/FileSystemNames.h"

namespace FileNames {

// Byte-wise text helpers that build the package index keys and split paths. The key functions
// return new strings, while the two splitters return views into the caller's text, which must
// outlive them.
std::string Lower(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return result;
}

std::string ForwardSlashes(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c == '\\') {
            c = '/';
        }
    }
    return result;
}

std::string IndexKey(std::string_view text) { return ForwardSlashes(Lower(text)); }

std::string_view Extension(std::string_view path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || path.find_first_of("/\\", dot) != std::string_view::npos) {
        return {};
    }
    return path.substr(dot + 1);
}

std::string_view DirectoryWithSeparator(std::string_view path) {
    // The backslash search runs only when the path has no '/' at all, so "a/b\c" gives "a/", not
    // "a/b\".
    size_t at = path.rfind('/');
    if (at == std::string_view::npos) {
        at = path.rfind('\\');
    }
    return at == std::string_view::npos ? std::string_view() : path.substr(0, at + 1);
}

}  // namespace FileNames
