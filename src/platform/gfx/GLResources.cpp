// The OpenGL device's objects: CPU-side until the context thread realises them.
#include "platform/gfx/GLResources.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>

#include "platform/gfx/GLTextureDecode.h"
#include "platform/gfx/GfxFormats.h"

namespace gfx {

// --- GLShared ---

GLShared::~GLShared() {
    if (Acquire()) {
        ReleaseContext();
    }
}

bool GLShared::Acquire() {
    std::vector<std::pair<EKind, uintptr_t>> dead;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (held_) {
            if (owner_ != std::this_thread::get_id()) {
                return false;
            }
        } else {
            if (!context_->MakeCurrent()) {
                return false;
            }
            held_ = true;
            owner_ = std::this_thread::get_id();
        }
        dead.swap(graveyard_);
    }
    for (const auto& d : dead) {
        DeleteNow(d.first, d.second);
    }
    return true;
}

void GLShared::ReleaseContext() {
    std::lock_guard<std::mutex> guard(lock_);
    if (held_ && owner_ == std::this_thread::get_id()) {
        glFlush();
        context_->ClearCurrent();
        held_ = false;
    }
}

bool GLShared::IsCurrentHere() {
    std::lock_guard<std::mutex> guard(lock_);
    return held_ && owner_ == std::this_thread::get_id();
}

void GLShared::Delete(EKind kind, uintptr_t name) {
    if (!name) {
        return;
    }
    if (IsCurrentHere()) {
        DeleteNow(kind, name);
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    graveyard_.emplace_back(kind, name);
}

void GLShared::DeleteNow(EKind kind, uintptr_t name) {
    GLuint n = GLuint(name);
    switch (kind) {
        case KIND_TEXTURE:
            glDeleteTextures(1, &n);
            break;
        case KIND_BUFFER:
            glDeleteBuffers(1, &n);
            break;
        case KIND_SHADER:
            glDeleteShader(n);
            break;
        case KIND_QUERY:
            glDeleteQueries(1, &n);
            break;
        case KIND_SYNC:
            glDeleteSync(reinterpret_cast<GLsync>(name));
            break;
    }
}

void GLShared::NoteShaderGone(uint32_t shaderId) {
    std::lock_guard<std::mutex> guard(lock_);
    goneShaders_.push_back(shaderId);
}

std::vector<uint32_t> GLShared::TakeGoneShaders() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<uint32_t> out;
    out.swap(goneShaders_);
    return out;
}

// --- GLImage ---

GLImage::GLImage(std::shared_ptr<GLShared> shared, uint32_t target, uint32_t format, uint32_t usage, uint32_t pool,
                 uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t faces)
    : format(format),
      usage(usage),
      pool(pool),
      width(width),
      height(height),
      depth(depth),
      levels(levels),
      faces(faces),
      target(target),
      shared_(std::move(shared)) {
    GetGLFormat(format, info);
    staging_.resize(size_t(levels) * faces);
    dirty_.assign(staging_.size(), 0);
    locked_.assign(staging_.size(), 0);
}

GLImage::~GLImage() { shared_->Delete(GLShared::KIND_TEXTURE, name_); }

uint32_t GLImage::LevelWidth(uint32_t level) const { return GetMipSize(width, level); }
uint32_t GLImage::LevelHeight(uint32_t level) const { return GetMipSize(height, level); }
uint32_t GLImage::LevelDepth(uint32_t level) const { return target == GL_TEXTURE_3D ? GetMipSize(depth, level) : 1; }
uint32_t GLImage::LevelPitch(uint32_t level) const { return GetRowPitch(format, LevelWidth(level)); }
uint32_t GLImage::LevelBytes(uint32_t level) const {
    return LevelPitch(level) * GetRowCount(format, LevelHeight(level)) * LevelDepth(level);
}

