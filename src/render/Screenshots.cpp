// Captures outside the normal frame: tiled and supersampled screenshots as PNG, cube maps as DDS, and the
// cube-face matrices of point-light shadows.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "console/CVarTable.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/os/Directory.h"
#include "render/Renderer.h"
#include "render/Screenshots.h"
#include "render/scene/SceneMath.h"

namespace ScreenshotsLocal {

// Sub-pixel sample offsets (x, y) in pixels.
const float kSampleTable[16][2] = {{0.375f, 0.4375f}, {0.625f, 0.0625f}, {0.875f, 0.1875f}, {0.125f, 0.0625f},
                                   {0.375f, 0.6875f}, {0.875f, 0.4375f}, {0.625f, 0.5625f}, {0.375f, 0.9375f},
                                   {0.625f, 0.3125f}, {0.125f, 0.5625f}, {0.125f, 0.8125f}, {0.375f, 0.1875f},
                                   {0.875f, 0.9375f}, {0.875f, 0.6875f}, {0.125f, 0.3125f}, {0.625f, 0.8125f}};

// View direction and up vector of each face, in the order the faces are stored in the cube map.
// Each up vector is perpendicular to its direction, which MakeLookAtMatrix needs to build its
// axes.
const float kCubeFaces[6][2][3] = {{{1, 0, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, -1, 0}},
                                   {{0, 0, -1}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}},  {{0, -1, 0}, {0, 0, 1}}};
// The same layout for shadow faces, but with other up vectors and the y pair before the z pair, so
// the two tables are not interchangeable.
const float kShadowFaces[6][2][3] = {{{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, -1}},
                                     {{0, -1, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}},  {{0, 0, -1}, {1, 0, 0}}};

// Scales v to unit length in place. A vector shorter than 1e-7 stays as it is, which avoids
// dividing by zero.
void Normalize(float v[3]) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 1e-7f) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

// out must not be a or b: the inputs are still read after out[0] has been written.
void Cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Turns engine separators into forward slashes, so "data\screenshots" becomes "data/screenshots".
std::string EnginePathToOs(const String& path) {
    std::string s = path.c_str();
    for (char& c : s) {
        if (c == '\\') {
            c = '/';
        }
    }
    return s;
}

// What the thumbnail and screenshot captures change on the renderer, put back when they end: the camera
// record and the eye count, both the drawing thread's. They leave the back-buffer and view sizes alone, which
// the main thread reads while a capture draws (Renderer.h).
struct SavedCamera {
    RenderCameraRecord camera;
    uint32_t eyeCount;

    // Copies the state at construction, so it has to be built before UseCaptureView or
    // UseCaptureSize changes the renderer.
    explicit SavedCamera(const CRenderer& r) : camera(r.camera), eyeCount(r.eyeCount) {}
    void Restore(CRenderer& r) const {
        r.camera = camera;
        r.eyeCount = eyeCount;
    }
};

// Everything the cube-map capture changes on the renderer, its sizes too, put back when it ends.
struct SavedView : SavedCamera {
    uint32_t backBufferWidth, backBufferHeight, viewportWidth, viewportHeight;
    uint32_t renderScaleX, renderScaleY;
    RenderSafeRegion safeRegion;

    explicit SavedView(const CRenderer& r)
        : SavedCamera(r),
          backBufferWidth(r.backBufferWidth),
          backBufferHeight(r.backBufferHeight),
          viewportWidth(r.viewportWidth),
          viewportHeight(r.viewportHeight),
          renderScaleX(r.renderScaleX),
          renderScaleY(r.renderScaleY),
          safeRegion(r.safeRegion) {}
    // Hides the base Restore, so the base version is called by its qualified name to put back the
    // camera record and eye count before the sizes.
    void Restore(CRenderer& r) const {
        SavedCamera::Restore(r);
        r.backBufferWidth = backBufferWidth;
        r.backBufferHeight = backBufferHeight;
        r.viewportWidth = viewportWidth;
        r.viewportHeight = viewportHeight;
        r.renderScaleX = renderScaleX;
        r.renderScaleY = renderScaleY;
        r.safeRegion = safeRegion;
    }
};

// A capture draws a single-eye view at the full back-buffer size: the render targets keep that size, and passes
// that take their texture coordinates from the back-buffer size sample the whole target, so drawing a smaller
// view would leave it in the targets' top-left corner over the last frame. The whole back buffer is then
// scaled down to the capture's size.
void UseCaptureView(CRenderer& r) { r.eyeCount = 1; }

