// The table of device formats in OpenGL; memory layouts match the device's locked bytes exactly.
#include "platform/gfx/GLFormatTable.h"

#include <epoxy/gl.h>

#include "platform/gfx/GfxTypes.h"

namespace gfx {
namespace GLFormatTableLocal {

// Maps a device format number to what GL needs to create, fill and sample a texture of it.
// GetGLFormat picks one entry in a switch, and the small helpers build it: Plain sets the internal
// format and the transfer pair, Compressed sets a block format without a transfer pair, Depth adds
// the depth and stencil flags, and Swizzled adds a channel remap to an entry that is already
// built. Nothing here calls GL or keeps state; the entries are plain values that the caller
// copies.
GLFormatInfo Plain(GLenum internalFormat, GLenum format, GLenum type) {
    GLFormatInfo info;
    info.internalFormat = internalFormat;
    info.format = format;
    info.type = type;
    return info;
}

// Takes the entry by value and returns the changed copy, so flags set earlier survive: INTZ keeps
// its depth and stencil flags this way. The four values say which stored channel, or constant, a
// shader reads as red, green, blue and alpha.
GLFormatInfo Swizzled(GLFormatInfo info, GLint r, GLint g, GLint b, GLint a) {
    info.swizzled = true;
    info.swizzle[0] = r;
    info.swizzle[1] = g;
    info.swizzle[2] = b;
    info.swizzle[3] = a;
    return info;
}

GLFormatInfo Compressed(GLenum internalFormat) {
    // Transfer format and type stay 0, since compressed uploads name the internal format instead.
    GLFormatInfo info;
    info.internalFormat = internalFormat;
    info.compressed = true;
    return info;
}

GLFormatInfo Depth(GLenum internalFormat, GLenum format, GLenum type, bool stencil) {
    GLFormatInfo info = Plain(internalFormat, format, type);
    info.depth = true;
    info.stencil = stencil;
    return info;
}

}  // namespace GLFormatTableLocal

bool GetGLFormat(uint32_t format, GLFormatInfo& out) {
    using namespace GLFormatTableLocal;
    // Each accepted case assigns the whole of `out`, so nothing from an earlier use of the struct
    // remains. Flags such as forceOpaque must therefore be set after the assignment.
    switch (format) {
        // The ARGB formats are BGRA bytes in memory.
        case FMT_A8R8G8B8:
            // For example, bytes 00 00 FF 80 are blue 0, green 0, red 255, alpha 128.
            out = Plain(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE);
            break;
        case FMT_X8R8G8B8:
            // The X byte is still stored as alpha; the GL_ONE swizzle hides it from shaders,
            // whatever it holds.
            out = Swizzled(Plain(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE), GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
            // A swizzle only affects sampling, so code that reads pixels back needs this separate
            // flag.
            out.forceOpaque = true;
            break;
        case FMT_A8B8G8R8:
            out = Plain(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
            break;
        case FMT_X8B8G8R8:
            out = Swizzled(Plain(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE), GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
            out.forceOpaque = true;
            break;
        case FMT_A8:
            // One byte is kept in red and sampled as (0, 0, 0, a).
            out = Swizzled(Plain(GL_R8, GL_RED, GL_UNSIGNED_BYTE), GL_ZERO, GL_ZERO, GL_ZERO, GL_RED);
            break;
        case FMT_L8:
            out = Swizzled(Plain(GL_R8, GL_RED, GL_UNSIGNED_BYTE), GL_RED, GL_RED, GL_RED, GL_ONE);
            break;
        case FMT_A8L8:
            // The first byte of each pair is luminance and lands in red; the second is alpha and
            // lands in green. Bytes 40 FF sample as grey 0x40 with full alpha.
            out = Swizzled(Plain(GL_RG8, GL_RG, GL_UNSIGNED_BYTE), GL_RED, GL_RED, GL_RED, GL_GREEN);
            break;
        case FMT_L16:
            out = Swizzled(Plain(GL_R16, GL_RED, GL_UNSIGNED_SHORT), GL_RED, GL_RED, GL_RED, GL_ONE);
            break;
        case FMT_V8U8:
            // Signed bytes are normalised to -1..1: 127 gives 1.0, and both -127 and -128 give
            // -1.0.
            out = Plain(GL_RG8_SNORM, GL_RG, GL_BYTE);
            break;
        case FMT_R5G6B5:
            out = Plain(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
            break;
        case FMT_A1R5G5B5:
            // The REV type puts the first listed channel in the lowest bits, so with GL_BGRA blue
            // is at the bottom and alpha is bit 15: 0xFC00 is opaque red.
            out = Plain(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV);
            break;
        case FMT_X1R5G5B5:
            out =
                Swizzled(Plain(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV), GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
            out.forceOpaque = true;
            break;
        case FMT_A4R4G4B4:
            out = Plain(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV);
            break;
        case FMT_A2R10G10B10:
            out = Plain(GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV);
            break;
        case FMT_A2B10G10R10:
            // Differs from the case above only in channel order: 0xC00003FF is opaque red here and
            // opaque blue there.
            out = Plain(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV);
            break;
        case FMT_G16R16:
            out = Plain(GL_RG16, GL_RG, GL_UNSIGNED_SHORT);
            break;
        case FMT_A16B16G16R16:
            out = Plain(GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT);
            break;
        case FMT_R16F:
            out = Plain(GL_R16F, GL_RED, GL_HALF_FLOAT);
            break;
        case FMT_G16R16F:
            out = Plain(GL_RG16F, GL_RG, GL_HALF_FLOAT);
            break;
        case FMT_A16B16G16R16F:
            out = Plain(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT);
            break;
        case FMT_R32F:
            out = Plain(GL_R32F, GL_RED, GL_FLOAT);
            break;
        case FMT_G32R32F:
            out = Plain(GL_RG32F, GL_RG, GL_FLOAT);
            break;
        case FMT_A32B32G32R32F:
            out = Plain(GL_RGBA32F, GL_RGBA, GL_FLOAT);
            break;
        // DXT2 and DXT4 (premultiplied) share the block layouts of DXT3 and DXT5.
        case FMT_DXT1:
            // The RGBA variant is needed to keep the transparent texels that DXT1 blocks can
            // encode.
            out = Compressed(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT);
            break;
        case FMT_DXT2:
        case FMT_DXT3:
            out = Compressed(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT);
            break;
        case FMT_DXT4:
        case FMT_DXT5:
            out = Compressed(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
            break;
        case FMT_ATI1:
            out = Compressed(GL_COMPRESSED_RED_RGTC1);
            break;
        case FMT_ATI2:
            out = Compressed(GL_COMPRESSED_RG_RGTC2);
            break;
        case FMT_D16:
        case FMT_D16_LOCKABLE:
            out = Depth(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false);
            break;
        case FMT_D24X8:
            out = Depth(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, false);
            break;
        case FMT_D32:
            out = Depth(GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, false);
            break;
        case FMT_D32F_LOCKABLE:
            out = Depth(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, false);
            break;
        case FMT_D24S8:
            // Depth takes the upper 24 bits and stencil the lower 8, so 0xFFFFFF00 is depth 1.0
            // with stencil 0.
            out = Depth(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, true);
            break;
        // INTZ samples as depth in every channel.
        case FMT_INTZ:
            out = Swizzled(Depth(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, true), GL_RED, GL_RED,
                           GL_RED, GL_RED);
            break;
        default:
            // `out` is left untouched. GLImage relies on this: its internalFormat stays 0, and
            // Realize then makes no texture.
            return false;
    }
    return true;
}

}  // namespace gfx
