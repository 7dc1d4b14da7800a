// Image codec: information and decoding of each file kind, DDS level skipping, block decoding, writing and reduction.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "../SanitizerRuntime.h"
#include "platform/gfx/GfxTypes.h"
#include "platform/gfx/ImageCodec.h"

namespace ImageCodecTestLocal {

void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) {
        v.push_back(uint8_t(x >> (8 * i)));
    }
}

// A 4 x 2 A8R8G8B8 image whose pixel i is (B = i, G = 10 i, R = 20 i, A = 255 - i).
std::vector<uint8_t> TestPixels() {
    std::vector<uint8_t> p;
    for (uint8_t i = 0; i < 8; ++i) {
        p.insert(p.end(), {i, uint8_t(10 * i), uint8_t(20 * i), uint8_t(255 - i)});
    }
    return p;
}

// A DDS header with the given pixel format words and caps2.
std::vector<uint8_t> DdsHeader(uint32_t w, uint32_t h, uint32_t depth, uint32_t mips, uint32_t pfFlags, uint32_t fourCC,
                               uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a, uint32_t caps2) {
    std::vector<uint8_t> v;
    Put32(v, 0x20534444u);
    Put32(v, 124);
    Put32(v, 0x1007);
    Put32(v, h);
    Put32(v, w);
    Put32(v, 0);
    Put32(v, depth);
    Put32(v, mips);
    for (int i = 0; i < 11; ++i) {
        Put32(v, 0);
    }
    for (uint32_t x : {32u, pfFlags, fourCC, bits, r, g, b, a}) {
        Put32(v, x);
    }
    Put32(v, 0x1000);
    Put32(v, caps2);
    Put32(v, 0);
    Put32(v, 0);
    Put32(v, 0);
    return v;
}

uint32_t Crc32(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A real 4 x 2 PNG whose header now claims width x height (its chunk check value mended).
std::vector<uint8_t> LyingPng(uint32_t width, uint32_t height) {
    const std::vector<uint8_t> pixels = TestPixels();
    std::vector<uint8_t> png;
    EXPECT_TRUE(gfx::GetImageCodec()->EncodePng(pixels.data(), 4, 2, false, &png));
    // IHDR's data starts at 16: width and height big-endian, its CRC over type and data at 29.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = uint8_t(width >> (24 - 8 * i));
        png[20 + i] = uint8_t(height >> (24 - 8 * i));
    }
    const uint32_t crc = Crc32(png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = uint8_t(crc >> (24 - 8 * i));
    return png;
}

}  // namespace ImageCodecTestLocal

// A tiny file whose header claims a huge picture is refused before the pixel buffer is made.
TEST(ImageCodecTest, APngClaimingMoreRowsThanItsBytesCanHoldIsRefused) {
    using namespace ImageCodecTestLocal;
    gfx::IImageCodec* codec = gfx::GetImageCodec();
    const std::vector<uint8_t> huge = LyingPng(16384, 16384);
    ASSERT_LT(huge.size(), 100u);
    gfx::ImageInfo info;
    EXPECT_FALSE(codec->GetInfo(huge.data(), huge.size(), &info));
    gfx::DecodedImage image;
    EXPECT_FALSE(codec->Decode(huge.data(), huge.size(), 0, &image));
    // With 256 MiB of address space to spare, a gigabyte buffer would end the process (the sanitizers reserve
    // far more address space than that).
    if (!UnderSanitizer()) {
        EXPECT_EXIT(
            {
                rlimit limit{};
                getrlimit(RLIMIT_AS, &limit);
                rlimit small = limit;
                small.rlim_cur = 256u << 20;
                FILE* maps = std::fopen("/proc/self/statm", "r");
                unsigned long pages = 0;
                if (maps && std::fscanf(maps, "%lu", &pages) == 1)
                    small.rlim_cur += rlim_t(pages) * rlim_t(getpagesize());
                if (maps) std::fclose(maps);
                setrlimit(RLIMIT_AS, &small);
                gfx::DecodedImage inChild;
                _exit(gfx::GetImageCodec()->Decode(huge.data(), huge.size(), 0, &inChild) ? 1 : 0);
            },
            testing::ExitedWithCode(0), "");
    }
    // A picture whose rows really are in the file still reads, however well it packs.
    std::vector<uint8_t> zeros(size_t(1024) * 1024 * 4, 0);
    std::vector<uint8_t> png;
    ASSERT_TRUE(codec->EncodePng(zeros.data(), 1024, 1024, true, &png));
    ASSERT_TRUE(codec->Decode(png.data(), png.size(), 0, &image));
    EXPECT_EQ(image.width, 1024u);
}