// Points the renderer and its camera record at a width x height single-eye view (the cube map's faces).
void UseCaptureSize(CRenderer& r, uint32_t width, uint32_t height) {
    // The renderer and its camera record each hold their own copy of the sizes, and both must
    // agree while a face is drawn.
    r.backBufferWidth = r.viewportWidth = width;
    r.backBufferHeight = r.viewportHeight = height;
    RenderCameraRecord& c = r.camera;
    c.backBufferWidth = c.renderWidth = width;
    c.backBufferHeight = c.renderHeight = height;
    c.videoRect[0] = c.videoRect[1] = 0;
    c.videoRect[2] = int32_t(width);
    c.videoRect[3] = int32_t(height);
    // Reads the scale already in the camera record, so a caller that wants unscaled faces sets it
    // to 1 beforehand: 256 at scale 1 stays 256, at 0.5 it would become 128.
    c.scaledRenderWidth = uint32_t(float(width) * c.renderScaleX);
    c.scaledRenderHeight = uint32_t(float(height) * c.renderScaleY);
    r.eyeCount = 1;
}

// A right-handed projection from its four free elements and the near and far distances.
void SetProjection(float out[16], float m11, float m22, float m31, float m32, float nearZ, float farZ) {
    // Elements not set below must be zero, out[15] among them, because w comes from -z alone.
    std::memset(out, 0, sizeof(float) * 16);
    out[0] = m11;
    out[5] = m22;
    out[8] = m31;
    out[9] = m32;
    // Together with out[14] this maps depth to 0..1. At z = -nearZ the two terms cancel to 0; at z
    // = -farZ the sum is farZ, and dividing by w = farZ gives 1. nearZ and farZ must differ.
    out[10] = farZ / (nearZ - farZ);
    out[11] = -1.0f;
    out[14] = nearZ * farZ / (nearZ - farZ);
}

// Puts the same projection into camera matrices 1 to 3 and rebuilds what is derived from them.
// Matrix 0, the view, is left alone, so a caller that changes the view must do so before this
// call.
void UseProjection(CRenderer& r, const float projection[16]) {
    for (int i = 1; i <= 3; ++i) {
        std::memcpy(r.camera.matrices[i], projection, sizeof(float) * 16);
    }
    r.RecomputeCameraMatrices();
}

// The smallest number whose name the test reports as free.
template <typename Taken>
int FirstFreeNumber(Taken taken) {
    int n = 0;
    // The limit bounds the search: if 0 to 9999 are all taken, the result is 10000 without a test.
    while (n < 10000 && taken(n)) {
        ++n;
    }
    return n;
}

// Reads a render-target surface into A8R8G8B8 rows through a system-memory surface; false when it cannot.
bool ReadSurface(gfx::IDevice* device, gfx::ISurface* source, gfx::ISurface* readback, uint32_t width, uint32_t height,
                 std::vector<uint8_t>* out) {
    // readback must be a system-memory surface matching the source in size and format, since
    // GetRenderTargetData neither scales nor converts. On any failure here out keeps its old
    // contents.
    if (!source || !readback || !gfx::Succeeded(device->GetRenderTargetData(source, readback))) {
        return false;
    }
    gfx::LockedRect locked;
    if (!gfx::Succeeded(readback->LockRect(&locked, nullptr, 0)) || !locked.bits) {
        return false;
    }
    out->resize(size_t(width) * height * 4);
    // Copied row by row because the surface's pitch may be larger than width * 4; out is packed
    // without padding.
    for (uint32_t y = 0; y < height; ++y) {
        std::memcpy(out->data() + size_t(y) * width * 4,
                    static_cast<const uint8_t*>(locked.bits) + size_t(y) * uint32_t(locked.pitch), size_t(width) * 4);
    }
    readback->UnlockRect();
    return true;
}

}  // namespace ScreenshotsLocal

