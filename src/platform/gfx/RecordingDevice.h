// The recording device: a headless gfx::ISystem/IDevice that keeps shadow state and CPU pixels, and logs calls.
#pragma once

// The recording device is what runs without a display (IQ_GFX=record) and what the renderer's tests drive.
// It draws nothing, but behaves like a device otherwise:
//   - resources are CPU memory: Lock hands out that memory, Clear fills the viewport of the bound targets,
//     StretchRect and GetRenderTargetData copy pixels; draws do not rasterise; the memory is made only when
//     something reads or locks the pixels, and a write of a whole surface frees it again;
//   - every state call lands in a shadow copy of the device state that tests read back;
//   - every call bumps a per-operation counter; with logging on (off by default) it is also appended to a log
//     of {op, integers, object ids, floats} that tests read from a mark;
//   - a hook sees each draw and each EndScene with the pixels of render target 0;
//   - faults are injected: the cooperative level, failing creations and locks, query answers;
//   - the system's adapters, display modes and format capabilities are scripted.
// The log, counters and fault settings are guarded by one lock, so loader threads may create and lock
// resources while the drawing thread records state.

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"

namespace gfx {

// clang-format off
#define IQ_GFX_RECORDED_OPS(X)                                                                                    \
    X(TestCooperativeLevel) X(Reset) X(BeginScene) X(EndScene) X(Present) X(GetBackBuffer) X(CreateTexture)       \
    X(CreateCubeTexture) X(CreateVolumeTexture) X(CreateOffscreenPlainSurface) X(CreateVertexBuffer)              \
    X(CreateIndexBuffer) X(CreateVertexDeclaration) X(CreateVertexShader) X(CreatePixelShader) X(CreateQuery)      \
    X(GetRenderTargetData) X(StretchRect) X(SetRenderState) X(SetSamplerState) X(SetTexture) X(SetScissorRect)    \
    X(SetViewport) X(SetRenderTarget) X(SetDepthStencilSurface) X(SetStreamSource) X(SetStreamSourceFreq)         \
    X(SetIndices) X(SetVertexDeclaration) X(SetVertexShader) X(SetPixelShader) X(SetVertexShaderConstantF)        \
    X(SetPixelShaderConstantF) X(DrawIndexedPrimitive) X(DrawPrimitive) X(DrawPrimitiveUP) X(Clear) X(Lock)       \
    X(Unlock) X(QueryIssue) X(QueryGetData)
// clang-format on

enum class ERecOp : uint16_t {
#define IQ_GFX_RECORDED_OP_ENUM(name) name,
    IQ_GFX_RECORDED_OPS(IQ_GFX_RECORDED_OP_ENUM)
#undef IQ_GFX_RECORDED_OP_ENUM
        Count
};
const char* GetRecOpName(ERecOp op);

// One logged call. Object arguments are logged by id (0 for null).
struct RecordedCall {
    ERecOp op;
    std::vector<int64_t> ints;
    std::vector<uint32_t> ids;
    std::vector<float> floats;
};

// Kinds of creation that can be made to fail.
enum ERecCreateKind : uint32_t {
    RECFAIL_TEXTURE = 1 << 0,  // 2-D, cube and volume textures
    RECFAIL_SURFACE = 1 << 1,
    RECFAIL_VERTEXBUFFER = 1 << 2,
    RECFAIL_INDEXBUFFER = 1 << 3,
    RECFAIL_DECLARATION = 1 << 4,
    RECFAIL_SHADER = 1 << 5,
    RECFAIL_QUERY = 1 << 6,
    RECFAIL_ALL = 0x7F,
};

// The device state as the recording device holds it. Pointers are borrowed views of the bound objects (the
// device keeps its own references).
struct RecordingShadowState {
    uint32_t renderStates[kRenderStateCount] = {};
    uint32_t samplerStates[kSamplerStageCount][kSamplerStateCount] = {};
    IBaseTexture* textures[kSamplerStageCount] = {};
    struct Stream {
        IVertexBuffer* buffer = nullptr;
        uint32_t offset = 0;
        uint32_t stride = 0;
        uint32_t frequency = 1;
    } streams[2];
    IIndexBuffer* indices = nullptr;
    IVertexDeclaration* declaration = nullptr;
    IVertexShader* vertexShader = nullptr;
    IPixelShader* pixelShader = nullptr;
    float vertexRegisters[256][4] = {};
    float pixelRegisters[256][4] = {};
    ISurface* renderTargets[2] = {};
    ISurface* depthStencil = nullptr;
    Viewport viewport;
    Rect scissor;
    bool inScene = false;
    // The vertex floats of the latest DrawPrimitiveUP (screen-space passes draw from memory).
    std::vector<float> userVertices;
};

// What the draw hook sees: the operation (a draw or EndScene) and render target 0's pixels.
struct RecordedFrameView {
    ERecOp op;
    ISurface* target = nullptr;
    const uint8_t* pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    uint32_t format = FMT_UNKNOWN;
};

class RecordingDevice;

// One scripted adapter.
struct RecordingAdapter {
    std::string description = "Ironquill recording adapter";
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    Rect monitor{0, 0, 1920, 1080};
    DisplayMode current{1920, 1080, 60, FMT_X8R8G8B8};
    std::vector<DisplayMode> modes{
        {800, 600, 60, FMT_X8R8G8B8}, {1280, 720, 60, FMT_X8R8G8B8}, {1920, 1080, 60, FMT_X8R8G8B8}};
};

class RecordingSystem : public ISystem {
public:
    RecordingSystem();

