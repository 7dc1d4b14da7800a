// The OpenGL 4.5 drawing device: state, targets, copies and draws.
#include "platform/gfx/GLDevice.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/gfx/GLContext.h"
#include "platform/gfx/GLResources.h"
#include "platform/gfx/GfxFormats.h"
#include "platform/gfx/ShaderBlob.h"
#include "platform/gfx/VertexAttributes.h"

namespace gfx {
namespace GLDeviceLocal {

constexpr uint32_t kStreamBufferBytes = 4u << 20;
constexpr uint32_t kAttributeCount = 16;

float FloatOf(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

uint32_t BitsOf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

GLenum BlendFactor(uint32_t blend) {
    switch (blend) {
        case BLEND_ZERO: return GL_ZERO;
        case BLEND_SRCCOLOR: return GL_SRC_COLOR;
        case BLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
        case BLEND_SRCALPHA: return GL_SRC_ALPHA;
        case BLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
        case BLEND_DESTALPHA: return GL_DST_ALPHA;
        case BLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
        case BLEND_DESTCOLOR: return GL_DST_COLOR;
        case BLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
        default: return GL_ONE;
    }
}

GLenum BlendOp(uint32_t op) {
    switch (op) {
        case 2: return GL_FUNC_SUBTRACT;
        case 3: return GL_FUNC_REVERSE_SUBTRACT;
        case 4: return GL_MIN;
        case 5: return GL_MAX;
        default: return GL_FUNC_ADD;
    }
}

GLenum CompareFunc(uint32_t cmp) {
    switch (cmp) {
        case CMP_NEVER: return GL_NEVER;
        case CMP_LESS: return GL_LESS;
        case CMP_EQUAL: return GL_EQUAL;
        case CMP_LESSEQUAL: return GL_LEQUAL;
        case CMP_GREATER: return GL_GREATER;
        case CMP_NOTEQUAL: return GL_NOTEQUAL;
        case CMP_GREATEREQUAL: return GL_GEQUAL;
        default: return GL_ALWAYS;
    }
}

GLenum StencilOp(uint32_t op) {
    switch (op) {
        case STENCILOP_ZERO: return GL_ZERO;
        case STENCILOP_REPLACE: return GL_REPLACE;
        case STENCILOP_INCRSAT: return GL_INCR;
        case STENCILOP_DECRSAT: return GL_DECR;
        case STENCILOP_INVERT: return GL_INVERT;
        case STENCILOP_INCR: return GL_INCR_WRAP;
        case STENCILOP_DECR: return GL_DECR_WRAP;
        default: return GL_KEEP;
    }
}

GLenum AddressMode(uint32_t address) {
    switch (address) {
        case TADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
        case TADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
        case TADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
        default: return GL_REPEAT;
    }
}

GLenum PrimitiveMode(uint32_t type) {
    switch (type) {
        case PT_POINTLIST: return GL_POINTS;
        case PT_LINELIST: return GL_LINES;
        case PT_LINESTRIP: return GL_LINE_STRIP;
        case PT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
        case PT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
        default: return GL_TRIANGLES;
    }
}

uint32_t VertexCountOf(uint32_t type, uint32_t primitives) {
    switch (type) {
        case PT_POINTLIST: return primitives;
        case PT_LINELIST: return primitives * 2;
        case PT_LINESTRIP: return primitives + 1;
        case PT_TRIANGLESTRIP:
        case PT_TRIANGLEFAN: return primitives + 2;
        default: return primitives * 3;
    }
}

// The attribute layout of a declaration type: components, GL type, normalised.
bool AttributeFormat(uint8_t type, GLint* size, GLenum* glType, GLboolean* normalized) {
    *normalized = GL_FALSE;
    switch (type) {
        case DECLTYPE_FLOAT1: *size = 1; *glType = GL_FLOAT; return true;
        case DECLTYPE_FLOAT2: *size = 2; *glType = GL_FLOAT; return true;
        case DECLTYPE_FLOAT3: *size = 3; *glType = GL_FLOAT; return true;
        case DECLTYPE_FLOAT4: *size = 4; *glType = GL_FLOAT; return true;
        case DECLTYPE_D3DCOLOR: *size = GL_BGRA; *glType = GL_UNSIGNED_BYTE; *normalized = GL_TRUE; return true;
        case DECLTYPE_UBYTE4: *size = 4; *glType = GL_UNSIGNED_BYTE; return true;
        case DECLTYPE_UBYTE4N: *size = 4; *glType = GL_UNSIGNED_BYTE; *normalized = GL_TRUE; return true;
        case DECLTYPE_SHORT2: *size = 2; *glType = GL_SHORT; return true;
        case DECLTYPE_SHORT4: *size = 4; *glType = GL_SHORT; return true;
        case DECLTYPE_SHORT2N: *size = 2; *glType = GL_SHORT; *normalized = GL_TRUE; return true;
        case DECLTYPE_SHORT4N: *size = 4; *glType = GL_SHORT; *normalized = GL_TRUE; return true;
        case DECLTYPE_USHORT2N: *size = 2; *glType = GL_UNSIGNED_SHORT; *normalized = GL_TRUE; return true;
        case DECLTYPE_USHORT4N: *size = 4; *glType = GL_UNSIGNED_SHORT; *normalized = GL_TRUE; return true;
        case DECLTYPE_FLOAT16_2: *size = 2; *glType = GL_HALF_FLOAT; return true;
        case DECLTYPE_FLOAT16_4: *size = 4; *glType = GL_HALF_FLOAT; return true;
        default: return false;
    }
}

template <typename T>
void Rebind(T*& slot, T* value) {
    if (value) {
        value->AddRef();
    }
    if (slot) {
        slot->Release();
    }
    slot = value;
}

// A dirty register range [begin, end) of one stage.
struct RegisterRange {
    uint32_t begin = 0;
    uint32_t end = 0;
    void Add(uint32_t start, uint32_t count) {
        if (begin == end) {
            begin = start;
            end = start + count;
        } else {
            begin = std::min(begin, start);
            end = std::max(end, start + count);
        }
    }
};

class GLDevice final : public IDevice {
public:
    explicit GLDevice(std::unique_ptr<GLContext> context)
        : shared_(std::make_shared<GLShared>(std::move(context))) {}
    ~GLDevice() override;
    bool Init(const PresentParameters& parameters, std::string& error);

    Result TestCooperativeLevel() override { return kOk; }
    Result Reset(PresentParameters* parameters) override;
    Result BeginScene() override;
    Result EndScene() override;
    Result Present(const Rect* source) override;
    Result GetBackBuffer(ISurface** out) override;

    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                         uint32_t pool, ITexture** out) override;
    Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                             ICubeTexture** out) override;
    Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                               uint32_t format, uint32_t pool, IVolumeTexture** out) override;
    Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                       ISurface** out) override;
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t pool, IVertexBuffer** out) override;
    Result CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                             IIndexBuffer** out) override;
    Result CreateVertexDeclaration(const VertexElement* elements, IVertexDeclaration** out) override;
    Result CreateVertexShader(const void* blob, size_t size, IVertexShader** out) override;
    Result CreatePixelShader(const void* blob, size_t size, IPixelShader** out) override;
    Result CreateQuery(uint32_t type, IQuery** out) override;

    Result GetRenderTargetData(ISurface* renderTarget, ISurface* destination) override;
    Result StretchRect(ISurface* source, const Rect* sourceRect, ISurface* destination, const Rect* destinationRect,
                       uint32_t filter) override;

    Result SetRenderState(uint32_t state, uint32_t value) override;
    Result GetRenderState(uint32_t state, uint32_t* value) override;
    Result SetSamplerState(uint32_t stage, uint32_t type, uint32_t value) override;
    Result SetTexture(uint32_t stage, IBaseTexture* texture) override;
    Result SetScissorRect(const Rect* rect) override;
    Result SetViewport(const Viewport* viewport) override;
    Result GetViewport(Viewport* out) override;
    Result SetRenderTarget(uint32_t index, ISurface* surface) override;
    Result GetRenderTarget(uint32_t index, ISurface** out) override;
    Result SetDepthStencilSurface(ISurface* surface) override;
    Result GetDepthStencilSurface(ISurface** out) override;
    Result SetStreamSource(uint32_t stream, IVertexBuffer* buffer, uint32_t offset, uint32_t stride) override;
    Result SetStreamSourceFreq(uint32_t stream, uint32_t setting) override;
    Result SetIndices(IIndexBuffer* buffer) override;
    Result SetVertexDeclaration(IVertexDeclaration* declaration) override;
    Result SetVertexShader(IVertexShader* shader) override;
    Result SetPixelShader(IPixelShader* shader) override;
    Result SetVertexShaderConstantF(uint32_t start, const float* values, uint32_t count) override;
    Result SetPixelShaderConstantF(uint32_t start, const float* values, uint32_t count) override;

    Result DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                uint32_t startIndex, uint32_t primitiveCount) override;
    Result DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) override;
    Result DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices, uint32_t stride) override;
    Result Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) override;

    bool ReadWindow(uint32_t* width, uint32_t* height, std::vector<uint32_t>& argb);

