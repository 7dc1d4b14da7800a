// SSaveServices: what the save system asks of the shell and the renderer, in one replaceable table.
#pragma once

// The save system sits below the shell and must not include it, so it reaches the renderer's capture, the
// clocks, the pause flags and the saving indicator through these functions. The shell installs the real ones
// at start-up; tests install their own. Defaults: the C library clock, a monotonic real-time clock, no
// thumbnail, no benchmark, no pause flags, no indicator, and nothing for the profile switch's requests.
//
// Threads: capturedThumbnail is called by the saving thread and must only read what the renderer published
// (the capture flag with acquire ordering); everything else is called on the main thread.

#include <cstdint>

struct SSaveServices {
    // Seconds since 1970 (the archive's "timestamp").
    int64_t (*currentTime)();
    // The captured thumbnail (a PNG) when the renderer holds one: its bytes and count; false otherwise.
    bool (*capturedThumbnail)(const uint8_t** bytes, uint32_t* count);
    // Lets the renderer drop the captured thumbnail and accept the next request.
    void (*releaseThumbnail)();
    // Queues the current camera and post-processing for the capture and asks for a 512 x 256 thumbnail; a
    // second request is ignored until the captured one is released.
    void (*requestThumbnail)();
    // Whether the engine runs the benchmark (no saves then).
    bool (*isBenchmarkMode)();
    // Seconds of real time since start (the indicator's clock).
    double (*realTime)();
    // The system pause flags; the high word holds the loading flags.
    uint32_t (*pauseFlags)();
    // Asks for the loading pause (0x20000) and notifies; the caller has checked the high word is clear.
    void (*requestLoadingPause)();
    // Clears the high word of the pause flags and notifies.
    void (*clearLoadingFlags)();
    // Whether a level load is running (its pause flags are not the save's to clear).
    bool (*isLevelLoading)();
    // Starts the saving indicator on the game clock; its handle, -1 when none could start.
    int32_t (*startIndicator)();
    // Stops the indicator with a fade of `fade` seconds.
    void (*stopIndicator)(int32_t handle, float fade);
    // What a profile switch asks of the running game once the new settings are in.
    // Rebuilds the sound system (the forced-stereo setting changed).
    void (*restartSound)();
    // Forgets that the mouse capture is held and applies the capture anew (after a video restart).
    void (*reapplyMouseCapture)();
    // Replaces an automatic texture quality by the one the adapter's memory suggests.
    void (*applyAutoTextureQuality)();
    // Removes every key binding.
    void (*clearKeyBindings)();
    // Shows the localised text of the key in a message over the next menu page.
    void (*queueMenuNotice)(const char* key);
};

SSaveServices& GetSaveServices();
// Puts the defaults back.
void ResetSaveServices();
