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
    // Acquire is called for its side effect of deleting the names still waiting in m_graveyard;
    // the context is then released so that it does not stay current on this thread.
    if (Acquire()) {
        ReleaseContext();
    }
}

// Makes the context current on the calling thread, or returns false at once if another thread
// holds it or MakeCurrent fails. The owning thread may call it again, but calls are not counted: a
// single ReleaseContext ends the hold.
bool GLShared::Acquire() {
    std::vector<std::pair<EKind, uintptr_t>> dead;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_held) {
            if (m_owner != std::this_thread::get_id()) {
                return false;
            }
        } else {
            if (!m_context->MakeCurrent()) {
                return false;
            }
            m_held = true;
            m_owner = std::this_thread::get_id();
        }
        // The queue is taken whole under the lock and worked off after it, so threads that queue
        // more names do not wait for GL. This point is reached only with the context current here,
        // which the deletions require.
        dead.swap(m_graveyard);
    }
    for (const auto& d : dead) {
        DeleteNow(d.first, d.second);
    }
    return true;
}

void GLShared::ReleaseContext() {
    // Does nothing on a thread that does not own the context. The flush submits pending commands
    // before the context leaves the thread.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_held && m_owner == std::this_thread::get_id()) {
        glFlush();
        m_context->ClearCurrent();
        m_held = false;
    }
}

bool GLShared::IsCurrentHere() {
    // The answer cannot go stale for the caller, because only the owning thread itself can take or
    // end its hold. Delete depends on this when it acts after the lock is gone.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_held && m_owner == std::this_thread::get_id();
}

