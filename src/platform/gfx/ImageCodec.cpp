// The engine's image codec: DDS, TGA and BMP readers of our own, PNG over libpng and JPG over libjpeg.
#include "platform/gfx/ImageCodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/GfxFormats.h"

namespace gfx {
namespace ImageCodecLocal {

// Turns image files held in memory into pixel levels, and pixels back into DDS and PNG files.
// GetInfo tries the header readers in turn, while Decode picks one reader by the leading bytes.
// DDS levels keep the format of the file; the other readers deliver one top-down level of 4-byte
// pixels in B, G, R, A order, which ConvertLevelToArgb can also make from a stored level. Header
// values pass SaneSize before pixels are allocated, and the later size arithmetic depends on that.
uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}

// Rejects images whose pixel count would overflow the size arithmetic or exhaust memory.
constexpr uint64_t kMaxPixels = uint64_t(1) << 28;
// Checking each side first keeps the product exact: three sides of 65536 multiply to 2^48, well
// within 64 bits. 16384 x 16384 is the largest square let through, 1 GiB at 4 bytes per pixel.
// After a true result width * height also fits in 32 bits, which DecodeTga relies on.
bool SaneSize(uint64_t width, uint64_t height, uint64_t depth = 1) {
    return width && height && depth && width <= 65536 && height <= 65536 && depth <= 65536 &&
           width * height * depth <= kMaxPixels;
}

// ---- DDS ----
constexpr uint32_t kDdsMagic = 0x20534444u;  // "DDS "
constexpr uint32_t kDdsHeaderSize = 128;
constexpr uint32_t kDdpfAlphaPixels = 0x1, kDdpfAlpha = 0x2, kDdpfFourCC = 0x4, kDdpfRgb = 0x40,
                   kDdpfLuminance = 0x20000;
constexpr uint32_t kCaps2Cube = 0x200, kCaps2Volume = 0x200000;

struct DdsHeader {
    ImageInfo info;
    uint32_t faces = 1;
};

// Compares the channel masks with the exact layouts the engine has numbers for. Any other RGB
// layout gives FMT_UNKNOWN, which ParseDdsHeader turns into a refusal.
uint32_t DdsFormatFromMasks(uint32_t flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    const bool hasAlpha = (flags & kDdpfAlphaPixels) != 0;
    if (flags & kDdpfRgb) {
        if (bits == 32 && r == 0x00FF0000u && g == 0x0000FF00u && b == 0xFFu) {
            return hasAlpha && a == 0xFF000000u ? FMT_A8R8G8B8 : FMT_X8R8G8B8;
        }
        if (bits == 32 && r == 0xFFu && g == 0xFF00u && b == 0xFF0000u) {
            return hasAlpha ? FMT_A8B8G8R8 : FMT_X8B8G8R8;
        }
        if (bits == 24 && r == 0xFF0000u && g == 0xFF00u && b == 0xFFu) {
            return FMT_R8G8B8;
        }
        if (bits == 16 && r == 0xF800u && g == 0x07E0u && b == 0x1Fu) {
            return FMT_R5G6B5;
        }
        if (bits == 16 && r == 0x7C00u && g == 0x03E0u && b == 0x1Fu) {
            return hasAlpha && a == 0x8000u ? FMT_A1R5G5B5 : FMT_X1R5G5B5;
        }
        if (bits == 16 && r == 0x0F00u && g == 0x00F0u && b == 0x0Fu) {
            return FMT_A4R4G4B4;
        }
        return FMT_UNKNOWN;
    }
    if (flags & kDdpfLuminance) {
        if (bits == 8) {
            return FMT_L8;
        }
        // Sixteen luminance bits mean 8 grey plus 8 alpha with the alpha flag, and one 16-bit grey
        // value without it, so this test has to come first.
        if (bits == 16 && hasAlpha) {
            return FMT_A8L8;
        }
        return bits == 16 ? FMT_L16 : FMT_UNKNOWN;
    }
    if ((flags & kDdpfAlpha) && bits == 8) {
        return FMT_A8;
    }
    return FMT_UNKNOWN;
}

// A FourCC names a block format or, as D3D writers store them, a numbered 16-bit or float format. Any other
// code ("DX10", whose extended header follows, among them) is no format this reader knows.
bool IsKnownDdsFourCC(uint32_t code) {
    switch (code) {
        case FMT_A16B16G16R16:
        case FMT_R16F:
        case FMT_G16R16F:
        case FMT_A16B16G16R16F:
        case FMT_R32F:
        case FMT_G32R32F:
        case FMT_A32B32G32R32F:
            return true;
        default:
            return IsBlockCompressed(code);
    }
}

// Fills out as it goes, so its contents count only after a true result. The first size test covers
// the fixed offsets read below, the furthest being the four bytes at 112.
bool ParseDdsHeader(const uint8_t* p, size_t size, DdsHeader* out) {
    if (size < kDdsHeaderSize || ReadU32(p) != kDdsMagic || ReadU32(p + 4) != 124) {
        return false;
    }
    ImageInfo& info = out->info;
    info.height = ReadU32(p + 12);
    info.width = ReadU32(p + 16);
    info.depth = ReadU32(p + 24);
    info.mipLevels = ReadU32(p + 28);
    const uint8_t* pf = p + 76;
    const uint32_t pfFlags = ReadU32(pf + 4);
    if (pfFlags & kDdpfFourCC) {
        info.format = IsKnownDdsFourCC(ReadU32(pf + 8)) ? ReadU32(pf + 8) : FMT_UNKNOWN;
    } else {
        info.format = DdsFormatFromMasks(pfFlags, ReadU32(pf + 12), ReadU32(pf + 16), ReadU32(pf + 20),
                                         ReadU32(pf + 24), ReadU32(pf + 28));
    }
    const uint32_t caps2 = ReadU32(p + 112);
    info.resourceType = RTYPE_TEXTURE;
    out->faces = 1;
    // The cube flag wins over the volume flag, and a volume flag with a depth of 0 or 1 leaves a
    // plain texture.
    if (caps2 & kCaps2Cube) {
        info.resourceType = RTYPE_CUBETEXTURE;
        out->faces = 6;
    } else if ((caps2 & kCaps2Volume) && info.depth > 1) {
        info.resourceType = RTYPE_VOLUMETEXTURE;
    }
    // Other kinds of file may hold 0 here, as EncodeDds writes it, and a zero depth would fail
    // SaneSize.
    if (info.resourceType != RTYPE_VOLUMETEXTURE) {
        info.depth = 1;
    }
    // A count of 0 means just the main image. DecodeDds subtracts 1 from this count, which would
    // wrap around from 0.
    if (info.mipLevels == 0) {
        info.mipLevels = 1;
    }
    info.imageFileFormat = IFF_DDS;
    // FMT_UNKNOWN needs its own test because GetBytesPerPixel answers 4 for it.
    const bool known = info.format != FMT_UNKNOWN && (IsBlockCompressed(info.format) || GetBytesPerPixel(info.format));
    // Limiting the count to 32 bounds the loop in DecodeDds; a full chain from 65536 needs 17
    // levels.
    return known && SaneSize(info.width, info.height, info.depth) && info.mipLevels <= 32;
}

// Widened to 64 bits before the multiplications. An 8 x 8 FMT_DXT1 image has levels of 32, 8, 8
// and 8 bytes, since sizes below 4 still fill one block.
uint64_t DdsLevelBytes(const ImageInfo& info, uint32_t level) {
    return uint64_t(GetRowPitch(info.format, GetMipSize(info.width, level))) *
           GetRowCount(info.format, GetMipSize(info.height, level)) * GetMipSize(info.depth, level);
}

// Copies the levels in file order: face by face, and largest first within a face, so kept level m
// of face f ends up at levels[f * levelCount + m]. EncodeDds writes them back in the same order.
bool DecodeDds(const uint8_t* p, size_t size, uint32_t skip, DecodedImage* out) {
    DdsHeader header;
    if (!ParseDdsHeader(p, size, &header)) {
        return false;
    }
    const ImageInfo& info = header.info;
    // Skipping stops at the smallest level: with 10 levels and a skip of 12, skip becomes 9 and
    // one level is left.
    if (skip > info.mipLevels - 1) {
        skip = info.mipLevels - 1;
    }
    // info keeps the sizes from the file header, while width, height and depth below describe the
    // first level kept.
    out->info = info;
    out->format = info.format;
    out->faces = header.faces;
    out->levelCount = info.mipLevels - skip;
    out->width = GetMipSize(info.width, skip);
    out->height = GetMipSize(info.height, skip);
    out->depth = GetMipSize(info.depth, skip);
    out->levels.clear();
    size_t offset = kDdsHeaderSize;
    for (uint32_t face = 0; face < header.faces; ++face) {
        // Skipped levels are walked too, because each level's offset is the sum of the sizes
        // before it.
        for (uint32_t level = 0; level < info.mipLevels; ++level) {
            const uint64_t bytes = DdsLevelBytes(info, level);
            if (offset + bytes > size) {
                out->levels.clear();
                return false;
            }
            if (level >= skip) {
                out->levels.emplace_back(p + offset, p + offset + bytes);
            }
            offset += size_t(bytes);
        }
    }
    return true;
}

// ---- TGA ----
bool TgaHeaderInfo(const uint8_t* p, size_t size, ImageInfo* info, uint32_t* bits) {
    if (size < 18) {
        return false;
    }
    const uint8_t colourMapType = p[1];
    const uint8_t type = p[2];
    *bits = p[16];
    // Types 2 and 3 are raw colour and grey, 10 and 11 their run-length forms. Palette images are
    // refused, which lets DecodeTga find the pixels without a colour map to step over.
    if (colourMapType != 0 || (type != 2 && type != 3 && type != 10 && type != 11)) {
        return false;
    }
    const bool grey = type == 3 || type == 11;
    if (grey ? *bits != 8 : (*bits != 24 && *bits != 32)) {
        return false;
    }
    info->width = ReadU16(p + 12);
    info->height = ReadU16(p + 14);
    info->depth = 1;
    info->mipLevels = 1;
    info->format = grey ? FMT_L8 : (*bits == 32 ? FMT_A8R8G8B8 : FMT_R8G8B8);
    info->resourceType = RTYPE_TEXTURE;
    info->imageFileFormat = IFF_TGA;
    return SaneSize(info->width, info->height);
}

bool DecodeTga(const uint8_t* p, size_t size, DecodedImage* out) {
    ImageInfo info;
    uint32_t bits = 0;
    if (!TgaHeaderInfo(p, size, &info, &bits)) {
        return false;
    }
    const uint32_t bpp = bits / 8;
    const bool rle = p[2] >= 9;
    size_t offset = 18 + p[0];
    const uint32_t count = info.width * info.height;
    // The file must hold the pixels before they are allocated: a bare header may claim 16384 x 16384. A
    // run-length packet gives at most 128 pixels.
    const size_t needed = rle ? (size_t(count) + 127) / 128 * (1 + bpp) : size_t(count) * bpp;
    // Comparing offset first keeps size - offset from wrapping. For 100 x 100 pixels of 3 bytes,
    // raw data needs 30000 bytes and run-length data at least 79 packets of 4, or 316.
    if (offset > size || size - offset < needed) {
        return false;
    }
    std::vector<uint8_t> raw(size_t(count) * bpp);
    if (!rle) {
        if (offset + raw.size() > size) {
            return false;
        }
        memcpy(raw.data(), p + offset, raw.size());
    } else {
        uint32_t done = 0;
        while (done < count) {
            if (offset >= size) {
                return false;
            }
            const uint8_t packet = p[offset++];
            // The low 7 bits hold the length minus one: 0x85 repeats one pixel 6 times, 0x05 is
            // followed by 6 separate pixels.
            const uint32_t run = (packet & 0x7F) + 1u;
            // Keeps the writes inside raw; a packet may cross a row end but not the image end.
            if (done + run > count) {
                return false;
            }
            if (packet & 0x80) {
                if (offset + bpp > size) {
                    return false;
                }
                for (uint32_t i = 0; i < run; ++i) {
                    memcpy(&raw[size_t(done + i) * bpp], p + offset, bpp);
                }
                offset += bpp;
            } else {
                if (offset + size_t(run) * bpp > size) {
                    return false;
                }
                memcpy(&raw[size_t(done) * bpp], p + offset, size_t(run) * bpp);
                offset += size_t(run) * bpp;
            }
            done += run;
        }
    }
    const bool topDown = (p[17] & 0x20) != 0;
    std::vector<uint8_t> argb(size_t(count) * 4);
    for (uint32_t y = 0; y < info.height; ++y) {
        // Rows come bottom first unless the 0x20 bit is set; in such a 4-row image output row 0
        // reads source row 3.
        const uint32_t sourceRow = topDown ? y : info.height - 1 - y;
        for (uint32_t x = 0; x < info.width; ++x) {
            const uint8_t* s = &raw[(size_t(sourceRow) * info.width + x) * bpp];
            uint8_t* d = &argb[(size_t(y) * info.width + x) * 4];
            if (bpp == 1) {
                d[0] = d[1] = d[2] = s[0];
                d[3] = 0xFF;
            } else {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = bpp == 4 ? s[3] : 0xFF;
            }
        }
    }
    out->info = info;
    out->levels.assign(1, std::move(argb));
    return true;
}

// ---- BMP ----
bool BmpHeaderInfo(const uint8_t* p, size_t size, ImageInfo* info, uint32_t* bits, bool* topDown) {
    if (size < 54 || p[0] != 'B' || p[1] != 'M' || ReadU32(p + 14) < 40) {
        return false;
    }
    const int32_t height = int32_t(ReadU32(p + 22));
    *bits = ReadU16(p + 28);
    const uint32_t compression = ReadU32(p + 30);
    if ((*bits != 24 && *bits != 32) || (compression != 0 && compression != 3)) {
        return false;
    }
    *topDown = height < 0;
    info->width = ReadU32(p + 18);
    // Negated in 64 bits because the lowest int32_t has no positive counterpart; it becomes 2^31,
    // which SaneSize refuses.
    info->height = height < 0 ? uint32_t(-int64_t(height)) : uint32_t(height);
    info->depth = 1;
    info->mipLevels = 1;
    info->format = *bits == 32 ? FMT_X8R8G8B8 : FMT_R8G8B8;
    info->resourceType = RTYPE_TEXTURE;
    info->imageFileFormat = IFF_BMP;
    return SaneSize(info->width, info->height);
}

bool DecodeBmp(const uint8_t* p, size_t size, DecodedImage* out) {
    ImageInfo info;
    uint32_t bits = 0;
    bool topDown = false;
    if (!BmpHeaderInfo(p, size, &info, &bits, &topDown)) {
        return false;
    }
    const uint32_t bpp = bits / 8;
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes take 15, rounded up to 16.
    const size_t stride = (size_t(info.width) * bpp + 3) & ~size_t(3);
    const size_t offset = ReadU32(p + 10);
    if (offset > size || stride * info.height > size - offset) {
        return false;
    }
    std::vector<uint8_t> argb(size_t(info.width) * info.height * 4);
    for (uint32_t y = 0; y < info.height; ++y) {
        const uint8_t* row = p + offset + stride * (topDown ? y : info.height - 1 - y);
        for (uint32_t x = 0; x < info.width; ++x) {
            uint8_t* d = &argb[(size_t(y) * info.width + x) * 4];
            d[0] = row[x * bpp];
            d[1] = row[x * bpp + 1];
            d[2] = row[x * bpp + 2];
            d[3] = 0xFF;
        }
    }
    out->info = info;
    out->levels.assign(1, std::move(argb));
    return true;
}

// ---- PNG ----
struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t offset;
};