std::vector<uint8_t>& GLImage::Staging(uint32_t face, uint32_t level) {
    std::vector<uint8_t>& s = staging_[size_t(face) * levels + level];
    if (s.empty()) {
        s.assign(LevelBytes(level), 0);
    }
    return s;
}

Result GLImage::Lock(uint32_t face, uint32_t level, const Box* box, uint32_t flags, LockedBox* out) {
    if (!out || face >= faces || level >= levels || (IsRenderable() && !IsSystemMemory())) {
        return kErrInvalidCall;
    }
    std::lock_guard<std::mutex> guard(lock_);
    const size_t index = size_t(face) * levels + level;
    if (locked_[index]) {
        return kErrInvalidCall;
    }
    std::vector<uint8_t>& s = Staging(face, level);
    const uint32_t pitch = LevelPitch(level);
    const uint32_t slice = pitch * GetRowCount(format, LevelHeight(level));
    size_t offset = 0;
    if (box) {
        if (box->right > LevelWidth(level) || box->bottom > LevelHeight(level) || box->left >= box->right ||
            box->top >= box->bottom ||
            (target == GL_TEXTURE_3D && (box->back > LevelDepth(level) || box->front >= box->back))) {
            return kErrInvalidCall;
        }
        const bool blocks = IsBlockCompressed(format);
        const uint32_t row = blocks ? box->top / 4 : box->top;
        const uint32_t column = blocks ? (box->left / 4) * GetBlockBytes(format) : box->left * GetBytesPerPixel(format);
        offset = size_t(box->front) * slice + size_t(row) * pitch + column;
    }
    out->bits = s.data() + offset;
    out->rowPitch = int32_t(pitch);
    out->slicePitch = int32_t(slice);
    locked_[index] = 1;
    if (!(flags & LOCK_READONLY)) {
        dirty_[index] = 1;
        anyDirty_ = true;
    }
    return kOk;
}

Result GLImage::Unlock(uint32_t face, uint32_t level) {
    if (face >= faces || level >= levels) {
        return kErrInvalidCall;
    }
    std::lock_guard<std::mutex> guard(lock_);
    const size_t index = size_t(face) * levels + level;
    if (!locked_[index]) {
        return kErrInvalidCall;
    }
    locked_[index] = 0;
    return kOk;
}

