// How each device format lives in OpenGL: internal format, upload format and type, and sampling swizzle.
#pragma once

#include <cstdint>

namespace gfx {

struct GLFormatInfo {
    uint32_t internalFormat = 0;
    uint32_t format = 0;  // pixel transfer format (0 for compressed)
    uint32_t type = 0;    // pixel transfer type (0 for compressed)
    bool swizzled = false;
    int32_t swizzle[4] = {0, 0, 0, 0};  // sampling swizzle when `swizzled`
    bool compressed = false;
    bool depth = false;
    bool stencil = false;
    bool forceOpaque = false;  // X formats: read-backs report alpha 255
};

// False for formats the OpenGL device does not make (FMT_NULL included: it has no storage).
bool GetGLFormat(uint32_t format, GLFormatInfo& out);

}  // namespace gfx