private:
    struct Stream {
        GLVertexBuffer* buffer = nullptr;
        uint32_t offset = 0;
        uint32_t stride = 0;
        uint32_t frequency = 1;
    };

    bool MakeBackBuffer(const PresentParameters& parameters);
    void ReleaseBindings();
    void ResetStates();
    void ResetViewportTo(const GLSurface* surface);
    bool ApplyTargets();
    void ApplyRenderStates();
    void ApplySamplers();
    bool ApplyProgram();
    void ApplyRegisters();
    bool ApplyVertexInput(uint32_t streamZeroName, uint32_t streamZeroOffset, uint32_t streamZeroStride);
    bool PrepareDraw();
    uint32_t InstanceCount() const;
    static bool AttachSurface(GLuint framebuffer, GLenum attachment, GLSurface* surface);

    std::shared_ptr<GLShared> shared_;
    PresentParameters parameters_;
    GLSurface* backBuffer_ = nullptr;
    GLSurface* autoDepth_ = nullptr;

    uint32_t renderStates_[kRenderStateCount] = {};
    uint32_t samplerStates_[kSamplerStageCount][kSamplerStateCount] = {};
    bool samplerDirty_[kSamplerStageCount] = {};
    IBaseTexture* textures_[kSamplerStageCount] = {};
    Stream streams_[2];
    GLIndexBuffer* indices_ = nullptr;
    GLVertexDeclaration* declaration_ = nullptr;
    GLVertexShader* vertexShader_ = nullptr;
    GLPixelShader* pixelShader_ = nullptr;
    GLSurface* renderTargets_[2] = {};
    GLSurface* depthStencil_ = nullptr;
    Viewport viewport_;
    Rect scissor_;
    float registers_[2][kShaderRegisterCount * 4] = {};
    RegisterRange registerDirty_[2];
    bool statesDirty_ = true;
    bool targetsDirty_ = true;
    bool inScene_ = false;

    // GL objects, made on the context thread at Init.
    GLuint vao_ = 0;
    GLuint framebuffer_ = 0;
    GLuint blitRead_ = 0;
    GLuint blitDraw_ = 0;
    GLuint registerBuffers_[2] = {};
    GLuint samplers_[kSamplerStageCount] = {};
    GLuint streamBuffer_ = 0;
    uint32_t streamCursor_ = 0;
    uint32_t enabledAttributes_ = 0;
    std::map<uint64_t, GLuint> programs_;
};

GLDevice::~GLDevice() {
    const bool current = shared_->Acquire();
    ReleaseBindings();
    SafeRelease(backBuffer_);
    SafeRelease(autoDepth_);
    if (current) {
        for (auto& p : programs_) {
            glDeleteProgram(p.second);
        }
        glDeleteVertexArrays(1, &vao_);
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteFramebuffers(1, &blitRead_);
        glDeleteFramebuffers(1, &blitDraw_);
        glDeleteBuffers(2, registerBuffers_);
        glDeleteSamplers(GLsizei(kSamplerStageCount), samplers_);
        glDeleteBuffers(1, &streamBuffer_);
        shared_->ReleaseContext();
    }
}

void GLDevice::ReleaseBindings() {
    for (auto& t : textures_) {
        SafeRelease(t);
    }
    for (auto& s : streams_) {
        SafeRelease(s.buffer);
    }
    SafeRelease(indices_);
    SafeRelease(declaration_);
    SafeRelease(vertexShader_);
    SafeRelease(pixelShader_);
    SafeRelease(renderTargets_[0]);
    SafeRelease(renderTargets_[1]);
    SafeRelease(depthStencil_);
}

