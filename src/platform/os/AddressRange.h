// Address ranges reserved once and used from the start as they grow, for storage that must never move.
#pragma once

#include <cstddef>

namespace iq::os {

// The granule of a range's size.
size_t AddressPageSize();

// Reserves `bytes` (a multiple of the page size) of readable and writable address space that takes memory
// only as its pages are first touched (they read as zero until written) and is not charged against the
// system's commit limit up front. One mapping per range, whatever part of it is in use, so ranges are not
// limited by the process's mapping count any sooner than other mappings are. Null when it cannot be had.
void* ReserveAddressRange(size_t bytes);

// Gives a whole range back, touched pages and all.
void ReleaseAddressRange(void* base, size_t bytes);

}  // namespace iq::os
