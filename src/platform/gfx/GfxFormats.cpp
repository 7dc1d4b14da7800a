// Sizes of the device's pixel formats.
#include "platform/gfx/GfxFormats.h"

#include "platform/gfx/GfxTypes.h"

namespace gfx {

// Answers size questions about pixel formats from the format number alone, with no shared state.
// GetBlockBytes is the base: a non-zero result marks a format as block-compressed, and row pitch
// and row count then switch to units of blocks. A format added to its table therefore changes the
// other size functions too.
bool IsBlockCompressed(uint32_t format) { return GetBlockBytes(format) != 0; }

uint32_t GetBlockBytes(uint32_t format) {
    switch (format) {
        case FMT_DXT1:
        case FMT_ATI1:
            return 8;
        case FMT_DXT2:
        case FMT_DXT3:
        case FMT_DXT4:
        case FMT_DXT5:
        case FMT_ATI2:
            return 16;
        default:
            return 0;
    }
}

uint32_t GetBytesPerPixel(uint32_t format) {
    if (IsBlockCompressed(format) || format == FMT_NULL) {
        return 0;
    }
    switch (format) {
        case FMT_A8:
        case FMT_L8:
            return 1;
        case FMT_R5G6B5:
        case FMT_X1R5G5B5:
        case FMT_A1R5G5B5:
        case FMT_A4R4G4B4:
        case FMT_A8L8:
        case FMT_V8U8:
        case FMT_D16_LOCKABLE:
        case FMT_D16:
        case FMT_L16:
        case FMT_INDEX16:
        case FMT_R16F:
            return 2;
        case FMT_R8G8B8:
            return 3;
        case FMT_A16B16G16R16:
        case FMT_A16B16G16R16F:
        case FMT_G32R32F:
            return 8;
        case FMT_A32B32G32R32F:
            return 16;
        // Numbers not listed above also get 4, FMT_UNKNOWN among them, so a non-zero result does
        // not prove the format known.
        default:
            return 4;
    }
}

bool IsDepthFormat(uint32_t format) {
    switch (format) {
        case FMT_D16_LOCKABLE:
        case FMT_D32:
        case FMT_D24S8:
        case FMT_D24X8:
        case FMT_D16:
        case FMT_D32F_LOCKABLE:
        case FMT_INTZ:
        case FMT_RAWZ:
            return true;
        default:
            return false;
    }
}

uint32_t GetRowPitch(uint32_t format, uint32_t width) {
    if (const uint32_t block = GetBlockBytes(format)) {
        // A partly covered block counts whole: width 5 in FMT_DXT1 gives (5 + 3) / 4 = 2 blocks,
        // 16 bytes.
        return ((width + 3) / 4) * block;
    }
    return width * GetBytesPerPixel(format);
}

uint32_t GetRowCount(uint32_t format, uint32_t height) { return IsBlockCompressed(format) ? (height + 3) / 4 : height; }

uint32_t GetFullMipCount(uint32_t width, uint32_t height, uint32_t depth) {
    uint32_t largest = width > height ? width : height;
    largest = largest > depth ? largest : depth;
    uint32_t levels = 1;
    // 256 x 64 x 1 halves 8 times and gives 9 levels.
    while (largest > 1) {
        largest >>= 1;
        ++levels;
    }
    return levels;
}

}  // namespace gfx
