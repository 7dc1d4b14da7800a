// The OpenGL 4.5 drawing device: lifetime, back buffer, resources, copies and state setters.
#include "platform/gfx/GLDevice.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/gfx/GLDeviceLocal.h"
#include "platform/gfx/GfxFormats.h"
#include "platform/gfx/ShaderBlob.h"
#include "platform/gfx/VertexAttributes.h"

namespace gfx {
namespace GLDeviceLocal {

// Keeps the drawing device's state on the CPU side and owns the GL objects behind it. Setters
// check their arguments and record the value, some also raising a dirty flag; the draw code reads
// the records later. Init has to succeed before the device is used, and it calls MakeBackBuffer
// before ResetStates because the initial depth state depends on the parameters stored there.
// Present and StretchRect go through the blit framebuffers and mark the states dirty, since they
// change GL state behind the records. Destruction drops the bound objects first and deletes GL
// names only if the context could be made current.
GLDevice::~GLDevice() {
    const bool current = m_shared->Acquire();
    ReleaseBindings();
    SafeRelease(m_backBuffer);
    SafeRelease(m_autoDepth);
    if (current) {
        for (auto& p : m_programs) {
            glDeleteProgram(p.second);
        }
        glDeleteVertexArrays(1, &m_vao);
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteFramebuffers(1, &m_blitRead);
        glDeleteFramebuffers(1, &m_blitDraw);
        glDeleteBuffers(2, m_registerBuffers);
        glDeleteSamplers(GLsizei(kSamplerStageCount), m_samplers);
        glDeleteBuffers(1, &m_streamBuffer);
        m_shared->ReleaseContext();
    }
}

// Drops the references held through bindings, but not those in m_backBuffer and m_autoDepth, which
// are separate. The destructor and Reset both rely on it, so a new kind of binding has to be
// released here to be covered by both.
void GLDevice::ReleaseBindings() {
    for (auto& t : m_textures) {
        SafeRelease(t);
    }
    for (auto& s : m_streams) {
        SafeRelease(s.buffer);
    }
    SafeRelease(m_indices);
    SafeRelease(m_declaration);
    SafeRelease(m_vertexShader);
    SafeRelease(m_pixelShader);
    SafeRelease(m_renderTargets[0]);
    SafeRelease(m_renderTargets[1]);
    SafeRelease(m_depthStencil);
}

// Makes the context current, builds the fixed set of GL objects, then the back buffer and the
// default states. On failure it fills error and returns false; CreateGLDevice then releases the
// half-built device, so nothing is undone here beyond letting the context go.
bool GLDevice::Init(const PresentParameters& parameters, std::string& error) {
    if (!m_shared->Acquire()) {
        error = "the OpenGL context cannot be made current";
        return false;
    }
    // The engine's conventions: upper-left origin and 0..1 depth.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // If the query yields nothing the limit is 0, and CreateTexture and CreateCubeTexture then
    // refuse every size.
    m_maxTextureSize = maxSize > 0 ? uint32_t(maxSize) : 0;
    glCreateVertexArrays(1, &m_vao);
    // One vertex array serves all draws; ApplyVertexInput changes its formats and buffers in
    // place.
    glBindVertexArray(m_vao);
    glCreateFramebuffers(1, &m_framebuffer);
    glCreateFramebuffers(1, &m_blitRead);
    glCreateFramebuffers(1, &m_blitDraw);
    glCreateBuffers(2, m_registerBuffers);
    for (int stage = 0; stage < 2; ++stage) {
        // Gives each buffer its full size and first contents. ApplyRegisters later overwrites the
        // changed part with glNamedBufferSubData, which cannot enlarge a buffer.
        glNamedBufferData(m_registerBuffers[stage], sizeof(m_registers[stage]), m_registers[stage], GL_DYNAMIC_DRAW);
    }
    // The register buffers stay on these binding points; later updates change their contents, not
    // the bindings.
    glBindBufferBase(GL_UNIFORM_BUFFER, kVertexRegisterBinding, m_registerBuffers[0]);
    glBindBufferBase(GL_UNIFORM_BUFFER, kPixelRegisterBinding, m_registerBuffers[1]);
    glCreateSamplers(GLsizei(kSamplerStageCount), m_samplers);
    glCreateBuffers(1, &m_streamBuffer);
    // Reserves the space only; DrawPrimitiveUP fills it piece by piece.
    glNamedBufferData(m_streamBuffer, kStreamBufferBytes, nullptr, GL_STREAM_DRAW);
    // Rows are transferred without padding. With GL's default alignment of 4, a row of 3 one-byte
    // pixels would take 4 bytes and the rows after it would be displaced.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (!MakeBackBuffer(parameters)) {
        error = "the back buffer cannot be made";
        m_shared->ReleaseContext();
        return false;
    }
    ResetStates();
    // Letting the context go allows a thread other than the creating one to acquire it for the
    // first scene.
    m_shared->ReleaseContext();
    return true;
}

// Builds the back buffer and, on request, a depth surface of the same size, then binds them as
// target 0 and as the depth target. The size and format really chosen are stored in m_parameters,
// so later code must read them there and not from the caller's request.
bool GLDevice::MakeBackBuffer(const PresentParameters& parameters) {
    m_parameters = parameters;
    uint32_t width = parameters.backBufferWidth;
    uint32_t height = parameters.backBufferHeight;
    // One zero dimension discards both: a request of 0 by 600 with a 1280 by 720 drawable gives
    // 1280 by 720. The fallbacks of 640 and 480 apply to each dimension separately.
    if (width == 0 || height == 0) {
        int w = 0, h = 0;
        m_shared->GetContext()->GetDrawableSize(&w, &h);
        width = w > 0 ? uint32_t(w) : 640;
        height = h > 0 ? uint32_t(h) : 480;
    }
    m_parameters.backBufferWidth = width;
    m_parameters.backBufferHeight = height;
    uint32_t format = parameters.backBufferFormat;
    // A format outside these three is replaced, not refused.
    if (format != FMT_A8R8G8B8 && format != FMT_X8R8G8B8 && format != FMT_A2R10G10B10) {
        format = FMT_X8R8G8B8;
    }
    m_parameters.backBufferFormat = format;
    // Reset has already dropped the bindings, so after these two releases the device holds no
    // reference to the old surfaces while the new images are allocated.
    SafeRelease(m_backBuffer);
    SafeRelease(m_autoDepth);
    auto image = std::make_shared<GLImage>(m_shared, GL_TEXTURE_2D, format, USAGE_RENDERTARGET, POOL_DEFAULT, width,
                                           height, 1, 1, 1);
    // Realize returns the GL name, or 0 when there is none. The image is made now, not at first
    // use, so that Init and Reset can report the failure.
    if (!image->Realize()) {
        return false;
    }
    m_backBuffer = new GLSurface(image, 0, 0);
    if (parameters.enableAutoDepthStencil) {
        uint32_t depthFormat = parameters.autoDepthStencilFormat;
        GLFormatInfo info;
        // An unknown format, or one without depth, falls back to FMT_D24S8.
        if (!GetGLFormat(depthFormat, info) || !info.depth) {
            depthFormat = FMT_D24S8;
        }
        auto depth = std::make_shared<GLImage>(m_shared, GL_TEXTURE_2D, depthFormat, USAGE_DEPTHSTENCIL, POOL_DEFAULT,
                                               width, height, 1, 1, 1);
        depth->Realize();
        m_autoDepth = new GLSurface(depth, 0, 0);
    }
    Rebind(m_renderTargets[0], m_backBuffer);
    // Target 1 does not survive a new back buffer; the caller has to set it again.
    SafeRelease(m_renderTargets[1]);
    Rebind(m_depthStencil, m_autoDepth);
    ResetViewportTo(m_backBuffer);
    m_targetsDirty = true;
    return true;
}

// The device's initial states.
void GLDevice::ResetStates() {
    // Zero serves as the default for the states not listed below. It also suits floats kept as
    // bits, such as the depth biases, where all-zero bits mean 0.0.
    std::memset(m_renderStates, 0, sizeof(m_renderStates));
    m_renderStates[RS_ZENABLE] = m_parameters.enableAutoDepthStencil ? 1 : 0;
    // ApplyRenderStates draws 1 as points, 2 as lines and anything else filled, so 3 gives solid
    // polygons.
    m_renderStates[RS_FILLMODE] = 3;
    m_renderStates[RS_ZWRITEENABLE] = 1;
    m_renderStates[RS_SRCBLEND] = BLEND_ONE;
    m_renderStates[RS_DESTBLEND] = BLEND_ZERO;
    m_renderStates[RS_CULLMODE] = CULL_CCW;
    m_renderStates[RS_ZFUNC] = CMP_LESSEQUAL;
    m_renderStates[RS_ALPHAFUNC] = CMP_ALWAYS;
    m_renderStates[RS_STENCILFAIL] = STENCILOP_KEEP;
    m_renderStates[RS_STENCILZFAIL] = STENCILOP_KEEP;
    m_renderStates[RS_STENCILPASS] = STENCILOP_KEEP;
    m_renderStates[RS_STENCILFUNC] = CMP_ALWAYS;
    m_renderStates[RS_STENCILMASK] = 0xFFFFFFFFu;
    m_renderStates[RS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    // Float states share the uint32_t array as raw bits, and ApplyRenderStates turns them back
    // with FloatOf. The plain integer 1 would be read as a number close to zero, not as 1.0.
    m_renderStates[RS_POINTSIZE] = BitsOf(1.0f);
    m_renderStates[RS_COLORWRITEENABLE] = 0xF;
    // BlendOp turns 1 into addition through its default case.
    m_renderStates[RS_BLENDOP] = 1;
    m_renderStates[RS_SRCBLENDALPHA] = BLEND_ONE;
    m_renderStates[RS_DESTBLENDALPHA] = BLEND_ZERO;
    m_renderStates[RS_BLENDOPALPHA] = 1;
    for (uint32_t stage = 0; stage < kSamplerStageCount; ++stage) {
        uint32_t* s = m_samplerStates[stage];
        std::memset(s, 0, sizeof(m_samplerStates[stage]));
        s[SAMP_ADDRESSU] = s[SAMP_ADDRESSV] = s[SAMP_ADDRESSW] = TADDRESS_WRAP;
        s[SAMP_MAGFILTER] = s[SAMP_MINFILTER] = TEXF_POINT;
        s[SAMP_MIPFILTER] = TEXF_NONE;
        s[SAMP_MAXANISOTROPY] = 1;
        // Makes the next ApplySamplers write these values to the sampler object and bind it to its
        // unit.
        m_samplerDirty[stage] = true;
    }
    for (auto& s : m_streams) {
        // With a frequency of 1 InstanceCount returns 1, which is ordinary drawing.
        s.frequency = 1;
    }
    m_statesDirty = true;
}

// Makes the viewport and the scissor rectangle cover the whole mip level of the surface, replacing
// whatever was set before. The surface must not be null.
void GLDevice::ResetViewportTo(const GLSurface* surface) {
    m_viewport = Viewport{};
    m_viewport.width = surface->image->LevelWidth(surface->level);
    m_viewport.height = surface->image->LevelHeight(surface->level);
    m_scissor = Rect{0, 0, int32_t(m_viewport.width), int32_t(m_viewport.height)};
    m_statesDirty = true;
}

// Rebuilds the back buffer with new parameters and returns render and sampler states to their
// defaults. Textures, buffers, declaration and shaders are unbound and must be set again, while
// the shader registers keep their values.
Result GLDevice::Reset(PresentParameters* parameters) {
    if (!parameters || !m_shared->Acquire()) {
        return kErrInvalidCall;
    }
    ReleaseBindings();
    if (!MakeBackBuffer(*parameters)) {
        return kErrNotAvailable;
    }
    ResetStates();
    // Tells the caller the size really used, which matters when it asked for 0 by 0.
    parameters->backBufferWidth = m_parameters.backBufferWidth;
    parameters->backBufferHeight = m_parameters.backBufferHeight;
    return kOk;
}

// Scenes do not nest: a second call before EndScene fails. The flag is tested first, so a refused
// nested call does not acquire the context again.
Result GLDevice::BeginScene() {
    if (m_inScene || !m_shared->Acquire()) {
        return kErrInvalidCall;
    }
    m_inScene = true;
    return kOk;
}

Result GLDevice::EndScene() {
    if (!m_inScene) {
        return kErrInvalidCall;
    }
    // The context is not released here; Present does that.
    m_inScene = false;
    return kOk;
}

// Blits the back buffer to the window's framebuffer and swaps; with no window it just lets the
// context go. A source rectangle selects a part of the back buffer, which is then stretched over
// the whole window.
Result GLDevice::Present(const Rect* source) {
    if (!m_shared->Acquire()) {
        return kErrInvalidCall;
    }
    GLContext* context = m_shared->GetContext();
    if (context->HasWindow()) {
        int width = 0, height = 0;
        context->GetDrawableSize(&width, &height);
        Rect r{0, 0, int32_t(m_parameters.backBufferWidth), int32_t(m_parameters.backBufferHeight)};
        if (source) {
            r = *source;
        }
        AttachSurface(m_blitRead, GL_COLOR_ATTACHMENT0, m_backBuffer);
        glNamedFramebufferReadBuffer(m_blitRead, GL_COLOR_ATTACHMENT0);
        // The scissor test clips blits too, so one left on by a draw would cut the picture.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The back buffer's first row is the top of the picture; the window's is the bottom.
        glBlitNamedFramebuffer(m_blitRead, 0, r.left, r.top, r.right, r.bottom, 0, height, width, 0,
                               GL_COLOR_BUFFER_BIT, GL_LINEAR);
        // Scissor test and colour mask were changed without touching the recorded states, so the
        // next draw has to apply those again.
        m_statesDirty = true;
        // Anything but the immediate setting is treated as an interval of 1.
        context->SetSwapInterval(m_parameters.presentationInterval == kPresentIntervalImmediate ? 0 : 1);
        context->Swap();
    }
    // Another thread may draw the next picture (or destroy the device) once we let the context go.
    m_shared->ReleaseContext();
    return kOk;
}

Result GLDevice::GetBackBuffer(ISurface** out) {
    if (!out || !m_backBuffer) {
        return kErrInvalidCall;
    }
    // The reference added here belongs to the caller, who has to release it.
    m_backBuffer->AddRef();
    *out = m_backBuffer;
    return kOk;
}

// --- Resources ---

Result GLDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                               uint32_t pool, ITexture** out) {
    GLFormatInfo info;
    // FMT_NULL has no GL format yet is let through, because it serves as a colourless render
    // target; ApplyTargets then takes the framebuffer's size from it.
    if (!out || width == 0 || height == 0 || width > m_maxTextureSize || height > m_maxTextureSize ||
        (!GetGLFormat(format, info) && format != FMT_NULL)) {
        return kErrInvalidCall;
    }
    const uint32_t full = GetFullMipCount(width, height, 1);
    // A request for 0 levels, or for more than the size allows, gives the full chain. Automatic
    // mipmaps force the full chain whatever was asked.
    levels = (levels == 0 || levels > full) ? full : levels;
    if (usage & USAGE_AUTOGENMIPMAP) {
        levels = full;
    }
    if ((usage & USAGE_RENDERTARGET) && (info.compressed || info.depth)) {
        return kErrInvalidCall;
    }
    auto* texture = new GLTexture();
    texture->image =
        std::make_shared<GLImage>(m_shared, GL_TEXTURE_2D, format, usage, pool, width, height, 1, levels, 1);
    *out = texture;
    return kOk;
}

Result GLDevice::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                                   ICubeTexture** out) {
    GLFormatInfo info;
    if (!out || edge == 0 || edge > m_maxTextureSize || !GetGLFormat(format, info)) {
        return kErrInvalidCall;
    }
    const uint32_t full = GetFullMipCount(edge, edge, 1);
    levels = (levels == 0 || levels > full || (usage & USAGE_AUTOGENMIPMAP)) ? full : levels;
    auto* texture = new GLCubeTexture();
    // A cube is one image with 6 faces. AttachSurface and GetRenderTargetData pick a single face
    // by using its number as a layer.
    texture->image =
        std::make_shared<GLImage>(m_shared, GL_TEXTURE_CUBE_MAP, format, usage, pool, edge, edge, 1, levels, 6);
    *out = texture;
    return kOk;
}

