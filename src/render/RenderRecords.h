// The renderer's device-side records: geometry buffers, texture slots, shader objects, targets, queries,
// the state cache and render commands.
#pragma once

// Each record lives in a fixed table of the renderer or inside one of its members and is addressed by handle
// or index. They are plain records: copying one copies its device pointers without touching their counts
// (tables own what their entries point at; the renderer releases it at reset and shutdown).

#include <atomic>
#include <cstdint>

#include <vector>

#include "core/DynArray.h"
#include "core/FileSystem.h"
#include "core/Map.h"
#include "core/MemoryTags.h"
#include "core/String.h"
#include "core/Vec.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/ShaderBlob.h"
#include "render/RenderItem.h"

// The stream set-up of one draw. Stream 0 always starts at offset 0.
struct GeometryBinding {
    gfx::IVertexBuffer* buffer0 = nullptr;
    gfx::IVertexBuffer* buffer1 = nullptr;
    gfx::IIndexBuffer* indices = nullptr;
    gfx::IVertexDeclaration* declaration = nullptr;
    uint32_t stride0 = 0;
    uint32_t stride1 = 0;
    uint32_t offset1 = 0;

    bool operator==(const GeometryBinding& o) const {
        return buffer0 == o.buffer0 && buffer1 == o.buffer1 && indices == o.indices && declaration == o.declaration &&
               stride0 == o.stride0 && stride1 == o.stride1 && offset1 == o.offset1;
    }
};

// What the drawing thread believes is bound on the device.
struct RenderStateCache {
    RasterState raster;
    gfx::IPixelShader* pixelShader = nullptr;
    gfx::IVertexShader* vertexShader = nullptr;
    SamplerState samplers[16];
    GeometryBinding binding;
    uint32_t instanceCount = 0;  // 0 = instancing off
    int32_t textures[16] = {};   // texture handles; -1 = bound outside the slot system

    // Back to the start value; a device that had instancing on gets both stream frequencies 1 again.
    void SetDefaults(gfx::IDevice* device);
};

// A device query with its last answer. State: 0 idle, 1 begun, 2 issued and waiting.
class GpuQuery {
public:
    enum : uint32_t { IDLE = 0, BEGUN = 1, ISSUED = 2 };

    uint32_t result = 0;
    uint32_t unused = 0;
    uint32_t state = IDLE;
    gfx::IQuery* query = nullptr;

    // Zeroes result, the unused word and the state.
    void Clear() {
        result = 0;
        unused = 0;
        state = IDLE;
    }
    // Clears, then creates the device query of the type (EQueryType); false when the device refuses.
    bool Create(gfx::IDevice* device, uint32_t type);
    // Idle -> issue BEGIN, begun.
    void Begin();
    // Begun -> issue END, issued.
    void End();
    // Idle -> issue END only, issued (event queries).
    void IssueEnd();
    // Issued: asks for the answer without flushing; when ready stores it and goes idle. Returns the stored
    // answer (the previous one while pending).
    uint32_t Poll();
    // Issued: asks with flushing until the answer is no longer pending, then goes idle.
    void Wait();
    void ReleaseQuery() { gfx::SafeRelease(query); }
};

// One of the 200 occlusion query slots.
struct OcclusionQuerySlot {
    uint32_t ownerKey = 0xFFFFFFFFu;  // -1 when never used
    uint32_t lastUse = 0;
    GpuQuery* query = nullptr;
    float lastVisible = 0.0f;
};

// One of the 22 render targets: a one-level texture and its level-0 surface.
struct RenderTargetRecord {
    gfx::ITexture* texture = nullptr;
    gfx::ISurface* surface = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;
    uint32_t usage = gfx::USAGE_RENDERTARGET;
    uint32_t pool = gfx::POOL_DEFAULT;
};
constexpr uint32_t kRenderTargetCount = 22;

// A field of a texture slot or geometry entry that the I/O thread writes while the drawing thread reads it: every
// access is one atomic load or store, so each thread sees the other's whole value. Copies (a slot's record made on the
// main thread, table entries) copy the value.
template <typename T>
class TSlotShared {
public:
    TSlotShared() : m_value(T()) {}
    explicit TSlotShared(T value) : m_value(value) {}
    TSlotShared(const TSlotShared& other) : m_value(other.Get()) {}
    TSlotShared& operator=(const TSlotShared& other) {
        Set(other.Get());
        return *this;
    }
    TSlotShared& operator=(T value) {
        Set(value);
        return *this;
    }
    operator T() const { return Get(); }
    T operator->() const { return Get(); }
    T Get() const { return m_value.load(std::memory_order_acquire); }
    void Set(T value) { m_value.store(value, std::memory_order_release); }
    T Exchange(T value) { return m_value.exchange(value, std::memory_order_acq_rel); }

private:
    std::atomic<T> m_value;
};