uint32_t GLImage::Realize() {
    if (IsSystemMemory() || info.internalFormat == 0) {
        return 0;
    }
    if (!name_) {
        if (info.compressed && info.internalFormat != GL_COMPRESSED_RED_RGTC1 &&
            info.internalFormat != GL_COMPRESSED_RG_RGTC2 &&
            !epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc")) {
            // No S3TC here: keep the blocks in staging and upload them decoded.
            decodeDxt_ = true;
            info = GLFormatInfo{};
            info.internalFormat = GL_RGBA8;
            info.format = GL_RGBA;
            info.type = GL_UNSIGNED_BYTE;
        }
        glCreateTextures(target, 1, &name_);
        if (target == GL_TEXTURE_3D) {
            glTextureStorage3D(name_, GLsizei(levels), info.internalFormat, GLsizei(width), GLsizei(height),
                               GLsizei(depth));
        } else {
            glTextureStorage2D(name_, GLsizei(levels), info.internalFormat, GLsizei(width), GLsizei(height));
        }
        static const GLenum kSwizzleNames[4] = {GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_G, GL_TEXTURE_SWIZZLE_B,
                                                GL_TEXTURE_SWIZZLE_A};
        for (int i = 0; info.swizzled && i < 4; ++i) {
            glTextureParameteri(name_, kSwizzleNames[i], info.swizzle[i]);
        }
        glTextureParameteri(name_, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
        if (info.depth) {
            glTextureParameteri(name_, GL_DEPTH_STENCIL_TEXTURE_MODE, GL_DEPTH_COMPONENT);
        }
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!anyDirty_) {
        return name_;
    }
    bool uploaded = false;
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t level = 0; level < levels; ++level) {
            const size_t index = size_t(face) * levels + level;
            if (!dirty_[index] || locked_[index]) {
                continue;
            }
            dirty_[index] = 0;
            const std::vector<uint8_t>& s = staging_[index];
            const GLsizei w = GLsizei(LevelWidth(level)), h = GLsizei(LevelHeight(level));
            const GLsizei d = GLsizei(LevelDepth(level));
            const GLint z = target == GL_TEXTURE_CUBE_MAP ? GLint(face) : 0;
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            std::vector<uint8_t> decoded;
            if (decodeDxt_) {
                // Volumes of blocks decode slice by slice of block rows; the engine makes none.
                DecodeDxtToRgba(format, s.data(), LevelPitch(level), uint32_t(w), uint32_t(h), decoded);
                if (target == GL_TEXTURE_2D) {
                    glTextureSubImage2D(name_, GLint(level), 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, decoded.data());
                } else {
                    glTextureSubImage3D(name_, GLint(level), 0, 0, z, w, h, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                                        decoded.data());
                }
            } else if (info.compressed && target == GL_TEXTURE_2D) {
                glCompressedTextureSubImage2D(name_, GLint(level), 0, 0, w, h, info.internalFormat, GLsizei(s.size()),
                                              s.data());
            } else if (info.compressed) {
                glCompressedTextureSubImage3D(name_, GLint(level), 0, 0, z, w, h, d, info.internalFormat,
                                              GLsizei(s.size()), s.data());
            } else if (target == GL_TEXTURE_2D) {
                glTextureSubImage2D(name_, GLint(level), 0, 0, w, h, info.format, info.type, s.data());
            } else {
                glTextureSubImage3D(name_, GLint(level), 0, 0, z, w, h, d, info.format, info.type, s.data());
            }
            uploaded = true;
        }
    }
    anyDirty_ = false;
    for (uint8_t locked : locked_) {
        anyDirty_ = anyDirty_ || locked;  // still being written: upload again next time
    }
    if (uploaded && (usage & USAGE_AUTOGENMIPMAP) && !info.compressed && !decodeDxt_) {
        glGenerateTextureMipmap(name_);
    }
    return name_;
}

// --- Surfaces and textures ---

Result GLSurface::GetDesc(SurfaceDesc* out) const {
    if (!out) {
        return kErrInvalidCall;
    }
    out->format = image->format;
    out->type = RTYPE_SURFACE;
    out->usage = image->usage;
    out->pool = image->pool;
    out->width = image->LevelWidth(level);
    out->height = image->LevelHeight(level);
    return kOk;
}

namespace GLResourcesLocal {

Result LockRectOf(GLImage& image, uint32_t face, uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) {
    if (!out) {
        return kErrInvalidCall;
    }
    Box box;
    const Box* boxPtr = nullptr;
    if (rect) {
        if (rect->left < 0 || rect->top < 0) {
            return kErrInvalidCall;
        }
        box = Box{uint32_t(rect->left), uint32_t(rect->top), uint32_t(rect->right), uint32_t(rect->bottom), 0, 1};
        boxPtr = &box;
    }
    LockedBox locked;
    const Result r = image.Lock(face, level, boxPtr, flags, &locked);
    if (Succeeded(r)) {
        out->bits = locked.bits;
        out->pitch = locked.rowPitch;
    }
    return r;
}

Result LevelDescOf(const GLImage& image, uint32_t level, SurfaceDesc* out) {
    if (!out || level >= image.levels) {
        return kErrInvalidCall;
    }
    out->format = image.format;
    out->type = RTYPE_SURFACE;
    out->usage = image.usage;
    out->pool = image.pool;
    out->width = image.LevelWidth(level);
    out->height = image.LevelHeight(level);
    return kOk;
}

}  // namespace GLResourcesLocal