Result GLDevice::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                                     uint32_t format, uint32_t pool, IVolumeTexture** out) {
    GLFormatInfo info;
    // Volumes can be sampled but not drawn into, so target usages and depth formats are refused.
    if (!out || width == 0 || height == 0 || depth == 0 || !GetGLFormat(format, info) || info.depth ||
        (usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL))) {
        return kErrInvalidCall;
    }
    const uint32_t full = GetFullMipCount(width, height, depth);
    levels = (levels == 0 || levels > full) ? full : levels;
    auto* texture = new GLVolumeTexture();
    texture->image =
        std::make_shared<GLImage>(m_shared, GL_TEXTURE_3D, format, usage, pool, width, height, depth, levels, 1);
    *out = texture;
    return kOk;
}

Result GLDevice::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                             ISurface** out) {
    GLFormatInfo info;
    if (!out || width == 0 || height == 0 || !GetGLFormat(format, info)) {
        return kErrInvalidCall;
    }
    // System-memory surfaces never become GL objects; default-pool ones are textures nobody samples.
    const uint32_t target = (pool == POOL_SYSTEMMEM || pool == POOL_SCRATCH) ? 0 : GL_TEXTURE_2D;
    auto image = std::make_shared<GLImage>(m_shared, target, format, 0, pool, width, height, 1, 1, 1);
    *out = new GLSurface(image, 0, 0);
    return kOk;
}

