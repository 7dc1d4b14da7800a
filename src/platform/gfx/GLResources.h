// The OpenGL device's objects: the shared context state, images (texture storage), surfaces, textures,
// buffers, declarations, shaders and queries.
#pragma once

// GL is called only by the thread that holds the context. Every object is CPU-side first (pixels, bytes,
// GLSL) and becomes a GL object when the drawing thread first uses it (Realize), so loader threads can create,
// lock and release resources without touching GL. Names of objects released away from the context thread wait
// in the graveyard until the context is next taken.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/GLContext.h"
#include "platform/gfx/GLFormatTable.h"
#include "platform/gfx/GfxDevice.h"

namespace gfx {

// What every object of one device shares: the context, who holds it, and the names waiting to be deleted.
class GLShared {
public:
    enum EKind { KIND_TEXTURE, KIND_BUFFER, KIND_SHADER, KIND_QUERY, KIND_SYNC };
    explicit GLShared(std::unique_ptr<GLContext> context) : m_context(std::move(context)) {}
    ~GLShared();

    // Makes the context current here unless another thread holds it; flushes the graveyard.
    bool Acquire();
    // Lets the context go when the calling thread holds it.
    void ReleaseContext();
    bool IsCurrentHere();
    // Deletes now when the context is current here, else at the next Acquire.
    void Delete(EKind kind, uintptr_t name);
    // A shader was deleted: the device drops programs that use it.
    void NoteShaderGone(uint32_t shaderId);
    std::vector<uint32_t> TakeGoneShaders();
    GLContext* GetContext() { return m_context.get(); }

private:
    void DeleteNow(EKind kind, uintptr_t name);
    std::unique_ptr<GLContext> m_context;
    std::mutex m_lock;
    std::thread::id m_owner;
    bool m_held = false;
    std::vector<std::pair<EKind, uintptr_t>> m_graveyard;
    std::vector<uint32_t> m_goneShaders;
};

// The storage of a texture, a render target, a depth buffer or a system-memory surface: CPU staging per
// subresource and, once realised, one GL texture.
class GLImage {
public:
    GLImage(std::shared_ptr<GLShared> shared, uint32_t target, uint32_t format, uint32_t usage, uint32_t pool,
            uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t faces);
    ~GLImage();

    uint32_t format, usage, pool, width, height, depth, levels, faces;
    uint32_t target;  // GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP or GL_TEXTURE_3D; 0 for system memory only
    GLFormatInfo info;
    // A clear of the whole depth(-stencil) image not yet done on the GL side: until a draw, a copy or a read
    // needs the contents, the image holds these values everywhere while its GL storage may hold older ones.
    bool clearPending = false;
    float pendingDepth = 1.0f;
    uint32_t pendingStencil = 0;

    bool IsRenderable() const { return (usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL)) != 0; }
    bool IsSystemMemory() const { return target == 0; }
    uint32_t LevelWidth(uint32_t level) const;
    uint32_t LevelHeight(uint32_t level) const;
    uint32_t LevelDepth(uint32_t level) const;
    // Row pitch and bytes of one subresource.
    uint32_t LevelPitch(uint32_t level) const;
    uint32_t LevelBytes(uint32_t level) const;
    std::vector<uint8_t>& Staging(uint32_t face, uint32_t level);

    Result Lock(uint32_t face, uint32_t level, const Box* box, uint32_t flags, LockedBox* out);
    Result Unlock(uint32_t face, uint32_t level);

    // Context thread: creates the GL texture and uploads what was locked since.
    uint32_t Realize();
    uint32_t GetName() const { return m_name; }

private:
    std::shared_ptr<GLShared> m_shared;
    std::mutex m_lock;
    std::vector<std::vector<uint8_t>> m_staging;
    std::vector<uint8_t> m_dirty;
    std::vector<uint8_t> m_locked;
    bool m_anyDirty = false;
    bool m_decodeDxt = false;
    uint32_t m_name = 0;
};

// A level (and face) of an image.
class GLSurface final : public ISurface {
public:
    GLSurface(std::shared_ptr<GLImage> image, uint32_t face, uint32_t level)
        : image(std::move(image)), face(face), level(level) {}
    uint32_t GetType() const override { return RTYPE_SURFACE; }
    Result GetDesc(SurfaceDesc* out) const override;
    Result LockRect(LockedRect* out, const Rect* rect, uint32_t flags) override;
    Result UnlockRect() override;

    std::shared_ptr<GLImage> image;
    uint32_t face;
    uint32_t level;
};

// A texture's image and the surfaces of its levels (made on first ask, kept for stable pointers).
class GLTextureBase {
public:
    virtual ~GLTextureBase();
    std::shared_ptr<GLImage> image;
    GLSurface* GetSurface(uint32_t face, uint32_t level);

private:
    std::mutex m_surfaceLock;
    std::vector<GLSurface*> m_surfaces;
};

class GLTexture final : public ITexture, public GLTextureBase {
public:
    uint32_t GetType() const override { return RTYPE_TEXTURE; }
    uint32_t GetLevelCount() const override { return image->levels; }
    Result GetLevelDesc(uint32_t level, SurfaceDesc* out) const override;
    Result GetSurfaceLevel(uint32_t level, ISurface** out) override;
    Result LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) override;
    Result UnlockRect(uint32_t level) override;
};

