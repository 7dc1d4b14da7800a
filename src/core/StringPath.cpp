// Splitting paths held in Strings: directory, file name, base name.
#include <cstring>

#include "core/String.h"
#include "core/StringScratch.h"

namespace {

// The last '/' or backslash in the first `length` characters, or -1.
int32_t LastSeparator(const char* text, int32_t length) {
    for (int32_t i = length - 1; i >= 0; --i) {
        if (text[i] == '/' || text[i] == '\\') {
            return i;
        }
    }
    return -1;
}

// Scans down from end - 1 to from. The result is an index into text, not an offset from from, and
// an empty range gives -1.
int32_t LastOf(const char* text, int32_t from, int32_t end, char c) {
    for (int32_t i = end - 1; i >= from; --i) {
        if (text[i] == c) {
            return i;
        }
    }
    return -1;
}

}  // namespace

String String::GetDirectory() const {
    const int32_t at = LastSeparator(c_str(), Length());
    // No separator (-1) and one at index 0 both give the empty String, so "/a.txt" has the same
    // directory as "a.txt".
    if (at <= 0) {
        return g_emptyString;
    }
    CStringScratch scratch(at);
    char* out = scratch.Chars();
    if (!out) {
        return g_emptyString;
    }
    for (int32_t i = 0; i < at; ++i) {
        out[i] = c_str()[i] == '\\' ? '/' : c_str()[i];
    }
    return scratch.Intern();
}

String String::GetFileName() const { return SubString(-1, LastSeparator(c_str(), Length()) + 1); }

String String::GetFileNameWithoutExtension() const {
    const int32_t start = LastSeparator(c_str(), Length()) + 1;
    // Searching from start keeps dots in directory names out: in "v1.2/readme" start is 5 and no
    // dot is found, so the whole file name is returned.
    const int32_t dot = LastOf(c_str(), start, Length(), '.');
    return dot < 0 ? SubString(-1, start) : SubString(dot - start, start);
}

String String::GetBaseName() const {
    const char* text = c_str();
    const int32_t length = Length();
    // A backslash counts only when the text has no '/': "a/b\c.txt" gives "b\c" here, but "c" from
    // GetFileNameWithoutExtension.
    int32_t at = LastOf(text, 0, length, '/');
    if (at < 0) {
        at = LastOf(text, 0, length, '\\');
    }
    const int32_t start = at + 1;
    if (start >= length) {
        return g_emptyString;
    }
    const int32_t dot = LastOf(text, start, length, '.');
    return dot < 0 ? SubString(-1, start) : SubString(dot - start, start);
}