Result GLDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t pool, IVertexBuffer** out) {
    if (!out || length == 0) {
        return kErrInvalidCall;
    }
    *out = new GLVertexBuffer(m_shared, length, usage, pool);
    return kOk;
}

Result GLDevice::CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                   IIndexBuffer** out) {
    // DrawIndexedPrimitive takes everything except FMT_INDEX32 as 16-bit, so other formats have to
    // be stopped here.
    if (!out || length == 0 || (format != FMT_INDEX16 && format != FMT_INDEX32)) {
        return kErrInvalidCall;
    }
    *out = new GLIndexBuffer(m_shared, length, usage, pool, format);
    return kOk;
}

// Copies the elements up to the end marker, checking each one, so ApplyVertexInput can count on
// stream numbers 0 and 1. A single unsupported element rejects the whole declaration.
Result GLDevice::CreateVertexDeclaration(const VertexElement* elements, IVertexDeclaration** out) {
    if (!out || !elements) {
        return kErrInvalidCall;
    }
    std::vector<VertexElement> list;
    for (const VertexElement* e = elements; !IsDeclEnd(*e); ++e) {
        GLint size;
        GLenum type;
        GLboolean normalized;
        // The limit of 64 also bounds the walk through a list without an end marker: a 65th
        // element is refused.
        if (e->stream > 1 || !AttributeFormat(e->type, &size, &type, &normalized) || list.size() >= 64) {
            return kErrInvalidCall;
        }
        list.push_back(*e);
    }
    *out = new GLVertexDeclaration(std::move(list));
    return kOk;
}