// A growable byte array of a geometry buffer (memory tag 16).
struct GeometryByteArray {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t capacity = 0;
};

// One vertex buffer, its index buffer and declaration, with the CPU bytes that feed dynamic buffers.
//
// Threads: a static entry's device data is made and released by the I/O thread's jobs while the drawing thread
// draws other entries; `drawable` is the hand-over: the I/O thread sets it after the buffers and declaration are
// made (and clears it before releasing them), the drawing thread reads it before it touches them.
struct GeometryBuffer {
    gfx::IVertexBuffer* vertexBuffer = nullptr;
    gfx::IIndexBuffer* indexBuffer = nullptr;
    gfx::IVertexDeclaration* declaration = nullptr;
    GeometryByteArray* drawVertices = nullptr;   // what the drawing thread uploads from
    GeometryByteArray* buildVertices = nullptr;  // what producers append to this frame
    const gfx::VertexElement* vertexElements = nullptr;
    uint32_t indexBytes = 0;
    uint32_t vertexBytes = 0;
    uint32_t stride = 0;
    uint8_t dynamic = 0;
    const void* initialIndexData = nullptr;
    const void* initialVertexData = nullptr;
    uint8_t singleBuffered = 0;  // a dynamic buffer that is not swapped at the end of frame
    uint8_t inUse = 1;
    TSlotShared<uint8_t> drawable;
    uint32_t builtVertexCount = 0;
    uint32_t writeOffset = 0;
    uint32_t lastUploadBytes = 0;
    String name;  // static buffers: the file that holds the device data

    // No device objects, sizes 0, in use, not drawable, and two new empty byte arrays.
    GeometryBuffer();
    // Copies every field into this entry (the name with its count); the arrays are shared, not copied.
    void Assign(const GeometryBuffer& other) { *this = other; }
    // Empties the build array (capacity kept) and zeroes the built vertex count.
    void ClearBuild();
    // Exchanges the draw and build arrays, then ClearBuild.
    void SwapArrays();
    // Frees the initial data blocks and both byte arrays; the entry keeps null pointers.
    void FreeMemory();
    // Room for n more vertices of this frame at the end of the build array (grown to 11/8 of the need);
    // `first` gets the index of the first. Null when the array cannot grow.
    uint8_t* AllocVertices(uint32_t n, uint32_t* first);
};

// D3DX-style image description of a texture's source file.
struct TextureImageInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t mipLevels = 0;
    uint32_t format = 0;
    uint32_t resourceType = 0;
    uint32_t imageFileFormat = 0;
};
static_assert(sizeof(TextureImageInfo) == 28, "the .info thumbnail file holds exactly these seven words");

namespace gfx {
// Releases and empties a slot's texture, as SafeRelease does a plain pointer.
inline void SafeRelease(TSlotShared<IBaseTexture*>& texture) {
    if (IBaseTexture* held = texture.Exchange(nullptr)) {
        held->Release();
    }
}
}  // namespace gfx

// One entry of the texture table.
//
// Threads: the main thread makes a slot (CRenderer::CreateTextureSlot) and the drawing thread queues its jobs;
// the I/O thread makes, evicts and releases its device textures (and marks it out of use), the drawing thread
// binds them and decides the streaming. The fields both of them write or read while the other runs are
// TSlotShared; the rest is set before the slot's first job and read-only after.
struct TextureSlot {
    TSlotShared<gfx::IBaseTexture*> fullTexture;
    TSlotShared<gfx::IBaseTexture*> thumbnail;
    TextureImageInfo imageInfo;
    TSlotShared<uint32_t> sizeBytes;
    String name;
    int32_t renderTarget = int32_t(kRenderTargetCount);  // 22 = none: a file texture
    TSlotShared<bool> streamable{true};
    bool background = false;
    int32_t textureClass = 0;
    float lodBias = 0.0f;
    TSlotShared<bool> inUse{true};
    TSlotShared<bool> evictPending;
    bool useFallback = false;
    // A file without a thumbnail and info file is read whole when its slot is made (for its description); the
    // bytes wait here for the slot's first load, so the file is read once.
    std::vector<uint8_t> pendingFileBytes;

