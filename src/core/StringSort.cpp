// SortStrings: puts a range of Strings in the order of their texts, ignoring case.
#include "core/StringSort.h"

#include "core/HeapSort.h"
#include "core/StringCompare.h"

void SortStrings(String* first, String* last) {
    HeapSortAscending(first, last, [](const String& a, const String& b) { return StrICmp(a.c_str(), b.c_str()); });
}
