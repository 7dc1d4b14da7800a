// libFuzzer entry for video files as our file reader hands them to FFmpeg: any bytes must open and decode their
// first frames into registered planes, or be refused, without a fault.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/FileSystem.h"
#include "platform/video/VideoDecoder.h"
#include "render/VideoFileReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFileSystem* fileSystem = g_fileSystem;
    if (!fileSystem) {
        return 0;
    }
    const String name("fuzz.bik");
    fileSystem->RegisterMemoryFile(name, data, int(size));
    video::ManualClock clock;
    std::unique_ptr<video::IDecoder> decoder = video::CreateDecoder(&clock);
    if (decoder && decoder->Open(g_videoFileReader, "fuzz.bik")) {
        video::FrameBuffers buffers;
        decoder->GetFrameBuffersInfo(buffers);
        // The target allocates the planes itself: at most 4096 x 4096 each.
        if (buffers.yWidth <= 4096 && buffers.yHeight <= 4096 && buffers.chromaWidth <= 4096 &&
            buffers.chromaHeight <= 4096) {
            std::vector<uint8_t> planes[2][4];
            for (int s = 0; s < 2; ++s) {
                video::PlaneBuffer* plane[4] = {&buffers.sets[s].y, &buffers.sets[s].cR, &buffers.sets[s].cB,
                                                &buffers.sets[s].alpha};
                for (int p = 0; p < 4; ++p) {
                    const bool luma = p == 0 || p == 3;
                    const uint32_t width = luma ? buffers.yWidth : buffers.chromaWidth;
                    const uint32_t height = luma ? buffers.yHeight : buffers.chromaHeight;
                    if (plane[p]->allocate) {
                        planes[s][p].assign(size_t(width) * height, 0);
                        plane[p]->buffer = planes[s][p].data();
                        plane[p]->pitch = width;
                    }
                }
            }
            decoder->RegisterFrameBuffers(buffers);
            for (int frame = 0; frame < 4 && decoder->DoFrame(); ++frame) {
                decoder->NextFrame();
                clock.Advance(0.05);
            }
        }
        decoder->Close();
    }
    decoder.reset();
    fileSystem->UnregisterMemoryFile(name);
    return 0;
}