    // --- Script (before CreateDevice) ---
    std::vector<RecordingAdapter> adapters;
    // Format capabilities: CheckDeviceFormat fails for the formats listed here (all usages and types).
    std::vector<uint32_t> unsupportedFormats;
    // The result CreateDevice gives; anything but kOk makes it fail.
    Result createDeviceResult = kOk;
    // The device made last (borrowed; null before).
    RecordingDevice* lastDevice = nullptr;

    uint32_t GetAdapterCount() override;
    Result GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier* out) override;
    Result GetAdapterMonitorRect(uint32_t adapter, Rect* out) override;
    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* out) override;
    uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format) override;
    Result EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t index, DisplayMode* out) override;
    Result CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat, uint32_t usage,
                             uint32_t resourceType, uint32_t format) override;
    Result CreateDevice(uint32_t adapter, uint32_t deviceType, WindowHandle window, uint32_t behaviorFlags,
                        PresentParameters* parameters, IDevice** out) override;
};

class RecordingDevice : public IDevice {
public:
    RecordingDevice(uint32_t adapter, uint32_t behaviorFlags, const PresentParameters& parameters);
    ~RecordingDevice() override;

    // --- Log and counters ---
    void SetLogging(bool on);
    // The position of the log's end, for CallsSince.
    size_t Mark();
    std::vector<RecordedCall> CallsSince(size_t mark);
    // The calls of one operation since a mark.
    std::vector<RecordedCall> CallsSince(size_t mark, ERecOp op);
    uint64_t GetCount(ERecOp op);
    void ResetCounts();

    // --- Shadow state (drawing thread) ---
    const RecordingShadowState& GetState() const { return m_state; }
    const PresentParameters& GetPresentParameters() const { return m_parameters; }
    uint32_t GetAdapter() const { return m_adapter; }
    uint32_t GetBehaviorFlags() const { return m_behaviorFlags; }
    // Safe from any thread: tests and the headless game read it while the drawing thread presents.
    uint32_t GetPresentCount() const { return m_presentCount.load(); }
    // The source rectangle of the latest Present (all 0 when it had none).
    Rect GetLastPresentSource() const { return m_lastPresentSource; }

    // The pixel memory that the recording surfaces of the process hold (a surface nobody read holds none).
    static size_t GetPixelMemoryBytes();

    // --- Hook ---
    void SetFrameHook(std::function<void(const RecordedFrameView&)> hook);
    // Nobody sees its frames unless a test watches them through the log or the hook.
    bool ShowsFrames() const override { return m_logging.load() || m_hooked.load(); }

    // --- Faults ---
    // The largest texture side it makes (a common desktop limit); tests may lower it.
    uint32_t maxTextureSize = 16384;
    // What TestCooperativeLevel answers (kOk, kErrDeviceLost, kErrDeviceNotReset). A successful Reset sets kOk.
    void SetCooperativeLevel(Result level);
    void SetResetResult(Result result);
    // The next `count` creations of the kinds fail (count -1: every one until cleared with 0).
    void FailCreations(uint32_t kinds, int32_t count);
    // The next `count` buffer, surface and texture locks fail (-1: all).
    void FailLocks(int32_t count);
    // Queries: each issued query answers not-ready that many times, then `value`.
    void SetQueryAnswer(uint32_t value, uint32_t pendingPolls);

    // IDevice
    Result TestCooperativeLevel() override;
    uint32_t GetMaxTextureSize() const override { return maxTextureSize; }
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

    // Used by the device's own objects. Inline: every call of a frame passes here, and only tests log.
    void Record(ERecOp op, std::initializer_list<int64_t> ints, std::initializer_list<uint32_t> ids = {},
                std::initializer_list<float> floats = {}) {
        m_counts[size_t(op)].fetch_add(1, std::memory_order_relaxed);
        if (m_logging.load(std::memory_order_relaxed)) {
            Log(op, ints, ids, floats);
        }
    }
    bool TakeLockFault();
    void GetQueryAnswer(uint32_t& value, uint32_t& pendingPolls);

private:
    // Record's logging half.
    void Log(ERecOp op, std::initializer_list<int64_t> ints, std::initializer_list<uint32_t> ids,
             std::initializer_list<float> floats);
    bool TakeCreateFault(uint32_t kind);
    void CreateBackBuffer();
    void ResetShadowState();
    void ReleaseBindings();
    void CallFrameHook(ERecOp op);
    template <typename T>
    void Bind(T*& slot, T* object);

    std::mutex m_lock;
    // Read and counted without the lock: every call of a frame counts, only tests turn logging on.
    std::atomic<bool> m_logging{false};
    std::vector<RecordedCall> m_log;
    std::atomic<uint64_t> m_counts[size_t(ERecOp::Count)] = {};
    uint32_t m_failKinds = 0;
    int32_t m_failCount = 0;
    int32_t m_failLocks = 0;
    uint32_t m_queryValue = 0;
    uint32_t m_queryPendingPolls = 0;
    Result m_cooperativeLevel = kOk;
    Result m_resetResult = kOk;

    uint32_t m_adapter;
    uint32_t m_behaviorFlags;
    PresentParameters m_parameters;
    ISurface* m_backBuffer = nullptr;
    RecordingShadowState m_state;
    std::atomic<uint32_t> m_presentCount{0};
    Rect m_lastPresentSource;
    std::function<void(const RecordedFrameView&)> m_hook;
    std::atomic<bool> m_hooked{false};  // m_hook is set: readable from any thread
};

}  // namespace gfx
