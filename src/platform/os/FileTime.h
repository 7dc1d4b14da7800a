// File times in the packed MS-DOS date and time form that loose files and zip entries share.
#pragma once

#include <cstdint>

namespace iq::os {

// Packs a time (seconds since 1970 UTC) as local time into the MS-DOS form: the date in the high 16 bits
// (bits 0-4 day, 5-8 month, 9-15 years since 1980), the time in the low 16 bits (bits 0-4 seconds / 2,
// 5-10 minutes, 11-15 hours). False, with `packed` 0, when the local time lies outside 1980-2107, which the
// form cannot hold.
bool ToDosDateTime(int64_t unixSeconds, uint32_t& packed);

}  // namespace iq::os
