// libFuzzer entry for the image readers: any bytes must describe and decode as an image or fail without a fault,
// and what decodes must convert, reduce and write itself back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gfx/ImageCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gfx::IImageCodec* codec = gfx::GetImageCodec();
    gfx::ImageInfo info;
    codec->GetInfo(data, size, &info);
    gfx::DecodedImage image;
    if (!codec->Decode(data, size, 1, &image) || image.levels.empty()) {
        return 0;
    }
    std::vector<uint8_t> argb;
    if (image.depth == 1 &&
        gfx::ConvertLevelToArgb(image.format, image.width, image.height, image.levels[0].data(), &argb)) {
        gfx::BoxReduceArgb(argb.data(), image.width, image.height, 2);
    }
    std::vector<uint8_t> written;
    codec->EncodeDds(image, &written);
    return 0;
}