Result GLSurface::LockRect(LockedRect* out, const Rect* rect, uint32_t flags) {
    return GLResourcesLocal::LockRectOf(*image, face, level, out, rect, flags);
}

Result GLSurface::UnlockRect() { return image->Unlock(face, level); }

GLTextureBase::~GLTextureBase() {
    for (GLSurface* s : surfaces_) {
        if (s) {
            s->Release();
        }
    }
}

GLSurface* GLTextureBase::GetSurface(uint32_t face, uint32_t level) {
    if (face >= image->faces || level >= image->levels) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(surfaceLock_);
    surfaces_.resize(size_t(image->faces) * image->levels, nullptr);
    GLSurface*& s = surfaces_[size_t(face) * image->levels + level];
    if (!s) {
        s = new GLSurface(image, face, level);
    }
    return s;
}

Result GLTexture::GetLevelDesc(uint32_t level, SurfaceDesc* out) const {
    return GLResourcesLocal::LevelDescOf(*image, level, out);
}

Result GLTexture::GetSurfaceLevel(uint32_t level, ISurface** out) {
    GLSurface* s = out ? GetSurface(0, level) : nullptr;
    if (!s) {
        return kErrInvalidCall;
    }
    s->AddRef();
    *out = s;
    return kOk;
}

Result GLTexture::LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) {
    return GLResourcesLocal::LockRectOf(*image, 0, level, out, rect, flags);
}

Result GLTexture::UnlockRect(uint32_t level) { return image->Unlock(0, level); }

Result GLCubeTexture::GetLevelDesc(uint32_t level, SurfaceDesc* out) const {
    return GLResourcesLocal::LevelDescOf(*image, level, out);
}

Result GLCubeTexture::GetCubeMapSurface(uint32_t face, uint32_t level, ISurface** out) {
    GLSurface* s = out ? GetSurface(face, level) : nullptr;
    if (!s) {
        return kErrInvalidCall;
    }
    s->AddRef();
    *out = s;
    return kOk;
}

Result GLCubeTexture::LockRect(uint32_t face, uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) {
    return GLResourcesLocal::LockRectOf(*image, face, level, out, rect, flags);
}

Result GLCubeTexture::UnlockRect(uint32_t face, uint32_t level) { return image->Unlock(face, level); }

Result GLVolumeTexture::GetLevelDesc(uint32_t level, VolumeDesc* out) const {
    if (!out || level >= image->levels) {
        return kErrInvalidCall;
    }
    out->format = image->format;
    out->usage = image->usage;
    out->pool = image->pool;
    out->width = image->LevelWidth(level);
    out->height = image->LevelHeight(level);
    out->depth = image->LevelDepth(level);
    return kOk;
}

Result GLVolumeTexture::LockBox(uint32_t level, LockedBox* out, const Box* box, uint32_t flags) {
    return image->Lock(0, level, box, flags, out);
}

Result GLVolumeTexture::UnlockBox(uint32_t level) { return image->Unlock(0, level); }

GLImage* GetGLImage(IBaseTexture* texture) {
    if (auto* base = dynamic_cast<GLTextureBase*>(texture)) {
        return base->image.get();
    }
    return nullptr;
}

// --- Buffers ---

GLBufferData::GLBufferData(std::shared_ptr<GLShared> shared, uint32_t size, uint32_t usage, uint32_t pool,
                           uint32_t format)
    : shared_(std::move(shared)), bytes_(size, 0) {
    desc.format = format;
    desc.usage = usage;
    desc.pool = pool;
    desc.size = size;
    dirtyEnd_ = size;  // the first use uploads everything
}

GLBufferData::~GLBufferData() { shared_->Delete(GLShared::KIND_BUFFER, name_); }

