// StrICmp: comparison of texts without regard to case.
#pragma once

// 0 when the texts are equal after lower-casing each byte (in the "C" locale), else -1 or 1 by the first
// byte that differs, read as unsigned; a text that ends first is the smaller. Null reads as the empty text.
int StrICmp(const char* a, const char* b);