// A DDS whose FourCC names no format the reader knows, or the "DX10" extended header, is refused.
TEST(ImageCodecTest, DdsWithAnUnknownFourCCIsRefused) {
    using namespace ImageCodecTestLocal;
    gfx::IImageCodec* codec = gfx::GetImageCodec();
    for (uint32_t fourCC :
         {gfx::MakeFourCC('D', 'X', '1', '0'), gfx::MakeFourCC('A', 'B', 'C', 'D'), uint32_t(gfx::FMT_INTZ)}) {
        std::vector<uint8_t> dds = DdsHeader(4, 4, 0, 1, 0x4, fourCC, 0, 0, 0, 0, 0, 0);
        dds.insert(dds.end(), 20 + 64, 0);
        gfx::ImageInfo info;
        EXPECT_FALSE(codec->GetInfo(dds.data(), dds.size(), &info)) << fourCC;
        gfx::DecodedImage image;
        EXPECT_FALSE(codec->Decode(dds.data(), dds.size(), 0, &image)) << fourCC;
    }
    // Numbered float formats in the FourCC field stay readable.
    std::vector<uint8_t> floats = DdsHeader(2, 2, 0, 1, 0x4, gfx::FMT_R32F, 0, 0, 0, 0, 0, 0);
    floats.insert(floats.end(), 16, 0);
    gfx::ImageInfo info;
    ASSERT_TRUE(codec->GetInfo(floats.data(), floats.size(), &info));
    EXPECT_EQ(info.format, uint32_t(gfx::FMT_R32F));
}

TEST(ImageCodecTest, PngRoundTripKeepsPixelsAndReportsInfo) {
    using namespace ImageCodecTestLocal;
    gfx::IImageCodec* codec = gfx::GetImageCodec();
    const std::vector<uint8_t> pixels = TestPixels();
    for (bool alpha : {true, false}) {
        std::vector<uint8_t> png;
        ASSERT_TRUE(codec->EncodePng(pixels.data(), 4, 2, alpha, &png));
        gfx::ImageInfo info;
        ASSERT_TRUE(codec->GetInfo(png.data(), png.size(), &info));
        EXPECT_EQ(info.width, 4u);
        EXPECT_EQ(info.height, 2u);
        EXPECT_EQ(info.depth, 1u);
        EXPECT_EQ(info.mipLevels, 1u);
        EXPECT_EQ(info.format, alpha ? 21u : 22u);
        EXPECT_EQ(info.resourceType, 3u);
        EXPECT_EQ(info.imageFileFormat, 3u);
        gfx::DecodedImage image;
        ASSERT_TRUE(codec->Decode(png.data(), png.size(), 0, &image));
        ASSERT_EQ(image.levels.size(), 1u);
        for (size_t i = 0; i < pixels.size(); ++i) {
            const uint8_t expected = (!alpha && i % 4 == 3) ? 255 : pixels[i];
            ASSERT_EQ(image.levels[0][i], expected) << "byte " << i << " alpha " << alpha;
        }
    }
}

