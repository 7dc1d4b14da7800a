// The game's back buffer read between two frames (no thread holds the context then), as ARGB words.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "render/Renderer.h"

struct CBackBufferImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;

    // False when there is no device or the copy fails.
    bool Read() {
        gfx::IDevice* device = g_renderer ? g_renderer->GetDevice() : nullptr;
        if (!device) return false;
        gfx::ISurface* back = nullptr;
        if (device->GetBackBuffer(&back) != gfx::kOk || !back) return false;
        gfx::SurfaceDesc desc;
        back->GetDesc(&desc);
        gfx::ISurface* copy = nullptr;
        bool read = false;
        if (device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, gfx::POOL_SYSTEMMEM, &copy) ==
            gfx::kOk) {
            gfx::LockedRect locked;
            if (device->GetRenderTargetData(back, copy) == gfx::kOk &&
                copy->LockRect(&locked, nullptr, gfx::LOCK_READONLY) == gfx::kOk) {
                width = desc.width;
                height = desc.height;
                pixels.resize(size_t(width) * height);
                for (uint32_t y = 0; y < height; ++y) {
                    std::memcpy(&pixels[size_t(y) * width],
                                static_cast<const uint8_t*>(locked.bits) + size_t(y) * locked.pitch, width * 4);
                }
                copy->UnlockRect();
                read = true;
            }
            copy->Release();
        }
        back->Release();
        return read;
    }
    // Pixels whose colour (alpha aside) is not the clear colour, opaque black.
    uint32_t DrawnPixels() const {
        uint32_t n = 0;
        for (uint32_t p : pixels) n += (p & 0x00FFFFFFu) != 0;
        return n;
    }
    // Pixels differing from the other image of the same size by more than a few steps in some channel.
    uint32_t DifferingPixels(const CBackBufferImage& other) const {
        uint32_t n = 0;
        for (size_t i = 0; i < pixels.size() && i < other.pixels.size(); ++i) {
            for (int shift = 0; shift < 24; shift += 8) {
                const int a = int((pixels[i] >> shift) & 0xFF), b = int((other.pixels[i] >> shift) & 0xFF);
                if (a - b > 8 || b - a > 8) {
                    ++n;
                    break;
                }
            }
        }
        return n;
    }
};
