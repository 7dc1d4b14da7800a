// Address ranges reserved once and made usable page by page, for storage that must never move as it grows.
#pragma once

#include <cstddef>

namespace iq::os {

// The granule of CommitAddressRange.
size_t AddressPageSize();

// Reserves `bytes` (a multiple of the page size) of address space with no access: nothing is committed and
// nothing counts against the system's commit limit until CommitAddressRange. Null when it cannot be had.
void* ReserveAddressRange(size_t bytes);

// Makes [at, at + bytes) of a reserved range readable and writable (both multiples of the page size); its
// pages are taken from the system as they are first touched, and read as zero until written. False when the
// system refuses (commit limit reached).
bool CommitAddressRange(void* at, size_t bytes);

// Gives a whole reserved range back, committed pages and all.
void ReleaseAddressRange(void* base, size_t bytes);

}  // namespace iq::os
