// The drawing device's numbers and plain records: formats, states, flags, rectangles and descriptions.
#pragma once

#include <cstdint>

// The enumerations keep the numbers the engine's data carries (cull modes in test data, formats in `.cfg` and
// `.info` files), so every value here is the one a file or a record stores. Names are our own.
namespace gfx {

// Results: 0 and above succeed; the failures carry the codes the engine tests for.
using Result = int32_t;
constexpr Result kOk = 0;
constexpr Result kNotReady = 1;  // a query whose answer is still pending
// The failure codes have the top bit set, so the cast makes them negative and Succeeded turns them
// down.
constexpr Result kErrDeviceLost = int32_t(0x88760868u);
constexpr Result kErrDeviceNotReset = int32_t(0x88760869u);
constexpr Result kErrNotAvailable = int32_t(0x8876086Au);
constexpr Result kErrOutOfVideoMemory = int32_t(0x8876017Cu);
constexpr Result kErrInvalidCall = int32_t(0x8876086Cu);
// A pending query passes this test, since kNotReady is 1; code that needs the answer itself has to
// compare with kOk.
inline bool Succeeded(Result r) { return r >= 0; }

// The first character lands in the lowest byte: 'D', 'X', 'T', '1' gives 0x31545844, the same
// number a little-endian read gets from those four bytes in a file. The casts to uint8_t stop a
// negative char from being sign-extended over the other bytes.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

// Small numbers and four-character codes share this one range without clashing, since four
// printable characters give at least 0x20202020. A DDS file's code field may hold either kind,
// which IsKnownDdsFourCC sorts out.
enum EFormat : uint32_t {
    FMT_UNKNOWN = 0,
    FMT_R8G8B8 = 20,
    FMT_A8R8G8B8 = 21,
    FMT_X8R8G8B8 = 22,
    FMT_R5G6B5 = 23,
    FMT_X1R5G5B5 = 24,
    FMT_A1R5G5B5 = 25,
    FMT_A4R4G4B4 = 26,
    FMT_A8 = 28,
    FMT_A2B10G10R10 = 31,
    FMT_A8B8G8R8 = 32,
    FMT_X8B8G8R8 = 33,
    FMT_G16R16 = 34,
    FMT_A2R10G10B10 = 35,
    FMT_A16B16G16R16 = 36,
    FMT_L8 = 50,
    FMT_A8L8 = 51,
    FMT_V8U8 = 60,
    FMT_D16_LOCKABLE = 70,
    FMT_D32 = 71,
    FMT_D24S8 = 75,
    FMT_D24X8 = 77,
    FMT_D16 = 80,
    FMT_L16 = 81,
    FMT_D32F_LOCKABLE = 82,
    FMT_INDEX16 = 101,
    FMT_INDEX32 = 102,
    FMT_R16F = 111,
    FMT_G16R16F = 112,
    FMT_A16B16G16R16F = 113,
    FMT_R32F = 114,
    FMT_G32R32F = 115,
    FMT_A32B32G32R32F = 116,
    FMT_DXT1 = MakeFourCC('D', 'X', 'T', '1'),
    FMT_DXT2 = MakeFourCC('D', 'X', 'T', '2'),
    FMT_DXT3 = MakeFourCC('D', 'X', 'T', '3'),
    FMT_DXT4 = MakeFourCC('D', 'X', 'T', '4'),
    FMT_DXT5 = MakeFourCC('D', 'X', 'T', '5'),
    FMT_ATI1 = MakeFourCC('A', 'T', 'I', '1'),
    FMT_ATI2 = MakeFourCC('A', 'T', 'I', '2'),
    FMT_INTZ = MakeFourCC('I', 'N', 'T', 'Z'),
    FMT_RAWZ = MakeFourCC('R', 'A', 'W', 'Z'),
    FMT_NULL = MakeFourCC('N', 'U', 'L', 'L'),
    FMT_NVDB = MakeFourCC('N', 'V', 'D', 'B'),
    FMT_RESZ = MakeFourCC('R', 'E', 'S', 'Z'),
};

enum EUsage : uint32_t {
    USAGE_RENDERTARGET = 0x1,
    USAGE_DEPTHSTENCIL = 0x2,
    USAGE_WRITEONLY = 0x8,
    USAGE_DYNAMIC = 0x200,
    USAGE_AUTOGENMIPMAP = 0x400,
    USAGE_QUERY_FILTER = 0x20000,
    USAGE_QUERY_POSTPIXELSHADER_BLENDING = 0x80000,
};

enum EPool : uint32_t { POOL_DEFAULT = 0, POOL_MANAGED = 1, POOL_SYSTEMMEM = 2, POOL_SCRATCH = 3 };

enum EResourceType : uint32_t {
    RTYPE_SURFACE = 1,
    RTYPE_VOLUME = 2,
    RTYPE_TEXTURE = 3,
    RTYPE_VOLUMETEXTURE = 4,
    RTYPE_CUBETEXTURE = 5,
    RTYPE_VERTEXBUFFER = 6,
    RTYPE_INDEXBUFFER = 7,
};

enum ELockFlags : uint32_t {
    LOCK_READONLY = 0x10,
    LOCK_NOSYSLOCK = 0x800,
    LOCK_NOOVERWRITE = 0x1000,
    LOCK_DISCARD = 0x2000,
    LOCK_DONOTWAIT = 0x4000,
};

// Stream frequency settings of instanced drawing.
constexpr uint32_t kStreamIndexedData = 0x40000000u;
// This flag and the one above take the top two bits, which leaves the low 30 bits of a setting
// free for a number.
constexpr uint32_t kStreamInstanceData = 0x80000000u;

enum EPrimitiveType : uint32_t {
    PT_POINTLIST = 1,
    PT_LINELIST = 2,
    PT_LINESTRIP = 3,
    PT_TRIANGLELIST = 4,
    PT_TRIANGLESTRIP = 5,
    PT_TRIANGLEFAN = 6,
};

enum ERenderState : uint32_t {
    RS_ZENABLE = 7,
    RS_FILLMODE = 8,
    RS_ZWRITEENABLE = 14,
    RS_ALPHATESTENABLE = 15,
    RS_SRCBLEND = 19,
    RS_DESTBLEND = 20,
    RS_CULLMODE = 22,
    RS_ZFUNC = 23,
    RS_ALPHAREF = 24,
    RS_ALPHAFUNC = 25,
    RS_ALPHABLENDENABLE = 27,
    RS_STENCILENABLE = 52,
    RS_STENCILFAIL = 53,
    RS_STENCILZFAIL = 54,
    RS_STENCILPASS = 55,
    RS_STENCILFUNC = 56,
    RS_STENCILREF = 57,
    RS_STENCILMASK = 58,
    RS_STENCILWRITEMASK = 59,
    RS_POINTSIZE = 154,
    RS_COLORWRITEENABLE = 168,
    RS_BLENDOP = 171,
    RS_SCISSORTESTENABLE = 174,
    RS_SLOPESCALEDEPTHBIAS = 175,
    RS_ADAPTIVETESS_X = 180,
    RS_ADAPTIVETESS_Y = 181,
    RS_ADAPTIVETESS_Z = 182,
    RS_ADAPTIVETESS_W = 183,
    RS_TWOSIDEDSTENCILMODE = 185,
    RS_SRGBWRITEENABLE = 194,
    RS_DEPTHBIAS = 195,
    RS_SEPARATEALPHABLENDENABLE = 206,
    RS_SRCBLENDALPHA = 207,
    RS_DESTBLENDALPHA = 208,
    RS_BLENDOPALPHA = 209,
};
// One more than the highest state, RS_BLENDOPALPHA at 209, so an array of this length can be
// indexed by the state number itself. A higher state added to the enumeration needs a higher
// count.
constexpr uint32_t kRenderStateCount = 210;

enum ESamplerState : uint32_t {
    SAMP_ADDRESSU = 1,
    SAMP_ADDRESSV = 2,
    SAMP_ADDRESSW = 3,
    SAMP_BORDERCOLOR = 4,
    SAMP_MAGFILTER = 5,
    SAMP_MINFILTER = 6,
    SAMP_MIPFILTER = 7,
    SAMP_MIPMAPLODBIAS = 8,
    SAMP_MAXMIPLEVEL = 9,
    SAMP_MAXANISOTROPY = 10,
    SAMP_SRGBTEXTURE = 11,
};
// Larger than the highest state listed, 11, so indexing an array of this length by state number
// stays in range.
constexpr uint32_t kSamplerStateCount = 14;
constexpr uint32_t kSamplerStageCount = 16;

enum EBlend : uint32_t {
    BLEND_ZERO = 1,
    BLEND_ONE = 2,
    BLEND_SRCCOLOR = 3,
    BLEND_INVSRCCOLOR = 4,
    BLEND_SRCALPHA = 5,
    BLEND_INVSRCALPHA = 6,
    BLEND_DESTALPHA = 7,
    BLEND_INVDESTALPHA = 8,
    BLEND_DESTCOLOR = 9,
    BLEND_INVDESTCOLOR = 10,
};

enum ECompare : uint32_t {
    CMP_NEVER = 1,
    CMP_LESS = 2,
    CMP_EQUAL = 3,
    CMP_LESSEQUAL = 4,
    CMP_GREATER = 5,
    CMP_NOTEQUAL = 6,
    CMP_GREATEREQUAL = 7,
    CMP_ALWAYS = 8,
};

enum EStencilOp : uint32_t {
    STENCILOP_KEEP = 1,
    STENCILOP_ZERO = 2,
    STENCILOP_REPLACE = 3,
    STENCILOP_INCRSAT = 4,
    STENCILOP_DECRSAT = 5,
    STENCILOP_INVERT = 6,
    STENCILOP_INCR = 7,
    STENCILOP_DECR = 8,
};

enum ECull : uint32_t { CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3 };

enum ETextureAddress : uint32_t {
    TADDRESS_WRAP = 1,
    TADDRESS_MIRROR = 2,
    TADDRESS_CLAMP = 3,
    TADDRESS_BORDER = 4,
};

enum ETextureFilter : uint32_t { TEXF_NONE = 0, TEXF_POINT = 1, TEXF_LINEAR = 2, TEXF_ANISOTROPIC = 3 };

// Single bits, so one clear may name several targets: CLEAR_ZBUFFER | CLEAR_STENCIL is 6.
enum EClearFlags : uint32_t { CLEAR_TARGET = 1, CLEAR_ZBUFFER = 2, CLEAR_STENCIL = 4 };

// One bit per channel: 15 writes all four, 7 leaves alpha alone.
enum EColorWrite : uint32_t { COLORWRITE_RED = 1, COLORWRITE_GREEN = 2, COLORWRITE_BLUE = 4, COLORWRITE_ALPHA = 8 };

enum EQueryType : uint32_t { QUERY_EVENT = 8, QUERY_OCCLUSION = 9 };
enum EIssueFlags : uint32_t { ISSUE_END = 1, ISSUE_BEGIN = 2 };
constexpr uint32_t kGetDataFlush = 1;

// The order is that of the faces in a DDS cube file, so the face index in DecodeDds matches these
// numbers.
enum ECubeFace : uint32_t {
    CUBEFACE_POSITIVE_X = 0,
    CUBEFACE_NEGATIVE_X = 1,
    CUBEFACE_POSITIVE_Y = 2,
    CUBEFACE_NEGATIVE_Y = 3,
    CUBEFACE_POSITIVE_Z = 4,
    CUBEFACE_NEGATIVE_Z = 5,
};

enum EImageFileFormat : uint32_t {
    IFF_BMP = 0,
    IFF_JPG = 1,
    IFF_TGA = 2,
    IFF_PNG = 3,
    IFF_DDS = 4,
    IFF_PPM = 5,
    IFF_DIB = 6,
    IFF_HDR = 7,
    IFF_PFM = 8,
};

// One byte wide to fit VertexElement::type. The numbers 13 and 14 have no name here, so a table
// indexed by type needs slots for the gap.
enum EDeclType : uint8_t {
    DECLTYPE_FLOAT1 = 0,
    DECLTYPE_FLOAT2 = 1,
    DECLTYPE_FLOAT3 = 2,
    DECLTYPE_FLOAT4 = 3,
    DECLTYPE_D3DCOLOR = 4,
    DECLTYPE_UBYTE4 = 5,
    DECLTYPE_SHORT2 = 6,
    DECLTYPE_SHORT4 = 7,
    DECLTYPE_UBYTE4N = 8,
    DECLTYPE_SHORT2N = 9,
    DECLTYPE_SHORT4N = 10,
    DECLTYPE_USHORT2N = 11,
    DECLTYPE_USHORT4N = 12,
    DECLTYPE_FLOAT16_2 = 15,
    DECLTYPE_FLOAT16_4 = 16,
    DECLTYPE_UNUSED = 17,
};

enum EDeclUsage : uint8_t {
    DECLUSAGE_POSITION = 0,
    DECLUSAGE_BLENDWEIGHT = 1,
    DECLUSAGE_BLENDINDICES = 2,
    DECLUSAGE_NORMAL = 3,
    DECLUSAGE_PSIZE = 4,
    DECLUSAGE_TEXCOORD = 5,
    DECLUSAGE_TANGENT = 6,
    DECLUSAGE_BINORMAL = 7,
    DECLUSAGE_POSITIONT = 9,
    DECLUSAGE_COLOR = 10,
};

enum EDeviceType : uint32_t { DEVTYPE_HAL = 1, DEVTYPE_REF = 2 };

// Device creation behaviour bits (the engine creates with 0x454).
enum ECreateFlags : uint32_t {
    // The four bits add up to the 0x454 named above: 0x400 + 0x40 + 0x10 + 0x4.
    CREATE_MULTITHREADED = 0x4,
    CREATE_PUREDEVICE = 0x10,
    CREATE_HARDWARE_VERTEXPROCESSING = 0x40,
    CREATE_DISABLE_DRIVER_MANAGEMENT_EX = 0x400,
};

// Numbering starts at 1, so the default 0 in PresentParameters::swapEffect names none of these
// effects.
enum ESwapEffect : uint32_t { SWAPEFFECT_DISCARD = 1, SWAPEFFECT_FLIP = 2, SWAPEFFECT_COPY = 3 };
constexpr uint32_t kPresentIntervalDefault = 0;
constexpr uint32_t kPresentIntervalOne = 1;
constexpr uint32_t kPresentIntervalImmediate = 0x80000000u;

// One element of a vertex declaration; a list ends with DeclEnd().
struct VertexElement {
    // Two 16-bit and four 8-bit fields make 8 bytes without padding. DeclEnd fills them by
    // position, so the order of the fields matters.
    uint16_t stream;
    uint16_t offset;
    uint8_t type;
    uint8_t method;
    uint8_t usage;
    uint8_t usageIndex;
};
constexpr VertexElement DeclEnd() { return VertexElement{0xFF, 0, DECLTYPE_UNUSED, 0, 0, 0}; }
// The end mark is recognised by its stream number alone, so no real element may use stream 255. A
// list without the mark gives a loop over it no place to stop.
inline bool IsDeclEnd(const VertexElement& e) { return e.stream == 0xFF; }

// Signed, unlike Box, so edges may lie left of or above the origin.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct Box {
    uint32_t left = 0, top = 0, right = 0, bottom = 0, front = 0, back = 0;
};