class GLCubeTexture final : public ICubeTexture, public GLTextureBase {
public:
    uint32_t GetType() const override { return RTYPE_CUBETEXTURE; }
    uint32_t GetLevelCount() const override { return image->levels; }
    Result GetLevelDesc(uint32_t level, SurfaceDesc* out) const override;
    Result GetCubeMapSurface(uint32_t face, uint32_t level, ISurface** out) override;
    Result LockRect(uint32_t face, uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) override;
    Result UnlockRect(uint32_t face, uint32_t level) override;
};

class GLVolumeTexture final : public IVolumeTexture, public GLTextureBase {
public:
    uint32_t GetType() const override { return RTYPE_VOLUMETEXTURE; }
    uint32_t GetLevelCount() const override { return image->levels; }
    Result GetLevelDesc(uint32_t level, VolumeDesc* out) const override;
    Result LockBox(uint32_t level, LockedBox* out, const Box* box, uint32_t flags) override;
    Result UnlockBox(uint32_t level) override;
};

// The image behind a texture of any kind; null for objects of other devices.
GLImage* GetGLImage(IBaseTexture* texture);

// Vertex and index data: a CPU copy that Lock hands out, and a GL buffer fed from it.
class GLBufferData {
public:
    GLBufferData(std::shared_ptr<GLShared> shared, uint32_t size, uint32_t usage, uint32_t pool, uint32_t format);
    ~GLBufferData();
    Result Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags);
    Result Unlock();
    // Context thread: the GL buffer with everything written so far.
    uint32_t Realize();
    BufferDesc desc;

private:
    void UploadLocked(uint32_t offset, uint32_t size, uint32_t flags);
    std::shared_ptr<GLShared> m_shared;
    std::mutex m_lock;
    std::vector<uint8_t> m_bytes;
    uint32_t m_name = 0;
    bool m_locked = false;
    uint32_t m_lockOffset = 0, m_lockSize = 0, m_lockFlags = 0;
    uint32_t m_dirtyBegin = 0, m_dirtyEnd = 0;  // waiting for the context thread
};

class GLVertexBuffer final : public IVertexBuffer {
public:
    GLVertexBuffer(std::shared_ptr<GLShared> shared, uint32_t size, uint32_t usage, uint32_t pool)
        : data(std::move(shared), size, usage, pool, 0) {}
    uint32_t GetType() const override { return RTYPE_VERTEXBUFFER; }
    Result GetDesc(BufferDesc* out) const override;
    Result Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) override;
    Result Unlock() override;
    GLBufferData data;
};

class GLIndexBuffer final : public IIndexBuffer {
public:
    GLIndexBuffer(std::shared_ptr<GLShared> shared, uint32_t size, uint32_t usage, uint32_t pool, uint32_t format)
        : data(std::move(shared), size, usage, pool, format) {}
    uint32_t GetType() const override { return RTYPE_INDEXBUFFER; }
    Result GetDesc(BufferDesc* out) const override;
    Result Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) override;
    Result Unlock() override;
    GLBufferData data;
};

class GLVertexDeclaration final : public IVertexDeclaration {
public:
    explicit GLVertexDeclaration(std::vector<VertexElement> elements) : elements(std::move(elements)) {}
    uint32_t GetElementCount() const override { return uint32_t(elements.size()); }
    const VertexElement* GetElements() const override { return elements.data(); }
    std::vector<VertexElement> elements;
};

// A shader stage's GLSL; compiled on the context thread when a program first needs it.
class GLShaderCode {
public:
    GLShaderCode(std::shared_ptr<GLShared> shared, uint32_t stage, std::string source, uint32_t ownerId)
        : stage(stage), source(std::move(source)), m_shared(std::move(shared)), m_ownerId(ownerId) {}
    ~GLShaderCode();
    // Context thread: the compiled shader, 0 when it does not compile (the log goes to stderr once).
    uint32_t Realize();
    uint32_t stage;
    std::string source;

private:
    std::shared_ptr<GLShared> m_shared;
    uint32_t m_ownerId;
    uint32_t m_name = 0;
    bool m_failed = false;
};

class GLVertexShader final : public IVertexShader {
public:
    GLVertexShader(std::shared_ptr<GLShared> shared, std::string source)
        : code(std::move(shared), 0, std::move(source), GetId()) {}
    GLShaderCode code;
};

class GLPixelShader final : public IPixelShader {
public:
    GLPixelShader(std::shared_ptr<GLShared> shared, std::string source)
        : code(std::move(shared), 1, std::move(source), GetId()) {}
    GLShaderCode code;
};

// Occlusion queries count samples; event queries are fences.
class GLQuery final : public IQuery {
public:
    GLQuery(std::shared_ptr<GLShared> shared, uint32_t type) : m_type(type), m_shared(std::move(shared)) {}
    ~GLQuery() override;
    uint32_t GetType() const override { return m_type; }
    Result Issue(uint32_t flags) override;
    Result GetData(void* data, uint32_t size, uint32_t flags) override;

private:
    uint32_t m_type;
    std::shared_ptr<GLShared> m_shared;
    uint32_t m_name = 0;
    void* m_fence = nullptr;
    bool m_issued = false;
    bool m_active = false;
};

// The vertex shader text with the position epilogue that gives the device's pixel-centre rule.
std::string MakeGLVertexSource(const std::string& source);
// The uniform location of the epilogue's per-viewport offset.
constexpr int kGLPixelOffsetLocation = 15;

}  // namespace gfx