void GLShared::Delete(EKind kind, uintptr_t name) {
    // Zero means the object was never created in GL, so destructors can pass their name unchecked.
    if (!name) {
        return;
    }
    // Must be asked before taking m_lock: IsCurrentHere locks the same non-recursive mutex.
    if (IsCurrentHere()) {
        DeleteNow(kind, name);
        return;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // Without the context here, the name waits until the next successful Acquire, so resources may
    // be destroyed on any thread.
    m_graveyard.emplace_back(kind, name);
}

void GLShared::DeleteNow(EKind kind, uintptr_t name) {
    // Names are GLuint values except for syncs, which are pointers; that is why the queue stores
    // uintptr_t and KIND_SYNC uses the full value.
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
    std::lock_guard<std::mutex> guard(m_lock);
    m_goneShaders.push_back(shaderId);
}

std::vector<uint32_t> GLShared::TakeGoneShaders() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<uint32_t> out;
    // Swapping empties the list, so each noted id is handed out once.
    out.swap(m_goneShaders);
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
      m_shared(std::move(shared)) {
    // The result is not checked: an unsupported format leaves internalFormat at 0, which Realize
    // tests.
    GetGLFormat(format, info);
    // One slot per face and level, indexed face * levels + level. With 6 faces and 3 levels, face
    // 2 level 1 is slot 7 of 18. The slots start empty and get their memory in Staging.
    m_staging.resize(size_t(levels) * faces);
    m_dirty.assign(m_staging.size(), 0);
    m_locked.assign(m_staging.size(), 0);
}

GLImage::~GLImage() { m_shared->Delete(GLShared::KIND_TEXTURE, m_name); }

uint32_t GLImage::LevelWidth(uint32_t level) const { return GetMipSize(width, level); }
uint32_t GLImage::LevelHeight(uint32_t level) const { return GetMipSize(height, level); }
// Only volumes have depth; cube faces count as 1 here and are addressed separately by face.
uint32_t GLImage::LevelDepth(uint32_t level) const { return target == GL_TEXTURE_3D ? GetMipSize(depth, level) : 1; }
uint32_t GLImage::LevelPitch(uint32_t level) const { return GetRowPitch(format, LevelWidth(level)); }
uint32_t GLImage::LevelBytes(uint32_t level) const {
    return LevelPitch(level) * GetRowCount(format, LevelHeight(level)) * LevelDepth(level);
}

std::vector<uint8_t>& GLImage::Staging(uint32_t face, uint32_t level) {
    std::vector<uint8_t>& s = m_staging[size_t(face) * levels + level];
    // Memory is allocated, zero-filled, on the first lock of a level. It keeps its size from then
    // on, so the pointer Lock hands out stays valid. Lock calls this with m_lock held.
    if (s.empty()) {
        s.assign(LevelBytes(level), 0);
    }
    return s;
}

// Hands out a pointer into the CPU copy of one level; no GL call is made, so any thread may lock.
// Renderable images outside system memory are refused, since the staging bytes do not receive what
// the GPU draws.
Result GLImage::Lock(uint32_t face, uint32_t level, const Box* box, uint32_t flags, LockedBox* out) {
    if (!out || face >= faces || level >= levels || (IsRenderable() && !IsSystemMemory())) {
        return kErrInvalidCall;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    const size_t index = size_t(face) * levels + level;
    // A level takes one lock at a time, read-only locks included; other levels and faces stay free
    // to lock.
    if (m_locked[index]) {
        return kErrInvalidCall;
    }
    std::vector<uint8_t>& s = Staging(face, level);
    const uint32_t pitch = LevelPitch(level);
    const uint32_t slice = pitch * GetRowCount(format, LevelHeight(level));
    size_t offset = 0;
    if (box) {
        // Right, bottom and back are exclusive, and an empty box is refused. The lock and dirty
        // flags are set further down, so a refused box leaves the level unlocked and unmarked.
        if (box->right > LevelWidth(level) || box->bottom > LevelHeight(level) || box->left >= box->right ||
            box->top >= box->bottom ||
            (target == GL_TEXTURE_3D && (box->back > LevelDepth(level) || box->front >= box->back))) {
            return kErrInvalidCall;
        }
        const bool blocks = IsBlockCompressed(format);
        // Compressed formats are addressed in whole 4x4 blocks, so a corner inside a block rounds
        // down to its start. With 16-byte blocks and a pitch of 256, left 8 and top 12 give row 3,
        // column 32 and offset 3 * 256 + 32 = 800.
        const uint32_t row = blocks ? box->top / 4 : box->top;
        const uint32_t column = blocks ? (box->left / 4) * GetBlockBytes(format) : box->left * GetBytesPerPixel(format);
        offset = size_t(box->front) * slice + size_t(row) * pitch + column;
    }
    out->bits = s.data() + offset;
    out->rowPitch = int32_t(pitch);
    out->slicePitch = int32_t(slice);
    m_locked[index] = 1;
    // The level is marked when it is locked, not when it is unlocked; Realize passes over locked
    // levels, so the upload still waits for Unlock. The mark covers the whole level even if the
    // box is small.
    if (!(flags & LOCK_READONLY)) {
        m_dirty[index] = 1;
        m_anyDirty = true;
    }
    return kOk;
}

Result GLImage::Unlock(uint32_t face, uint32_t level) {
    if (face >= faces || level >= levels) {
        return kErrInvalidCall;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    const size_t index = size_t(face) * levels + level;
    if (!m_locked[index]) {
        return kErrInvalidCall;
    }
    m_locked[index] = 0;
    return kOk;
}

// Creates the texture on first use and then uploads each level that is dirty and unlocked. It
// makes GL calls, so the context must be current on this thread. Returns 0 for system memory
// images and unsupported formats.
uint32_t GLImage::Realize() {
    if (IsSystemMemory() || info.internalFormat == 0) {
        return 0;
    }
    if (!m_name) {
        // The RGTC formats are left out of the test because they belong to core desktop GL, while
        // S3TC is an extension.
        if (info.compressed && info.internalFormat != GL_COMPRESSED_RED_RGTC1 &&
            info.internalFormat != GL_COMPRESSED_RG_RGTC2 &&
            !epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc")) {
            // No S3TC here: keep the blocks in staging and upload them decoded.
            m_decodeDxt = true;
            // Replacing the whole entry also clears `compressed`, which sends uploads and storage
            // down the plain RGBA path. The member `format` keeps the DXT value, so pitches, locks
            // and staging still work in blocks.
            info = GLFormatInfo{};
            info.internalFormat = GL_RGBA8;
            info.format = GL_RGBA;
            info.type = GL_UNSIGNED_BYTE;
        }
        glCreateTextures(target, 1, &m_name);
        if (target == GL_TEXTURE_3D) {
            glTextureStorage3D(m_name, GLsizei(levels), info.internalFormat, GLsizei(width), GLsizei(height),
                               GLsizei(depth));
        } else {
            // For a cube map target this one call allocates all six faces.
            glTextureStorage2D(m_name, GLsizei(levels), info.internalFormat, GLsizei(width), GLsizei(height));
        }
        static const GLenum kSwizzleNames[4] = {GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_G, GL_TEXTURE_SWIZZLE_B,
                                                GL_TEXTURE_SWIZZLE_A};
        for (int i = 0; info.swizzled && i < 4; ++i) {
            glTextureParameteri(m_name, kSwizzleNames[i], info.swizzle[i]);
        }
        // Levels count from 0, so a texture of 5 levels gets a maximum of 4.
        glTextureParameteri(m_name, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
        if (info.depth) {
            // A combined depth-stencil texture can be sampled as one or the other; this selects
            // depth.
            glTextureParameteri(m_name, GL_DEPTH_STENCIL_TEXTURE_MODE, GL_DEPTH_COMPONENT);
        }
    }
    // Held through the uploads, so no other thread can start a lock on a level while it is being
    // read.
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_anyDirty) {
        return m_name;
    }
    bool uploaded = false;
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t level = 0; level < levels; ++level) {
            const size_t index = size_t(face) * levels + level;
            // A locked level may be written at this moment without m_lock, so it is skipped and
            // keeps its dirty mark.
            if (!m_dirty[index] || m_locked[index]) {
                continue;
            }
            m_dirty[index] = 0;
            const std::vector<uint8_t>& s = m_staging[index];
            const GLsizei w = GLsizei(LevelWidth(level)), h = GLsizei(LevelHeight(level));
            const GLsizei d = GLsizei(LevelDepth(level));
            // The 3D upload calls address a cube face as a layer: face 4 is z = 4 with a depth of
            // 1. Volumes start at z = 0 and send all d slices together.
            const GLint z = target == GL_TEXTURE_CUBE_MAP ? GLint(face) : 0;
            // GL's default alignment of 4 would round row steps up: a row of 5 one-byte texels
            // would advance 8 bytes instead of 5.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            std::vector<uint8_t> decoded;
            // Decoding goes to a temporary buffer, so staging keeps its blocks and a later lock
            // sees the bytes as they were written.
            if (m_decodeDxt) {
                // Volumes of blocks decode slice by slice of block rows; the engine makes none.
                DecodeDxtToRgba(format, s.data(), LevelPitch(level), uint32_t(w), uint32_t(h), decoded);
                if (target == GL_TEXTURE_2D) {
                    glTextureSubImage2D(m_name, GLint(level), 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, decoded.data());
                } else {
                    glTextureSubImage3D(m_name, GLint(level), 0, 0, z, w, h, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                                        decoded.data());
                }
            } else if (info.compressed && target == GL_TEXTURE_2D) {
                glCompressedTextureSubImage2D(m_name, GLint(level), 0, 0, w, h, info.internalFormat, GLsizei(s.size()),
                                              s.data());
            } else if (info.compressed) {
                glCompressedTextureSubImage3D(m_name, GLint(level), 0, 0, z, w, h, d, info.internalFormat,
                                              GLsizei(s.size()), s.data());
            } else if (target == GL_TEXTURE_2D) {
                glTextureSubImage2D(m_name, GLint(level), 0, 0, w, h, info.format, info.type, s.data());
            } else {
                glTextureSubImage3D(m_name, GLint(level), 0, 0, z, w, h, d, info.format, info.type, s.data());
            }
            uploaded = true;
        }
    }
    // Cleared and then rebuilt from the locks. If level 0 was locked and level 1 was uploaded, the
    // flag must stay true; otherwise the next call would return early and level 0 would never go
    // up after its Unlock.
    m_anyDirty = false;
    for (uint8_t locked : m_locked) {
        m_anyDirty = m_anyDirty || locked;  // still being written: upload again next time
    }
    // m_decodeDxt needs its own test because the fallback has cleared info.compressed. The levels
    // generated here exist only in GL; staging does not receive them.
    if (uploaded && (usage & USAGE_AUTOGENMIPMAP) && !info.compressed && !m_decodeDxt) {
        glGenerateTextureMipmap(m_name);
    }
    return m_name;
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

// Turns a 2D rectangle into a one-slice box for GLImage::Lock; a null rectangle locks the whole
// level.
Result LockRectOf(GLImage& image, uint32_t face, uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) {
    if (!out) {
        return kErrInvalidCall;
    }
    Box box;
    const Box* boxPtr = nullptr;
    if (rect) {
        // Negative edges would wrap when made unsigned. Left and top are caught here; a right or
        // bottom of -1 becomes 4294967295 and fails the bounds test in Lock.
        if (rect->left < 0 || rect->top < 0) {
            return kErrInvalidCall;
        }
        box = Box{uint32_t(rect->left), uint32_t(rect->top), uint32_t(rect->right), uint32_t(rect->bottom), 0, 1};
        boxPtr = &box;
    }
    // Locking into a local keeps the caller's struct unchanged on failure.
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
    // A single level is described as a surface, whichever kind of texture it belongs to.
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
    // Drops the texture's own reference to each surface it created. Surfaces handed out by the
    // getters carry a further reference that belongs to the caller.
    for (GLSurface* s : m_surfaces) {
        if (s) {
            s->Release();
        }
    }
}

// Creates the surface on first request and returns the same object afterwards. No reference is
// added, so callers that pass it out must call AddRef themselves.
GLSurface* GLTextureBase::GetSurface(uint32_t face, uint32_t level) {
    if (face >= image->faces || level >= image->levels) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(m_surfaceLock);
    // Sizes the table on the first call and changes nothing later, because the face and level
    // counts stay the same.
    m_surfaces.resize(size_t(image->faces) * image->levels, nullptr);
    GLSurface*& s = m_surfaces[size_t(face) * image->levels + level];
    if (!s) {
        s = new GLSurface(image, face, level);
    }
    return s;
}

Result GLTexture::GetLevelDesc(uint32_t level, SurfaceDesc* out) const {
    return GLResourcesLocal::LevelDescOf(*image, level, out);
}

Result GLTexture::GetSurfaceLevel(uint32_t level, ISurface** out) {
    // A null `out` and a bad level both end as a null surface, so one test covers them, and no
    // surface is created when there is nowhere to put it.
    GLSurface* s = out ? GetSurface(0, level) : nullptr;
    if (!s) {
        return kErrInvalidCall;
    }
    // The caller receives its own reference and has to release it.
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
    // Lock itself checks the level, the box and a null `out`; volumes have a single face, so 0 is
    // passed.
    return image->Lock(0, level, box, flags, out);
}

Result GLVolumeTexture::UnlockBox(uint32_t level) { return image->Unlock(0, level); }

GLImage* GetGLImage(IBaseTexture* texture) {
    // The cast yields null for a null pointer as well as for a texture of another kind, so both
    // return nullptr. The image stays owned by the texture.
    if (auto* base = dynamic_cast<GLTextureBase*>(texture)) {
        return base->image.get();
    }
    return nullptr;
}

// --- Buffers ---

GLBufferData::GLBufferData(std::shared_ptr<GLShared> shared, uint32_t size, uint32_t usage, uint32_t pool,
                           uint32_t format)
    : m_shared(std::move(shared)), m_bytes(size, 0) {
    desc.format = format;
    desc.usage = usage;
    desc.pool = pool;
    desc.size = size;
    m_dirtyEnd = size;  // the first use uploads everything
}

GLBufferData::~GLBufferData() { m_shared->Delete(GLShared::KIND_BUFFER, m_name); }

// Hands out a pointer into the CPU copy, which always holds the full buffer; Unlock decides when
// the bytes go to GL. A size of 0 means from the offset to the end.
Result GLBufferData::Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) {
    if (!out || offset > desc.size) {
        return kErrInvalidCall;
    }
    if (size == 0) {
        size = desc.size - offset;
    }
    // Compared by subtraction because offset + size could wrap. With 100 bytes, offset 60 and size
    // 50, 50 > 40 is refused. The offset test above keeps the subtraction from going below zero.
    if (size > desc.size - offset) {
        return kErrInvalidCall;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_locked) {
        return kErrInvalidCall;
    }
    m_locked = true;
    // The range and flags are remembered because Unlock takes no arguments and has to know what
    // was written.
    m_lockOffset = offset;
    m_lockSize = size;
    m_lockFlags = flags;
    *out = m_bytes.data() + offset;
    return kOk;
}

Result GLBufferData::Unlock() {
    bool uploadNow = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_locked) {
            return kErrInvalidCall;
        }
        m_locked = false;
        if (m_lockFlags & LOCK_READONLY) {
            return kOk;
        }
        // Uploading at once needs an existing buffer, no older pending range and the context on
        // this thread. IsCurrentHere takes the shared lock while m_lock is held, so code holding
        // the shared lock must not take this one.
        uploadNow = m_name != 0 && m_dirtyBegin == m_dirtyEnd && m_shared->IsCurrentHere();
        if (!uploadNow) {
            // Away from the context thread (or before the first use): the next use uploads the union.
            if (m_dirtyBegin == m_dirtyEnd) {
                m_dirtyBegin = m_lockOffset;
                m_dirtyEnd = m_lockOffset + m_lockSize;
            } else {
                // One range covers all pending writes: 0 to 64 pending plus a lock of 32 bytes at
                // 128 becomes 0 to 160. The gap is sent again from m_bytes, which holds its
                // current contents.
                m_dirtyBegin = std::min(m_dirtyBegin, m_lockOffset);
                m_dirtyEnd = std::max(m_dirtyEnd, m_lockOffset + m_lockSize);
            }
            return kOk;
        }
    }
    UploadLocked(m_lockOffset, m_lockSize, m_lockFlags);
    return kOk;
}