struct Viewport {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    // The default depth range is the full 0 to 1, though the default size is 0 x 0; width and
    // height need setting before the viewport covers a pixel.
    float minZ = 0.0f;
    float maxZ = 1.0f;
};

struct SurfaceDesc {
    uint32_t format = FMT_UNKNOWN;
    uint32_t type = RTYPE_SURFACE;
    uint32_t usage = 0;
    uint32_t pool = POOL_DEFAULT;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct VolumeDesc {
    uint32_t format = FMT_UNKNOWN;
    uint32_t usage = 0;
    uint32_t pool = POOL_DEFAULT;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
};

struct BufferDesc {
    uint32_t format = FMT_UNKNOWN;  // index format, or 0 for vertex data
    uint32_t usage = 0;
    uint32_t pool = POOL_DEFAULT;
    uint32_t size = 0;
};

struct LockedRect {
    // Byte distance from one row to the next; step rows by this and not by width times pixel size,
    // because rows may be padded.
    int32_t pitch = 0;
    void* bits = nullptr;
};

struct LockedBox {
    int32_t rowPitch = 0;
    // Byte distance between depth slices, so row y of slice z starts at bits + z * slicePitch + y
    // * rowPitch.
    int32_t slicePitch = 0;
    void* bits = nullptr;
};

struct DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshRate = 0;
    uint32_t format = FMT_UNKNOWN;
};

struct AdapterIdentifier {
    // Fixed arrays keep the record free of heap memory but make it 1064 bytes, so passing it by
    // reference pays. Names of up to 511 characters fit the first two with their terminator, 31
    // the third.
    char driver[512] = {};
    char description[512] = {};
    char deviceName[32] = {};
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
};

// The window is an opaque handle of the window layer (null: no window).
using WindowHandle = void*;

struct PresentParameters {
    uint32_t backBufferWidth = 0;
    uint32_t backBufferHeight = 0;
    uint32_t backBufferFormat = FMT_UNKNOWN;
    uint32_t backBufferCount = 0;
    uint32_t multiSampleType = 0;
    uint32_t multiSampleQuality = 0;
    uint32_t swapEffect = 0;
    WindowHandle deviceWindow = nullptr;
    bool windowed = true;
    // autoDepthStencilFormat goes with this flag and starts as FMT_UNKNOWN, so set both together.
    bool enableAutoDepthStencil = false;
    uint32_t autoDepthStencilFormat = FMT_UNKNOWN;
    uint32_t flags = 0;
    uint32_t fullScreenRefreshRate = 0;
    uint32_t presentationInterval = kPresentIntervalDefault;
};

}  // namespace gfx
