// The OpenGL device's concrete class, shared by its lifetime, resource and drawing sources.
#pragma once

#include <epoxy/gl.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gfx/GLContext.h"
#include "platform/gfx/GLResources.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/VertexAttributes.h"

namespace gfx {
namespace GLDeviceLocal {

// 4u << 20 is 4,194,304 bytes, or 4 MiB.
constexpr uint32_t kStreamBufferBytes = 4u << 20;
// OpenGL guarantees at least 16 generic vertex attributes, so indices 0 to 15 are valid on any
// conforming context.
constexpr uint32_t kAttributeCount = 16;

// Copies the bit pattern without converting the number: 0x3F800000 gives 1.0f, not 1065353216.0f.
// The copy goes through memcpy because reading a uint32_t through a float pointer would break C++
// aliasing rules.
inline float FloatOf(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// The inverse of FloatOf: 1.0f gives 0x3F800000. Comparing results compares bits, so 0.0f and
// -0.0f count as different.
inline uint32_t BitsOf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// Turns a vertex declaration type into the size, type and normalized arguments that
// glVertexAttribPointer takes. When it returns false, only the normalized flag has been written,
// so the caller must not use the other two outputs.
inline bool AttributeFormat(uint8_t type, GLint* size, GLenum* glType, GLboolean* normalized) {
    *normalized = GL_FALSE;
    switch (type) {
        case DECLTYPE_FLOAT1:
            *size = 1;
            *glType = GL_FLOAT;
            return true;
        case DECLTYPE_FLOAT2:
            *size = 2;
            *glType = GL_FLOAT;
            return true;
        case DECLTYPE_FLOAT3:
            *size = 3;
            *glType = GL_FLOAT;
            return true;
        case DECLTYPE_FLOAT4:
            *size = 4;
            *glType = GL_FLOAT;
            return true;
        // GL_BGRA stands in for the component count here and makes GL swap red and blue on fetch,
        // since the color lies in memory as B, G, R, A. GL accepts it with unsigned bytes only
        // when normalized is GL_TRUE, so these three values belong together.
        case DECLTYPE_D3DCOLOR:
            *size = GL_BGRA;
            *glType = GL_UNSIGNED_BYTE;
            *normalized = GL_TRUE;
            return true;
        // Left unnormalized, so a byte of 255 reaches a float shader input as 255.0. The UBYTE4N
        // case below differs only in the flag and gives 1.0.
        case DECLTYPE_UBYTE4:
            *size = 4;
            *glType = GL_UNSIGNED_BYTE;
            return true;
        case DECLTYPE_UBYTE4N:
            *size = 4;
            *glType = GL_UNSIGNED_BYTE;
            *normalized = GL_TRUE;
            return true;
        case DECLTYPE_SHORT2:
            *size = 2;
            *glType = GL_SHORT;
            return true;
        case DECLTYPE_SHORT4:
            *size = 4;
            *glType = GL_SHORT;
            return true;
        // Normalized signed shorts map 32767 to 1.0, where the plain SHORT2 case would deliver
        // 32767.0.
        case DECLTYPE_SHORT2N:
            *size = 2;
            *glType = GL_SHORT;
            *normalized = GL_TRUE;
            return true;
        case DECLTYPE_SHORT4N:
            *size = 4;
            *glType = GL_SHORT;
            *normalized = GL_TRUE;
            return true;
        case DECLTYPE_USHORT2N:
            *size = 2;
            *glType = GL_UNSIGNED_SHORT;
            *normalized = GL_TRUE;
            return true;
        case DECLTYPE_USHORT4N:
            *size = 4;
            *glType = GL_UNSIGNED_SHORT;
            *normalized = GL_TRUE;
            return true;
        // Two 16-bit floats, 4 bytes in all. They are already floating point, so the normalized
        // flag stays GL_FALSE.
        case DECLTYPE_FLOAT16_2:
            *size = 2;
            *glType = GL_HALF_FLOAT;
            return true;
        case DECLTYPE_FLOAT16_4:
            *size = 4;
            *glType = GL_HALF_FLOAT;
            return true;
        default:
            return false;
    }
}

// Replaces a counted reference held in a raw pointer slot. A null value just releases and clears
// the slot, and an empty slot just takes the new object.
template <typename T>
void Rebind(T*& slot, T* value) {
    // The new reference is taken before the old one is dropped, in case both are the same object.
    // With a count of 1, it goes to 2 and back to 1; in the opposite order it would reach 0 and
    // the slot would keep a destroyed object.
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
    // Counted in registers, with end exclusive. The range is empty whenever begin equals end, so
    // setting them equal clears it.
    uint32_t begin = 0;
    uint32_t end = 0;
    // Grows the range to the smallest single span that covers both old and new. From empty, Add(4,
    // 2) gives [4, 6), then Add(10, 1) gives [4, 11), which also takes in the untouched registers
    // 6 to 9.
    void Add(uint32_t start, uint32_t count) {
        // An empty range is replaced, not merged. Otherwise the initial begin of 0 would win the
        // minimum and stretch the span down to register 0.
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
    // Takes over the context and puts it under shared ownership, so it can outlive the device
    // while another holder keeps m_shared. No GL object is made here; the names stay 0 until Init.
    explicit GLDevice(std::unique_ptr<GLContext> context) : m_shared(std::make_shared<GLShared>(std::move(context))) {}
    ~GLDevice() override;
    bool Init(const PresentParameters& parameters, std::string& error);

    // The device never reports itself as lost, so a caller polling this has no reason to call
    // Reset.
    Result TestCooperativeLevel() override { return kOk; }
    // Returns the stored value without a GL call; it is 0 until that value has been filled in.
    uint32_t GetMaxTextureSize() const override { return m_maxTextureSize; }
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
    // One vertex stream binding. A null buffer means nothing is bound, and a frequency of 1 is the
    // Direct3D 9 default, without instancing.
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
    // Stream zero arrives as a buffer name, offset and stride, so its vertices need not come from
    // the buffer bound in m_streams[0].
    bool ApplyVertexInput(uint32_t streamZeroName, uint32_t streamZeroOffset, uint32_t streamZeroStride);
    bool PrepareDraw();
    bool DepthTestPassesAll() const;
    void FinishPendingClear(GLSurface* surface);
    uint32_t InstanceCount() const;
    // Static, so it cannot read or change device state; the caller names the framebuffer and the
    // attachment point.
    static bool AttachSurface(GLuint framebuffer, GLenum attachment, GLSurface* surface);

    // Declared first, so it is destroyed after the other members.
    std::shared_ptr<GLShared> m_shared;
    uint32_t m_maxTextureSize = 0;  // the context's GL_MAX_TEXTURE_SIZE
    PresentParameters m_parameters;
    // A raw pointer, like the bound objects below: destroying the device does not by itself
    // release any reference held in it.
    GLSurface* m_backBuffer = nullptr;
    GLSurface* m_autoDepth = nullptr;

    // Slots are plain uint32_t, as in SetRenderState, so a float-valued state has to be held as
    // its bits.
    uint32_t m_renderStates[kRenderStateCount] = {};
    uint32_t m_samplerStates[kSamplerStageCount][kSamplerStateCount] = {};
    bool m_samplerDirty[kSamplerStageCount] = {};
    bool m_samplerOneLevel[kSamplerStageCount] = {};  // the sampler was set for a texture of one level
    IBaseTexture* m_textures[kSamplerStageCount] = {};
    Stream m_streams[2];
    GLIndexBuffer* m_indices = nullptr;
    GLVertexDeclaration* m_declaration = nullptr;
    GLVertexShader* m_vertexShader = nullptr;
    GLPixelShader* m_pixelShader = nullptr;
    GLSurface* m_renderTargets[2] = {};
    GLSurface* m_depthStencil = nullptr;
    Viewport m_viewport;
    Rect m_scissor;
    // Four floats per register, laid end to end for each stage: register 5 starts at float 20,
    // which is byte 80.
    float m_registers[2][kShaderRegisterCount * 4] = {};
    RegisterRange m_registerDirty[2];
    // Starts true, as m_targetsDirty does, because a fresh context has not yet been given any of
    // the state held here.
    bool m_statesDirty = true;
    bool m_targetsDirty = true;
    bool m_inScene = false;

    // GL objects, made on the context thread at Init.
    GLuint m_vao = 0;
    // GL names are plain integers, so they need explicit delete calls while the context is
    // current; losing the field would leak the object.
    GLuint m_framebuffer = 0;
    GLuint m_blitRead = 0;
    GLuint m_blitDraw = 0;
    GLuint m_registerBuffers[2] = {};
    GLuint m_samplers[kSamplerStageCount] = {};
    GLuint m_streamBuffer = 0;
    uint32_t m_streamCursor = 0;
    uint32_t m_enabledAttributes = 0;
    // An id, not a pointer, so it holds no reference and cannot dangle once the declaration is
    // gone.
    uint32_t m_appliedDeclaration = 0;  // the id of the declaration whose formats the vertex array holds
    GLuint m_usedProgram = 0;
    // What the device keeps of each linked program: the viewport size its pixel offset is for, and the texture
    // units it samples (a bit each).
    struct ProgramRecord {
        // Held as one integer, so a change in either dimension shows up in a single comparison.
        uint64_t viewport = 0;
        // A value of 0x5 means units 0 and 2; 32 bits leave room for units 0 to 31.
        uint32_t sampledUnits = 0;
    };
    // Keyed by GL program name. GL may hand out a deleted name again, so a record must not outlive
    // its program.
    std::unordered_map<GLuint, ProgramRecord> m_programRecords;
    uint32_t m_usedProgramUnits = 0;
    // The values are bare program names, so erasing an entry or destroying the map does not delete
    // the program.
    std::map<uint64_t, GLuint> m_programs;
};

}  // namespace GLDeviceLocal
}  // namespace gfx
