// File times in the packed MS-DOS date and time form that loose files and zip entries share.
#include "platform/os/FileTime.h"

#include <ctime>

namespace iq::os {

bool ToDosDateTime(int64_t unixSeconds, uint32_t& packed) {
    packed = 0;
    std::time_t t = std::time_t(unixSeconds);
    std::tm local;
    if (localtime_r(&t, &local) == nullptr) return false;
    int year = local.tm_year + 1900;
    if (year < 1980 || year > 2107) return false;
    uint32_t date = uint32_t(year - 1980) << 9 | uint32_t(local.tm_mon + 1) << 5 | uint32_t(local.tm_mday);
    // A leap second (tm_sec 60) would spill into the minutes; the form tops out at 58.
    int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
    uint32_t time = uint32_t(local.tm_hour) << 11 | uint32_t(local.tm_min) << 5 | uint32_t(seconds / 2);
    packed = date << 16 | time;
    return true;
}

}  // namespace iq::os
