// The core of the script function split.
#include "script/vm/ScSplit.h"

// Cuts a byte string into pieces and reports each through a callback, using a lookup table built
// from the separators.
bool ScSplit(const char* text, int length, const char* separators, int separatorsLength,
             void (*piece)(void* context, const char* begin, int length), void* context, const char** error) {
    if (separatorsLength <= 0) {
        *error = "empty separators string";
        return false;
    }
    bool isSeparator[256] = {};
    for (int i = 0; i < separatorsLength && separators[i] != '\0'; ++i)
        isSeparator[static_cast<unsigned char>(separators[i])] = true;

    // Each round skips separators, then takes the run up to the next one: ",a,,b" cut at "," gives
    // "a" and "b".
    int i = 0;
    for (;;) {
        while (i < length && text[i] != '\0' && isSeparator[static_cast<unsigned char>(text[i])]) ++i;
        if (i >= length || text[i] == '\0') return true;
        const int begin = i;
        while (i < length && text[i] != '\0' && !isSeparator[static_cast<unsigned char>(text[i])]) ++i;
        piece(context, text + begin, i - begin);
    }
}