bool GLDevice::Init(const PresentParameters& parameters, std::string& error) {
    if (!shared_->Acquire()) {
        error = "the OpenGL context cannot be made current";
        return false;
    }
    // The engine's conventions: upper-left origin and 0..1 depth.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glCreateVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glCreateFramebuffers(1, &framebuffer_);
    glCreateFramebuffers(1, &blitRead_);
    glCreateFramebuffers(1, &blitDraw_);
    glCreateBuffers(2, registerBuffers_);
    for (int stage = 0; stage < 2; ++stage) {
        glNamedBufferData(registerBuffers_[stage], sizeof(registers_[stage]), registers_[stage], GL_DYNAMIC_DRAW);
    }
    glBindBufferBase(GL_UNIFORM_BUFFER, kVertexRegisterBinding, registerBuffers_[0]);
    glBindBufferBase(GL_UNIFORM_BUFFER, kPixelRegisterBinding, registerBuffers_[1]);
    glCreateSamplers(GLsizei(kSamplerStageCount), samplers_);
    glCreateBuffers(1, &streamBuffer_);
    glNamedBufferData(streamBuffer_, kStreamBufferBytes, nullptr, GL_STREAM_DRAW);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (!MakeBackBuffer(parameters)) {
        error = "the back buffer cannot be made";
        shared_->ReleaseContext();
        return false;
    }
    ResetStates();
    shared_->ReleaseContext();
    return true;
}

bool GLDevice::MakeBackBuffer(const PresentParameters& parameters) {
    parameters_ = parameters;
    uint32_t width = parameters.backBufferWidth;
    uint32_t height = parameters.backBufferHeight;
    if (width == 0 || height == 0) {
        int w = 0, h = 0;
        shared_->GetContext()->GetDrawableSize(&w, &h);
        width = w > 0 ? uint32_t(w) : 640;
        height = h > 0 ? uint32_t(h) : 480;
    }
    parameters_.backBufferWidth = width;
    parameters_.backBufferHeight = height;
    uint32_t format = parameters.backBufferFormat;
    if (format != FMT_A8R8G8B8 && format != FMT_X8R8G8B8 && format != FMT_A2R10G10B10) {
        format = FMT_X8R8G8B8;
    }
    parameters_.backBufferFormat = format;
    SafeRelease(backBuffer_);
    SafeRelease(autoDepth_);
    auto image = std::make_shared<GLImage>(shared_, GL_TEXTURE_2D, format, USAGE_RENDERTARGET, POOL_DEFAULT, width,
                                           height, 1, 1, 1);
    if (!image->Realize()) {
        return false;
    }
    backBuffer_ = new GLSurface(image, 0, 0);
    if (parameters.enableAutoDepthStencil) {
        uint32_t depthFormat = parameters.autoDepthStencilFormat;
        GLFormatInfo info;
        if (!GetGLFormat(depthFormat, info) || !info.depth) {
            depthFormat = FMT_D24S8;
        }
        auto depth = std::make_shared<GLImage>(shared_, GL_TEXTURE_2D, depthFormat, USAGE_DEPTHSTENCIL,
                                               POOL_DEFAULT, width, height, 1, 1, 1);
        depth->Realize();
        autoDepth_ = new GLSurface(depth, 0, 0);
    }
    Rebind(renderTargets_[0], backBuffer_);
    SafeRelease(renderTargets_[1]);
    Rebind(depthStencil_, autoDepth_);
    ResetViewportTo(backBuffer_);
    targetsDirty_ = true;
    return true;
}

// The device's initial states.
void GLDevice::ResetStates() {
    std::memset(renderStates_, 0, sizeof(renderStates_));
    renderStates_[RS_ZENABLE] = parameters_.enableAutoDepthStencil ? 1 : 0;
    renderStates_[RS_FILLMODE] = 3;
    renderStates_[RS_ZWRITEENABLE] = 1;
    renderStates_[RS_SRCBLEND] = BLEND_ONE;
    renderStates_[RS_DESTBLEND] = BLEND_ZERO;
    renderStates_[RS_CULLMODE] = CULL_CCW;
    renderStates_[RS_ZFUNC] = CMP_LESSEQUAL;
    renderStates_[RS_ALPHAFUNC] = CMP_ALWAYS;
    renderStates_[RS_STENCILFAIL] = STENCILOP_KEEP;
    renderStates_[RS_STENCILZFAIL] = STENCILOP_KEEP;
    renderStates_[RS_STENCILPASS] = STENCILOP_KEEP;
    renderStates_[RS_STENCILFUNC] = CMP_ALWAYS;
    renderStates_[RS_STENCILMASK] = 0xFFFFFFFFu;
    renderStates_[RS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    renderStates_[RS_POINTSIZE] = BitsOf(1.0f);
    renderStates_[RS_COLORWRITEENABLE] = 0xF;
    renderStates_[RS_BLENDOP] = 1;
    renderStates_[RS_SRCBLENDALPHA] = BLEND_ONE;
    renderStates_[RS_DESTBLENDALPHA] = BLEND_ZERO;
    renderStates_[RS_BLENDOPALPHA] = 1;
    for (uint32_t stage = 0; stage < kSamplerStageCount; ++stage) {
        uint32_t* s = samplerStates_[stage];
        std::memset(s, 0, sizeof(samplerStates_[stage]));
        s[SAMP_ADDRESSU] = s[SAMP_ADDRESSV] = s[SAMP_ADDRESSW] = TADDRESS_WRAP;
        s[SAMP_MAGFILTER] = s[SAMP_MINFILTER] = TEXF_POINT;
        s[SAMP_MIPFILTER] = TEXF_NONE;
        s[SAMP_MAXANISOTROPY] = 1;
        samplerDirty_[stage] = true;
    }
    for (auto& s : streams_) {
        s.frequency = 1;
    }
    statesDirty_ = true;
}

void GLDevice::ResetViewportTo(const GLSurface* surface) {
    viewport_ = Viewport{};
    viewport_.width = surface->image->LevelWidth(surface->level);
    viewport_.height = surface->image->LevelHeight(surface->level);
    scissor_ = Rect{0, 0, int32_t(viewport_.width), int32_t(viewport_.height)};
    statesDirty_ = true;
}

Result GLDevice::Reset(PresentParameters* parameters) {
    if (!parameters || !shared_->Acquire()) {
        return kErrInvalidCall;
    }
    ReleaseBindings();
    if (!MakeBackBuffer(*parameters)) {
        return kErrNotAvailable;
    }
    ResetStates();
    parameters->backBufferWidth = parameters_.backBufferWidth;
    parameters->backBufferHeight = parameters_.backBufferHeight;
    return kOk;
}

Result GLDevice::BeginScene() {
    if (inScene_ || !shared_->Acquire()) {
        return kErrInvalidCall;
    }
    inScene_ = true;
    return kOk;
}

Result GLDevice::EndScene() {
    if (!inScene_) {
        return kErrInvalidCall;
    }
    inScene_ = false;
    return kOk;
}

Result GLDevice::Present(const Rect* source) {
    if (!shared_->Acquire()) {
        return kErrInvalidCall;
    }
    GLContext* context = shared_->GetContext();
    if (context->HasWindow()) {
        int width = 0, height = 0;
        context->GetDrawableSize(&width, &height);
        Rect r{0, 0, int32_t(parameters_.backBufferWidth), int32_t(parameters_.backBufferHeight)};
        if (source) {
            r = *source;
        }
        AttachSurface(blitRead_, GL_COLOR_ATTACHMENT0, backBuffer_);
        glNamedFramebufferReadBuffer(blitRead_, GL_COLOR_ATTACHMENT0);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The back buffer's first row is the top of the picture; the window's is the bottom.
        glBlitNamedFramebuffer(blitRead_, 0, r.left, r.top, r.right, r.bottom, 0, height, width, 0,
                               GL_COLOR_BUFFER_BIT, GL_LINEAR);
        statesDirty_ = true;
        context->SetSwapInterval(parameters_.presentationInterval == kPresentIntervalImmediate ? 0 : 1);
        context->Swap();
    }
    // Another thread may draw the next picture (or destroy the device) once we let the context go.
    shared_->ReleaseContext();
    return kOk;
}

Result GLDevice::GetBackBuffer(ISurface** out) {
    if (!out || !backBuffer_) {
        return kErrInvalidCall;
    }
    backBuffer_->AddRef();
    *out = backBuffer_;
    return kOk;
}

// --- Resources ---

Result GLDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                               uint32_t pool, ITexture** out) {
    GLFormatInfo info;
    if (!out || width == 0 || height == 0 || (!GetGLFormat(format, info) && format != FMT_NULL)) {
        return kErrInvalidCall;
    }
    const uint32_t full = GetFullMipCount(width, height, 1);
    levels = (levels == 0 || levels > full) ? full : levels;
    if (usage & USAGE_AUTOGENMIPMAP) {
        levels = full;
    }
    if ((usage & USAGE_RENDERTARGET) && (info.compressed || info.depth)) {
        return kErrInvalidCall;
    }
    auto* texture = new GLTexture();
    texture->image = std::make_shared<GLImage>(shared_, GL_TEXTURE_2D, format, usage, pool, width, height, 1,
                                               levels, 1);
    *out = texture;
    return kOk;
}

