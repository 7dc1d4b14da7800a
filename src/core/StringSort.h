// SortStrings: puts a range of Strings in the order of their texts, ignoring case.
#pragma once

#include "core/String.h"

// Sorts [first, last) ascending by StrICmp of the texts, in place and without allocating. Texts that
// differ only in case end up in no promised order. Elements are exchanged by moving their references,
// so no count changes.
void SortStrings(String* first, String* last);
