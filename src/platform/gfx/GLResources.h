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
    explicit GLShared(std::unique_ptr<GLContext> context) : context_(std::move(context)) {}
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
    GLContext* GetContext() { return context_.get(); }

private:
    void DeleteNow(EKind kind, uintptr_t name);
    std::unique_ptr<GLContext> context_;
    std::mutex lock_;
    std::thread::id owner_;
    bool held_ = false;
    std::vector<std::pair<EKind, uintptr_t>> graveyard_;
    std::vector<uint32_t> goneShaders_;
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
    uint32_t GetName() const { return name_; }

private:
    std::shared_ptr<GLShared> shared_;
    std::mutex lock_;
    std::vector<std::vector<uint8_t>> staging_;
    std::vector<uint8_t> dirty_;
    std::vector<uint8_t> locked_;
    bool anyDirty_ = false;
    bool decodeDxt_ = false;
    uint32_t name_ = 0;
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
    std::mutex surfaceLock_;
    std::vector<GLSurface*> surfaces_;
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
    std::shared_ptr<GLShared> shared_;
    std::mutex lock_;
    std::vector<uint8_t> bytes_;
    uint32_t name_ = 0;
    bool locked_ = false;
    uint32_t lockOffset_ = 0, lockSize_ = 0, lockFlags_ = 0;
    uint32_t dirtyBegin_ = 0, dirtyEnd_ = 0;  // waiting for the context thread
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
        : stage(stage), source(std::move(source)), shared_(std::move(shared)), ownerId_(ownerId) {}
    ~GLShaderCode();
    // Context thread: the compiled shader, 0 when it does not compile (the log goes to stderr once).
    uint32_t Realize();
    uint32_t stage;
    std::string source;

private:
    std::shared_ptr<GLShared> shared_;
    uint32_t ownerId_;
    uint32_t name_ = 0;
    bool failed_ = false;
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
    GLQuery(std::shared_ptr<GLShared> shared, uint32_t type) : type_(type), shared_(std::move(shared)) {}
    ~GLQuery() override;
    uint32_t GetType() const override { return type_; }
    Result Issue(uint32_t flags) override;
    Result GetData(void* data, uint32_t size, uint32_t flags) override;

private:
    uint32_t type_;
    std::shared_ptr<GLShared> shared_;
    uint32_t name_ = 0;
    void* fence_ = nullptr;
    bool issued_ = false;
    bool active_ = false;
};

// The vertex shader text with the position epilogue that gives the device's pixel-centre rule.
std::string MakeGLVertexSource(const std::string& source);
// The uniform location of the epilogue's per-viewport offset.
constexpr int kGLPixelOffsetLocation = 15;

}  // namespace gfx