Result GLDevice::CreateVertexShader(const void* blob, size_t size, IVertexShader** out) {
    ShaderBlob read;
    // The blob must be read successfully before its stage means anything, which the order of these
    // tests ensures. ApplyProgram asks for the GL shader later, so success here does not tell
    // whether GL accepts the text.
    if (!out || !blob || !ReadShaderBlob(blob, size, read) || read.stage != SHADER_VERTEX) {
        return kErrInvalidCall;
    }
    *out = new GLVertexShader(m_shared, std::move(read.glsl));
    return kOk;
}

Result GLDevice::CreatePixelShader(const void* blob, size_t size, IPixelShader** out) {
    ShaderBlob read;
    if (!out || !blob || !ReadShaderBlob(blob, size, read) || read.stage != SHADER_PIXEL) {
        return kErrInvalidCall;
    }
    *out = new GLPixelShader(m_shared, std::move(read.glsl));
    return kOk;
}

Result GLDevice::CreateQuery(uint32_t type, IQuery** out) {
    // A type other than these two is answered with kErrNotAvailable, and so is a null out.
    if (!out || (type != QUERY_EVENT && type != QUERY_OCCLUSION)) {
        return kErrNotAvailable;
    }
    *out = new GLQuery(m_shared, type);
    return kOk;
}