Result GLDevice::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                                   ICubeTexture** out) {
    GLFormatInfo info;
    if (!out || edge == 0 || !GetGLFormat(format, info)) {
        return kErrInvalidCall;
    }
    const uint32_t full = GetFullMipCount(edge, edge, 1);
    levels = (levels == 0 || levels > full || (usage & USAGE_AUTOGENMIPMAP)) ? full : levels;
    auto* texture = new GLCubeTexture();
    texture->image = std::make_shared<GLImage>(shared_, GL_TEXTURE_CUBE_MAP, format, usage, pool, edge, edge, 1,
                                               levels, 6);
    *out = texture;
    return kOk;
}

Result GLDevice::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                     uint32_t usage, uint32_t format, uint32_t pool, IVolumeTexture** out) {
    GLFormatInfo info;
    if (!out || width == 0 || height == 0 || depth == 0 || !GetGLFormat(format, info) || info.depth ||
        (usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL))) {
        return kErrInvalidCall;
    }
    const uint32_t full = GetFullMipCount(width, height, depth);
    levels = (levels == 0 || levels > full) ? full : levels;
    auto* texture = new GLVolumeTexture();
    texture->image = std::make_shared<GLImage>(shared_, GL_TEXTURE_3D, format, usage, pool, width, height, depth,
                                               levels, 1);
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
    auto image = std::make_shared<GLImage>(shared_, target, format, 0, pool, width, height, 1, 1, 1);
    *out = new GLSurface(image, 0, 0);
    return kOk;
}

Result GLDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t pool, IVertexBuffer** out) {
    if (!out || length == 0) {
        return kErrInvalidCall;
    }
    *out = new GLVertexBuffer(shared_, length, usage, pool);
    return kOk;
}

Result GLDevice::CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                   IIndexBuffer** out) {
    if (!out || length == 0 || (format != FMT_INDEX16 && format != FMT_INDEX32)) {
        return kErrInvalidCall;
    }
    *out = new GLIndexBuffer(shared_, length, usage, pool, format);
    return kOk;
}

