// Reading and writing the engine's shader blobs.
#include "platform/gfx/ShaderBlob.h"

#include <cstring>

namespace gfx {
namespace {

// A cursor over bytes it does not own, so the data must outlive it. A read either takes its full
// length and advances, or returns false and leaves the position where it was.
class ShaderBlobReader {
public:
    ShaderBlobReader(const void* data, size_t size) : m_data(static_cast<const uint8_t*>(data)), m_left(size) {}

    bool Bytes(void* out, size_t n) {
        // Comparing n with the bytes left, instead of adding it to a pointer first, cannot
        // overflow for a huge n. Null data fails even a read of zero bytes.
        if (!m_data || n > m_left) {
            return false;
        }
        if (n) {
            std::memcpy(out, m_data, n);
        }
        m_data += n;
        m_left -= n;
        return true;
    }
    // Copies through memcpy because values follow names of any length and may be unaligned. T must
    // be trivially copyable.
    template <typename T>
    bool Value(T& out) {
        return Bytes(&out, sizeof(T));
    }
    bool Text(std::string& out, size_t n) {
        if (!m_data || n > m_left) {
            return false;
        }
        out.assign(reinterpret_cast<const char*>(m_data), n);
        m_data += n;
        m_left -= n;
        return true;
    }
    size_t Left() const { return m_left; }

private:
    const uint8_t* m_data;
    size_t m_left;
};

bool ShaderBlobReadHeaderAndTable(ShaderBlobReader& in, ShaderBlob& out) {
    uint32_t magic = 0, version = 0, count = 0;
    if (!in.Value(magic) || magic != kShaderBlobMagic || !in.Value(version) || version != kShaderBlobVersion ||
        !in.Value(out.stage) || out.stage > SHADER_PIXEL || !in.Value(count)) {
        return false;
    }
    // Each constant takes at least 8 bytes: a count larger than that cannot be real.
    if (count > in.Left() / 8) {
        return false;
    }
    out.constants.clear();
    // The check above bounds this allocation: the smallest entry takes 2 + 1 + 2 + 2 + 1 = 8
    // bytes, so with 80 bytes left count is at most 10.
    out.constants.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        ShaderConstant c;
        uint16_t nameLength = 0;
        // Read as a byte, since a bool holding anything but 0 or 1 would be undefined; larger
        // values are refused below.
        uint8_t hasDefault = 0;
        if (!in.Value(nameLength) || !in.Text(c.name, nameLength) || !in.Value(c.registerSet) ||
            c.registerSet > REGSET_SAMPLER || !in.Value(c.registerIndex) || !in.Value(c.registerCount) ||
            !in.Value(hasDefault) || hasDefault > 1) {
            return false;
        }
        c.hasDefault = hasDefault == 1;
        if (c.hasDefault && !in.Bytes(c.defaultValue, sizeof(c.defaultValue))) {
            return false;
        }
        out.constants.push_back(std::move(c));
    }
    return true;
}

// The type of value sets how many bytes are written, so callers cast sizes explicitly: a bare
// size_t would put 8 bytes on a 64-bit build where the reader takes 4 or 2.
template <typename T>
void ShaderBlobPut(std::vector<uint8_t>& out, const T& value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

}  // namespace

bool ReadShaderBlob(const void* data, size_t size, ShaderBlob& out) {
    ShaderBlobReader in(data, size);
    uint32_t textLength = 0;
    // Equality refuses trailing bytes as well as a cut-off text: with 100 bytes left, a length of
    // 99 fails just as 101 does.
    return ShaderBlobReadHeaderAndTable(in, out) && in.Value(textLength) && textLength == in.Left() &&
           in.Text(out.glsl, textLength);
}

bool ReadConstantTable(const void* data, size_t size, std::vector<ShaderConstant>& out, uint32_t* stage) {
    // Reading into a local blob leaves out and stage untouched on failure.
    ShaderBlob blob;
    if (!ReadShaderBlob(data, size, blob)) {
        return false;
    }
    out = std::move(blob.constants);
    if (stage) {
        *stage = blob.stage;
    }
    return true;
}

std::vector<uint8_t> WriteShaderBlob(const ShaderBlob& blob) {
    std::vector<uint8_t> out;
    ShaderBlobPut(out, kShaderBlobMagic);
    ShaderBlobPut(out, kShaderBlobVersion);
    ShaderBlobPut(out, blob.stage);
    ShaderBlobPut(out, uint32_t(blob.constants.size()));
    for (const ShaderConstant& c : blob.constants) {
        // The length field is 16 bits, so 65536 would be stored as 0. Empty is a clear failure
        // result, because even a blob without constants or text has 20 bytes.
        if (c.name.size() > 0xFFFF) {
            return {};
        }
        ShaderBlobPut(out, uint16_t(c.name.size()));
        out.insert(out.end(), c.name.begin(), c.name.end());
        ShaderBlobPut(out, c.registerSet);
        ShaderBlobPut(out, c.registerIndex);
        ShaderBlobPut(out, c.registerCount);
        ShaderBlobPut(out, uint8_t(c.hasDefault ? 1 : 0));
        if (c.hasDefault) {
            for (float f : c.defaultValue) {
                ShaderBlobPut(out, f);
            }
        }
    }
    ShaderBlobPut(out, uint32_t(blob.glsl.size()));
    out.insert(out.end(), blob.glsl.begin(), blob.glsl.end());
    return out;
}

}  // namespace gfx