Result GLBufferData::Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) {
    if (!out || offset > desc.size) {
        return kErrInvalidCall;
    }
    if (size == 0) {
        size = desc.size - offset;
    }
    if (size > desc.size - offset) {
        return kErrInvalidCall;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (locked_) {
        return kErrInvalidCall;
    }
    locked_ = true;
    lockOffset_ = offset;
    lockSize_ = size;
    lockFlags_ = flags;
    *out = bytes_.data() + offset;
    return kOk;
}

Result GLBufferData::Unlock() {
    bool uploadNow = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!locked_) {
            return kErrInvalidCall;
        }
        locked_ = false;
        if (lockFlags_ & LOCK_READONLY) {
            return kOk;
        }
        uploadNow = name_ != 0 && dirtyBegin_ == dirtyEnd_ && shared_->IsCurrentHere();
        if (!uploadNow) {
            // Away from the context thread (or before the first use): the next use uploads the union.
            if (dirtyBegin_ == dirtyEnd_) {
                dirtyBegin_ = lockOffset_;
                dirtyEnd_ = lockOffset_ + lockSize_;
            } else {
                dirtyBegin_ = std::min(dirtyBegin_, lockOffset_);
                dirtyEnd_ = std::max(dirtyEnd_, lockOffset_ + lockSize_);
            }
            return kOk;
        }
    }
    UploadLocked(lockOffset_, lockSize_, lockFlags_);
    return kOk;
}

void GLBufferData::UploadLocked(uint32_t offset, uint32_t size, uint32_t flags) {
    if (size == 0) {
        return;
    }
    if (flags & LOCK_DISCARD) {
        // Orphan the old storage so draws still reading it keep their copy.
        glNamedBufferData(name_, GLsizeiptr(desc.size), nullptr, GL_STREAM_DRAW);
        glNamedBufferSubData(name_, 0, GLsizeiptr(desc.size), bytes_.data());
    } else if (flags & LOCK_NOOVERWRITE) {
        void* p = glMapNamedBufferRange(name_, offset, size,
                                        GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
        if (p) {
            std::memcpy(p, bytes_.data() + offset, size);
            glUnmapNamedBuffer(name_);
        } else {
            glNamedBufferSubData(name_, offset, size, bytes_.data() + offset);
        }
    } else {
        glNamedBufferSubData(name_, offset, size, bytes_.data() + offset);
    }
}

uint32_t GLBufferData::Realize() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!name_) {
        glCreateBuffers(1, &name_);
        glNamedBufferData(name_, GLsizeiptr(desc.size), bytes_.data(),
                          (desc.usage & USAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        dirtyBegin_ = dirtyEnd_ = 0;
    } else if (dirtyBegin_ != dirtyEnd_) {
        glNamedBufferSubData(name_, dirtyBegin_, dirtyEnd_ - dirtyBegin_, bytes_.data() + dirtyBegin_);
        dirtyBegin_ = dirtyEnd_ = 0;
    }
    return name_;
}

Result GLVertexBuffer::GetDesc(BufferDesc* out) const {
    if (!out) {
        return kErrInvalidCall;
    }
    *out = data.desc;
    return kOk;
}
Result GLVertexBuffer::Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) {
    return data.Lock(offset, size, out, flags);
}
Result GLVertexBuffer::Unlock() { return data.Unlock(); }

Result GLIndexBuffer::GetDesc(BufferDesc* out) const {
    if (!out) {
        return kErrInvalidCall;
    }
    *out = data.desc;
    return kOk;
}
Result GLIndexBuffer::Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) {
    return data.Lock(offset, size, out, flags);
}
Result GLIndexBuffer::Unlock() { return data.Unlock(); }

// --- Shaders ---

GLShaderCode::~GLShaderCode() {
    shared_->NoteShaderGone(ownerId_);
    shared_->Delete(GLShared::KIND_SHADER, name_);
}

