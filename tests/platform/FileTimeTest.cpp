// Packing file times into the MS-DOS date and time form, in local time.
#include "platform/os/FileTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

using namespace iq::os;

namespace {

// Sets the process's time zone for one test and restores it afterwards.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        m_hadOld = old != nullptr;
        if (m_hadOld) m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (m_hadOld) {
            setenv("TZ", m_old.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool m_hadOld = false;
    std::string m_old;
};

}  // namespace

TEST(FileTime, PacksLocalDateAndTime) {
    struct Case {
        const char* zone;
        int64_t unixSeconds;
        bool valid;
        uint32_t packed;
    };
    const Case cases[] = {
        {"UTC0", 315532800, true, 0x00210000},    // 1980-01-01 00:00:00, the first time the form holds
        {"UTC0", 315532799, false, 0},            // one second earlier
        {"UTC0", 1709214359, true, 0x585D6DBD},   // 2024-02-29 13:45:59: odd seconds round down
        {"UTC0", 1709214358, true, 0x585D6DBD},   // 13:45:58 packs the same
        {"UTC0", 4354819199, true, 0xFF9FBF7D},   // 2107-12-31 23:59:59, the last
        {"UTC0", 4354819200, false, 0},           // 2108-01-01 00:00:00
        {"UTC-2", 315525600, true, 0x00210000},   // two hours east: local midnight, 1980-01-01
        {"UTC-2", 315525599, false, 0},           // local 1979-12-31 23:59:59
        {"UTC+5", 1709232359, true, 0x585D6DBD},  // five hours west: local 13:45:59
        {"UTC0", -1, false, 0},
    };
    for (const Case& c : cases) {
        TimeZone zone(c.zone);
        uint32_t packed = 0xDEADBEEF;
        EXPECT_EQ(ToDosDateTime(c.unixSeconds, packed), c.valid) << c.zone << " " << c.unixSeconds;
        EXPECT_EQ(packed, c.packed) << c.zone << " " << c.unixSeconds;
    }
}
