// gfx::IImageCodec: image file information, decoding into device-ready levels, and writing DDS and PNG files.
#pragma once

// The loader reads DDS (mip chains, cubes, volumes, block-compressed levels kept as they are), PNG (libpng), JPG
// (libjpeg), TGA and BMP. Images other than DDS decode to one A8R8G8B8 level. Information uses the device's
// format and resource numbers. Every call may run on any thread; failures return false and leave no output.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/GfxTypes.h"

namespace gfx {

// The seven words that describe an image file.
struct ImageInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t mipLevels = 0;
    uint32_t format = 0;
    uint32_t resourceType = 0;  // RTYPE_TEXTURE, RTYPE_VOLUMETEXTURE or RTYPE_CUBETEXTURE
    uint32_t imageFileFormat = 0;
};

// A decoded image: levels face by face (six faces for a cube), each level tightly packed rows (of blocks for
// the compressed formats), slices one after another for a volume.
struct DecodedImage {
    ImageInfo info;       // of the file
    uint32_t format = 0;  // of the levels
    uint32_t width = 0;   // of the first kept level
    uint32_t height = 0;
    uint32_t depth = 1;
    uint32_t faces = 1;
    uint32_t levelCount = 0;                   // per face
    std::vector<std::vector<uint8_t>> levels;  // faces * levelCount entries, face-major

    const std::vector<uint8_t>& Level(uint32_t face, uint32_t level) const { return levels[face * levelCount + level]; }
};

class IImageCodec {
public:
    virtual ~IImageCodec() = default;
    // The file's description; false for bytes that are no image this codec reads.
    virtual bool GetInfo(const void* data, size_t size, ImageInfo* out) = 0;
    // Decodes the file; for DDS the first skipLevels levels are left out (at least one level is kept).
    virtual bool Decode(const void* data, size_t size, uint32_t skipLevels, DecodedImage* out) = 0;
    // Writes the image as a DDS file (A8R8G8B8, X8R8G8B8, R8G8B8 and the compressed formats as they are).
    virtual bool EncodeDds(const DecodedImage& image, std::vector<uint8_t>* out) = 0;
    // Writes one A8R8G8B8 level as a PNG file (with its alpha when withAlpha).
    virtual bool EncodePng(const uint8_t* pixels, uint32_t width, uint32_t height, bool withAlpha,
                           std::vector<uint8_t>* out) = 0;
};

// The engine's codec.
IImageCodec* GetImageCodec();

// Writes bytes to a file; false when it cannot be written whole.
bool WriteImageFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Converts one level to A8R8G8B8 (DXT1-5 blocks decoded, the 8-, 16- and 24-bit formats widened); false for a
// format it does not know.
bool ConvertLevelToArgb(uint32_t format, uint32_t width, uint32_t height, const uint8_t* source,
                        std::vector<uint8_t>* out);

// Shrinks an A8R8G8B8 image by an integer factor, averaging each factor x factor box.
std::vector<uint8_t> BoxReduceArgb(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t factor);

}  // namespace gfx
