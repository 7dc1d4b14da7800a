// The cores of the script functions strip, lstrip and rstrip.
#include "script/vm/ScStrip.h"

#include "script/vm/ScCharClass.h"

namespace {

// Trims white space by moving two offsets inward over the text, without copying or changing it;
// the three entry points differ in which ends they move.
int SkipLeading(const char* text, int length) {
    int begin = 0;
    while (begin < length && ScIsSpace(static_cast<unsigned char>(text[begin]))) ++begin;
    return begin;
}

int KeepBefore(const char* text, int begin, int length) {
    // Stopping at begin keeps the length from going negative: two blanks give begin 2, end 2,
    // length 0.
    int end = length;
    while (end > begin && ScIsSpace(static_cast<unsigned char>(text[end - 1]))) --end;
    return end;
}

}  // namespace

ScSpan ScStrip(const char* text, int length) {
    int begin = SkipLeading(text, length);
    return ScSpan{begin, KeepBefore(text, begin, length) - begin};
}

ScSpan ScLeftStrip(const char* text, int length) {
    int begin = SkipLeading(text, length);
    return ScSpan{begin, length - begin};
}

ScSpan ScRightStrip(const char* text, int length) { return ScSpan{0, KeepBefore(text, 0, length)}; }