// Builds a right-handed view matrix for row vectors, with the translation in the last row.
// direction need not have unit length, but it must not be zero or parallel to up, or the cross
// product gives no x axis.
void MakeLookAtMatrix(float out[16], const float eye[3], const float direction[3], const float up[3]) {
    namespace L = ScreenshotsLocal;
    // z = normalize(eye - target) = -direction.
    float z[3] = {-direction[0], -direction[1], -direction[2]};
    L::Normalize(z);
    float x[3];
    L::Cross(up, z, x);
    L::Normalize(x);
    float y[3];
    // z and x are perpendicular unit vectors by now, so y needs no normalizing.
    L::Cross(z, x, y);
    const float m[16] = {x[0],
                         y[0],
                         z[0],
                         0.0f,
                         x[1],
                         y[1],
                         z[1],
                         0.0f,
                         x[2],
                         y[2],
                         z[2],
                         0.0f,
                         -L::Dot(x, eye),
                         -L::Dot(y, eye),
                         -L::Dot(z, eye),
                         1.0f};
    std::memcpy(out, m, sizeof(m));
}

// Fills out with view times projection for the six shadow faces seen from (x, y, z). The field of
// view is slightly wider than 90 degrees, which leaves a border of two texels on each side of a
// face for filtering across its edge. Both face sizes must be above 4.
void BuildCubeFaceViewMatrices(float out[6][16], float x, float y, float z, float farZ, float faceWidth,
                               float faceHeight) {
    const float nearZ = 0.1f;
    // Half the near plane's width. For a face of 512 it is 25.6 / 254, about 0.1008, and the
    // projection element becomes 0.1 / 0.1008, about 0.992 or 508 / 512: the exact 90 degree view
    // covers 508 texels.
    const float g = faceWidth * 0.05f / (faceWidth * 0.5f - 2.0f);
    const float o = faceHeight * 0.05f / (faceHeight * 0.5f - 2.0f);
    float projection[16];
    ScreenshotsLocal::SetProjection(projection, 0.2f / (2.0f * g), 0.2f / (2.0f * o), 0.0f, 0.0f, nearZ, farZ);
    const float eye[3] = {x, y, z};
    for (int face = 0; face < 6; ++face) {
        float view[16];
        MakeLookAtMatrix(view, eye, ScreenshotsLocal::kShadowFaces[face][0], ScreenshotsLocal::kShadowFaces[face][1]);
        Matrix4Multiply(out[face], view, projection);
    }
}

// The position is written in hundredths of a unit: number 7 at x = 1.234 gives "screen_07 123"
// followed by y and z. TakeScreenshot searches by the part before the first space.
String MakeScreenshotFileName(const String& folder, int number, const float position[3]) {
    return String::Format("%s/screen_%.2d %d %d %d.png", folder.c_str(), number, int(position[0] * 100.0f + 0.5f),
                          int(position[1] * 100.0f + 0.5f), int(position[2] * 100.0f + 0.5f));
}