void PngRead(png_structp png, png_bytep outBytes, png_size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (source->offset + count > source->size) {
        // Does not return: png_error ends in PngFail, which jumps out, so the copy below cannot
        // run past the data.
        png_error(png, "truncated");
    }
    memcpy(outBytes, source->data + source->offset, count);
    source->offset += count;
}

void PngQuiet(png_structp, png_const_charp) {}
// libpng forbids its error handler to return, so this jumps to the setjmp in ReadPng or EncodePng,
// where the structures are freed.
void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

bool IsPng(const uint8_t* p, size_t size) { return size >= 8 && png_sig_cmp(p, 0, 8) == 0; }

// Reads a PNG; with pixels null only the header is read.
bool ReadPng(const uint8_t* p, size_t size, ImageInfo* info, std::vector<uint8_t>* pixels) {
    if (!IsPng(p, size)) {
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet);
    if (!png) {
        return false;
    }
    png_infop pngInfo = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    // A libpng error further down comes back here with a non-zero value. rows is declared above,
    // because jumping past an object that needs its destructor run is undefined; png and pngInfo
    // keep their values as nothing changes them in between.
    if (!pngInfo || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, pngInfo ? &pngInfo : nullptr, nullptr);
        return false;
    }
    PngSource source{p, size, 0};
    png_set_read_fn(png, &source, PngRead);
    png_read_info(png, pngInfo);
    const uint32_t width = png_get_image_width(png, pngInfo);
    const uint32_t height = png_get_image_height(png, pngInfo);
    const int colourType = png_get_color_type(png, pngInfo);
    const bool hasTrns = png_get_valid(png, pngInfo, PNG_INFO_tRNS) != 0;
    // Deflate packs at most 1032 bytes into one, so a file too small to hold the rows it declares is refused
    // before the pixel buffer is made (a few bytes could otherwise ask for a gigabyte).
    constexpr uint64_t kMaxDeflateRatio = 1032;
    // A filter byte precedes each row, hence the + 1. 1000 x 1000 pixels of 4 bytes unpack to
    // 4001000 bytes, so such a file must have at least 3877.
    const uint64_t rawBytes = uint64_t(height) * (uint64_t(png_get_rowbytes(png, pngInfo)) + 1);
    if (!SaneSize(width, height) || rawBytes > uint64_t(size) * kMaxDeflateRatio) {
        png_destroy_read_struct(&png, &pngInfo, nullptr);
        return false;
    }
    info->width = width;
    info->height = height;
    info->depth = 1;
    info->mipLevels = 1;
    info->resourceType = RTYPE_TEXTURE;
    info->imageFileFormat = IFF_PNG;
    // Describes the file, not the pixels delivered: a grey file reports FMT_L8, though its pixels
    // come out as 4 bytes each. Palette files take the default case, where a transparency chunk
    // adds alpha.
    switch (colourType) {
        case PNG_COLOR_TYPE_GRAY:
            info->format = hasTrns ? FMT_A8L8 : FMT_L8;
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            info->format = FMT_A8L8;
            break;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            info->format = FMT_A8R8G8B8;
            break;
        default:
            info->format = hasTrns ? FMT_A8R8G8B8 : FMT_X8R8G8B8;
            break;
    }
    if (pixels) {
        // These settings bring the different kinds of PNG to 8-bit B, G, R, A: palettes, low-bit
        // greys and transparency chunks are expanded, 16-bit samples are cut to 8, and the filler
        // supplies 0xFF where there is no alpha. A row is then width * 4 bytes, the size the row
        // pointers assume.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_bgr(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_set_interlace_handling(png);
        // Applies the settings above, so it has to follow them and precede the read.
        png_read_update_info(png, pngInfo);
        pixels->assign(size_t(width) * height * 4, 0);
        rows.resize(height);
        for (uint32_t y = 0; y < height; ++y) {
            // The pointers go into the pixels buffer, which must keep its size until the image is
            // read. libpng gets all rows at once because an interlaced file returns to them in
            // several passes.
            rows[y] = pixels->data() + size_t(y) * width * 4;
        }
        png_read_image(png, rows.data());
    }
    png_destroy_read_struct(&png, &pngInfo, nullptr);
    return true;
}