    // The texture a draw binds: the full one unless absent or about to be evicted.
    gfx::IBaseTexture* GetBound() const {
        gfx::IBaseTexture* full = fullTexture;
        return full && !evictPending ? full : thumbnail.Get();
    }
};

// The device side of one compiled shader permutation.
class CShaderObject {
public:
    struct CConstantDesc {
        uint32_t registerIndex = 0;
        Vec4 defaultValue{0.0f, 0.0f, 0.0f, 0.0f};
    };
    struct CSamplerDesc {
        uint32_t registerIndex = 0;
        String textureName;
    };
    // A kept entry of a shader's constant table.
    struct CConstantTableEntry {
        String name;
        uint32_t registerSet = 0;
        uint32_t registerIndex = 0;
        uint32_t registerCount = 0;
        float defaultValue[4] = {};
        bool hasDefault = false;
    };
    using TConstantArray = TDynArray<CConstantTableEntry, TaggedAllocator<MEMTAG_RESOURCE>>;
    using TConstantMap = TMap<String, CConstantDesc, TaggedAllocator<MEMTAG_RESOURCE>>;
    using TSamplerMap = TMap<String, CSamplerDesc, TaggedAllocator<MEMTAG_RESOURCE>>;

    gfx::IPixelShader* psShader = nullptr;
    TConstantArray psConstants;
    TConstantMap psConstantMap;
    TSamplerMap psSamplerMap;
    gfx::IVertexShader* vsShader = nullptr;
    // The pair belongs to a release command on its way to the drawing thread (CShaderRes::ReleaseDeviceData):
    // the entry only points at it until that command empties it, so nothing else may release it.
    bool releasePending = false;
    TConstantArray vsConstants;
    TConstantMap vsConstantMap;
    TSamplerMap vsSamplerMap;
    SamplerState samplerStates[11];

    // The register of a constant (and its default when `defaultValue` is given); false when absent.
    bool FindPixelConstant(const String& name, Vec4* defaultValue, uint32_t* registerIndex) const;
    bool FindVertexConstant(const String& name, Vec4* defaultValue, uint32_t* registerIndex) const;
    // Empties one half's constants array, then keeps the table's bool and int constants, the float constants
    // the renderer leaves to the items (pixel c8..c28, vertex c19..c27) and the samplers of stages 0..10
    // (ShaderObject.cpp).
    void ReadConstantTable(const std::vector<gfx::ShaderConstant>& table, bool pixelHalf);
    // Sampler states and texture names from the sections of the family's .cfg file, one section per pixel
    // sampler; every state returns to its default first.
    void ApplySamplerConfig(const TDynArray<CFileSystem::CSimpleINISection>& sections);
    // Releases the vertex shader, then the pixel shader.
    void ReleaseShaders() {
        gfx::SafeRelease(vsShader);
        gfx::SafeRelease(psShader);
    }
};

// One command from the main thread to the drawing thread (see ExecuteRenderCommands).
struct RenderCommand {
    uint32_t type = 0;
    uint32_t value = 0;
    uint32_t extra = 0;
    uint32_t options = 0;
    uint32_t payloadOffset = 0;
    uint32_t payloadSize = 0;
};

enum ERenderCommandType : uint32_t {
    RENDER_CMD_CREATE_TEXTURE = 1,
    RENDER_CMD_RELEASE_TEXTURE = 2,
    RENDER_CMD_CREATE_GEOMETRY = 3,
    RENDER_CMD_RELEASE_GEOMETRY = 4,
    RENDER_CMD_CAPTURE_CUBE_MAP = 5,
    RENDER_CMD_CAPTURE = 6,
    RENDER_CMD_CAPTURE_PARAMETERS = 7,
    RENDER_CMD_VIDEO_PLAY = 8,
    RENDER_CMD_VIDEO_STOP = 9,
    RENDER_CMD_VIDEO_PAUSE = 10,
    RENDER_CMD_VIDEO_RESUME = 11,
    // Releases a dropped shader's device objects once the frames that may bind them are drawn.
    RENDER_CMD_RELEASE_SHADERS = 12,
};