// Draws the view once, or many times with the projection shifted by fractions of a pixel, and
// encodes the result as PNG. The image goes to a numbered file or, with toFile false, into
// heldCapture, where captureReady announces it. The passes multiply the output size: 640 x 360
// with 2 x 2 passes gives 1280 x 720.
void CRenderer::TakeScreenshot(uint32_t width, uint32_t height, bool toFile, uint32_t drawFlags, bool supersample,
                               uint32_t passesX, uint32_t passesY) {
    namespace L = ScreenshotsLocal;
    RenderFrameState* frame = GetDrawingFrameState();
    if (!device) {
        if (!toFile) {
            // Whoever polls the flag must not wait for an image that cannot be drawn.
            captureReady.store(true, std::memory_order_release);
        }
        return;
    }
    RenderEnvironment savedEnvironment;
    if (!toFile) {
        // A raised flag means the previous capture has not been taken yet, so heldCapture must not
        // be overwritten.
        if (captureReady.load(std::memory_order_acquire)) {
            return;
        }
        savedEnvironment = frame->environment;
        // The 17 capture parameters replace the post-processing values as groups of 6, 6 and 5 for
        // this capture only; savedEnvironment brings the frame's own values back at the end.
        std::memcpy(frame->environment.postGroupA, &captureParameters[0], sizeof(float) * 6);
        std::memcpy(frame->environment.postGroupB, &captureParameters[6], sizeof(float) * 6);
        std::memcpy(frame->environment.postGroupC, &captureParameters[12], sizeof(float) * 5);
    }
    // Limits each pass to between 2 pixels and the back buffer's size, so the copy below only
    // shrinks the picture or leaves its size alone.
    width = width < 2 ? 2 : (width > backBufferWidth ? backBufferWidth : width);
    height = height < 2 ? 2 : (height > backBufferHeight ? backBufferHeight : height);
    passesX = passesX < 2 ? 1 : passesX;
    passesY = passesY < 2 ? 1 : passesY;
    const uint32_t finalWidth = width * passesX;
    const uint32_t finalHeight = height * passesY;

    SetupEyes();
    // Taken after SetupEyes, so Restore returns to the camera that call left; its position also
    // goes into the file name.
    const L::SavedCamera saved(*this);
    L::UseCaptureView(*this);
    gfx::ITexture* captureTexture = nullptr;
    gfx::ISurface* captureSurface = nullptr;
    if (gfx::Succeeded(device->CreateTexture(width, height, 1, gfx::USAGE_RENDERTARGET, gfx::FMT_X8R8G8B8,
                                             gfx::POOL_DEFAULT, &captureTexture)) &&
        captureTexture) {
        captureTexture->GetSurfaceLevel(0, &captureSurface);
    }
    gfx::ISurface* readback = nullptr;
    device->CreateOffscreenPlainSurface(width, height, gfx::FMT_X8R8G8B8, gfx::POOL_SYSTEMMEM, &readback);

    // Several images per output picture have to be averaged or interleaved in sums; a single plain
    // pass skips that and is read back directly.
    const bool accumulate = supersample || passesX * passesY > 1;
    std::vector<float> sums;
    const float savedLod = r_mip_lod.floatValue;
    if (accumulate) {
        sums.assign(size_t(finalWidth) * finalHeight * 3, 0.0f);
        if (!r_mip_lod.IsReadOnly()) {
            // A negative bias selects sharper mips to suit the denser sampling: 4 x 2 passes give
            // -4. A read-only variable is left alone, here and when the value is put back.
            r_mip_lod.SetFloat(supersample ? -20.0f : -float(passesX > passesY ? passesX : passesY));
        }
    }
    const uint32_t samples = supersample ? 16 : 1;
    const float nearZ = camera.nearDistance;
    const float farZ = camera.farDistance;
    const float fov = camera.fieldOfView;
    std::vector<uint8_t> pixels;
    for (uint32_t py = 0; py < passesY; ++py) {
        for (uint32_t px = 0; px < passesX; ++px) {
            for (uint32_t s = 0; s < samples; ++s) {
                float projection[16];
                if (!accumulate) {
                    // The field of view is vertical; the horizontal element follows from the
                    // capture's aspect.
                    const float m22 = 1.0f / std::tan(fov / 2.0f);
                    L::SetProjection(projection, (float(height) / float(width)) * m22, m22, 0.0f, 0.0f, nearZ, farZ);
                } else {
                    // Centre of this pass's cell within a pixel: with two passes across, 0.25 and
                    // 0.75. The vertical index is reversed because image rows run downward while
                    // the projection's y runs upward, so pass 0 gets the upper cell.
                    const float cx = float(2 * px + 1) / float(2 * passesX);
                    const float cy = float(2 * (passesY - 1 - py) + 1) / float(2 * passesY);
                    // The table's offset is taken around the pixel's centre and shrunk to the
                    // cell. For sample 0 and two passes it is (0.375 - 0.5) / 2 = -0.0625, so cell
                    // 0 samples at 0.1875.
                    const float sx = (L::kSampleTable[s][0] - 0.5f) / float(passesX) + cx;
                    const float sy = (L::kSampleTable[s][1] - 0.5f) / float(passesY) + cy;
                    const float hh = nearZ * std::tan(fov / 2.0f);
                    const float hw = hh * float(width) / float(height);
                    // Converts the sub-pixel position to near-plane units, where one pixel is 2 *
                    // hw / width wide. Moving the left and right edges by the same amount shifts
                    // the picture without changing its scale.
                    const float xc = sx * 2.0f * hw / float(width);
                    const float yc = sy * 2.0f * hh / float(height);
                    const float l = xc - hw, r = xc + hw, b = yc - hh, t = yc + hh;
                    L::SetProjection(projection, 2.0f * nearZ / (r - l), 2.0f * nearZ / (t - b), (l + r) / (r - l),
                                     (t + b) / (t - b), nearZ, farZ);
                }
                L::UseProjection(*this, projection);
                BeginScene();
                DrawFrame(drawFlags);
                if (capturePassHook) {
                    capturePassHook(*this, px, py, s);
                }
                device->EndScene();
                // The projection has the capture's aspect, so the whole back buffer scales to it undistorted.
                const gfx::Rect rect{0, 0, int32_t(backBufferWidth), int32_t(backBufferHeight)};
                if (heldBackBuffer && captureSurface) {
                    // At equal size the copy is exact and needs no filter.
                    const bool sameSize = width == backBufferWidth && height == backBufferHeight;
                    device->StretchRect(heldBackBuffer, &rect, captureSurface, nullptr,
                                        sameSize ? gfx::TEXF_NONE : gfx::TEXF_LINEAR);
                }
                // Released after every pass, so no reference to the back buffer piles up over the
                // loop.
                gfx::SafeRelease(heldBackBuffer);
                if (accumulate && L::ReadSurface(device, captureSurface, readback, width, height, &pixels)) {
                    // The samples of one pixel add up to 0..1: with 16 samples a white channel
                    // adds 255 / 4080 = 1/16 each time.
                    const float scale = 1.0f / (255.0f * float(samples));
                    for (uint32_t y = 0; y < height; ++y) {
                        for (uint32_t x = 0; x < width; ++x) {
                            const uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
                            // Passes interleave rather than tile: each supplies every passesX-th
                            // column and every passesY-th row. With two passes across, x = 3 and
                            // px = 1 land in column 7.
                            float* sum = &sums[(size_t(y * passesY + py) * finalWidth + x * passesX + px) * 3];
                            // Surface bytes run blue, green, red, while sums holds red first; the
                            // final image swaps them back.
                            sum[0] += float(p[2]) * scale;
                            sum[1] += float(p[1]) * scale;
                            sum[2] += float(p[0]) * scale;
                        }
                    }
                }
            }
        }
    }
    // The final image as A8R8G8B8 rows, opaque.
    std::vector<uint8_t> image;
    bool haveImage = false;
    if (accumulate) {
        image.resize(size_t(finalWidth) * finalHeight * 4);
        for (size_t i = 0; i < size_t(finalWidth) * finalHeight; ++i) {
            // Clamping comes before the cast, because converting a float outside the byte's range
            // is undefined; the fraction is dropped, so 0.5 becomes 127.
            auto channel = [&](float v) { return uint8_t((v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v)) * 255.0f); };
            image[i * 4 + 0] = channel(sums[i * 3 + 2]);
            image[i * 4 + 1] = channel(sums[i * 3 + 1]);
            image[i * 4 + 2] = channel(sums[i * 3 + 0]);
            image[i * 4 + 3] = 0xFF;
        }
        haveImage = true;
    } else if (L::ReadSurface(device, captureSurface, readback, width, height, &image)) {
        for (size_t i = 0; i < image.size(); i += 4) {
            image[i + 3] = 0xFF;
        }
        haveImage = true;
    }
    std::vector<uint8_t> png;
    const bool encoded =
        haveImage && gfx::GetImageCodec()->EncodePng(image.data(), finalWidth, finalHeight, false, &png);
    if (toFile) {
        const String folder = screenshotFolder.IsEmpty() ? String("screenshots") : screenshotFolder;
        const std::string osFolder = L::EnginePathToOs(folder);
        const int number = L::FirstFreeNumber([&osFolder](int n) {
            std::vector<std::string> found;
            char mask[32];
            // The wildcard covers the position part, so a number counts as taken wherever the
            // earlier picture was made.
            std::snprintf(mask, sizeof(mask), "screen_%.2d*.png", n);
            return iq::os::ScanDirectoryTree(found, nullptr, false, osFolder, mask) > 0;
        });
        const String path = MakeScreenshotFileName(folder, number, &saved.camera.inverseView[12]);
        // A file that cannot be written is skipped: a screenshot is never worth more than the frame.
        if (encoded) {
            gfx::WriteImageFile(L::EnginePathToOs(path), png);
        }
    } else {
        heldCapture.Clear();
        if (encoded && heldCapture.Resize(uint32_t(png.size()))) {
            std::memcpy(heldCapture.Data(), png.data(), png.size());
        } else {
            // Callers poll the flag: they find it raised with no image and store their save without one.
            heldCapture.Clear();
        }
        // Raised only after heldCapture is complete: the release store pairs with an acquire load,
        // so a thread that sees true also sees the finished bytes.
        captureReady.store(true, std::memory_order_release);
        frame->environment = savedEnvironment;
    }
    gfx::SafeRelease(readback);
    gfx::SafeRelease(captureSurface);
    gfx::SafeRelease(captureTexture);
    if (accumulate && !r_mip_lod.IsReadOnly()) {
        r_mip_lod.SetFloat(savedLod);
    }
    saved.Restore(*this);
}

