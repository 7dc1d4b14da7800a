// The platform choice from IQ_PLATFORM and the display variables.
#include "platform/window/PlatformChoice.h"

#include <gtest/gtest.h>

using namespace iq::window;

// A known IQ_PLATFORM value wins over the display variables, so "headless" holds even with both
// displays set. Without it, either display variable alone is enough to choose Sdl.
TEST(PlatformChoice, FollowsIqPlatformElseTheDisplay) {
    struct Case {
        const char* iqPlatform;
        const char* display;
        const char* wayland;
        EPlatformKind expected;
    };
    for (Case c :
         {Case{"sdl", nullptr, nullptr, EPlatformKind::Sdl},
          Case{"headless", ":0", "wayland-0", EPlatformKind::Headless},
          Case{nullptr, ":0", nullptr, EPlatformKind::Sdl}, Case{nullptr, nullptr, "wayland-0", EPlatformKind::Sdl},
          Case{nullptr, nullptr, nullptr, EPlatformKind::Headless}, Case{"", "", "", EPlatformKind::Headless}}) {
        SPlatformChoice choice = ChoosePlatform(c.iqPlatform, c.display, c.wayland);
        EXPECT_TRUE(choice.valid);
        EXPECT_EQ(choice.kind, c.expected) << (c.iqPlatform ? c.iqPlatform : "(unset)");
    }
}

// The value must match exactly: case counts and a leading blank is not trimmed. A display is set
// in each case, so the refusal shows that a wrong value does not fall back to the display choice.
TEST(PlatformChoice, RefusesAnyOtherValue) {
    for (const char* value : {"SDL", "gl", " headless"}) {
        SPlatformChoice choice = ChoosePlatform(value, ":0", nullptr);
        EXPECT_FALSE(choice.valid);
        EXPECT_EQ(choice.error, std::string("IQ_PLATFORM: unknown platform '") + value + "' (use sdl or headless)");
    }
}
