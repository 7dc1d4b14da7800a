// StrICmp: comparison of texts without regard to case.
#include "core/StringCompare.h"

namespace {

// Locale-free lower-casing, so the order never depends on the process's locale.
int LowerByte(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

}  // namespace

int StrICmp(const char* a, const char* b) {
    if (!a) a = "";
    if (!b) b = "";
    for (;; ++a, ++b) {
        const int ca = LowerByte(static_cast<unsigned char>(*a));
        const int cb = LowerByte(static_cast<unsigned char>(*b));
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}
