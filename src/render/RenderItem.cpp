// Start values of render items and raster states, and the sampler block keywords.
#include "render/RenderItem.h"

#include <cfloat>
#include <cstring>

RasterState::RasterState() {
    std::memset(this, 0, sizeof(*this));
    cullMode = 1;
    stencilPassOp = 1;
    flags &= uint8_t(~(FLAG_SCISSOR | FLAG_BLEND));
}

RenderItem::RenderItem() {
    // The fields producers always set start at 0 here, so copies never read indeterminate bytes.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    boundsMin[0] = boundsMin[1] = boundsMin[2] = FLT_MAX;
    boundsMax[0] = boundsMax[1] = boundsMax[2] = -FLT_MAX;
    layerMask = 1;
    raster = RasterState();
    query = nullptr;
}

namespace {

// Compares over the whole stored length, terminating zero included: exact and case-sensitive.
bool SamplerKeywordIs(const String& word, const char* keyword) { return std::strcmp(word.c_str(), keyword) == 0; }

}  // namespace

int32_t SamplerState::ParseFilterKeyword(const String& word) {
    if (SamplerKeywordIs(word, "None")) {
        return 0;
    }
    if (SamplerKeywordIs(word, "Point")) {
        return 1;
    }
    if (SamplerKeywordIs(word, "Anisotropic")) {
        return 3;
    }
    return 2;
}

int32_t SamplerState::ParseAddressKeyword(const String& word) {
    if (SamplerKeywordIs(word, "Mirror")) {
        return 2;
    }
    if (SamplerKeywordIs(word, "Clamp")) {
        return 3;
    }
    return 1;
}