// Requires a created buffer and a current context, both of which Unlock checks before it calls.
// The lock flags select how the bytes are sent.
void GLBufferData::UploadLocked(uint32_t offset, uint32_t size, uint32_t flags) {
    if (size == 0) {
        return;
    }
    if (flags & LOCK_DISCARD) {
        // Orphan the old storage so draws still reading it keep their copy. A discarded buffer holds nothing
        // but what this lock wrote: only that goes up.
        glNamedBufferData(m_name, GLsizeiptr(desc.size), nullptr, GL_STREAM_DRAW);
        glNamedBufferSubData(m_name, offset, size, m_bytes.data() + offset);
    } else if (flags & LOCK_NOOVERWRITE) {
        // Unsynchronised mapping does not wait for the GPU; it relies on the caller's no-overwrite
        // promise about ranges still in use. Invalidating the range is possible because the copy
        // below fills all of it.
        void* p = glMapNamedBufferRange(m_name, offset, size,
                                        GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
        if (p) {
            std::memcpy(p, m_bytes.data() + offset, size);
            glUnmapNamedBuffer(m_name);
        } else {
            // Mapping can fail, and the ordinary update then still delivers the data.
            glNamedBufferSubData(m_name, offset, size, m_bytes.data() + offset);
        }
    } else {
        // Without a hint, GL keeps this write in order after the draws issued before it.
        glNamedBufferSubData(m_name, offset, size, m_bytes.data() + offset);
    }
}

// Brings the GL buffer up to date and returns its name; the context must be current. If a lock is
// open meanwhile, its Unlock records or uploads the range afterwards.
uint32_t GLBufferData::Realize() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_name) {
        glCreateBuffers(1, &m_name);
        glNamedBufferData(m_name, GLsizeiptr(desc.size), m_bytes.data(),
                          (desc.usage & USAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        // Creation sent all of m_bytes, so any pending range is already covered.
        m_dirtyBegin = m_dirtyEnd = 0;
    } else if (m_dirtyBegin != m_dirtyEnd) {
        glNamedBufferSubData(m_name, m_dirtyBegin, m_dirtyEnd - m_dirtyBegin, m_bytes.data() + m_dirtyBegin);
        m_dirtyBegin = m_dirtyEnd = 0;
    }
    return m_name;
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
    // The id is noted even if the shader was never compiled, so whoever calls TakeGoneShaders
    // hears of every destroyed owner. Both calls work without the context.
    m_shared->NoteShaderGone(m_ownerId);
    m_shared->Delete(GLShared::KIND_SHADER, m_name);
}

uint32_t GLShaderCode::Realize() {
    // Compiles at most once. A failure is remembered too, so later calls return 0 without
    // compiling and logging again.
    if (m_name || m_failed) {
        return m_name;
    }
    const GLuint shader = glCreateShader(stage == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    // Only vertex shaders set the position, so only they get the half-pixel wrapper.
    const std::string text = stage == 0 ? MakeGLVertexSource(source) : source;
    const char* chars = text.c_str();
    glShaderSource(shader, 1, &chars, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // Zero-filled and passed one byte short, so the text is terminated even when the log is
        // cut off.
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof(log) - 1, nullptr, log);
        std::fprintf(stderr, "gfx: a %s shader does not compile:\n%s\n", stage == 0 ? "vertex" : "pixel", log);
        glDeleteShader(shader);
        m_failed = true;
        return 0;
    }
    m_name = shader;
    return m_name;
}

// The device's pixel centres sit on whole pixel coordinates; GL's sit half a pixel further right and down.
// Moving every position by half a pixel (right, and down in the upper-left clip origin) gives the same
// coverage and the same interpolated values. The shader's own main is renamed and called first.
std::string MakeGLVertexSource(const std::string& source) {
    // Splits the source after its version line, because GLSL requires #version ahead of other code
    // and the #define has to follow it. The result is version line, #define, original body,
    // #undef, then the new main.
    size_t bodyStart = 0;
    const size_t version = source.find("#version");
    if (version != std::string::npos) {
        const size_t eol = source.find('\n', version);
        bodyStart = eol == std::string::npos ? source.size() : eol + 1;
    }
    std::string text = source.substr(0, bodyStart);
    if (version == std::string::npos) {
        // The added main gives its uniform an explicit location, which needs a recent GLSL
        // version, so one is stated when the source has none.
        text = "#version 450 core\n";
    }
    text += "#define main iq_ShaderMain\n";
    text += source.substr(bodyStart);
    // The leading newline keeps #undef on its own line if the source does not end with one, and
    // #undef must come first or the new main would be renamed as well. Multiplying by w cancels
    // the later perspective division: at a width of 1280 half a pixel is 1/1280 in clip units, so
    // w = 4 adds 4/1280 and divides back to 1/1280. Shaders must leave uniform location 15 free.
    text +=
        "\n#undef main\nlayout(location = 15) uniform vec2 iq_PixelOffset;\n"
        "void main() {\n    iq_ShaderMain();\n"
        "    gl_Position.xy += iq_PixelOffset * gl_Position.w;\n}\n";
    return text;
}

// --- Queries ---

GLQuery::~GLQuery() {
    // A query uses either the name or the fence depending on its type; the unused one is zero and
    // Delete ignores it.
    m_shared->Delete(GLShared::KIND_QUERY, m_name);
    m_shared->Delete(GLShared::KIND_SYNC, reinterpret_cast<uintptr_t>(m_fence));
}

// Starts or ends a query in the GL command stream, which is only possible on the context thread.
Result GLQuery::Issue(uint32_t flags) {
    if (!m_shared->IsCurrentHere()) {
        return kErrInvalidCall;
    }
    if (m_type == QUERY_OCCLUSION) {
        if (!m_name) {
            glCreateQueries(GL_SAMPLES_PASSED, 1, &m_name);
        }
        if (flags & ISSUE_BEGIN) {
            // GL allows one active query per target, so a repeated begin first ends the running
            // one.
            if (m_active) {
                glEndQuery(GL_SAMPLES_PASSED);
            }
            glBeginQuery(GL_SAMPLES_PASSED, m_name);
            m_active = true;
            // Until the matching end arrives, GetData refuses to answer.
            m_issued = false;
        } else if ((flags & ISSUE_END) && m_active) {
            glEndQuery(GL_SAMPLES_PASSED);
            m_active = false;
            m_issued = true;
        }
        return kOk;
    }
    if (flags & ISSUE_END) {
        // Each end replaces the fence, so the old one is deleted first.
        if (m_fence) {
            glDeleteSync(static_cast<GLsync>(m_fence));
        }
        // The fence signals once the GPU has finished all commands issued before it.
        m_fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        m_issued = true;
    }
    return kOk;
}

// Polls without waiting. A query that was not ended is an invalid call, while asking from another
// thread only reports not ready.
Result GLQuery::GetData(void* data, uint32_t size, uint32_t flags) {
    if (!m_issued) {
        return kErrInvalidCall;
    }
    if (!m_shared->IsCurrentHere()) {
        return kNotReady;
    }
    if (m_type == QUERY_OCCLUSION) {
        GLuint available = 0;
        // Availability is asked first because reading the result early would block until the GPU
        // is done.
        glGetQueryObjectuiv(m_name, GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available) {
            if (flags & kGetDataFlush) {
                // Without a flush the commands may remain queued, and a caller polling in a loop
                // might never see the result.
                glFlush();
            }
            return kNotReady;
        }
        GLuint samples = 0;
        glGetQueryObjectuiv(m_name, GL_QUERY_RESULT, &samples);
        // A null or short buffer gets no data but still returns kOk, so a caller can poll for
        // completion alone.
        if (data && size >= sizeof(uint32_t)) {
            std::memcpy(data, &samples, sizeof(uint32_t));
        }
        return kOk;
    }
    const GLenum state =
        glClientWaitSync(static_cast<GLsync>(m_fence), (flags & kGetDataFlush) ? GL_SYNC_FLUSH_COMMANDS_BIT : 0, 0);
    if (state == GL_TIMEOUT_EXPIRED) {
        return kNotReady;
    }
    if (data && size >= 1) {
        std::memset(data, 1, 1);  // an event query answers TRUE
    }
    return kOk;
}

}  // namespace gfx