// --- Copies ---

bool GLDevice::AttachSurface(GLuint framebuffer, GLenum attachment, GLSurface* surface) {
    // A null surface and an image without a GL name are handled alike: the attachment is emptied
    // and false is returned. Callers pass null on purpose to detach.
    const GLuint name = surface ? surface->image->Realize() : 0;
    if (!name) {
        glNamedFramebufferTexture(framebuffer, attachment, 0, 0);
        return false;
    }
    // A single cube face is attached as a layer; glNamedFramebufferTexture would attach all six
    // faces together as a layered target.
    if (surface->image->target == GL_TEXTURE_CUBE_MAP) {
        glNamedFramebufferTextureLayer(framebuffer, attachment, name, GLint(surface->level), GLint(surface->face));
    } else {
        glNamedFramebufferTexture(framebuffer, attachment, name, GLint(surface->level));
    }
    return true;
}

// Copies a surface into memory by locking the destination and letting GL write straight into the
// locked bytes. Size and format have to match exactly, because nothing is scaled or converted.
Result GLDevice::GetRenderTargetData(ISurface* renderTarget, ISurface* destination) {
    auto* source = dynamic_cast<GLSurface*>(renderTarget);
    auto* target = dynamic_cast<GLSurface*>(destination);
    if (!source || !target || !m_shared->Acquire()) {
        return kErrInvalidCall;
    }
    // A postponed depth clear exists only as a note on the image. It has to be carried out before
    // reading, or the old contents would be copied.
    FinishPendingClear(source);
    GLImage& from = *source->image;
    GLImage& to = *target->image;
    const uint32_t width = from.LevelWidth(source->level), height = from.LevelHeight(source->level);
    if (to.format != from.format || to.LevelWidth(target->level) != width || to.LevelHeight(target->level) != height ||
        from.info.compressed || from.info.internalFormat == 0) {
        return kErrInvalidCall;
    }
    const GLuint name = from.Realize();
    LockedBox locked;
    if (!Succeeded(to.Lock(target->face, target->level, nullptr, 0, &locked))) {
        return kErrInvalidCall;
    }
    const GLsizei bytes = GLsizei(to.LevelBytes(target->level));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The face number goes in as the z offset, which is how this call addresses the faces of a
    // cube map.
    glGetTextureSubImage(name, GLint(source->level), 0, 0, GLint(source->face), GLsizei(width), GLsizei(height), 1,
                         from.info.format, from.info.type, bytes, locked.bits);
    // Sets the fourth byte of each pixel, at offsets 3, 7, 11 and so on, so a reader finds full
    // alpha whatever GL returned there.
    if (from.info.forceOpaque && GetBytesPerPixel(from.format) == 4) {
        auto* p = static_cast<uint8_t*>(locked.bits);
        for (GLsizei i = 3; i < bytes; i += 4) {
            p[i] = 0xFF;
        }
    }
    to.Unlock(target->face, target->level);
    return kOk;
}