uint32_t GLShaderCode::Realize() {
    if (name_ || failed_) {
        return name_;
    }
    const GLuint shader = glCreateShader(stage == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    const std::string text = stage == 0 ? MakeGLVertexSource(source) : source;
    const char* chars = text.c_str();
    glShaderSource(shader, 1, &chars, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof(log) - 1, nullptr, log);
        std::fprintf(stderr, "gfx: a %s shader does not compile:\n%s\n", stage == 0 ? "vertex" : "pixel", log);
        glDeleteShader(shader);
        failed_ = true;
        return 0;
    }
    name_ = shader;
    return name_;
}

// The device's pixel centres sit on whole pixel coordinates; GL's sit half a pixel further right and down.
// Moving every position by half a pixel (right, and down in the upper-left clip origin) gives the same
// coverage and the same interpolated values. The shader's own main is renamed and called first.
std::string MakeGLVertexSource(const std::string& source) {
    size_t bodyStart = 0;
    const size_t version = source.find("#version");
    if (version != std::string::npos) {
        const size_t eol = source.find('\n', version);
        bodyStart = eol == std::string::npos ? source.size() : eol + 1;
    }
    std::string text = source.substr(0, bodyStart);
    if (version == std::string::npos) {
        text = "#version 450 core\n";
    }
    text += "#define main iq_ShaderMain\n";
    text += source.substr(bodyStart);
    text +=
        "\n#undef main\nlayout(location = 15) uniform vec2 iq_PixelOffset;\n"
        "void main() {\n    iq_ShaderMain();\n"
        "    gl_Position.xy += iq_PixelOffset * gl_Position.w;\n}\n";
    return text;
}

// --- Queries ---

GLQuery::~GLQuery() {
    shared_->Delete(GLShared::KIND_QUERY, name_);
    shared_->Delete(GLShared::KIND_SYNC, reinterpret_cast<uintptr_t>(fence_));
}

Result GLQuery::Issue(uint32_t flags) {
    if (!shared_->IsCurrentHere()) {
        return kErrInvalidCall;
    }
    if (type_ == QUERY_OCCLUSION) {
        if (!name_) {
            glCreateQueries(GL_SAMPLES_PASSED, 1, &name_);
        }
        if (flags & ISSUE_BEGIN) {
            if (active_) {
                glEndQuery(GL_SAMPLES_PASSED);
            }
            glBeginQuery(GL_SAMPLES_PASSED, name_);
            active_ = true;
            issued_ = false;
        } else if ((flags & ISSUE_END) && active_) {
            glEndQuery(GL_SAMPLES_PASSED);
            active_ = false;
            issued_ = true;
        }
        return kOk;
    }
    if (flags & ISSUE_END) {
        if (fence_) {
            glDeleteSync(static_cast<GLsync>(fence_));
        }
        fence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        issued_ = true;
    }
    return kOk;
}

Result GLQuery::GetData(void* data, uint32_t size, uint32_t flags) {
    if (!issued_) {
        return kErrInvalidCall;
    }
    if (!shared_->IsCurrentHere()) {
        return kNotReady;
    }
    if (type_ == QUERY_OCCLUSION) {
        GLuint available = 0;
        glGetQueryObjectuiv(name_, GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available) {
            if (flags & kGetDataFlush) {
                glFlush();
            }
            return kNotReady;
        }
        GLuint samples = 0;
        glGetQueryObjectuiv(name_, GL_QUERY_RESULT, &samples);
        if (data && size >= sizeof(uint32_t)) {
            std::memcpy(data, &samples, sizeof(uint32_t));
        }
        return kOk;
    }
    const GLenum state =
        glClientWaitSync(static_cast<GLsync>(fence_), (flags & kGetDataFlush) ? GL_SYNC_FLUSH_COMMANDS_BIT : 0, 0);
    if (state == GL_TIMEOUT_EXPIRED) {
        return kNotReady;
    }
    if (data && size >= 1) {
        std::memset(data, 1, 1);  // an event query answers TRUE
    }
    return kOk;
}

}  // namespace gfx
