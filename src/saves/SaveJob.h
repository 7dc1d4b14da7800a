// CSaveJob: one archive to write, prepared on the main thread and written on any thread.
#pragma once

// Everything the writer needs is copied or moved in when the job is prepared, so writing touches no script,
// console variable, engine string or save system field: the saving thread may run it while the game goes on.
// The block of script bytes stays the engine allocator's; the main thread frees it when the job ends.

#include <cstdint>
#include <string>
#include <vector>

struct CSaveJob {
    int32_t kind = -1;          // 0 a save, 1 the profile; -1 nothing to write
    std::string path;           // the archive (engine path)
    std::string folder;         // the folder it goes in
    std::vector<uint8_t> meta;  // the meta element's text
    std::vector<uint8_t> data;  // the "data" entry (animation states); left out when empty
    uint8_t* bin = nullptr;     // the script block (tag 8)
    uint32_t binLength = 0;
    bool captureScreenshot = false;  // the screenshot is the renderer's captured thumbnail
    uint32_t captureWaits = 0;       // sleeps while the capture is not ready
    uint32_t captureWaitMs = 0;
    std::vector<uint8_t> preparedShot;  // else this image, when not empty
    std::string lastSaveName;           // g_last_savegame after a good write; empty for none
    bool result = false;
};

// Writes the archive (and for a profile first keeps the last good one as "<path>b"); sets job.result.
bool WriteSaveJob(CSaveJob& job);