Result GLDevice::StretchRect(ISurface* source, const Rect* sourceRect, ISurface* destination,
                             const Rect* destinationRect, uint32_t filter) {
    auto* from = dynamic_cast<GLSurface*>(source);
    auto* to = dynamic_cast<GLSurface*>(destination);
    // One surface cannot be both source and destination: GL leaves the result undefined when the
    // areas overlap.
    if (!from || !to || from == to || !m_shared->Acquire()) {
        return kErrInvalidCall;
    }
    const bool depth = from->image->info.depth;
    // Depth is copied to depth and colour to colour only, and compressed images cannot be drawn to
    // through a framebuffer.
    if (depth != to->image->info.depth || from->image->info.compressed || to->image->info.compressed) {
        return kErrInvalidCall;
    }
    // Both clears must come before the attachments below, because FinishPendingClear may use
    // m_blitDraw itself and empties it when done.
    FinishPendingClear(from);
    FinishPendingClear(to);
    const GLenum attachment =
        depth ? (from->image->info.stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT) : GL_COLOR_ATTACHMENT0;
    const GLenum toAttachment =
        depth ? (to->image->info.stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT) : GL_COLOR_ATTACHMENT0;
    if (!AttachSurface(m_blitRead, attachment, from) || !AttachSurface(m_blitDraw, toAttachment, to)) {
        return kErrInvalidCall;
    }
    const Rect s = sourceRect ? *sourceRect
                              : Rect{0, 0, int32_t(from->image->LevelWidth(from->level)),
                                     int32_t(from->image->LevelHeight(from->level))};
    const Rect d = destinationRect ? *destinationRect
                                   : Rect{0, 0, int32_t(to->image->LevelWidth(to->level)),
                                          int32_t(to->image->LevelHeight(to->level))};
    GLbitfield mask = GL_COLOR_BUFFER_BIT;
    if (depth) {
        // Stencil is copied only if both images have it; otherwise depth goes across alone.
        mask =
            GL_DEPTH_BUFFER_BIT | ((from->image->info.stencil && to->image->info.stencil) ? GL_STENCIL_BUFFER_BIT : 0);
    } else {
        glNamedFramebufferReadBuffer(m_blitRead, GL_COLOR_ATTACHMENT0);
        glNamedFramebufferDrawBuffer(m_blitDraw, GL_COLOR_ATTACHMENT0);
    }
    glDisable(GL_SCISSOR_TEST);
    // GL accepts only nearest filtering for depth and stencil, so a linear request is honoured for
    // colour alone.
    glBlitNamedFramebuffer(m_blitRead, m_blitDraw, s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom,
                           mask, (filter == TEXF_LINEAR && !depth) ? GL_LINEAR : GL_NEAREST);
    m_statesDirty = true;
    // Keep the blit framebuffers from holding the textures' names.
    AttachSurface(m_blitRead, attachment, nullptr);
    AttachSurface(m_blitDraw, toAttachment, nullptr);
    return kOk;
}

// --- State ---

Result GLDevice::SetRenderState(uint32_t state, uint32_t value) {
    if (state >= kRenderStateCount) {
        return kErrInvalidCall;
    }
    // The value is not checked here; the mapping functions of the draw code send unknown ones to a
    // default. However many states change between two draws, they are applied once.
    m_renderStates[state] = value;
    m_statesDirty = true;
    return kOk;
}

