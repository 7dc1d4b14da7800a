// SSaveServices: what the save system asks of the shell and the renderer, in one replaceable table.
#pragma once

// The save system sits above the renderer's capture but must not include it, so it reaches it (and the
// clock) through these functions. The shell installs the real ones at start-up; tests install their own.
// Defaults: the C library clock, and no thumbnail.

#include <cstdint>

struct SSaveServices {
    // Seconds since 1970 (the archive's "timestamp").
    int64_t (*currentTime)();
    // The captured thumbnail (a PNG) when the renderer holds one: its bytes and count; false otherwise.
    bool (*capturedThumbnail)(const uint8_t** bytes, uint32_t* count);
    // Lets the renderer drop the captured thumbnail and accept the next request.
    void (*releaseThumbnail)();
};

SSaveServices& GetSaveServices();
// Puts the defaults back.
void ResetSaveServices();
