// MD5 digest (RFC 1321) and its lowercase hexadecimal text.
#pragma once

#include <cstddef>
#include <cstdint>

// Init, then Update any number of times, then Final fills `digest`.
struct MD5Context {
    uint32_t bits[2];  // message length in bits, low word first
    uint32_t state[4];
    uint8_t buffer[64];  // the pending partial block
    uint8_t digest[16];
};

void MD5Init(MD5Context* ctx);
void MD5Update(MD5Context* ctx, const void* data, size_t length);
void MD5Final(MD5Context* ctx);
// The block function: mixes sixteen little-endian words into the state.
void MD5Transform(uint32_t state[4], const uint32_t block[16]);

// Writes the digest of `length` bytes at `data` into `out` as 32 lowercase hexadecimal digits and a
// NUL; `out` must hold 33 bytes. Returns `out`.
char* MD5HexString(const void* data, size_t length, char* out);