void PngWrite(png_structp png, png_bytep data, png_size_t count) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}
// The vector needs no flushing, but an empty function has to be given, since libpng's default
// flush would treat the pointer as a FILE.
void PngFlush(png_structp) {}

// ---- JPG ----
struct JpegError {
    // Has to stay the first member: libjpeg knows just this part, and JpegFail casts its address
    // back to the whole JpegError to reach jump.
    jpeg_error_mgr manager;
    jmp_buf jump;
};
void JpegFail(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void JpegQuiet(j_common_ptr, int) {}

bool IsJpeg(const uint8_t* p, size_t size) { return size >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF; }

bool ReadJpeg(const uint8_t* p, size_t size, ImageInfo* info, std::vector<uint8_t>* pixels) {
    if (!IsJpeg(p, size)) {
        return false;
    }
    jpeg_decompress_struct cinfo;
    JpegError error;
    // The error manager is attached before jpeg_create_decompress, which can already fail.
    // error_exit must not return, so JpegFail jumps to the setjmp below.
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFail;
    error.manager.emit_message = JpegQuiet;
    std::vector<uint8_t> rgb;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, p, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    if (!SaneSize(cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    info->width = cinfo.image_width;
    info->height = cinfo.image_height;
    info->depth = 1;
    info->mipLevels = 1;
    info->format = cinfo.num_components == 1 ? FMT_L8 : FMT_X8R8G8B8;
    info->resourceType = RTYPE_TEXTURE;
    info->imageFileFormat = IFF_JPG;
    if (pixels) {
        // jpeg_read_header sets a default here, so the choice goes between it and
        // jpeg_start_decompress. With RGB output, grey files also give 3 bytes per pixel, as the
        // row buffer expects.
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        const uint32_t width = cinfo.output_width;
        rgb.resize(size_t(width) * 3);
        // 0xFF sets the alpha of the whole image now; the loop below writes the other three bytes.
        pixels->assign(size_t(width) * cinfo.output_height * 4, 0xFF);
        while (cinfo.output_scanline < cinfo.output_height) {
            // Taken before the read, because jpeg_read_scanlines moves output_scanline on.
            const uint32_t y = cinfo.output_scanline;
            JSAMPROW row = rgb.data();
            jpeg_read_scanlines(&cinfo, &row, 1);
            uint8_t* d = pixels->data() + size_t(y) * width * 4;
            for (uint32_t x = 0; x < width; ++x) {
                d[x * 4] = rgb[x * 3 + 2];
                d[x * 4 + 1] = rgb[x * 3 + 1];
                d[x * 4 + 2] = rgb[x * 3];
            }
        }
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// ---- DXT blocks ----
void DecodeColourBlock(const uint8_t* block, bool fourColours, uint8_t out[16][4]) {
    // The 8 bytes are two 5-6-5 colours and then 16 two-bit palette numbers, texel 0 in the lowest
    // bits.
    const uint16_t c0 = ReadU16(block), c1 = ReadU16(block + 2);
    uint8_t palette[4][4];
    auto expand = [](uint16_t c, uint8_t* d) {
        d[2] = uint8_t(((c >> 11) & 31) * 255 / 31);
        d[1] = uint8_t(((c >> 5) & 63) * 255 / 63);
        d[0] = uint8_t((c & 31) * 255 / 31);
        d[3] = 0xFF;
    };
    expand(c0, palette[0]);
    expand(c1, palette[1]);
    for (int i = 0; i < 3; ++i) {
        // In FMT_DXT1 the order of the two colours picks the mode: c0 > c1 gives two blends at a
        // third and two thirds, otherwise one midpoint and a transparent black. The formats with
        // their own alpha pass fourColours and use the first mode in either order. Reds of 255 and
        // 0 blend to 170 and 85.
        if (fourColours || c0 > c1) {
            palette[2][i] = uint8_t((2 * palette[0][i] + palette[1][i]) / 3);
            palette[3][i] = uint8_t((palette[0][i] + 2 * palette[1][i]) / 3);
        } else {
            palette[2][i] = uint8_t((palette[0][i] + palette[1][i]) / 2);
            palette[3][i] = 0;
        }
    }
    palette[2][3] = 0xFF;
    palette[3][3] = (fourColours || c0 > c1) ? 0xFF : 0;
    const uint32_t bits = ReadU32(block + 4);
    for (int i = 0; i < 16; ++i) {
        memcpy(out[i], palette[(bits >> (2 * i)) & 3], 4);
    }
}

void DecodeAlphaBlock(const uint8_t* block, uint8_t alphas[16]) {
    uint8_t a[8];
    a[0] = block[0];
    a[1] = block[1];
    // The order of the two end values picks the table. 255 then 0 gives six blends, starting with
    // (6 * 255) / 7 = 218; 0 then 255 gives four, starting with 255 / 5 = 51, and leaves entries 6
    // and 7 for exact 0 and 255.
    if (a[0] > a[1]) {
        for (int i = 1; i < 7; ++i) {
            a[i + 1] = uint8_t(((7 - i) * a[0] + i * a[1]) / 7);
        }
    } else {
        for (int i = 1; i < 5; ++i) {
            a[i + 1] = uint8_t(((5 - i) * a[0] + i * a[1]) / 5);
        }
        a[6] = 0;
        a[7] = 255;
    }
    // The 3-bit numbers cross byte borders, texel 2 using bits 6 to 8, so the six bytes are joined
    // into one value first.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) {
        bits |= uint64_t(block[2 + i]) << (8 * i);
    }
    for (int i = 0; i < 16; ++i) {
        alphas[i] = a[(bits >> (3 * i)) & 7];
    }
}

}  // namespace ImageCodecLocal

// Expects source to hold the whole level, tightly packed, as the function gets no length to check
// it against. The result has no row padding. The first pixel of a format with no case below,
// FMT_ATI1 and FMT_ATI2 included, empties out and ends with false.
bool ConvertLevelToArgb(uint32_t format, uint32_t width, uint32_t height, const uint8_t* source,
                        std::vector<uint8_t>* out) {
    using namespace ImageCodecLocal;
    // Starting from 0xFF makes formats without alpha opaque, as their cases leave the fourth byte
    // alone.
    out->assign(size_t(width) * height * 4, 0xFF);
    uint8_t* d = out->data();
    if (format == FMT_DXT1 || format == FMT_DXT2 || format == FMT_DXT3 || format == FMT_DXT4 || format == FMT_DXT5) {
        const uint32_t blockBytes = format == FMT_DXT1 ? 8 : 16;
        const uint32_t blocksWide = (width + 3) / 4;
        for (uint32_t by = 0; by < (height + 3) / 4; ++by) {
            for (uint32_t bx = 0; bx < blocksWide; ++bx) {
                const uint8_t* block = source + (size_t(by) * blocksWide + bx) * blockBytes;
                uint8_t texels[16][4];
                // The colour half is the last 8 bytes: at offset 0 in FMT_DXT1, at 8 behind the
                // alpha half in the others.
                DecodeColourBlock(block + (blockBytes - 8), format != FMT_DXT1, texels);
                if (format == FMT_DXT2 || format == FMT_DXT3) {
                    for (int i = 0; i < 16; ++i) {
                        // Two texels share a byte, the even one in the low half. Times 17 spreads
                        // 0 to 15 over 0 to 255: 8 becomes 136.
                        texels[i][3] = uint8_t(((block[i / 2] >> (4 * (i & 1))) & 15) * 17);
                    }
                } else if (format != FMT_DXT1) {
                    uint8_t alphas[16];
                    DecodeAlphaBlock(block, alphas);
                    for (int i = 0; i < 16; ++i) {
                        texels[i][3] = alphas[i];
                    }
                }
                for (int i = 0; i < 16; ++i) {
                    const uint32_t x = bx * 4 + uint32_t(i % 4), y = by * 4 + uint32_t(i / 4);
                    // Blocks at the right and bottom edge can reach past the image. At width 6 the
                    // second block covers x 4 to 7, and 6 and 7 are dropped.
                    if (x < width && y < height) {
                        memcpy(d + (size_t(y) * width + x) * 4, texels[i], 4);
                    }
                }
            }
        }
        return true;
    }
    const size_t count = size_t(width) * height;
    for (size_t i = 0; i < count; ++i) {
        uint8_t* o = d + i * 4;
        switch (format) {
            case FMT_A8R8G8B8:
                memcpy(o, source + i * 4, 4);
                break;
            case FMT_X8R8G8B8:
                memcpy(o, source + i * 4, 3);
                break;
            case FMT_R8G8B8:
                memcpy(o, source + i * 3, 3);
                break;
            case FMT_L8:
                o[0] = o[1] = o[2] = source[i];
                break;
            case FMT_A8:
                o[0] = o[1] = o[2] = 0;
                o[3] = source[i];
                break;
            case FMT_A8L8:
                o[0] = o[1] = o[2] = source[i * 2];
                o[3] = source[i * 2 + 1];
                break;
            case FMT_R5G6B5: {
                const uint16_t c = ReadU16(source + i * 2);
                o[2] = uint8_t(((c >> 11) & 31) * 255 / 31);
                o[1] = uint8_t(((c >> 5) & 63) * 255 / 63);
                o[0] = uint8_t((c & 31) * 255 / 31);
                break;
            }
            case FMT_A1R5G5B5:
            case FMT_X1R5G5B5: {
                const uint16_t c = ReadU16(source + i * 2);
                o[2] = uint8_t(((c >> 10) & 31) * 255 / 31);
                o[1] = uint8_t(((c >> 5) & 31) * 255 / 31);
                o[0] = uint8_t((c & 31) * 255 / 31);
                // The single alpha bit gives 0 or 255; in FMT_X1R5G5B5 that bit is ignored.
                o[3] = format == FMT_A1R5G5B5 && !(c & 0x8000) ? 0 : 0xFF;
                break;
            }
            case FMT_A4R4G4B4: {
                const uint16_t c = ReadU16(source + i * 2);
                o[3] = uint8_t(((c >> 12) & 15) * 17);
                o[2] = uint8_t(((c >> 8) & 15) * 17);
                o[1] = uint8_t(((c >> 4) & 15) * 17);
                o[0] = uint8_t((c & 15) * 17);
                break;
            }
            default:
                out->clear();
                return false;
        }
    }
    return true;
}

std::vector<uint8_t> BoxReduceArgb(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t factor) {
    if (factor == 0) {
        factor = 1;
    }
    // Rounds down, but to no less than 1. 5 x 5 by 2 gives 2 x 2 and leaves out the last row and
    // column; 3 x 3 by 4 gives one pixel, the average of all 9.
    const uint32_t newWidth = width / factor ? width / factor : 1;
    const uint32_t newHeight = height / factor ? height / factor : 1;
    std::vector<uint8_t> out(size_t(newWidth) * newHeight * 4);
    for (uint32_t y = 0; y < newHeight; ++y) {
        for (uint32_t x = 0; x < newWidth; ++x) {
            uint32_t sums[4] = {0, 0, 0, 0};
            uint32_t count = 0;
            for (uint32_t sy = y * factor; sy < (y + 1) * factor && sy < height; ++sy) {
                for (uint32_t sx = x * factor; sx < (x + 1) * factor && sx < width; ++sx) {
                    const uint8_t* s = pixels + (size_t(sy) * width + sx) * 4;
                    for (int c = 0; c < 4; ++c) {
                        sums[c] += s[c];
                    }
                    ++count;
                }
            }
            for (int c = 0; c < 4; ++c) {
                // count is 0 when the source has no pixels, and the output pixel is then 0.
                out[(size_t(y) * newWidth + x) * 4 + c] = uint8_t(count ? sums[c] / count : 0);
            }
        }
    }
    return out;
}

bool WriteImageFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose is evaluated first, so the file gets closed after a failed write too, and its result
    // counts because buffered bytes may reach the disk just then.
    return (fclose(file) == 0) && written;
}

namespace ImageCodecLocal {

// Has no fields; each call works on its own locals, so the one object from GetImageCodec can serve
// all callers.
class CImageCodec final : public IImageCodec {
public:
    bool GetInfo(const void* data, size_t size, ImageInfo* out) override {
        const auto* p = static_cast<const uint8_t*>(data);
        if (!p || !out) {
            return false;
        }
        ImageInfo info;
        DdsHeader dds;
        uint32_t bits = 0;
        bool topDown = false;
        // No pixels are decoded here. TGA comes last because it has no signature and its header
        // test could accept other data. *out is written on success alone.
        if (ParseDdsHeader(p, size, &dds)) {
            info = dds.info;
        } else if (!ReadPng(p, size, &info, nullptr) && !ReadJpeg(p, size, &info, nullptr) &&
                   !BmpHeaderInfo(p, size, &info, &bits, &topDown) && !TgaHeaderInfo(p, size, &info, &bits)) {
            return false;
        }
        *out = info;
        return true;
    }

    // Works in a local image and moves it out at the end, so a refused file leaves *out as it was.
    // skipLevels applies to DDS; the other files give one level.
    bool Decode(const void* data, size_t size, uint32_t skipLevels, DecodedImage* out) override {
        const auto* p = static_cast<const uint8_t*>(data);
        if (!p || !out) {
            return false;
        }
        DecodedImage image;
        if (size >= 4 && ReadU32(p) == kDdsMagic) {
            if (!DecodeDds(p, size, skipLevels, &image)) {
                return false;
            }
            *out = std::move(image);
            return true;
        }
        std::vector<uint8_t> pixels;
        ImageInfo info;
        bool decoded = false;
        if (IsPng(p, size)) {
            decoded = ReadPng(p, size, &info, &pixels);
        } else if (IsJpeg(p, size)) {
            decoded = ReadJpeg(p, size, &info, &pixels);
        } else if (size >= 2 && p[0] == 'B' && p[1] == 'M') {
            decoded = DecodeBmp(p, size, &image);
        } else {
            decoded = DecodeTga(p, size, &image);
        }
        if (!decoded) {
            return false;
        }
        // Filled by the PNG and JPG readers; the BMP and TGA readers have put their level into
        // image themselves.
        if (!pixels.empty()) {
            image.info = info;
            image.levels.assign(1, std::move(pixels));
        }
        // The layout of the pixels delivered; image.info.format still tells what the file held.
        image.format = FMT_A8R8G8B8;
        image.width = image.info.width;
        image.height = image.info.height;
        image.depth = 1;
        image.faces = 1;
        image.levelCount = 1;
        *out = std::move(image);
        return true;
    }

    bool EncodeDds(const DecodedImage& image, std::vector<uint8_t>* out) override {
        // A level is needed for each face and mip: a cube with 3 levels brings 18.
        if (!out || image.levelCount == 0 || image.levels.size() != size_t(image.faces) * image.levelCount) {
            return false;
        }
        const uint32_t format = image.format;
        std::vector<uint8_t> bytes;
        PutU32(bytes, kDdsMagic);
        PutU32(bytes, 124);
        const bool compressed = IsBlockCompressed(format);
        const bool volume = image.depth > 1;
        PutU32(bytes, 0x1007u | (image.levelCount > 1 ? 0x20000u : 0) | (compressed ? 0x80000u : 0x8u) |
                          (volume ? 0x800000u : 0));
        PutU32(bytes, image.height);
        PutU32(bytes, image.width);
        // A level holds all its slices, so dividing by the depth gives one slice. 64 x 64 in
        // FMT_DXT1 writes 16 * 16 * 8 = 2048; in FMT_A8R8G8B8 it is a pitch of 256.
        PutU32(bytes, compressed ? uint32_t(image.levels[0].size() / image.depth) : GetRowPitch(format, image.width));
        PutU32(bytes, volume ? image.depth : 0);
        PutU32(bytes, image.levelCount);
        // Eleven unused words bring the pixel format to offset 76, where ParseDdsHeader reads it.
        for (int i = 0; i < 11; ++i) {
            PutU32(bytes, 0);
        }
        PutU32(bytes, 32);
        if (compressed) {
            PutU32(bytes, kDdpfFourCC);
            PutU32(bytes, format);
            for (int i = 0; i < 5; ++i) {
                PutU32(bytes, 0);
            }
        } else if (format == FMT_A8R8G8B8 || format == FMT_X8R8G8B8 || format == FMT_R8G8B8) {
            const bool alpha = format == FMT_A8R8G8B8;
            PutU32(bytes, kDdpfRgb | (alpha ? kDdpfAlphaPixels : 0));
            PutU32(bytes, 0);
            PutU32(bytes, format == FMT_R8G8B8 ? 24 : 32);
            PutU32(bytes, 0x00FF0000u);
            PutU32(bytes, 0x0000FF00u);
            PutU32(bytes, 0x000000FFu);
            PutU32(bytes, alpha ? 0xFF000000u : 0);
        } else {
            // Nothing has reached *out yet, as the file is built in bytes.
            return false;
        }
        // 0xFE00 is kCaps2Cube plus one bit for each of the six faces.
        const uint32_t cube = image.faces == 6 ? 0xFE00u : 0;
        PutU32(bytes,
               0x1000u | (image.levelCount > 1 || cube || volume ? 0x8u : 0) | (image.levelCount > 1 ? 0x400000u : 0));
        PutU32(bytes, cube | (volume ? kCaps2Volume : 0));
        PutU32(bytes, 0);
        PutU32(bytes, 0);
        PutU32(bytes, 0);
        for (const auto& level : image.levels) {
            bytes.insert(bytes.end(), level.begin(), level.end());
        }
        *out = std::move(bytes);
        return true;
    }

    // pixels is B, G, R, A with 4 bytes per pixel and no row padding, whether or not alpha is
    // written.
    bool EncodePng(const uint8_t* pixels, uint32_t width, uint32_t height, bool withAlpha,
                   std::vector<uint8_t>* out) override {
        if (!pixels || !out || !SaneSize(width, height)) {
            return false;
        }
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet);
        if (!png) {
            return false;
        }
        png_infop info = png_create_info_struct(png);
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> row(size_t(width) * 4);
        if (!info || setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, info ? &info : nullptr);
            return false;
        }
        png_set_write_fn(png, &bytes, PngWrite, PngFlush);
        png_set_IHDR(png, info, width, height, 8, withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        const uint32_t channels = withAlpha ? 4 : 3;
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* s = pixels + size_t(y) * width * 4;
            for (uint32_t x = 0; x < width; ++x) {
                // PNG stores R, G, B, so red and blue change places; without alpha the pixels
                // close up to 3 bytes and part of the row buffer stays unused.
                row[x * channels] = s[x * 4 + 2];
                row[x * channels + 1] = s[x * 4 + 1];
                row[x * channels + 2] = s[x * 4];
                if (withAlpha) {
                    row[x * channels + 3] = s[x * 4 + 3];
                }
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        *out = std::move(bytes);
        return true;
    }
};

}  // namespace ImageCodecLocal

IImageCodec* GetImageCodec() {
    // Made on the first call and kept until the program ends; callers must not delete it.
    static ImageCodecLocal::CImageCodec codec;
    return &codec;
}

}  // namespace gfx
