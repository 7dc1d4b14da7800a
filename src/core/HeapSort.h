// HeapSortAscending: the engine's in-place heap sort of a range by a three-way comparison.
#pragma once

#include <cstddef>
#include <utility>

// Sorts [first, last) ascending, where compare(a, b) < 0 means a comes before b. Allocates nothing.
// Builds a min-heap by sifting each element up, moves the minimum to the end of the shrinking heap each
// round (leaving the range descending) and finally reverses it. Elements are exchanged with std::swap,
// so counted references move without touching their counts. Elements that compare equal end up in no
// promised order, though always the same one for the same input.
template <typename T, typename Compare>
void HeapSortAscending(T* first, T* last, Compare compare) {
    const ptrdiff_t count = last - first;
    if (count < 2) {
        return;
    }
    for (ptrdiff_t i = 1; i < count; ++i) {
        for (ptrdiff_t child = i; child > 0;) {
            const ptrdiff_t parent = (child - 1) / 2;
            if (compare(first[parent], first[child]) < 0) {
                break;
            }
            std::swap(first[parent], first[child]);
            child = parent;
        }
    }
    for (ptrdiff_t size = count - 1; size > 0; --size) {
        std::swap(first[0], first[size]);
        for (ptrdiff_t parent = 0;;) {
            const ptrdiff_t left = 2 * parent + 1;
            const ptrdiff_t right = left + 1;
            ptrdiff_t child;
            if (left >= size) {
                break;
            }
            if (right < size) {
                // Equal children choose the left one.
                if (compare(first[left], first[parent]) < 0) {
                    child = compare(first[right], first[left]) < 0 ? right : left;
                } else if (compare(first[right], first[parent]) < 0) {
                    child = right;
                } else {
                    break;
                }
            } else if (compare(first[left], first[parent]) < 0) {
                child = left;
            } else {
                break;
            }
            std::swap(first[parent], first[child]);
            parent = child;
        }
    }
    for (T *a = first, *b = last - 1; a < b; ++a, --b) {
        std::swap(*a, *b);
    }
}
