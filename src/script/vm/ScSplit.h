// The core of the script function split: a byte string cut at any of a set of separator bytes.
#pragma once

// Each separator byte splits; runs of separators and separators at either end give no empty pieces. The text
// and the separator set are read up to their first zero byte, as C strings. Calls piece(context, begin,
// length) for each piece in order (the binding appends them to a new array). Fails with
// "empty separators string" when separatorsLength is 0.
bool ScSplit(const char* text, int length, const char* separators, int separatorsLength,
             void (*piece)(void* context, const char* begin, int length), void* context, const char** error);
