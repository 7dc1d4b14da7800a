// MD5 digests against the RFC 1321 suite and at the padding boundaries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/MD5.h"

namespace {

// Returns the digest as text: 32 hex digits and a terminator fill the 33 bytes. The expectation
// compares pointers, so MD5HexString must return the caller's own buffer.
std::string Hex(const std::string& text) {
    char out[33];
    EXPECT_EQ(MD5HexString(text.data(), text.size(), out), out);
    return out;
}

TEST(MD5, RfcTestSuite) {
    struct Case {
        const char* text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) EXPECT_EQ(Hex(c.text), c.digest) << '"' << c.text << '"';
}

TEST(MD5, LengthsAroundTheLastBlock) {
    // 55 bytes pad into one final block; 56 and 63 need a second; 64 is a whole block plus padding.
    struct Case {
        size_t length;
        const char* digest;
    };
    // Padding adds at least one byte and an 8-byte length: 55 + 1 + 8 = 64 fits one block, while
    // 56 + 1 + 8 = 65 does not.
    const Case cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},
        {56, "3b0c8ac703f828b04c6c197006d17218"},
        {63, "b06521f39153d618550606be297466d5"},
        {64, "014842d480b571495a4a0363793f7367"},
    };
    for (const Case& c : cases) EXPECT_EQ(Hex(std::string(c.length, 'a')), c.digest) << c.length;
}

TEST(MD5, PiecewiseUpdatesMatchOneUpdate) {
    const std::string text(200, 'x');
    char whole[33];
    MD5HexString(text.data(), text.size(), whole);

    // The running totals are 1, 63, 63, 127, 130 and 200. The second piece stops one byte short of
    // a block, and the empty piece must change nothing.
    const size_t pieces[] = {1, 62, 0, 64, 3, 70};  // crosses block edges from every side
    MD5Context ctx;
    MD5Init(&ctx);
    size_t at = 0;
    for (size_t n : pieces) {
        MD5Update(&ctx, text.data() + at, n);
        at += n;
    }
    // The pieces already add up to 200, so this call passes zero bytes and must leave the state as
    // it is.
    MD5Update(&ctx, text.data() + at, text.size() - at);
    // The bit count is split over two words: 1600 fits in the low one and the high one stays 0.
    EXPECT_EQ(ctx.bits[0], 200u * 8);  // bits, not bytes
    EXPECT_EQ(ctx.bits[1], 0u);
    MD5Final(&ctx);
    char hex[33];
    // Each call writes two digits and a terminator, which the next call overwrites. The last one
    // starts at 30 and ends the text at index 32.
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", ctx.digest[i]);
    EXPECT_STREQ(hex, whole);
    EXPECT_EQ(std::strlen(whole), 32u);
}

}  // namespace