TEST(ImageCodecTest, DdsSkipsTopLevelsAndReadsCubesAndVolumes) {
    using namespace ImageCodecTestLocal;
    gfx::IImageCodec* codec = gfx::GetImageCodec();
    // 8 x 4 A8R8G8B8 with 3 levels: 128 + 32 + 8 bytes; each level filled with its index.
    std::vector<uint8_t> dds = DdsHeader(8, 4, 0, 3, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0);
    for (uint8_t level = 0; level < 3; ++level) {
        dds.insert(dds.end(), size_t(128) >> (2 * level), level);
    }
    gfx::ImageInfo info;
    ASSERT_TRUE(codec->GetInfo(dds.data(), dds.size(), &info));
    EXPECT_EQ(info.format, 21u);
    EXPECT_EQ(info.mipLevels, 3u);
    EXPECT_EQ(info.imageFileFormat, 4u);
    gfx::DecodedImage image;
    ASSERT_TRUE(codec->Decode(dds.data(), dds.size(), 1, &image));
    EXPECT_EQ(image.levelCount, 2u);
    EXPECT_EQ(image.width, 4u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(image.Level(0, 0).size(), 32u);
    EXPECT_EQ(image.Level(0, 0)[0], 1);
    ASSERT_TRUE(codec->Decode(dds.data(), dds.size(), 9, &image)) << "a skip past the chain keeps the last level";
    EXPECT_EQ(image.levelCount, 1u);
    EXPECT_EQ(image.Level(0, 0)[0], 2);
    dds.pop_back();
    EXPECT_FALSE(codec->Decode(dds.data(), dds.size(), 0, &image)) << "truncated level";

    // A DXT1 cube of 4 x 4, one level: six 8-byte blocks; a 4 x 4 x 2 L8 volume.
    std::vector<uint8_t> cube = DdsHeader(4, 4, 0, 1, 0x4, gfx::FMT_DXT1, 0, 0, 0, 0, 0, 0xFE00);
    cube.insert(cube.end(), 48, 0);
    ASSERT_TRUE(codec->Decode(cube.data(), cube.size(), 0, &image));
    EXPECT_EQ(image.info.resourceType, 5u);
    EXPECT_EQ(image.info.format, uint32_t(gfx::FMT_DXT1));
    EXPECT_EQ(image.faces, 6u);
    EXPECT_EQ(image.Level(5, 0).size(), 8u) << "compressed levels are kept for upload";
    std::vector<uint8_t> volume = DdsHeader(4, 4, 2, 1, 0x20000, 0, 8, 0xFF, 0, 0, 0, 0x200000);
    volume.insert(volume.end(), 32, 7);
    ASSERT_TRUE(codec->GetInfo(volume.data(), volume.size(), &info));
    EXPECT_EQ(info.resourceType, 4u);
    EXPECT_EQ(info.depth, 2u);
    EXPECT_EQ(info.format, 50u);
}

TEST(ImageCodecTest, DdsWriteReadsBackAndThumbnailsReduce) {
    gfx::IImageCodec* codec = gfx::GetImageCodec();
    gfx::DecodedImage image;
    image.format = gfx::FMT_A8R8G8B8;
    image.width = 2;
    image.height = 2;
    image.levelCount = 1;
    image.levels.push_back({0, 0, 0, 255, 4, 4, 4, 255, 8, 8, 8, 255, 12, 12, 12, 255});
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(codec->EncodeDds(image, &bytes));
    gfx::DecodedImage back;
    ASSERT_TRUE(codec->Decode(bytes.data(), bytes.size(), 0, &back));
    EXPECT_EQ(back.info.format, 21u);
    EXPECT_EQ(back.Level(0, 0), image.levels[0]);
    const std::vector<uint8_t> reduced = gfx::BoxReduceArgb(image.levels[0].data(), 2, 2, 2);
    EXPECT_EQ(reduced, (std::vector<uint8_t>{6, 6, 6, 255}));
}

TEST(ImageCodecTest, TgaBmpAndBlocksDecode) {
    gfx::IImageCodec* codec = gfx::GetImageCodec();
    // 2 x 1 bottom-up 24-bit TGA and BMP with blue then red.
    std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0, 255, 0, 0, 0, 0, 255};
    std::vector<uint8_t> bmp = {'B', 'M'};
    ImageCodecTestLocal::Put32(bmp, 62);
    ImageCodecTestLocal::Put32(bmp, 0);
    ImageCodecTestLocal::Put32(bmp, 54);
    for (uint32_t x : {40u, 2u, 1u}) {
        ImageCodecTestLocal::Put32(bmp, x);
    }
    bmp.insert(bmp.end(), {1, 0, 24, 0});
    bmp.insert(bmp.end(), 24, 0);
    bmp.insert(bmp.end(), {255, 0, 0, 0, 0, 255, 0, 0});
    for (const auto* file : {&tga, &bmp}) {
        gfx::DecodedImage image;
        ASSERT_TRUE(codec->Decode(file->data(), file->size(), 0, &image));
        EXPECT_EQ(image.info.imageFileFormat, file == &tga ? 2u : 0u);
        EXPECT_EQ(image.Level(0, 0), (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
    }
    // One DXT1 block: colour 0 white, colour 1 black, every texel index 1.
    const uint8_t block[8] = {0xFF, 0xFF, 0, 0, 0x55, 0x55, 0x55, 0x55};
    std::vector<uint8_t> argb;
    ASSERT_TRUE(gfx::ConvertLevelToArgb(gfx::FMT_DXT1, 4, 4, block, &argb));
    EXPECT_EQ(argb[0], 0);
    EXPECT_EQ(argb[3], 255);
    const uint8_t garbage[20] = {1, 2, 3};
    gfx::ImageInfo info;
    EXPECT_FALSE(codec->GetInfo(garbage, sizeof garbage, &info));
    gfx::DecodedImage image;
    EXPECT_FALSE(codec->Decode(garbage, sizeof garbage, 0, &image));
}

namespace ImageCodecTestLocal {

// 16384 x 16384 32-bit pixels claimed, none present, plain and run-length: 1 GiB each if allocated first. The
// address space is capped at 256 MiB above the process's size, so such an allocation fails and aborts.
[[noreturn]] void DecodeBareTgaHeadersUnderACap() {
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const rlim_t cap = rlim_t(pages) * 4096 + (rlim_t(256) << 20);
    const rlimit limit{cap, cap};
    setrlimit(RLIMIT_AS, &limit);
    gfx::IImageCodec* codec = gfx::GetImageCodec();
    bool refused = true;
    for (uint8_t type : {2, 10}) {
        const uint8_t header[18] = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0x40, 32, 0};
        gfx::DecodedImage image;
        refused = refused && !codec->Decode(header, sizeof header, 0, &image);
    }
    std::exit(refused ? 0 : 1);
}

}  // namespace ImageCodecTestLocal

TEST(ImageCodecTest, ATgaHeaderAloneAllocatesNothing) {
    if (UnderSanitizer()) GTEST_SKIP() << "the sanitizers reserve more address space than the cap allows";
    EXPECT_EXIT(ImageCodecTestLocal::DecodeBareTgaHeadersUnderACap(), ::testing::ExitedWithCode(0), "");
}