Result GLDevice::GetRenderState(uint32_t state, uint32_t* value) {
    if (state >= kRenderStateCount || !value) {
        return kErrInvalidCall;
    }
    *value = m_renderStates[state];
    return kOk;
}

Result GLDevice::SetSamplerState(uint32_t stage, uint32_t type, uint32_t value) {
    if (stage >= kSamplerStageCount || type >= kSamplerStateCount) {
        return kErrInvalidCall;
    }
    // Dirty marks are kept per stage and an unchanged value sets none, so ApplySamplers rewrites
    // just the sampler objects that differ.
    if (m_samplerStates[stage][type] != value) {
        m_samplerStates[stage][type] = value;
        m_samplerDirty[stage] = true;
    }
    return kOk;
}

Result GLDevice::SetTexture(uint32_t stage, IBaseTexture* texture) {
    if (stage >= kSamplerStageCount || (texture && !GetGLImage(texture))) {
        return kErrInvalidCall;
    }
    // Null empties the stage. No flag is raised, because ApplySamplers binds the texture of every
    // stage at each draw.
    Rebind(m_textures[stage], texture);
    return kOk;
}

Result GLDevice::SetScissorRect(const Rect* rect) {
    if (!rect) {
        return kErrInvalidCall;
    }
    // Stored as given, even when inverted; ApplyRenderStates turns a negative width or height into
    // 0.
    m_scissor = *rect;
    m_statesDirty = true;
    return kOk;
}

Result GLDevice::SetViewport(const Viewport* viewport) {
    if (!viewport) {
        return kErrInvalidCall;
    }
    // Setting render target 0 replaces the viewport, so a custom one has to be set after the
    // target.
    m_viewport = *viewport;
    m_statesDirty = true;
    return kOk;
}

Result GLDevice::GetViewport(Viewport* out) {
    if (!out) {
        return kErrInvalidCall;
    }
    *out = m_viewport;
    return kOk;
}

Result GLDevice::SetRenderTarget(uint32_t index, ISurface* surface) {
    // The cast gives null both for a null surface and for one of another kind, so the test below
    // tells them apart: null unbinds target 1 but is refused for target 0, and a foreign surface
    // is refused for both.
    auto* s = dynamic_cast<GLSurface*>(surface);
    if (index > 1 || (index == 0 && !s) || (surface && !s) || (s && !s->image->IsRenderable())) {
        return kErrInvalidCall;
    }
    Rebind(m_renderTargets[index], s);
    if (index == 0) {
        ResetViewportTo(s);
    }
    m_targetsDirty = true;
    return kOk;
}

Result GLDevice::GetRenderTarget(uint32_t index, ISurface** out) {
    if (index > 1 || !out || !m_renderTargets[index]) {
        return kErrNotAvailable;
    }
    m_renderTargets[index]->AddRef();
    *out = m_renderTargets[index];
    return kOk;
}

Result GLDevice::SetDepthStencilSurface(ISurface* surface) {
    auto* s = dynamic_cast<GLSurface*>(surface);
    // Null is accepted and leaves the device without a depth buffer; a surface without a depth
    // format is refused.
    if ((surface && !s) || (s && !s->image->info.depth)) {
        return kErrInvalidCall;
    }
    Rebind(m_depthStencil, s);
    m_targetsDirty = true;
    m_statesDirty = true;  // whether the depth test can be left off depends on the image
    return kOk;
}

Result GLDevice::GetDepthStencilSurface(ISurface** out) {
    if (!out || !m_depthStencil) {
        return kErrNotAvailable;
    }
    m_depthStencil->AddRef();
    *out = m_depthStencil;
    return kOk;
}

Result GLDevice::SetStreamSource(uint32_t stream, IVertexBuffer* buffer, uint32_t offset, uint32_t stride) {
    auto* b = dynamic_cast<GLVertexBuffer*>(buffer);
    if (stream > 1 || (buffer && !b)) {
        return kErrInvalidCall;
    }
    // Nothing is marked dirty, since ApplyVertexInput hands both streams to GL at every draw.
    Rebind(m_streams[stream].buffer, b);
    m_streams[stream].offset = offset;
    m_streams[stream].stride = stride;
    return kOk;
}

Result GLDevice::SetStreamSourceFreq(uint32_t stream, uint32_t setting) {
    if (stream > 1) {
        return kErrInvalidCall;
    }
    // Kept raw: ApplyVertexInput tests its instance-data flag, and InstanceCount takes the repeat
    // count from stream 0.
    m_streams[stream].frequency = setting;
    return kOk;
}