// Draws the six faces around the current camera position and writes them as one DDS file under the
// next free number. Unlike TakeScreenshot it resizes the renderer's view to the face, which is why
// it saves and restores the sizes as well.
void CRenderer::CaptureCubeMap(uint32_t size) {
    namespace L = ScreenshotsLocal;
    if (!device || size == 0) {
        return;
    }
    const L::SavedView saved(*this);
    // Must come before UseCaptureSize, which multiplies the face size by the camera's scale.
    renderScaleX = renderScaleY = 1;
    camera.renderScaleX = camera.renderScaleY = 1.0f;
    L::UseCaptureSize(*this, size, size);
    float inverseView[16];
    // The inverse of the view matrix carries the camera position in its last row, elements 12 to
    // 14.
    Matrix4Inverse(GetDrawingFrameState()->cameraMatrices[0], inverseView);
    const float eye[3] = {inverseView[12], inverseView[13], inverseView[14]};
    float projection[16];
    // A field of view of 90 degrees on a square face: the tangent of 45 degrees is 1, so the six
    // faces meet without gap or overlap.
    L::SetProjection(projection, 1.0f / std::tan(3.14159265f / 4.0f), 1.0f / std::tan(3.14159265f / 4.0f), 0.0f, 0.0f,
                     GetDrawingFrameState()->nearDistance, GetDrawingFrameState()->farDistance);

    gfx::DecodedImage cube;
    cube.format = cube.info.format = gfx::FMT_R8G8B8;
    cube.width = cube.height = cube.info.width = cube.info.height = size;
    cube.depth = 1;
    cube.faces = 6;
    cube.levelCount = 1;
    cube.info.mipLevels = 1;
    cube.levels.resize(6);
    gfx::ISurface* readback = nullptr;
    device->CreateOffscreenPlainSurface(size, size, gfx::FMT_X8R8G8B8, gfx::POOL_SYSTEMMEM, &readback);
    for (int face = 0; face < 6; ++face) {
        // The view goes in before UseProjection, which recomputes the matrices that depend on
        // both.
        MakeLookAtMatrix(camera.matrices[0], eye, L::kCubeFaces[face][0], L::kCubeFaces[face][1]);
        L::UseProjection(*this, projection);
        BeginScene();
        DrawFrame(0xFFF8);
        if (capturePassHook) {
            capturePassHook(*this, uint32_t(face), 0, 0);
        }
        device->EndScene();
        Present();
        gfx::SafeRelease(heldBackBuffer);
        gfx::ISurface* target = nullptr;
        device->GetRenderTarget(0, &target);
        std::vector<uint8_t> pixels;
        std::vector<uint8_t>& level = cube.levels[face];
        // Starts black at full size, so a face that cannot be read still has the length the
        // encoder expects.
        level.assign(size_t(size) * size * 3, 0);
        if (L::ReadSurface(device, target, readback, size, size, &pixels)) {
            for (size_t i = 0; i < size_t(size) * size; ++i) {
                // Keeps blue, green and red in their order and drops the fourth byte, which is the
                // memory layout of R8G8B8.
                std::memcpy(&level[i * 3], &pixels[i * 4], 3);
            }
        }
        // GetRenderTarget adds a reference, which has to be given back for every face.
        gfx::SafeRelease(target);
    }
    gfx::SafeRelease(readback);
    iq::os::CreateDirectoryTree("data/screenshots");
    // A size of zero or more means the file exists, so an empty file also blocks its number.
    const int number = L::FirstFreeNumber(
        [](int n) { return iq::os::GetFileSize(String::Format("data/screenshots/cube_%.2d.dds", n).c_str()) >= 0; });
    std::vector<uint8_t> dds;
    if (gfx::GetImageCodec()->EncodeDds(cube, &dds)) {
        gfx::WriteImageFile(String::Format("%s/cube_%.2d.dds", "data/screenshots", number).c_str(), dds);
    }
    saved.Restore(*this);
}
