// gfx::ISystem and gfx::IDevice: the engine's drawing device, and the objects it creates.
#pragma once

// The renderer talks to the graphics card only through these interfaces. ISystem answers questions about
// the adapters and creates the device; IDevice creates resources and draws. Every object is counted: a
// creator hands out one reference, AddRef and Release move the count, the last Release destroys it.
//
// Threads: resources (textures, surfaces, buffers, declarations, shaders, queries) may be created, locked
// and released from any thread, as the renderer's loader thread does. State, draw, scene and present calls
// come only from the drawing thread. A call that fails returns a failure Result and changes nothing.
//
// Shaders are our own blob (ShaderBlob.h); both devices refuse any other bytes.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/gfx/GfxTypes.h"

namespace gfx {

// Base of every device object: a count and an id that the recording device's log names it by.
class IObject {
public:
    uint32_t AddRef() { return ++m_refCount; }
    uint32_t Release() {
        const uint32_t left = --m_refCount;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    uint32_t GetId() const { return m_id; }
    uint32_t GetRefCount() const { return m_refCount; }

protected:
    IObject();
    virtual ~IObject() = default;

private:
    std::atomic<uint32_t> m_refCount{1};
    uint32_t m_id;
};

// Releases and nulls a held reference; null is left alone.
template <typename T>
void SafeRelease(T*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

class IDevice;

class IResource : public IObject {
public:
    virtual uint32_t GetType() const = 0;  // EResourceType
};

class ISurface : public IResource {
public:
    virtual Result GetDesc(SurfaceDesc* out) const = 0;
    virtual Result LockRect(LockedRect* out, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect() = 0;
};

class IBaseTexture : public IResource {
public:
    virtual uint32_t GetLevelCount() const = 0;
};

class ITexture : public IBaseTexture {
public:
    virtual Result GetLevelDesc(uint32_t level, SurfaceDesc* out) const = 0;
    // One more reference to the surface of a level.
    virtual Result GetSurfaceLevel(uint32_t level, ISurface** out) = 0;
    virtual Result LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect(uint32_t level) = 0;
};

class ICubeTexture : public IBaseTexture {
public:
    virtual Result GetLevelDesc(uint32_t level, SurfaceDesc* out) const = 0;
    virtual Result GetCubeMapSurface(uint32_t face, uint32_t level, ISurface** out) = 0;
    virtual Result LockRect(uint32_t face, uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect(uint32_t face, uint32_t level) = 0;
};

class IVolumeTexture : public IBaseTexture {
public:
    virtual Result GetLevelDesc(uint32_t level, VolumeDesc* out) const = 0;
    virtual Result LockBox(uint32_t level, LockedBox* out, const Box* box, uint32_t flags) = 0;
    virtual Result UnlockBox(uint32_t level) = 0;
};

class IVertexBuffer : public IResource {
public:
    virtual Result GetDesc(BufferDesc* out) const = 0;
    // size 0 locks from offset to the end.
    virtual Result Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
};

class IIndexBuffer : public IResource {
public:
    virtual Result GetDesc(BufferDesc* out) const = 0;
    virtual Result Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
};

class IVertexDeclaration : public IObject {
public:
    // The elements, end marker excluded.
    virtual uint32_t GetElementCount() const = 0;
    virtual const VertexElement* GetElements() const = 0;
};

class IVertexShader : public IObject {};
class IPixelShader : public IObject {};

class IQuery : public IObject {
public:
    virtual uint32_t GetType() const = 0;  // EQueryType
    virtual Result Issue(uint32_t flags) = 0;
    // kOk with the answer in data, kNotReady while pending, a failure when the device is lost.
    virtual Result GetData(void* data, uint32_t size, uint32_t flags) = 0;
};

class IDevice : public IObject {
public:
    // --- Device lifetime ---
    virtual Result TestCooperativeLevel() = 0;
    // The largest width or height of a 2-D texture (the edge of a cube) the device makes; larger ones fail.
    virtual uint32_t GetMaxTextureSize() const = 0;
    virtual Result Reset(PresentParameters* parameters) = 0;
    virtual Result BeginScene() = 0;
    virtual Result EndScene() = 0;
    // source null: the whole back buffer.
    virtual Result Present(const Rect* source) = 0;
    virtual Result GetBackBuffer(ISurface** out) = 0;
    // False for a device whose frames nobody sees or reads back: drawing an unchanged frame on it again changes
    // nothing, so a renderer may leave it out. A window's device shows every frame.
    virtual bool ShowsFrames() const { return true; }

    // --- Resources (any thread) ---
    virtual Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                                 uint32_t pool, ITexture** out) = 0;
    virtual Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                                     ICubeTexture** out) = 0;
    virtual Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                                       uint32_t format, uint32_t pool, IVolumeTexture** out) = 0;
    virtual Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                               ISurface** out) = 0;
    virtual Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t pool, IVertexBuffer** out) = 0;
    virtual Result CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                     IIndexBuffer** out) = 0;
    // The list ends with DeclEnd().
    virtual Result CreateVertexDeclaration(const VertexElement* elements, IVertexDeclaration** out) = 0;
    virtual Result CreateVertexShader(const void* blob, size_t size, IVertexShader** out) = 0;
    virtual Result CreatePixelShader(const void* blob, size_t size, IPixelShader** out) = 0;
    virtual Result CreateQuery(uint32_t type, IQuery** out) = 0;

    // --- Copies ---
    // Copies a render target into a system-memory surface of its size and format.
    virtual Result GetRenderTargetData(ISurface* renderTarget, ISurface* destination) = 0;
    // Rectangles null: whole surfaces. filter: ETextureFilter.
    virtual Result StretchRect(ISurface* source, const Rect* sourceRect, ISurface* destination,
                               const Rect* destinationRect, uint32_t filter) = 0;

    // --- State (drawing thread) ---
    virtual Result SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual Result GetRenderState(uint32_t state, uint32_t* value) = 0;
    virtual Result SetSamplerState(uint32_t stage, uint32_t type, uint32_t value) = 0;
    virtual Result SetTexture(uint32_t stage, IBaseTexture* texture) = 0;
    virtual Result SetScissorRect(const Rect* rect) = 0;
    virtual Result SetViewport(const Viewport* viewport) = 0;
    virtual Result GetViewport(Viewport* out) = 0;
    // index 0 or 1; target 0 cannot be null.
    virtual Result SetRenderTarget(uint32_t index, ISurface* surface) = 0;
    virtual Result GetRenderTarget(uint32_t index, ISurface** out) = 0;
    virtual Result SetDepthStencilSurface(ISurface* surface) = 0;
    virtual Result GetDepthStencilSurface(ISurface** out) = 0;
    // stream 0 or 1.
    virtual Result SetStreamSource(uint32_t stream, IVertexBuffer* buffer, uint32_t offset, uint32_t stride) = 0;
    virtual Result SetStreamSourceFreq(uint32_t stream, uint32_t setting) = 0;
    virtual Result SetIndices(IIndexBuffer* buffer) = 0;
    virtual Result SetVertexDeclaration(IVertexDeclaration* declaration) = 0;
    virtual Result SetVertexShader(IVertexShader* shader) = 0;
    virtual Result SetPixelShader(IPixelShader* shader) = 0;
    // 256 float4 registers per stage; they survive shader changes.
    virtual Result SetVertexShaderConstantF(uint32_t start, const float* values, uint32_t count) = 0;
    virtual Result SetPixelShaderConstantF(uint32_t start, const float* values, uint32_t count) = 0;

    // --- Drawing (drawing thread) ---
    virtual Result DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                        uint32_t startIndex, uint32_t primitiveCount) = 0;
    virtual Result DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    virtual Result DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices, uint32_t stride) = 0;
    // Clears the viewport of the bound targets (EClearFlags).
    virtual Result Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) = 0;
};

class ISystem : public IObject {
public:
    virtual uint32_t GetAdapterCount() = 0;
    virtual Result GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier* out) = 0;
    // The desktop rectangle of the adapter's monitor.
    virtual Result GetAdapterMonitorRect(uint32_t adapter, Rect* out) = 0;
    virtual Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* out) = 0;
    virtual uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format) = 0;
    virtual Result EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t index, DisplayMode* out) = 0;
    virtual Result CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat, uint32_t usage,
                                     uint32_t resourceType, uint32_t format) = 0;
    virtual Result CreateDevice(uint32_t adapter, uint32_t deviceType, WindowHandle window, uint32_t behaviorFlags,
                                PresentParameters* parameters, IDevice** out) = 0;
    // Whether the game window must be made for an OpenGL context before the device is created on it.
    virtual bool WantsOpenGLWindow() const { return false; }
};

// The drawing system chosen by the environment: IQ_GFX=record (the recording device) or gl (GLSystem, whose
// CreateDevice fails with a message when no OpenGL 4.5 context can be had). Null on failure.
ISystem* CreateSystem();

}  // namespace gfx