Result GLDevice::SetIndices(IIndexBuffer* buffer) {
    auto* b = dynamic_cast<GLIndexBuffer*>(buffer);
    if (buffer && !b) {
        return kErrInvalidCall;
    }
    Rebind(m_indices, b);
    return kOk;
}

Result GLDevice::SetVertexDeclaration(IVertexDeclaration* declaration) {
    auto* d = dynamic_cast<GLVertexDeclaration*>(declaration);
    if (declaration && !d) {
        return kErrInvalidCall;
    }
    // ApplyVertexInput notices the change by comparing declaration ids, so no flag is needed.
    Rebind(m_declaration, d);
    return kOk;
}

Result GLDevice::SetVertexShader(IVertexShader* shader) {
    auto* s = dynamic_cast<GLVertexShader*>(shader);
    if (shader && !s) {
        return kErrInvalidCall;
    }
    // ApplyProgram looks up or links the program for the new pair at the next draw. With no vertex
    // shader set, that draw fails.
    Rebind(m_vertexShader, s);
    return kOk;
}

Result GLDevice::SetPixelShader(IPixelShader* shader) {
    auto* s = dynamic_cast<GLPixelShader*>(shader);
    if (shader && !s) {
        return kErrInvalidCall;
    }
    // Null is a valid choice: ApplyProgram then links the vertex shader alone.
    Rebind(m_pixelShader, s);
    return kOk;
}

Result GLDevice::SetVertexShaderConstantF(uint32_t start, const float* values, uint32_t count) {
    // Subtracting start from the register count, once start itself has been checked, avoids the
    // wrap-around that start + count could have with large values.
    if (!values || start > kShaderRegisterCount || count > kShaderRegisterCount - start) {
        return kErrInvalidCall;
    }
    // A register is four floats, or 16 bytes: start 10 with count 4 fills floats 40 to 55, 64
    // bytes in all. ApplyRegisters uploads them before the next draw.
    std::memcpy(&m_registers[0][start * 4], values, count * 16);
    m_registerDirty[0].Add(start, count);
    return kOk;
}

Result GLDevice::SetPixelShaderConstantF(uint32_t start, const float* values, uint32_t count) {
    if (!values || start > kShaderRegisterCount || count > kShaderRegisterCount - start) {
        return kErrInvalidCall;
    }
    std::memcpy(&m_registers[1][start * 4], values, count * 16);
    // Each stage has its own dirty range, so changed pixel constants do not cause the vertex ones
    // to be uploaded again.
    m_registerDirty[1].Add(start, count);
    return kOk;
}

bool GLDevice::ReadWindow(uint32_t* width, uint32_t* height, std::vector<uint32_t>& argb) {
    GLContext* context = m_shared->GetContext();
    if (!context->HasWindow() || !m_shared->Acquire()) {
        return false;
    }
    int w = 0, h = 0;
    context->GetDrawableSize(&w, &h);
    std::vector<uint32_t> rows(size_t(w) * size_t(h));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The presented picture stays in the back buffer on copying swaps (Mesa's X11 and Xvfb paths); reading the
    // front buffer of a window gives nothing there.
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Bytes in the order blue, green, red, alpha form the word 0xAARRGGBB on a little-endian
    // machine.
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    m_shared->ReleaseContext();
    // The window's first row is its bottom one.
    argb.resize(rows.size());
    // With h = 3, output rows 0, 1 and 2 come from GL rows 2, 1 and 0.
    for (int y = 0; y < h; ++y) {
        std::memcpy(&argb[size_t(y) * size_t(w)], &rows[size_t(h - 1 - y) * size_t(w)], size_t(w) * 4);
    }
    *width = uint32_t(w);
    *height = uint32_t(h);
    return true;
}

}  // namespace GLDeviceLocal

bool ReadGLWindowPixels(IDevice* device, uint32_t* width, uint32_t* height, std::vector<uint32_t>& argb) {
    // A device of another kind casts to null and so gives false. The pointer tests let ReadWindow
    // store the size without checking again.
    auto* gl = dynamic_cast<GLDeviceLocal::GLDevice*>(device);
    return gl && width && height && gl->ReadWindow(width, height, argb);
}

IDevice* CreateGLDevice(std::unique_ptr<GLContext> context, const PresentParameters& parameters, std::string& error) {
    // The device takes over the context here, so the caller no longer has it even when null is
    // returned.
    auto* device = new GLDeviceLocal::GLDevice(std::move(context));
    if (!device->Init(parameters, error)) {
        device->Release();
        return nullptr;
    }
    return device;
}

}  // namespace gfx