Result GLDevice::CreateVertexDeclaration(const VertexElement* elements, IVertexDeclaration** out) {
    if (!out || !elements) {
        return kErrInvalidCall;
    }
    std::vector<VertexElement> list;
    for (const VertexElement* e = elements; !IsDeclEnd(*e); ++e) {
        GLint size;
        GLenum type;
        GLboolean normalized;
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
    if (!out || !blob || !ReadShaderBlob(blob, size, read) || read.stage != SHADER_VERTEX) {
        return kErrInvalidCall;
    }
    *out = new GLVertexShader(shared_, std::move(read.glsl));
    return kOk;
}

Result GLDevice::CreatePixelShader(const void* blob, size_t size, IPixelShader** out) {
    ShaderBlob read;
    if (!out || !blob || !ReadShaderBlob(blob, size, read) || read.stage != SHADER_PIXEL) {
        return kErrInvalidCall;
    }
    *out = new GLPixelShader(shared_, std::move(read.glsl));
    return kOk;
}

Result GLDevice::CreateQuery(uint32_t type, IQuery** out) {
    if (!out || (type != QUERY_EVENT && type != QUERY_OCCLUSION)) {
        return kErrNotAvailable;
    }
    *out = new GLQuery(shared_, type);
    return kOk;
}

// --- Copies ---

bool GLDevice::AttachSurface(GLuint framebuffer, GLenum attachment, GLSurface* surface) {
    const GLuint name = surface ? surface->image->Realize() : 0;
    if (!name) {
        glNamedFramebufferTexture(framebuffer, attachment, 0, 0);
        return false;
    }
    if (surface->image->target == GL_TEXTURE_CUBE_MAP) {
        glNamedFramebufferTextureLayer(framebuffer, attachment, name, GLint(surface->level), GLint(surface->face));
    } else {
        glNamedFramebufferTexture(framebuffer, attachment, name, GLint(surface->level));
    }
    return true;
}

Result GLDevice::GetRenderTargetData(ISurface* renderTarget, ISurface* destination) {
    auto* source = dynamic_cast<GLSurface*>(renderTarget);
    auto* target = dynamic_cast<GLSurface*>(destination);
    if (!source || !target || !shared_->Acquire()) {
        return kErrInvalidCall;
    }
    GLImage& from = *source->image;
    GLImage& to = *target->image;
    const uint32_t width = from.LevelWidth(source->level), height = from.LevelHeight(source->level);
    if (to.format != from.format || to.LevelWidth(target->level) != width ||
        to.LevelHeight(target->level) != height || from.info.compressed || from.info.internalFormat == 0) {
        return kErrInvalidCall;
    }
    const GLuint name = from.Realize();
    LockedBox locked;
    if (!Succeeded(to.Lock(target->face, target->level, nullptr, 0, &locked))) {
        return kErrInvalidCall;
    }
    const GLsizei bytes = GLsizei(to.LevelBytes(target->level));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureSubImage(name, GLint(source->level), 0, 0, GLint(source->face), GLsizei(width), GLsizei(height), 1,
                         from.info.format, from.info.type, bytes, locked.bits);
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
    if (!from || !to || from == to || !shared_->Acquire()) {
        return kErrInvalidCall;
    }
    const bool depth = from->image->info.depth;
    if (depth != to->image->info.depth || from->image->info.compressed || to->image->info.compressed) {
        return kErrInvalidCall;
    }
    const GLenum attachment = depth ? (from->image->info.stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT)
                                    : GL_COLOR_ATTACHMENT0;
    const GLenum toAttachment = depth ? (to->image->info.stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT)
                                      : GL_COLOR_ATTACHMENT0;
    if (!AttachSurface(blitRead_, attachment, from) || !AttachSurface(blitDraw_, toAttachment, to)) {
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
        mask = GL_DEPTH_BUFFER_BIT | ((from->image->info.stencil && to->image->info.stencil) ? GL_STENCIL_BUFFER_BIT : 0);
    } else {
        glNamedFramebufferReadBuffer(blitRead_, GL_COLOR_ATTACHMENT0);
        glNamedFramebufferDrawBuffer(blitDraw_, GL_COLOR_ATTACHMENT0);
    }
    glDisable(GL_SCISSOR_TEST);
    glBlitNamedFramebuffer(blitRead_, blitDraw_, s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom,
                           mask, (filter == TEXF_LINEAR && !depth) ? GL_LINEAR : GL_NEAREST);
    statesDirty_ = true;
    // Keep the blit framebuffers from holding the textures' names.
    AttachSurface(blitRead_, attachment, nullptr);
    AttachSurface(blitDraw_, toAttachment, nullptr);
    return kOk;
}

// --- State ---

Result GLDevice::SetRenderState(uint32_t state, uint32_t value) {
    if (state >= kRenderStateCount) {
        return kErrInvalidCall;
    }
    renderStates_[state] = value;
    statesDirty_ = true;
    return kOk;
}

Result GLDevice::GetRenderState(uint32_t state, uint32_t* value) {
    if (state >= kRenderStateCount || !value) {
        return kErrInvalidCall;
    }
    *value = renderStates_[state];
    return kOk;
}

Result GLDevice::SetSamplerState(uint32_t stage, uint32_t type, uint32_t value) {
    if (stage >= kSamplerStageCount || type >= kSamplerStateCount) {
        return kErrInvalidCall;
    }
    if (samplerStates_[stage][type] != value) {
        samplerStates_[stage][type] = value;
        samplerDirty_[stage] = true;
    }
    return kOk;
}

Result GLDevice::SetTexture(uint32_t stage, IBaseTexture* texture) {
    if (stage >= kSamplerStageCount || (texture && !GetGLImage(texture))) {
        return kErrInvalidCall;
    }
    Rebind(textures_[stage], texture);
    return kOk;
}

Result GLDevice::SetScissorRect(const Rect* rect) {
    if (!rect) {
        return kErrInvalidCall;
    }
    scissor_ = *rect;
    statesDirty_ = true;
    return kOk;
}

Result GLDevice::SetViewport(const Viewport* viewport) {
    if (!viewport) {
        return kErrInvalidCall;
    }
    viewport_ = *viewport;
    statesDirty_ = true;
    return kOk;
}

Result GLDevice::GetViewport(Viewport* out) {
    if (!out) {
        return kErrInvalidCall;
    }
    *out = viewport_;
    return kOk;
}

Result GLDevice::SetRenderTarget(uint32_t index, ISurface* surface) {
    auto* s = dynamic_cast<GLSurface*>(surface);
    if (index > 1 || (index == 0 && !s) || (surface && !s) || (s && !s->image->IsRenderable())) {
        return kErrInvalidCall;
    }
    Rebind(renderTargets_[index], s);
    if (index == 0) {
        ResetViewportTo(s);
    }
    targetsDirty_ = true;
    return kOk;
}

Result GLDevice::GetRenderTarget(uint32_t index, ISurface** out) {
    if (index > 1 || !out || !renderTargets_[index]) {
        return kErrNotAvailable;
    }
    renderTargets_[index]->AddRef();
    *out = renderTargets_[index];
    return kOk;
}

Result GLDevice::SetDepthStencilSurface(ISurface* surface) {
    auto* s = dynamic_cast<GLSurface*>(surface);
    if ((surface && !s) || (s && !s->image->info.depth)) {
        return kErrInvalidCall;
    }
    Rebind(depthStencil_, s);
    targetsDirty_ = true;
    return kOk;
}

Result GLDevice::GetDepthStencilSurface(ISurface** out) {
    if (!out || !depthStencil_) {
        return kErrNotAvailable;
    }
    depthStencil_->AddRef();
    *out = depthStencil_;
    return kOk;
}

Result GLDevice::SetStreamSource(uint32_t stream, IVertexBuffer* buffer, uint32_t offset, uint32_t stride) {
    auto* b = dynamic_cast<GLVertexBuffer*>(buffer);
    if (stream > 1 || (buffer && !b)) {
        return kErrInvalidCall;
    }
    Rebind(streams_[stream].buffer, b);
    streams_[stream].offset = offset;
    streams_[stream].stride = stride;
    return kOk;
}

Result GLDevice::SetStreamSourceFreq(uint32_t stream, uint32_t setting) {
    if (stream > 1) {
        return kErrInvalidCall;
    }
    streams_[stream].frequency = setting;
    return kOk;
}

Result GLDevice::SetIndices(IIndexBuffer* buffer) {
    auto* b = dynamic_cast<GLIndexBuffer*>(buffer);
    if (buffer && !b) {
        return kErrInvalidCall;
    }
    Rebind(indices_, b);
    return kOk;
}

Result GLDevice::SetVertexDeclaration(IVertexDeclaration* declaration) {
    auto* d = dynamic_cast<GLVertexDeclaration*>(declaration);
    if (declaration && !d) {
        return kErrInvalidCall;
    }
    Rebind(declaration_, d);
    return kOk;
}

Result GLDevice::SetVertexShader(IVertexShader* shader) {
    auto* s = dynamic_cast<GLVertexShader*>(shader);
    if (shader && !s) {
        return kErrInvalidCall;
    }
    Rebind(vertexShader_, s);
    return kOk;
}

Result GLDevice::SetPixelShader(IPixelShader* shader) {
    auto* s = dynamic_cast<GLPixelShader*>(shader);
    if (shader && !s) {
        return kErrInvalidCall;
    }
    Rebind(pixelShader_, s);
    return kOk;
}

Result GLDevice::SetVertexShaderConstantF(uint32_t start, const float* values, uint32_t count) {
    if (!values || start > kShaderRegisterCount || count > kShaderRegisterCount - start) {
        return kErrInvalidCall;
    }
    std::memcpy(&registers_[0][start * 4], values, count * 16);
    registerDirty_[0].Add(start, count);
    return kOk;
}

Result GLDevice::SetPixelShaderConstantF(uint32_t start, const float* values, uint32_t count) {
    if (!values || start > kShaderRegisterCount || count > kShaderRegisterCount - start) {
        return kErrInvalidCall;
    }
    std::memcpy(&registers_[1][start * 4], values, count * 16);
    registerDirty_[1].Add(start, count);
    return kOk;
}

// --- Applying state before a draw ---

bool GLDevice::ApplyTargets() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    if (!targetsDirty_) {
        return true;
    }
    GLenum buffers[2] = {GL_NONE, GL_NONE};
    for (uint32_t i = 0; i < 2; ++i) {
        if (AttachSurface(framebuffer_, GL_COLOR_ATTACHMENT0 + i, renderTargets_[i])) {
            buffers[i] = GL_COLOR_ATTACHMENT0 + i;
        }
    }
    const bool stencil = depthStencil_ && depthStencil_->image->info.stencil;
    glNamedFramebufferTexture(framebuffer_, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
    AttachSurface(framebuffer_, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, depthStencil_);
    glNamedFramebufferDrawBuffers(framebuffer_, 2, buffers);
    if (buffers[0] == GL_NONE && renderTargets_[0]) {
        // A colourless target (NULL format) still gives the framebuffer its size.
        glNamedFramebufferParameteri(framebuffer_, GL_FRAMEBUFFER_DEFAULT_WIDTH,
                                     GLint(renderTargets_[0]->image->LevelWidth(renderTargets_[0]->level)));
        glNamedFramebufferParameteri(framebuffer_, GL_FRAMEBUFFER_DEFAULT_HEIGHT,
                                     GLint(renderTargets_[0]->image->LevelHeight(renderTargets_[0]->level)));
    }
    targetsDirty_ = false;
    return glCheckNamedFramebufferStatus(framebuffer_, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void GLDevice::ApplyRenderStates() {
    if (!statesDirty_) {
        return;
    }
    statesDirty_ = false;
    const uint32_t* rs = renderStates_;
    glViewport(GLint(viewport_.x), GLint(viewport_.y), GLsizei(viewport_.width), GLsizei(viewport_.height));
    glDepthRangef(viewport_.minZ, viewport_.maxZ);
    if (rs[RS_SCISSORTESTENABLE]) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(scissor_.left, scissor_.top, std::max(0, scissor_.right - scissor_.left),
                  std::max(0, scissor_.bottom - scissor_.top));
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    if (rs[RS_ZENABLE]) {
        glEnable(GL_DEPTH_TEST);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(rs[RS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    glDepthFunc(CompareFunc(rs[RS_ZFUNC]));
    const float bias = FloatOf(rs[RS_DEPTHBIAS]), slope = FloatOf(rs[RS_SLOPESCALEDEPTHBIAS]);
    if (bias != 0.0f || slope != 0.0f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glEnable(GL_POLYGON_OFFSET_LINE);
        glPolygonOffset(slope, bias * 16777216.0f);  // the bias is in depth units; GL's unit is 2^-24 here
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_POLYGON_OFFSET_LINE);
    }
    // Windings are named as seen on screen (y down); GL, with the upper-left origin, judges them the same way.
    // Front faces are the clockwise ones; CULL_CCW (the default) drops the counter-clockwise back faces.
    switch (rs[RS_CULLMODE]) {
        case CULL_CW:
            glEnable(GL_CULL_FACE);
            glFrontFace(GL_CW);
            glCullFace(GL_FRONT);
            break;
        case CULL_CCW:
            glEnable(GL_CULL_FACE);
            glFrontFace(GL_CW);
            glCullFace(GL_BACK);
            break;
        default: glDisable(GL_CULL_FACE); break;
    }
    glPolygonMode(GL_FRONT_AND_BACK, rs[RS_FILLMODE] == 1 ? GL_POINT : rs[RS_FILLMODE] == 2 ? GL_LINE : GL_FILL);
    if (rs[RS_ALPHABLENDENABLE]) {
        glEnable(GL_BLEND);
        if (rs[RS_SEPARATEALPHABLENDENABLE]) {
            glBlendFuncSeparate(BlendFactor(rs[RS_SRCBLEND]), BlendFactor(rs[RS_DESTBLEND]),
                                BlendFactor(rs[RS_SRCBLENDALPHA]), BlendFactor(rs[RS_DESTBLENDALPHA]));
            glBlendEquationSeparate(BlendOp(rs[RS_BLENDOP]), BlendOp(rs[RS_BLENDOPALPHA]));
        } else {
            glBlendFunc(BlendFactor(rs[RS_SRCBLEND]), BlendFactor(rs[RS_DESTBLEND]));
            glBlendEquation(BlendOp(rs[RS_BLENDOP]));
        }
    } else {
        glDisable(GL_BLEND);
    }
    if (rs[RS_STENCILENABLE]) {
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(CompareFunc(rs[RS_STENCILFUNC]), GLint(rs[RS_STENCILREF]), rs[RS_STENCILMASK]);
        glStencilOp(StencilOp(rs[RS_STENCILFAIL]), StencilOp(rs[RS_STENCILZFAIL]), StencilOp(rs[RS_STENCILPASS]));
        glStencilMask(rs[RS_STENCILWRITEMASK]);
    } else {
        glDisable(GL_STENCIL_TEST);
    }
    const uint32_t mask = rs[RS_COLORWRITEENABLE];
    glColorMask((mask & COLORWRITE_RED) != 0, (mask & COLORWRITE_GREEN) != 0, (mask & COLORWRITE_BLUE) != 0,
                (mask & COLORWRITE_ALPHA) != 0);
    glPointSize(std::max(1.0f, FloatOf(rs[RS_POINTSIZE])));
}

void GLDevice::ApplySamplers() {
    for (uint32_t stage = 0; stage < kSamplerStageCount; ++stage) {
        GLImage* image = textures_[stage] ? GetGLImage(textures_[stage]) : nullptr;
        glBindTextureUnit(stage, image ? image->Realize() : 0);
        if (!samplerDirty_[stage]) {
            continue;
        }
        samplerDirty_[stage] = false;
        const uint32_t* s = samplerStates_[stage];
        const GLuint sampler = samplers_[stage];
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(AddressMode(s[SAMP_ADDRESSU])));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(AddressMode(s[SAMP_ADDRESSV])));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(AddressMode(s[SAMP_ADDRESSW])));
        const uint32_t c = s[SAMP_BORDERCOLOR];
        const float border[4] = {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                                 float(c & 0xFF) / 255.0f, float(c >> 24) / 255.0f};
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
        const bool magLinear = s[SAMP_MAGFILTER] >= TEXF_LINEAR;
        const bool minLinear = s[SAMP_MINFILTER] >= TEXF_LINEAR;
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
        GLenum minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
        if (s[SAMP_MIPFILTER] == TEXF_POINT) {
            minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        } else if (s[SAMP_MIPFILTER] >= TEXF_LINEAR) {
            minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        }
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
        const float anisotropy = s[SAMP_MINFILTER] == TEXF_ANISOTROPIC ? float(std::max(1u, s[SAMP_MAXANISOTROPY]))
                                                                       : 1.0f;
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
        glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, FloatOf(s[SAMP_MIPMAPLODBIAS]));
        glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(s[SAMP_MAXMIPLEVEL]));
        glBindSampler(stage, sampler);
    }
}

bool GLDevice::ApplyProgram() {
    for (uint32_t gone : shared_->TakeGoneShaders()) {
        for (auto it = programs_.begin(); it != programs_.end();) {
            if (uint32_t(it->first >> 32) == gone || uint32_t(it->first) == gone) {
                glDeleteProgram(it->second);
                it = programs_.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (!vertexShader_) {
        return false;
    }
    const uint64_t key = (uint64_t(vertexShader_->GetId()) << 32) | (pixelShader_ ? pixelShader_->GetId() : 0);
    auto found = programs_.find(key);
    GLuint program = found != programs_.end() ? found->second : 0;
    if (found == programs_.end()) {
        const GLuint vs = vertexShader_->code.Realize();
        const GLuint ps = pixelShader_ ? pixelShader_->code.Realize() : 0;
        if (vs && (ps || !pixelShader_)) {
            program = glCreateProgram();
            glAttachShader(program, vs);
            if (ps) {
                glAttachShader(program, ps);
            }
            glLinkProgram(program);
            GLint ok = 0;
            glGetProgramiv(program, GL_LINK_STATUS, &ok);
            if (!ok) {
                char log[2048] = {};
                glGetProgramInfoLog(program, sizeof(log) - 1, nullptr, log);
                std::fprintf(stderr, "gfx: a shader pair does not link:\n%s\n", log);
                glDeleteProgram(program);
                program = 0;
            }
        }
        programs_[key] = program;  // a failed pair is not retried every draw
    }
    if (!program) {
        return false;
    }
    glUseProgram(program);
    const float w = float(std::max(1u, viewport_.width)), h = float(std::max(1u, viewport_.height));
    // Half a pixel right and down; then 1/256 pixel (the rasteriser's sub-pixel step) back up, because with the
    // upper-left origin GL's fill rule keeps a pixel centre lying on the bottom edge where the device keeps the
    // one on the top edge.
    glProgramUniform2f(program, kGLPixelOffsetLocation, 1.0f / w, -1.0f / h + (2.0f / 256.0f) / h);
    return true;
}

void GLDevice::ApplyRegisters() {
    for (int stage = 0; stage < 2; ++stage) {
        RegisterRange& r = registerDirty_[stage];
        if (r.begin != r.end) {
            glNamedBufferSubData(registerBuffers_[stage], GLintptr(r.begin) * 16, GLsizeiptr(r.end - r.begin) * 16,
                                 &registers_[stage][r.begin * 4]);
            r = RegisterRange{};
        }
    }
}

bool GLDevice::ApplyVertexInput(uint32_t streamZeroName, uint32_t streamZeroOffset, uint32_t streamZeroStride) {
    if (!declaration_) {
        return false;
    }
    uint32_t wanted = 0;
    for (const VertexElement& e : declaration_->elements) {
        const int32_t location = GetAttributeLocation(e.usage, e.usageIndex);
        GLint size;
        GLenum type;
        GLboolean normalized;
        if (location < 0 || !AttributeFormat(e.type, &size, &type, &normalized)) {
            continue;
        }
        glVertexArrayAttribFormat(vao_, GLuint(location), size, type, normalized, e.offset);
        glVertexArrayAttribBinding(vao_, GLuint(location), e.stream);
        wanted |= 1u << location;
    }
    for (uint32_t i = 0; i < kAttributeCount; ++i) {
        const uint32_t bit = 1u << i;
        if ((wanted & bit) && !(enabledAttributes_ & bit)) {
            glEnableVertexArrayAttrib(vao_, i);
        } else if (!(wanted & bit) && (enabledAttributes_ & bit)) {
            glDisableVertexArrayAttrib(vao_, i);
        }
    }
    enabledAttributes_ = wanted;
    for (uint32_t s = 0; s < 2; ++s) {
        GLuint name = 0;
        GLintptr offset = streams_[s].offset;
        GLsizei stride = GLsizei(streams_[s].stride);
        if (s == 0 && streamZeroName) {
            name = streamZeroName;
            offset = streamZeroOffset;
            stride = GLsizei(streamZeroStride);
        } else if (streams_[s].buffer) {
            name = streams_[s].buffer->data.Realize();
        }
        glVertexArrayVertexBuffer(vao_, s, name, offset, stride);
        glVertexArrayBindingDivisor(vao_, s, (streams_[s].frequency & kStreamInstanceData) ? 1 : 0);
    }
    return true;
}

uint32_t GLDevice::InstanceCount() const {
    const uint32_t f = streams_[0].frequency;
    return (f & kStreamIndexedData) ? std::max(1u, f & 0x3FFFFFFFu) : 1;
}

bool GLDevice::PrepareDraw() {
    if (!shared_->Acquire() || !ApplyTargets()) {
        return false;
    }
    glBindVertexArray(vao_);
    ApplyRenderStates();
    if (!ApplyProgram()) {
        return false;
    }
    ApplyRegisters();
    ApplySamplers();
    return true;
}

// --- Drawing ---

Result GLDevice::DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t, uint32_t, uint32_t startIndex,
                                      uint32_t primitiveCount) {
    if (!indices_ || primitiveCount == 0 || !PrepareDraw() || !ApplyVertexInput(0, 0, 0)) {
        return kErrInvalidCall;
    }
    const bool wide = indices_->data.desc.format == FMT_INDEX32;
    glVertexArrayElementBuffer(vao_, indices_->data.Realize());
    const uintptr_t offset = uintptr_t(startIndex) * (wide ? 4 : 2);
    glDrawElementsInstancedBaseVertex(PrimitiveMode(type), GLsizei(VertexCountOf(type, primitiveCount)),
                                      wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                      reinterpret_cast<const void*>(offset), GLsizei(InstanceCount()), baseVertex);
    return kOk;
}

Result GLDevice::DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) {
    if (primitiveCount == 0 || !PrepareDraw() || !ApplyVertexInput(0, 0, 0)) {
        return kErrInvalidCall;
    }
    glDrawArrays(PrimitiveMode(type), GLint(startVertex), GLsizei(VertexCountOf(type, primitiveCount)));
    return kOk;
}

Result GLDevice::DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices, uint32_t stride) {
    const uint32_t bytes = VertexCountOf(type, primitiveCount) * stride;
    if (!vertices || primitiveCount == 0 || stride == 0 || bytes > kStreamBufferBytes || !PrepareDraw()) {
        return kErrInvalidCall;
    }
    uint32_t at = (streamCursor_ + stride - 1) / stride * stride;
    if (at + bytes > kStreamBufferBytes) {
        glInvalidateBufferData(streamBuffer_);  // orphan: draws in flight keep the old storage
        at = 0;
    }
    void* p = glMapNamedBufferRange(streamBuffer_, at, bytes,
                                    GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (!p) {
        return kErrInvalidCall;
    }
    std::memcpy(p, vertices, bytes);
    glUnmapNamedBuffer(streamBuffer_);
    streamCursor_ = at + bytes;
    // The vertices start at `at`, a whole number of strides in: draw from that vertex.
    if (!ApplyVertexInput(streamBuffer_, 0, stride)) {
        return kErrInvalidCall;
    }
    glDrawArrays(PrimitiveMode(type), GLint(at / stride), GLsizei(VertexCountOf(type, primitiveCount)));
    SafeRelease(streams_[0].buffer);  // the device forgets stream 0 after a draw from memory
    streams_[0].offset = streams_[0].stride = 0;
    return kOk;
}

Result GLDevice::Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) {
    if (!shared_->Acquire() || !ApplyTargets()) {
        return kErrInvalidCall;
    }
    ApplyRenderStates();
    // Clear fills the viewport (within the scissor rectangle when that test is on), whatever the masks say.
    int32_t left = int32_t(viewport_.x), top = int32_t(viewport_.y);
    int32_t right = left + int32_t(viewport_.width), bottom = top + int32_t(viewport_.height);
    if (renderStates_[RS_SCISSORTESTENABLE]) {
        left = std::max(left, scissor_.left);
        top = std::max(top, scissor_.top);
        right = std::min(right, scissor_.right);
        bottom = std::min(bottom, scissor_.bottom);
    }
    if (right <= left || bottom <= top) {
        return kOk;
    }
    glEnable(GL_SCISSOR_TEST);
    glScissor(left, top, right - left, bottom - top);
    GLbitfield mask = 0;
    if ((flags & CLEAR_TARGET) && renderTargets_[0]) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                     float(color & 0xFF) / 255.0f, float(color >> 24) / 255.0f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if ((flags & CLEAR_ZBUFFER) && depthStencil_) {
        glDepthMask(GL_TRUE);
        glClearDepthf(z);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if ((flags & CLEAR_STENCIL) && depthStencil_ && depthStencil_->image->info.stencil) {
        glStencilMask(0xFFFFFFFFu);
        glClearStencil(GLint(stencil));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    if (mask) {
        glClear(mask);
    }
    statesDirty_ = true;
    return kOk;
}

bool GLDevice::ReadWindow(uint32_t* width, uint32_t* height, std::vector<uint32_t>& argb) {
    GLContext* context = shared_->GetContext();
    if (!context->HasWindow() || !shared_->Acquire()) {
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
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    shared_->ReleaseContext();
    // The window's first row is its bottom one.
    argb.resize(rows.size());
    for (int y = 0; y < h; ++y) {
        std::memcpy(&argb[size_t(y) * size_t(w)], &rows[size_t(h - 1 - y) * size_t(w)], size_t(w) * 4);
    }
    *width = uint32_t(w);
    *height = uint32_t(h);
    return true;
}

}  // namespace GLDeviceLocal

bool ReadGLWindowPixels(IDevice* device, uint32_t* width, uint32_t* height, std::vector<uint32_t>& argb) {
    auto* gl = dynamic_cast<GLDeviceLocal::GLDevice*>(device);
    return gl && width && height && gl->ReadWindow(width, height, argb);
}

IDevice* CreateGLDevice(std::unique_ptr<GLContext> context, const PresentParameters& parameters, std::string& error) {
    auto* device = new GLDeviceLocal::GLDevice(std::move(context));
    if (!device->Init(parameters, error)) {
        device->Release();
        return nullptr;
    }
    return device;
}

}  // namespace gfx
