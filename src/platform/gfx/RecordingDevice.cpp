// The recording device: CPU-backed resources, shadow state, the call log and fault injection.
#include "platform/gfx/RecordingDevice.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/gfx/GfxFormats.h"
#include "platform/gfx/ShaderBlob.h"

namespace gfx {
namespace RecordingDeviceLocal {

// Pixel memory of every recording surface in the process.
std::atomic<size_t> g_pixelBytes{0};

// A surface owns its pixels: texture levels, cube faces, the back buffer and plain surfaces alike. The pixels
// are allocated only when someone reads or writes them (a lock, a copy, the frame hook); until then the surface
// is one repeated value and a short list of rectangle writes still to apply, so that a headless frame, whose
// clears and copies nobody reads, costs nothing per pixel. A write of the whole surface drops the pixels again.
class RecSurface final : public ISurface {
public:
    // Both sizes come from the format helpers, so for a block-compressed format the pitch is one
    // row of blocks and the row count is a count of block rows. Nothing is allocated here: with
    // m_fillBytes at 0 and no pending writes, the new surface reads as all zero.
    RecSurface(RecordingDevice* device, const SurfaceDesc& desc) : m_device(device), m_desc(desc) {
        m_pitch = GetRowPitch(desc.format, desc.width);
        m_size = size_t(m_pitch) * GetRowCount(desc.format, desc.height);
    }
    uint32_t GetType() const override { return RTYPE_SURFACE; }
    Result GetDesc(SurfaceDesc* out) const override {
        if (!out) {
            return kErrInvalidCall;
        }
        *out = m_desc;
        return kOk;
    }
    // The call is recorded before any check, so refused locks appear in the log too. The injected
    // fault is asked for last in the condition, so a null output or a surface that is already
    // locked does not use one up. The rectangle is checked afterwards, so a lock with a bad
    // rectangle does.
    Result LockRect(LockedRect* out, const Rect* rect, uint32_t flags) override {
        m_device->Record(ERecOp::Lock, {RTYPE_SURFACE, flags}, {GetId()});
        if (!out || m_locked || m_device->TakeLockFault()) {
            return kErrInvalidCall;
        }
        size_t offset = 0;
        if (rect) {
            if (rect->left < 0 || rect->top < 0 || uint32_t(rect->right) > m_desc.width ||
                uint32_t(rect->bottom) > m_desc.height || rect->left >= rect->right || rect->top >= rect->bottom) {
                return kErrInvalidCall;
            }
            // Compressed formats are addressed in 4x4 blocks, so the start is rounded down to a
            // block corner. For a lock at left 6, top 5, the offset is 5 / 4 = 1 pitch down plus
            // the row bytes of 6 / 4 * 4 = 4 pixels across.
            const uint32_t block = IsBlockCompressed(m_desc.format) ? 4 : 1;
            offset = size_t(rect->top / block) * m_pitch + GetRowPitch(m_desc.format, rect->left / block * block);
        }
        out->pitch = int32_t(m_pitch);
        // Pixels() applies the fill value and the writes kept back before the pointer is handed
        // out, so the caller sees the current contents. The pitch stays that of the whole surface
        // even when a rectangle is locked.
        out->bits = m_size == 0 ? nullptr : Pixels() + offset;
        // While this is set, CoversAll and CanKeepBack both refuse. Without that, a whole-surface
        // fill would free the memory the caller is still pointing into.
        m_locked = true;
        return kOk;
    }
    Result UnlockRect() override {
        m_device->Record(ERecOp::Unlock, {RTYPE_SURFACE}, {GetId()});
        if (!m_locked) {
            return kErrInvalidCall;
        }
        m_locked = false;
        return kOk;
    }

    const SurfaceDesc& Desc() const { return m_desc; }
    // Bytes from one row to the next, or from one row of blocks to the next for the compressed
    // formats.
    uint32_t Pitch() const { return m_pitch; }
    // Gives the surface's share back to g_pixelBytes, so the process-wide total falls when the
    // last reference goes.
    ~RecSurface() override { DropPixels(); }

    // Turns the short description of the surface into real memory on first use: allocate zeroed
    // bytes, lay down the repeated value, then replay the waiting writes. Later calls just return
    // the same pointer, which holds until a whole-surface Fill drops the pixels.
    uint8_t* Pixels() {
        if (m_pixels.empty() && m_size != 0) {
            m_pixels.assign(m_size, 0);
            g_pixelBytes += m_size;
            if (m_fillBytes != 0) {
                // The fill value was accepted by CoversAll or folded by MaskedSet32, both of which
                // need m_size to be an exact multiple of the value's size, so the loop ends on the
                // last byte with no remainder.
                for (size_t at = 0; at + m_fillBytes <= m_size; at += m_fillBytes) {
                    std::memcpy(m_pixels.data() + at, m_fill, m_fillBytes);
                }
            }
            // The writes kept back, in their order, now that there are pixels to take them.
            std::vector<PendingWrite> writes;
            // The list is emptied before the replay, which restores the rule that a surface with
            // pixels has no writes waiting. The replay goes through the raw write helpers because
            // m_pixels is already in place.
            writes.swap(m_pending);
            for (const PendingWrite& w : writes) {
                if (w.masked) {
                    WritePixels32(w.rect, w.keep, w.set);
                } else {
                    WritePixels(w.rect, w.value, w.bytes);
                }
            }
        }
        return m_pixels.data();
    }
    // Tells whether the surface has any bytes at all, not whether they are allocated. It is true
    // for a surface that is still just a fill value, so callers can use it without forcing an
    // allocation.
    bool HasPixels() const { return m_size != 0; }

    // Fills the rectangle with a value of `bytes` bytes. A fill of every byte of a surface nobody holds locked is
    // kept as the value alone and frees the pixels; a smaller one waits for the pixels when there are none yet.
    void Fill(const Rect& r, const void* value, uint32_t bytes) {
        // Empty rectangles are normal input: a viewport lying wholly outside the surface is
        // clipped to one by RecClipToSurface.
        if (r.left >= r.right || r.top >= r.bottom) {
            return;
        }
        // Covering every byte makes all earlier contents invisible, so the pixels and the waiting
        // writes can both go. A later read rebuilds the surface from m_fill alone.
        if (CoversAll(r, bytes)) {
            std::memcpy(m_fill, value, bytes);
            m_fillBytes = bytes;
            DropPixels();
            m_pending.clear();
            return;
        }
        // A partial write with no pixels yet is queued. If the surface already has pixels, is
        // locked, or has a row layout that does not match this value size, the write is carried
        // out at once below.
        if (CanKeepBack(bytes)) {
            PendingWrite w;
            w.rect = r;
            std::memcpy(w.value, value, bytes);
            w.bytes = bytes;
            KeepBack(w);
            return;
        }
        Pixels();
        WritePixels(r, value, bytes);
    }
    // Sets each 4-byte pixel of the rectangle to (pixel & keep) | set: the depth or stencil part of a clear.
    void MaskedSet32(const Rect& r, uint32_t keep, uint32_t set) {
        // Bits that are set need not be kept, and removing them keeps the two masks disjoint.
        // KeepBack depends on this: if an earlier keep mask contains the new one, the earlier set
        // bits are all outside the new keep mask, so the earlier write leaves no trace.
        keep &= ~set;
        // With no old bit surviving, this is a plain fill, which can replace the whole surface by
        // one value. A clear of both depth and stencil takes this path.
        if (keep == 0) {
            Fill(r, &set, 4);
            return;
        }
        if (r.left >= r.right || r.top >= r.bottom) {
            return;
        }
        // FillIs32 is needed because the stored value is about to be changed as one 32-bit word.
        // The waiting writes need no such test: CanKeepBack ties their size to m_size, and
        // CoversAll has just shown that this is four bytes a pixel.
        if (CoversAll(r, 4) && m_pixels.empty() && FillIs32()) {
            // Applied after everything else everywhere: folding it into the value and into each write kept back
            // gives every pixel the same result, since (x & keep) | set after any such write is again one.
            uint32_t v = FillValue32();
            // For example, a surface holding 0xFFFFFF00 that gets a stencil-only clear to 5
            // arrives with keep 0xFFFFFF00 and set 5. The stored value becomes 0xFFFFFF05 and no
            // pixel is touched.
            v = (v & keep) | set;
            std::memcpy(m_fill, &v, 4);
            m_fillBytes = 4;
            for (PendingWrite& w : m_pending) {
                if (w.masked) {
                    // Two masked sets in a row make one: ((x & k1 | s1) & k2) | s2 equals x & (k1
                    // & k2) | (s1 & k2 | s2). The masks stay disjoint, as the hiding test in
                    // KeepBack requires.
                    w.set = (w.set & keep) | set;
                    w.keep &= keep;
                } else {
                    uint32_t value = 0;
                    std::memcpy(&value, w.value, 4);
                    value = (value & keep) | set;
                    std::memcpy(w.value, &value, 4);
                }
            }
            return;
        }
        if (CanKeepBack(4)) {
            PendingWrite w;
            w.rect = r;
            w.masked = true;
            w.keep = keep;
            w.set = set;
            w.bytes = 4;
            KeepBack(w);
            return;
        }
        Pixels();
        WritePixels32(r, keep, set);
    }
    // One value throughout (no pixels, nothing kept back): its first `bytes` bytes, for a copy to take.
    bool UniformValue(uint8_t out[16], uint32_t bytes) const {
        // Waiting writes mean that some pixels may differ, so they rule out a single value. A
        // stored value of another size is refused as well, while an all-zero surface (m_fillBytes
        // 0) matches every size that fits.
        if (!m_pixels.empty() || !m_pending.empty() || bytes > sizeof m_fill ||
            (m_fillBytes != 0 && m_fillBytes != bytes)) {
            return false;
        }
        // The bytes past the stored value are zeroed first, which also yields the right answer for
        // a surface that has never been filled, where nothing is copied.
        std::memset(out, 0, 16);
        std::memcpy(out, m_fill, m_fillBytes);
        return true;
    }

private:
    // A rectangle write kept back until the pixels exist: a fill, or on 4-byte pixels a masked set.
    struct PendingWrite {
        // In pixels of the surface. The writers do no clipping of their own, so the rectangle must
        // already lie within the surface when it is queued.
        Rect rect;
        // Used by fills, with `bytes` as its valid length; a masked write uses keep and set
        // instead.
        uint8_t value[16] = {};
        uint32_t bytes = 0;
        bool masked = false;
        uint32_t keep = 0;
        uint32_t set = 0;
    };
    // Beyond this many writes kept back the pixels are made: a surface written in many small pieces is one that
    // somebody draws into piece by piece, and replaying a long list costs more than the pixels.
    static constexpr size_t kMaxPendingWrites = 32;

    // The rectangle is the whole surface and its rows have no padding: a fill there sets every byte.
    bool CoversAll(const Rect& r, uint32_t bytes) const {
        // The last term compares the byte count with m_size. It fails for block-compressed
        // formats, for padded rows and for a value whose size is not that of a pixel, and those
        // cases then go through the ordinary write path.
        return !m_locked && r.left == 0 && r.top == 0 && uint32_t(r.right) == m_desc.width &&
               uint32_t(r.bottom) == m_desc.height && bytes <= sizeof m_fill &&
               m_size == size_t(m_desc.width) * m_desc.height * bytes;
    }
    // Writes wait only on a surface without pixels, of whole unpadded pixels.
    bool CanKeepBack(uint32_t bytes) const {
        return m_pixels.empty() && !m_locked && bytes != 0 && bytes <= sizeof m_fill &&
               m_size == size_t(m_desc.width) * m_desc.height * bytes;
    }
    void DropPixels() {
        if (!m_pixels.empty()) {
            // Subtracts exactly what Pixels() added, since the vector is assigned m_size bytes
            // there and is not resized afterwards.
            g_pixelBytes -= m_pixels.size();
            // Swapping with an empty vector releases the memory; clear() would keep the capacity
            // and the surface would go on costing its full size.
            std::vector<uint8_t>().swap(m_pixels);
        }
    }
    // An untouched surface counts as 32-bit because all-zero bytes are a valid 32-bit zero.
    bool FillIs32() const { return m_fillBytes == 0 || m_fillBytes == 4; }
    uint32_t FillValue32() const {
        uint32_t v = 0;
        if (m_fillBytes == 4) {
            std::memcpy(&v, m_fill, 4);
        }
        return v;
    }
    static bool Contains(const Rect& outer, const Rect& inner) {
        return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
               outer.bottom >= inner.bottom;
    }
    static bool SameRect(const Rect& a, const Rect& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
    // Adds a write to the list. Earlier writes that it makes unseen go: a fill hides whatever lies inside it, a
    // masked set hides a masked set inside it that keeps at least its bits. A masked set on the same rectangle
    // as the last write folds into it.
    void KeepBack(const PendingWrite& w) {
        // Folding looks at the last write alone, because a write in between could overlap the
        // rectangle and must stay in its place in the order. Repeated clears of the same viewport
        // therefore do not lengthen the list.
        if (w.masked && !m_pending.empty() && SameRect(m_pending.back().rect, w.rect)) {
            PendingWrite& last = m_pending.back();
            if (last.masked) {
                last.set = (last.set & w.keep) | w.set;
                last.keep &= w.keep;
                return;
            }
            // The last write is a fill, so the masked set can be worked into its value and it
            // stays a fill. A fill of 0xFFFFFF00 followed by keep 0xFFFFFF00, set 1 becomes a fill
            // of 0xFFFFFF01.
            if (last.bytes == 4) {
                uint32_t value = 0;
                std::memcpy(&value, last.value, 4);
                value = (value & w.keep) | w.set;
                std::memcpy(last.value, &value, 4);
                return;
            }
        }
        size_t kept = 0;
        for (size_t i = 0; i < m_pending.size(); ++i) {
            const PendingWrite& earlier = m_pending[i];
            // A fill hides all kinds of write inside its rectangle. A masked set cannot hide a
            // fill, whose kept bits still show through; it hides another masked set when every bit
            // it keeps was also kept by that one.
            const bool hidden =
                Contains(w.rect, earlier.rect) && (!w.masked || (earlier.masked && (w.keep & ~earlier.keep) == 0));
            if (!hidden) {
                // Compacts in place. `kept` never runs ahead of i, so no entry is overwritten
                // before it has been looked at, and the survivors stay in their order for the
                // replay.
                m_pending[kept++] = earlier;
            }
        }
        m_pending.resize(kept);
        m_pending.push_back(w);
        // The write is already in the list at this point, so the 33rd one is replayed together
        // with the others and the list is empty afterwards.
        if (m_pending.size() > kMaxPendingWrites) {
            Pixels();
        }
    }
    // Writes straight into m_pixels, so Pixels() must have run first. Bounds are the caller's
    // duty: Clear passes clipped rectangles and StretchRect passes ones it has checked.
    void WritePixels(const Rect& r, const void* value, uint32_t bytes) {
        for (int32_t y = r.top; y < r.bottom; ++y) {
            uint8_t* row = m_pixels.data() + size_t(y) * m_pitch;
            for (int32_t x = r.left; x < r.right; ++x) {
                std::memcpy(row + size_t(x) * bytes, value, bytes);
            }
        }
    }
    void WritePixels32(const Rect& r, uint32_t keep, uint32_t set) {
        for (int32_t y = r.top; y < r.bottom; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(m_pixels.data() + size_t(y) * m_pitch);
            for (int32_t x = r.left; x < r.right; ++x) {
                row[x] = (row[x] & keep) | set;
            }
        }
    }

    // Held without taking a reference. Lock and Unlock call into the device, so it has to be alive
    // whenever they are used.
    RecordingDevice* m_device;
    SurfaceDesc m_desc;
    uint32_t m_pitch = 0;
    size_t m_size = 0;
    // Empty until Pixels() runs. While it is empty the contents are m_fill plus m_pending; once it
    // is filled, m_pending is empty and this is the sole truth.
    std::vector<uint8_t> m_pixels;
    // What every pixel holds while the pixels are not allocated (m_fillBytes 0: all zero).
    uint8_t m_fill[16] = {};
    uint32_t m_fillBytes = 0;
    std::vector<PendingWrite> m_pending;
    // One lock at a time for the whole surface, even when just a rectangle of it was locked.
    bool m_locked = false;
};

// The cast is unchecked, so the surface must have been made by a recording device. A null pointer
// stays null, and callers rely on testing the result.
RecSurface* AsRecSurface(ISurface* surface) { return static_cast<RecSurface*>(surface); }

// A chain of surfaces per face: levels of a 2-D texture (one face) or of a cube texture (six faces).
class RecSurfaceChain {
public:
    // Creates the surfaces face by face, which is the order At() computes its index in. The level
    // count must already be resolved by RecLevelCount, as 0 would create no surfaces here.
    void Build(RecordingDevice* device, uint32_t faces, uint32_t width, uint32_t height, uint32_t levels,
               uint32_t usage, uint32_t format, uint32_t pool) {
        m_levels = levels;
        for (uint32_t f = 0; f < faces; ++f) {
            for (uint32_t l = 0; l < levels; ++l) {
                SurfaceDesc desc;
                desc.format = format;
                desc.usage = usage;
                desc.pool = pool;
                desc.width = GetMipSize(width, l);
                desc.height = GetMipSize(height, l);
                m_surfaces.push_back(new RecSurface(device, desc));
            }
        }
    }
    // Drops the chain's own reference. A level that was handed out through the texture carries a
    // reference of its own and can outlive the texture.
    ~RecSurfaceChain() {
        for (RecSurface* s : m_surfaces) {
            s->Release();
        }
    }
    RecSurface* At(uint32_t face, uint32_t level) const {
        const size_t i = size_t(face) * m_levels + level;
        // The level is tested by itself because the index alone would spill into the next face:
        // with 3 levels, face 0 level 3 gives index 3, which is level 0 of face 1.
        return level < m_levels && i < m_surfaces.size() ? m_surfaces[i] : nullptr;
    }

private:
    uint32_t m_levels = 0;
    std::vector<RecSurface*> m_surfaces;
};

// Turns the requested level count into a real one: 0 asks for the full chain, and a request longer
// than the full chain is cut to it. A 64x32 texture has 7 levels down to 1x1, so asking for 0 or
// 10 gives 7, and asking for 3 gives 3.
uint32_t RecLevelCount(uint32_t levels, uint32_t width, uint32_t height, uint32_t depth) {
    const uint32_t full = GetFullMipCount(width, height, depth);
    return levels == 0 || levels > full ? full : levels;
}

// A 2-D texture is a chain with one face, and its locks are passed to the level's surface. The log
// therefore shows such a lock with the surface's type and id, not the texture's.
class RecTexture final : public ITexture {
public:
    RecTexture(RecordingDevice* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
               uint32_t format, uint32_t pool)
        : m_levels(levels) {
        m_chain.Build(device, 1, width, height, levels, usage, format, pool);
    }
    uint32_t GetType() const override { return RTYPE_TEXTURE; }
    uint32_t GetLevelCount() const override { return m_levels; }
    Result GetLevelDesc(uint32_t level, SurfaceDesc* out) const override {
        RecSurface* s = m_chain.At(0, level);
        return s ? s->GetDesc(out) : kErrInvalidCall;
    }
    Result GetSurfaceLevel(uint32_t level, ISurface** out) override {
        RecSurface* s = m_chain.At(0, level);
        if (!s || !out) {
            return kErrInvalidCall;
        }
        // The caller receives a reference and has to release it. Both checks come first, so a
        // failed call changes no count.
        s->AddRef();
        *out = s;
        return kOk;
    }
    Result LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) override {
        RecSurface* s = m_chain.At(0, level);
        return s ? s->LockRect(out, rect, flags) : kErrInvalidCall;
    }
    Result UnlockRect(uint32_t level) override {
        RecSurface* s = m_chain.At(0, level);
        return s ? s->UnlockRect() : kErrInvalidCall;
    }

private:
    uint32_t m_levels;
    RecSurfaceChain m_chain;
};

// Six square faces in one chain. Level questions are answered from face 0, since Build gives each
// face the same sizes.
class RecCubeTexture final : public ICubeTexture {
public:
    RecCubeTexture(RecordingDevice* device, uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                   uint32_t pool)
        : m_levels(levels) {
        m_chain.Build(device, 6, edge, edge, levels, usage, format, pool);
    }
    uint32_t GetType() const override { return RTYPE_CUBETEXTURE; }
    uint32_t GetLevelCount() const override { return m_levels; }
    Result GetLevelDesc(uint32_t level, SurfaceDesc* out) const override {
        RecSurface* s = m_chain.At(0, level);
        return s ? s->GetDesc(out) : kErrInvalidCall;
    }
    Result GetCubeMapSurface(uint32_t face, uint32_t level, ISurface** out) override {
        RecSurface* s = face < 6 ? m_chain.At(face, level) : nullptr;
        if (!s || !out) {
            return kErrInvalidCall;
        }
        s->AddRef();
        *out = s;
        return kOk;
    }
    Result LockRect(uint32_t face, uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) override {
        RecSurface* s = face < 6 ? m_chain.At(face, level) : nullptr;
        return s ? s->LockRect(out, rect, flags) : kErrInvalidCall;
    }
    Result UnlockRect(uint32_t face, uint32_t level) override {
        RecSurface* s = face < 6 ? m_chain.At(face, level) : nullptr;
        return s ? s->UnlockRect() : kErrInvalidCall;
    }

private:
    uint32_t m_levels;
    RecSurfaceChain m_chain;
};

// Volume levels are plain byte arrays and not RecSurface objects. They are allocated in full at
// creation and are not part of the g_pixelBytes total.
class RecVolumeTexture final : public IVolumeTexture {
public:
    RecVolumeTexture(RecordingDevice* device, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                     uint32_t usage, uint32_t format, uint32_t pool)
        : m_device(device) {
        for (uint32_t l = 0; l < levels; ++l) {
            Level level;
            // All three dimensions shrink per level, so the number of slices in the byte array
            // differs between levels.
            level.desc = {format, usage, pool, GetMipSize(width, l), GetMipSize(height, l), GetMipSize(depth, l)};
            level.rowPitch = GetRowPitch(format, level.desc.width);
            level.slicePitch = level.rowPitch * GetRowCount(format, level.desc.height);
            level.bytes.assign(size_t(level.slicePitch) * level.desc.depth, 0);
            m_levels.push_back(std::move(level));
        }
    }
    uint32_t GetType() const override { return RTYPE_VOLUMETEXTURE; }
    uint32_t GetLevelCount() const override { return uint32_t(m_levels.size()); }
    Result GetLevelDesc(uint32_t level, VolumeDesc* out) const override {
        if (level >= m_levels.size() || !out) {
            return kErrInvalidCall;
        }
        *out = m_levels[level].desc;
        return kOk;
    }
    // Works like a surface lock, except that the lock flag belongs to the level: two levels can be
    // locked at once, one level cannot be locked twice. The record carries the volume's own id
    // together with the level.
    Result LockBox(uint32_t level, LockedBox* out, const Box* box, uint32_t flags) override {
        m_device->Record(ERecOp::Lock, {RTYPE_VOLUMETEXTURE, flags, level}, {GetId()});
        if (level >= m_levels.size() || !out || m_levels[level].locked || m_device->TakeLockFault()) {
            return kErrInvalidCall;
        }
        Level& l = m_levels[level];
        size_t offset = 0;
        if (box) {
            // Box edges are exclusive at right, bottom and back. An empty or reversed box is
            // refused, and the lock flag is then still clear, so no unlock is owed.
            if (box->right > l.desc.width || box->bottom > l.desc.height || box->back > l.desc.depth ||
                box->left >= box->right || box->top >= box->bottom || box->front >= box->back) {
                return kErrInvalidCall;
            }
            offset = size_t(box->front) * l.slicePitch + size_t(GetRowCount(l.desc.format, box->top)) * l.rowPitch +
                     GetRowPitch(l.desc.format, box->left);
        }
        out->rowPitch = int32_t(l.rowPitch);
        out->slicePitch = int32_t(l.slicePitch);
        out->bits = l.bytes.empty() ? nullptr : l.bytes.data() + offset;
        l.locked = true;
        return kOk;
    }
    Result UnlockBox(uint32_t level) override {
        m_device->Record(ERecOp::Unlock, {RTYPE_VOLUMETEXTURE, level}, {GetId()});
        if (level >= m_levels.size() || !m_levels[level].locked) {
            return kErrInvalidCall;
        }
        m_levels[level].locked = false;
        return kOk;
    }

private:
    struct Level {
        VolumeDesc desc;
        uint32_t rowPitch = 0;
        uint32_t slicePitch = 0;
        std::vector<uint8_t> bytes;
        bool locked = false;
    };
    RecordingDevice* m_device;
    std::vector<Level> m_levels;
};

// Vertex and index buffers share their body.
template <typename Interface, uint32_t kType>
class RecBuffer final : public Interface {
public:
    // The vector starts zeroed, so a buffer that is locked before anything was written reads as
    // zeros.
    RecBuffer(RecordingDevice* device, const BufferDesc& desc) : m_device(device), m_desc(desc), m_bytes(desc.size) {}
    uint32_t GetType() const override { return kType; }
    Result GetDesc(BufferDesc* out) const override {
        if (!out) {
            return kErrInvalidCall;
        }
        *out = m_desc;
        return kOk;
    }
    Result Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) override {
        // The id is reached through `this` because the base class depends on the template
        // parameter, and the compiler would not look there for an unqualified name.
        m_device->Record(ERecOp::Lock, {kType, offset, size, flags}, {this->GetId()});
        // The range test subtracts after checking the offset, so it cannot wrap. In a 100-byte
        // buffer, offset 80 with size 30 is refused because 30 > 100 - 80, and huge values cannot
        // slip past through an overflowing sum.
        if (!out || m_locked || offset > m_desc.size || size > m_desc.size - offset || m_device->TakeLockFault()) {
            return kErrInvalidCall;
        }
        *out = m_bytes.data() + offset;
        m_locked = true;
        return kOk;
    }
    Result Unlock() override {
        m_device->Record(ERecOp::Unlock, {kType}, {this->GetId()});
        if (!m_locked) {
            return kErrInvalidCall;
        }
        m_locked = false;
        return kOk;
    }

private:
    RecordingDevice* m_device;
    BufferDesc m_desc;
    std::vector<uint8_t> m_bytes;
    bool m_locked = false;
};
using RecVertexBuffer = RecBuffer<IVertexBuffer, RTYPE_VERTEXBUFFER>;
using RecIndexBuffer = RecBuffer<IIndexBuffer, RTYPE_INDEXBUFFER>;

class RecDeclaration final : public IVertexDeclaration {
public:
    // Takes the elements without their end marker, which CreateVertexDeclaration leaves out, so
    // the count is that of the real elements.
    explicit RecDeclaration(std::vector<VertexElement> elements) : m_elements(std::move(elements)) {}
    uint32_t GetElementCount() const override { return uint32_t(m_elements.size()); }
    const VertexElement* GetElements() const override { return m_elements.data(); }

private:
    std::vector<VertexElement> m_elements;
};

// Shaders hold no code: nothing is executed, and a shader matters here through its identity in the
// log and in the bindings.
class RecVertexShader final : public IVertexShader {};
class RecPixelShader final : public IPixelShader {};

// Plays back the answer set with SetQueryAnswer. Ending the query copies the answer and the number
// of polls to wait; each GetData then uses up one poll before the answer is delivered.
class RecQuery final : public IQuery {
public:
    RecQuery(RecordingDevice* device, uint32_t type) : m_device(device), m_type(type) {}
    uint32_t GetType() const override { return m_type; }
    Result Issue(uint32_t flags) override {
        m_device->Record(ERecOp::QueryIssue, {m_type, flags}, {GetId()});
        // The answer is fixed at the end of the query, so a later SetQueryAnswer does not affect
        // queries that have already ended. Ending the query again loads the then current answer
        // and restarts the wait.
        if (flags & ISSUE_END) {
            m_device->GetQueryAnswer(m_answer, m_pendingPolls);
            m_issued = true;
        }
        return kOk;
    }
    Result GetData(void* data, uint32_t size, uint32_t flags) override {
        m_device->Record(ERecOp::QueryGetData, {m_type, size, flags}, {GetId()});
        // Asking through the public method also records a TestCooperativeLevel call right after
        // the QueryGetData one. Each failing level is reported to the caller as a lost device, and
        // such a poll does not count against the wait.
        const Result level = m_device->TestCooperativeLevel();
        if (!Succeeded(level)) {
            return kErrDeviceLost;
        }
        // With two pending polls, the first two calls return kNotReady and the third delivers the
        // answer. Further calls deliver it again.
        if (m_issued && m_pendingPolls > 0) {
            --m_pendingPolls;
            return kNotReady;
        }
        // Four bytes are written even when the caller's buffer is larger. A smaller buffer gets
        // every byte set to 1 in place of the answer.
        if (data && size >= 4) {
            std::memcpy(data, &m_answer, 4);
        } else if (data && size > 0) {
            std::memset(data, 1, size);
        }
        return kOk;
    }

private:
    RecordingDevice* m_device;
    uint32_t m_type;
    uint32_t m_answer = 0;
    uint32_t m_pendingPolls = 0;
    bool m_issued = false;
};

// Gives the part of the viewport that lies on the surface. On an 800-wide surface, x 700 with
// width 200 gives 700 to 800, while x 900 clamps both edges to 800, an empty rectangle that the
// fills ignore.
Rect RecClipToSurface(const Viewport& v, const SurfaceDesc& d) {
    Rect r;
    r.left = int32_t(std::min(v.x, d.width));
    r.top = int32_t(std::min(v.y, d.height));
    r.right = int32_t(std::min(v.x + v.width, d.width));
    r.bottom = int32_t(std::min(v.y + v.height, d.height));
    return r;
}

}  // namespace RecordingDeviceLocal

using RecordingDeviceLocal::AsRecSurface;
using RecordingDeviceLocal::RecClipToSurface;
using RecordingDeviceLocal::RecCubeTexture;
using RecordingDeviceLocal::RecDeclaration;
using RecordingDeviceLocal::RecIndexBuffer;
using RecordingDeviceLocal::RecLevelCount;
using RecordingDeviceLocal::RecPixelShader;
using RecordingDeviceLocal::RecQuery;
using RecordingDeviceLocal::RecSurface;
using RecordingDeviceLocal::RecTexture;
using RecordingDeviceLocal::RecVertexBuffer;
using RecordingDeviceLocal::RecVertexShader;
using RecordingDeviceLocal::RecVolumeTexture;

// The names are generated from the IQ_GFX_RECORDED_OPS list and indexed by the numeric value of
// the op, so list and enum have to keep the same order. Values at or above Count give "?".
const char* GetRecOpName(ERecOp op) {
    static const char* const names[] = {
#define IQ_GFX_RECORDED_OP_NAME(name) #name,
        IQ_GFX_RECORDED_OPS(IQ_GFX_RECORDED_OP_NAME)
#undef IQ_GFX_RECORDED_OP_NAME
    };
    return size_t(op) < size_t(ERecOp::Count) ? names[size_t(op)] : "?";
}

// --- RecordingSystem ---

RecordingSystem::RecordingSystem() { adapters.emplace_back(); }

uint32_t RecordingSystem::GetAdapterCount() { return uint32_t(adapters.size()); }

Result RecordingSystem::GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier* out) {
    if (adapter >= adapters.size() || !out) {
        return kErrInvalidCall;
    }
    *out = AdapterIdentifier();
    // The copies stop one byte short of each array, because strncpy adds no terminator when the
    // text fills the space. The last byte stays zero from the fresh AdapterIdentifier above.
    std::strncpy(out->description, adapters[adapter].description.c_str(), sizeof(out->description) - 1);
    std::strncpy(out->driver, "iq_gfx_record", sizeof(out->driver) - 1);
    // Display names count from 1, so adapter 0 becomes DISPLAY1.
    std::snprintf(out->deviceName, sizeof(out->deviceName), "\\\\.\\DISPLAY%u", adapter + 1);
    out->vendorId = adapters[adapter].vendorId;
    out->deviceId = adapters[adapter].deviceId;
    return kOk;
}

Result RecordingSystem::GetAdapterMonitorRect(uint32_t adapter, Rect* out) {
    if (adapter >= adapters.size() || !out) {
        return kErrInvalidCall;
    }
    *out = adapters[adapter].monitor;
    return kOk;
}

Result RecordingSystem::GetAdapterDisplayMode(uint32_t adapter, DisplayMode* out) {
    if (adapter >= adapters.size() || !out) {
        return kErrInvalidCall;
    }
    *out = adapters[adapter].current;
    return kOk;
}

// Counts the modes of one format, which is the range of indices EnumAdapterModes accepts for that
// format. An unknown adapter has no modes.
uint32_t RecordingSystem::GetAdapterModeCount(uint32_t adapter, uint32_t format) {
    if (adapter >= adapters.size()) {
        return 0;
    }
    return uint32_t(std::count_if(adapters[adapter].modes.begin(), adapters[adapter].modes.end(),
                                  [format](const DisplayMode& m) { return m.format == format; }));
}

Result RecordingSystem::EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t index, DisplayMode* out) {
    if (adapter >= adapters.size() || !out) {
        return kErrInvalidCall;
    }
    for (const DisplayMode& m : adapters[adapter].modes) {
        // The index counts matching modes alone, because the decrement is not reached when the
        // format differs. With modes of formats A, B, A, asking for format A and index 1 returns
        // the third entry.
        if (m.format == format && index-- == 0) {
            *out = m;
            return kOk;
        }
    }
    return kErrInvalidCall;
}

// Adapter and format decide the answer; usage, resource type and the other arguments are ignored.
// Everything counts as supported unless it is listed in unsupportedFormats.
Result RecordingSystem::CheckDeviceFormat(uint32_t adapter, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t format) {
    if (adapter >= adapters.size()) {
        return kErrInvalidCall;
    }
    return std::find(unsupportedFormats.begin(), unsupportedFormats.end(), format) == unsupportedFormats.end()
               ? kOk
               : kErrNotAvailable;
}

Result RecordingSystem::CreateDevice(uint32_t adapter, uint32_t, WindowHandle, uint32_t behaviorFlags,
                                     PresentParameters* parameters, IDevice** out) {
    if (!out || !parameters || adapter >= adapters.size() || createDeviceResult != kOk) {
        // A configured failure takes priority over argument errors, so a test sees exactly the
        // result it asked for.
        return createDeviceResult != kOk ? createDeviceResult : kErrInvalidCall;
    }
    auto* device = new RecordingDevice(adapter, behaviorFlags, *parameters);
    lastDevice = device;
    *out = device;
    return kOk;
}

// --- RecordingDevice: bookkeeping ---

RecordingDevice::RecordingDevice(uint32_t adapter, uint32_t behaviorFlags, const PresentParameters& parameters)
    : m_adapter(adapter), m_behaviorFlags(behaviorFlags), m_parameters(parameters) {
    // The shadow state comes first because it clears all bindings; done later, it would unbind the
    // back buffer again. Afterwards the back buffer carries two references, one in m_backBuffer
    // and one as render target 0.
    ResetShadowState();
    CreateBackBuffer();
    Bind<ISurface>(m_state.renderTargets[0], m_backBuffer);
}

RecordingDevice::~RecordingDevice() {
    // The bindings hold references of their own, including one on the back buffer, so both
    // releases are needed to free it.
    ReleaseBindings();
    SafeRelease(m_backBuffer);
}

void RecordingDevice::SetLogging(bool on) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_logging = on;
}

// Returns the current end of the log. Passing the value to CallsSince later yields the calls
// recorded in between.
size_t RecordingDevice::Mark() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_log.size();
}

std::vector<RecordedCall> RecordingDevice::CallsSince(size_t mark) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Returns a copy, so the caller can examine it while other threads go on recording. A mark
    // beyond the end gives an empty list.
    return mark < m_log.size() ? std::vector<RecordedCall>(m_log.begin() + long(mark), m_log.end())
                               : std::vector<RecordedCall>();
}

std::vector<RecordedCall> RecordingDevice::CallsSince(size_t mark, ERecOp op) {
    // Filters a private copy with the lock already released, which is why the entries can be moved
    // out of it.
    std::vector<RecordedCall> all = CallsSince(mark);
    std::vector<RecordedCall> some;
    for (RecordedCall& c : all) {
        if (c.op == op) {
            some.push_back(std::move(c));
        }
    }
    return some;
}

// Counters are read without the log's lock. Relaxed order is enough for a plain tally, but a count
// says nothing about whether a matching log entry is visible yet.
uint64_t RecordingDevice::GetCount(ERecOp op) { return m_counts[size_t(op)].load(std::memory_order_relaxed); }

void RecordingDevice::ResetCounts() {
    for (std::atomic<uint64_t>& count : m_counts) {
        count.store(0, std::memory_order_relaxed);
    }
}

// Takes m_lock, which is not recursive. Nothing that may record a call can therefore run while the
// same thread holds that lock.
void RecordingDevice::Log(ERecOp op, std::initializer_list<int64_t> ints, std::initializer_list<uint32_t> ids,
                          std::initializer_list<float> floats) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_log.push_back(RecordedCall{op, ints, ids, floats});
}

void RecordingDevice::SetFrameHook(std::function<void(const RecordedFrameView&)> hook) {
    // The flag has to be read before the move, which leaves the source function in an unspecified
    // state. No lock is taken, so the hook should be changed between frames and not while another
    // thread is drawing.
    m_hooked = bool(hook);
    m_hook = std::move(hook);
}

void RecordingDevice::SetCooperativeLevel(Result level) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_cooperativeLevel = level;
}

// The result stays in force for each following Reset until it is set back to kOk.
void RecordingDevice::SetResetResult(Result result) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_resetResult = result;
}

// `kinds` is a mask of RECFAIL_ bits. A positive count fails that many matching creations, 0 fails
// none, and a negative count fails all of them until it is changed.
void RecordingDevice::FailCreations(uint32_t kinds, int32_t count) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_failKinds = kinds;
    m_failCount = count;
}

void RecordingDevice::FailLocks(int32_t count) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_failLocks = count;
}

// Takes effect for queries that end after this call. `pendingPolls` is the number of GetData calls
// that first report kNotReady.
void RecordingDevice::SetQueryAnswer(uint32_t value, uint32_t pendingPolls) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_queryValue = value;
    m_queryPendingPolls = pendingPolls;
}

void RecordingDevice::GetQueryAnswer(uint32_t& value, uint32_t& pendingPolls) {
    std::lock_guard<std::mutex> hold(m_lock);
    value = m_queryValue;
    pendingPolls = m_queryPendingPolls;
}

// Asks for a fault and uses it up in the same step, so callers place it after their argument
// checks. With a count of 2, two matching creations fail and the third succeeds; creations of
// other kinds leave the count alone.
bool RecordingDevice::TakeCreateFault(uint32_t kind) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!(m_failKinds & kind) || m_failCount == 0) {
        return false;
    }
    if (m_failCount > 0) {
        --m_failCount;
    }
    return true;
}

// Surfaces, volume levels and buffers draw on this one count, so the faults go to whichever locks
// arrive first. A negative count is not reduced and keeps failing.
bool RecordingDevice::TakeLockFault() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_failLocks == 0) {
        return false;
    }
    if (m_failLocks > 0) {
        --m_failLocks;
    }
    return true;
}

// Needs m_parameters to be up to date. The old buffer lives on if a caller still holds a reference
// from GetBackBuffer, but it is no longer the device's back buffer.
void RecordingDevice::CreateBackBuffer() {
    SafeRelease(m_backBuffer);
    SurfaceDesc desc;
    desc.format = m_parameters.backBufferFormat == FMT_UNKNOWN ? FMT_X8R8G8B8 : m_parameters.backBufferFormat;
    desc.usage = USAGE_RENDERTARGET;
    desc.width = m_parameters.backBufferWidth;
    desc.height = m_parameters.backBufferHeight;
    m_backBuffer = new RecSurface(this, desc);
}

template <typename T>
void RecordingDevice::Bind(T*& slot, T* object) {
    // The new object is referenced before the old one is released. When the same object is bound
    // again, the opposite order could drop its last reference and destroy it before it is stored.
    if (object) {
        object->AddRef();
    }
    if (slot) {
        slot->Release();
    }
    slot = object;
}

void RecordingDevice::ReleaseBindings() {
    for (IBaseTexture*& t : m_state.textures) {
        SafeRelease(t);
    }
    for (auto& s : m_state.streams) {
        SafeRelease(s.buffer);
    }
    SafeRelease(m_state.indices);
    SafeRelease(m_state.declaration);
    SafeRelease(m_state.vertexShader);
    SafeRelease(m_state.pixelShader);
    for (ISurface*& t : m_state.renderTargets) {
        SafeRelease(t);
    }
    SafeRelease(m_state.depthStencil);
}

// The state a new or reset device starts with, as the documented defaults of the device give it.
void RecordingDevice::ResetShadowState() {
    // Has to come first: the stream loop further down overwrites the buffer pointers with fresh
    // entries, and references still held there would be lost.
    ReleaseBindings();
    RecordingShadowState& s = m_state;
    std::fill(std::begin(s.renderStates), std::end(s.renderStates), 0u);
    s.renderStates[RS_ZENABLE] = 1;
    s.renderStates[RS_FILLMODE] = 3;
    s.renderStates[RS_ZWRITEENABLE] = 1;
    s.renderStates[RS_SRCBLEND] = BLEND_ONE;
    s.renderStates[RS_DESTBLEND] = BLEND_ZERO;
    s.renderStates[RS_CULLMODE] = CULL_CCW;
    s.renderStates[RS_ZFUNC] = CMP_LESSEQUAL;
    s.renderStates[RS_ALPHAFUNC] = CMP_ALWAYS;
    s.renderStates[RS_STENCILFAIL] = STENCILOP_KEEP;
    s.renderStates[RS_STENCILZFAIL] = STENCILOP_KEEP;
    s.renderStates[RS_STENCILPASS] = STENCILOP_KEEP;
    s.renderStates[RS_STENCILFUNC] = CMP_ALWAYS;
    s.renderStates[RS_STENCILMASK] = 0xFFFFFFFFu;
    s.renderStates[RS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    s.renderStates[RS_POINTSIZE] = 0x3F800000u;  // 1.0f
    s.renderStates[RS_COLORWRITEENABLE] = 0xF;
    s.renderStates[RS_BLENDOP] = 1;
    s.renderStates[RS_SRCBLENDALPHA] = BLEND_ONE;
    s.renderStates[RS_DESTBLENDALPHA] = BLEND_ZERO;
    s.renderStates[RS_BLENDOPALPHA] = 1;
    for (auto& stage : s.samplerStates) {
        std::fill(std::begin(stage), std::end(stage), 0u);
        stage[SAMP_ADDRESSU] = stage[SAMP_ADDRESSV] = stage[SAMP_ADDRESSW] = TADDRESS_WRAP;
        stage[SAMP_MAGFILTER] = stage[SAMP_MINFILTER] = TEXF_POINT;
        stage[SAMP_MAXANISOTROPY] = 1;
    }
    for (auto& stream : s.streams) {
        stream = RecordingShadowState::Stream();
    }
    std::memset(s.vertexRegisters, 0, sizeof(s.vertexRegisters));
    std::memset(s.pixelRegisters, 0, sizeof(s.pixelRegisters));
    // Viewport and scissor are taken from m_parameters, so Reset stores the new parameters before
    // it calls this.
    s.viewport = Viewport{0, 0, m_parameters.backBufferWidth, m_parameters.backBufferHeight, 0.0f, 1.0f};
    s.scissor = Rect{0, 0, int32_t(m_parameters.backBufferWidth), int32_t(m_parameters.backBufferHeight)};
    s.inScene = false;
}

// The total covers the RecSurface pixels of every device in the process, not of this one alone,
// and just those that are allocated at the moment.
size_t RecordingDevice::GetPixelMemoryBytes() { return RecordingDeviceLocal::g_pixelBytes.load(); }

void RecordingDevice::CallFrameHook(ERecOp op) {
    // Leaving early keeps a frame without a hook cheap, since the code below makes the target's
    // pixels real.
    if (!m_hook) {
        return;
    }
    RecordedFrameView view;
    view.op = op;
    if (RecSurface* target = AsRecSurface(m_state.renderTargets[0])) {
        view.target = target;
        // Forces the pending clears and copies into memory so that the hook can read them. The
        // pointer is borrowed: a later clear of the whole target frees it, so the hook should copy
        // what it wants to keep.
        view.pixels = target->Pixels();
        view.width = target->Desc().width;
        view.height = target->Desc().height;
        view.pitch = target->Pitch();
        view.format = target->Desc().format;
    }
    m_hook(view);
}

// --- Device lifetime ---

Result RecordingDevice::TestCooperativeLevel() {
    // Recorded before the lock is taken, because Log locks the same mutex and a second lock on the
    // same thread would hang.
    Record(ERecOp::TestCooperativeLevel, {});
    std::lock_guard<std::mutex> hold(m_lock);
    return m_cooperativeLevel;
}

Result RecordingDevice::Reset(PresentParameters* parameters) {
    Record(ERecOp::Reset, {parameters ? int64_t(parameters->backBufferWidth) : 0,
                           parameters ? int64_t(parameters->backBufferHeight) : 0});
    if (!parameters) {
        return kErrInvalidCall;
    }
    {
        // A configured failure returns before anything changes, leaving parameters, bindings and
        // the lost state as they were. Success also ends the lost state. The block releases the
        // lock before the rebuild starts.
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_resetResult != kOk) {
            return m_resetResult;
        }
        m_cooperativeLevel = kOk;
    }
    // The order matters: the shadow state reads the new size from the parameters and clears the
    // old bindings, then the new back buffer is made from the same parameters and bound as target
    // 0.
    m_parameters = *parameters;
    ResetShadowState();
    CreateBackBuffer();
    Bind<ISurface>(m_state.renderTargets[0], m_backBuffer);
    return kOk;
}

Result RecordingDevice::BeginScene() {
    Record(ERecOp::BeginScene, {});
    if (m_state.inScene) {
        return kErrInvalidCall;
    }
    m_state.inScene = true;
    return kOk;
}

Result RecordingDevice::EndScene() {
    Record(ERecOp::EndScene, {});
    if (!m_state.inScene) {
        return kErrInvalidCall;
    }
    // The scene is closed before the hook runs, so the hook sees the finished frame and a device
    // that is outside a scene. An EndScene without a matching BeginScene does not reach the hook.
    m_state.inScene = false;
    CallFrameHook(ERecOp::EndScene);
    return kOk;
}

Result RecordingDevice::Present(const Rect* source) {
    if (source) {
        Record(ERecOp::Present, {source->left, source->top, source->right, source->bottom});
        m_lastPresentSource = *source;
    } else {
        Record(ERecOp::Present, {});
        // An empty rectangle stands for a present of the whole buffer, so an earlier partial
        // source does not linger.
        m_lastPresentSource = Rect();
    }
    // Presents on a lost device are counted as well; the loss shows just in the return value.
    ++m_presentCount;
    std::lock_guard<std::mutex> hold(m_lock);
    return m_cooperativeLevel == kOk ? kOk : kErrDeviceLost;
}

Result RecordingDevice::GetBackBuffer(ISurface** out) {
    Record(ERecOp::GetBackBuffer, {}, {m_backBuffer ? m_backBuffer->GetId() : 0});
    if (!out || !m_backBuffer) {
        return kErrInvalidCall;
    }
    m_backBuffer->AddRef();
    *out = m_backBuffer;
    return kOk;
}

// --- Resources ---

Result RecordingDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                                      uint32_t pool, ITexture** out) {
    Record(ERecOp::CreateTexture, {width, height, levels, usage, format, pool});
    if (!out || width == 0 || height == 0 || width > maxTextureSize || height > maxTextureSize) {
        return kErrInvalidCall;
    }
    // Asked after the argument checks, so an invalid request fails as invalid and leaves the
    // injected fault for the next valid one.
    if (TakeCreateFault(RECFAIL_TEXTURE)) {
        return kErrOutOfVideoMemory;
    }
    *out = new RecTexture(this, width, height, RecLevelCount(levels, width, height, 1), usage, format, pool);
    return kOk;
}

Result RecordingDevice::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                                          uint32_t pool, ICubeTexture** out) {
    Record(ERecOp::CreateCubeTexture, {edge, levels, usage, format, pool});
    if (!out || edge == 0 || edge > maxTextureSize) {
        return kErrInvalidCall;
    }
    if (TakeCreateFault(RECFAIL_TEXTURE)) {
        return kErrOutOfVideoMemory;
    }
    *out = new RecCubeTexture(this, edge, RecLevelCount(levels, edge, edge, 1), usage, format, pool);
    return kOk;
}

Result RecordingDevice::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                            uint32_t usage, uint32_t format, uint32_t pool, IVolumeTexture** out) {
    Record(ERecOp::CreateVolumeTexture, {width, height, depth, levels, usage, format, pool});
    if (!out || !width || !height || !depth || TakeCreateFault(RECFAIL_TEXTURE)) {
        // One branch serves two failures. The fault is the last term of the condition, so when the
        // arguments turn out valid here, it must have been the fault that led in.
        return out && width && height && depth ? kErrOutOfVideoMemory : kErrInvalidCall;
    }
    *out = new RecVolumeTexture(this, width, height, depth, RecLevelCount(levels, width, height, depth), usage, format,
                                pool);
    return kOk;
}

Result RecordingDevice::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                                    ISurface** out) {
    Record(ERecOp::CreateOffscreenPlainSurface, {width, height, format, pool});
    if (!out || !width || !height || TakeCreateFault(RECFAIL_SURFACE)) {
        // The arguments are tested again to tell the two failures apart: valid ones mean that the
        // injected fault fired.
        return out && width && height ? kErrOutOfVideoMemory : kErrInvalidCall;
    }
    SurfaceDesc desc;
    desc.format = format;
    desc.pool = pool;
    desc.width = width;
    desc.height = height;
    *out = new RecSurface(this, desc);
    return kOk;
}

Result RecordingDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t pool, IVertexBuffer** out) {
    Record(ERecOp::CreateVertexBuffer, {length, usage, pool});
    if (!out || length == 0 || TakeCreateFault(RECFAIL_VERTEXBUFFER)) {
        return out && length ? kErrOutOfVideoMemory : kErrInvalidCall;
    }
    *out = new RecVertexBuffer(this, BufferDesc{0, usage, pool, length});
    return kOk;
}

Result RecordingDevice::CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                          IIndexBuffer** out) {
    Record(ERecOp::CreateIndexBuffer, {length, usage, format, pool});
    if (!out || length == 0 || (format != FMT_INDEX16 && format != FMT_INDEX32) ||
        TakeCreateFault(RECFAIL_INDEXBUFFER)) {
        return out && length ? kErrOutOfVideoMemory : kErrInvalidCall;
    }
    *out = new RecIndexBuffer(this, BufferDesc{format, usage, pool, length});
    return kOk;
}

Result RecordingDevice::CreateVertexDeclaration(const VertexElement* elements, IVertexDeclaration** out) {
    std::vector<VertexElement> list;
    // Stops at the end marker or once 65 elements are collected, so an array without a marker is
    // not followed without limit. Sixty-four elements plus a marker pass; a 65th makes the size
    // test below refuse the declaration.
    for (const VertexElement* e = elements; e && !IsDeclEnd(*e) && list.size() <= 64; ++e) {
        list.push_back(*e);
    }
    Record(ERecOp::CreateVertexDeclaration, {int64_t(list.size())});
    if (!out || !elements || list.size() > 64 || TakeCreateFault(RECFAIL_DECLARATION)) {
        return kErrInvalidCall;
    }
    *out = new RecDeclaration(std::move(list));
    return kOk;
}

Result RecordingDevice::CreateVertexShader(const void* blob, size_t size, IVertexShader** out) {
    Record(ERecOp::CreateVertexShader, {int64_t(size)});
    ShaderBlob parsed;
    // The blob is parsed to prove that it is readable and of the vertex stage, and the result is
    // then dropped. An injected fault looks the same to the caller as a bad blob.
    if (!out || !ReadShaderBlob(blob, size, parsed) || parsed.stage != SHADER_VERTEX ||
        TakeCreateFault(RECFAIL_SHADER)) {
        return kErrInvalidCall;
    }
    *out = new RecVertexShader();
    return kOk;
}

Result RecordingDevice::CreatePixelShader(const void* blob, size_t size, IPixelShader** out) {
    Record(ERecOp::CreatePixelShader, {int64_t(size)});
    ShaderBlob parsed;
    if (!out || !ReadShaderBlob(blob, size, parsed) || parsed.stage != SHADER_PIXEL ||
        TakeCreateFault(RECFAIL_SHADER)) {
        return kErrInvalidCall;
    }
    *out = new RecPixelShader();
    return kOk;
}

Result RecordingDevice::CreateQuery(uint32_t type, IQuery** out) {
    Record(ERecOp::CreateQuery, {type});
    // Event and occlusion queries are the two kinds offered. Every failure here, including a null
    // output, reports kErrNotAvailable, the answer a caller gets for a query type the device
    // lacks.
    if (!out || (type != QUERY_EVENT && type != QUERY_OCCLUSION) || TakeCreateFault(RECFAIL_QUERY)) {
        return kErrNotAvailable;
    }
    *out = new RecQuery(this, type);
    return kOk;
}

// --- Copies ---

Result RecordingDevice::GetRenderTargetData(ISurface* renderTarget, ISurface* destination) {
    Record(ERecOp::GetRenderTargetData, {},
           {renderTarget ? renderTarget->GetId() : 0, destination ? destination->GetId() : 0});
    RecSurface* from = AsRecSurface(renderTarget);
    RecSurface* to = AsRecSurface(destination);
    // Size and format must match exactly and the destination must be in system memory. The equal
    // layout is what lets the copy below move all rows in one block.
    if (!from || !to || from->Desc().width != to->Desc().width || from->Desc().height != to->Desc().height ||
        from->Desc().format != to->Desc().format || to->Desc().pool != POOL_SYSTEMMEM) {
        return kErrInvalidCall;
    }
    if (from->HasPixels()) {
        uint8_t value[16];
        const uint32_t bytes = GetBytesPerPixel(from->Desc().format);
        // A target that was just cleared is passed on as a value, and the fill of the whole
        // destination frees any pixels it had. Formats without a plain pixel size, and surfaces
        // with waiting writes, take the full copy.
        if (bytes != 0 && !IsBlockCompressed(from->Desc().format) && from->UniformValue(value, bytes)) {
            to->Fill(Rect{0, 0, int32_t(to->Desc().width), int32_t(to->Desc().height)}, value, bytes);
            return kOk;
        }
        std::memcpy(to->Pixels(), from->Pixels(),
                    size_t(from->Pitch()) * GetRowCount(from->Desc().format, from->Desc().height));
    }
    return kOk;
}

Result RecordingDevice::StretchRect(ISurface* source, const Rect* sourceRect, ISurface* destination,
                                    const Rect* destinationRect, uint32_t filter) {
    Record(ERecOp::StretchRect, {filter}, {source ? source->GetId() : 0, destination ? destination->GetId() : 0});
    RecSurface* from = AsRecSurface(source);
    RecSurface* to = AsRecSurface(destination);
    if (!from || !to) {
        return kErrInvalidCall;
    }
    const SurfaceDesc& fd = from->Desc();
    const SurfaceDesc& td = to->Desc();
    const Rect s = sourceRect ? *sourceRect : Rect{0, 0, int32_t(fd.width), int32_t(fd.height)};
    const Rect d = destinationRect ? *destinationRect : Rect{0, 0, int32_t(td.width), int32_t(td.height)};
    const auto inside = [](const Rect& r, const SurfaceDesc& desc) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && uint32_t(r.right) <= desc.width &&
               uint32_t(r.bottom) <= desc.height;
    };
    const uint32_t bytes = GetBytesPerPixel(fd.format);
    // The formats may differ as long as their pixels have the same size; the bytes are then copied
    // without conversion. Rectangles that are empty or reach outside their surface are refused,
    // not clipped.
    if (!inside(s, fd) || !inside(d, td) || bytes == 0 || bytes != GetBytesPerPixel(td.format)) {
        return kErrInvalidCall;
    }
    if (!from->HasPixels() || !to->HasPixels()) {
        return kOk;
    }
    // A source of one value copies as a fill: neither side needs its pixels.
    uint8_t value[16];
    if (from->UniformValue(value, bytes)) {
        to->Fill(d, value, bytes);
        return kOk;
    }
    // Nearest sampling: each destination pixel takes the source pixel its centre maps to.
    const int64_t sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
    // The source is copied first because both arguments may be the same surface, where overlapping
    // rectangles would otherwise read pixels this loop has already written.
    std::vector<uint8_t> copy(from->Pixels(), from->Pixels() + size_t(from->Pitch()) * fd.height);
    for (int64_t y = 0; y < dh; ++y) {
        // Integer division rounds down: 4 source rows onto 2 give rows 0 and 2, and 2 rows onto 4
        // give 0, 0, 1, 1. As y stays below dh, the result stays above s.bottom's row at most by
        // falling short of it, never reaching it.
        const int64_t sy = s.top + (y * sh) / dh;
        for (int64_t x = 0; x < dw; ++x) {
            const int64_t sx = s.left + (x * sw) / dw;
            std::memcpy(to->Pixels() + size_t(d.top + y) * to->Pitch() + size_t(d.left + x) * bytes,
                        copy.data() + size_t(sy) * from->Pitch() + size_t(sx) * bytes, bytes);
        }
    }
    return kOk;
}

// --- State ---

Result RecordingDevice::SetRenderState(uint32_t state, uint32_t value) {
    // Setting a state to the value it already has is recorded like any other call, so redundant
    // sets can be counted from the log.
    Record(ERecOp::SetRenderState, {state, value});
    if (state >= kRenderStateCount) {
        return kErrInvalidCall;
    }
    m_state.renderStates[state] = value;
    return kOk;
}

// Reads the shadow value and leaves no entry in the log.
Result RecordingDevice::GetRenderState(uint32_t state, uint32_t* value) {
    if (state >= kRenderStateCount || !value) {
        return kErrInvalidCall;
    }
    *value = m_state.renderStates[state];
    return kOk;
}

Result RecordingDevice::SetSamplerState(uint32_t stage, uint32_t type, uint32_t value) {
    Record(ERecOp::SetSamplerState, {stage, type, value});
    if (stage >= kSamplerStageCount || type >= kSamplerStateCount) {
        return kErrInvalidCall;
    }
    m_state.samplerStates[stage][type] = value;
    return kOk;
}

Result RecordingDevice::SetTexture(uint32_t stage, IBaseTexture* texture) {
    Record(ERecOp::SetTexture, {stage}, {texture ? texture->GetId() : 0});
    if (stage >= kSamplerStageCount) {
        return kErrInvalidCall;
    }
    // The slot takes a reference, so the caller may release a texture that is still bound. Null
    // empties the slot.
    Bind(m_state.textures[stage], texture);
    return kOk;
}

Result RecordingDevice::SetScissorRect(const Rect* rect) {
    // Tested before recording, unlike in most setters, because the record itself reads the
    // rectangle's fields.
    if (!rect) {
        return kErrInvalidCall;
    }
    Record(ERecOp::SetScissorRect, {rect->left, rect->top, rect->right, rect->bottom});
    m_state.scissor = *rect;
    return kOk;
}

Result RecordingDevice::SetViewport(const Viewport* viewport) {
    if (!viewport) {
        return kErrInvalidCall;
    }
    Record(ERecOp::SetViewport, {viewport->x, viewport->y, viewport->width, viewport->height}, {},
           {viewport->minZ, viewport->maxZ});
    m_state.viewport = *viewport;
    return kOk;
}

Result RecordingDevice::GetViewport(Viewport* out) {
    if (!out) {
        return kErrInvalidCall;
    }
    *out = m_state.viewport;
    return kOk;
}

Result RecordingDevice::SetRenderTarget(uint32_t index, ISurface* surface) {
    Record(ERecOp::SetRenderTarget, {index}, {surface ? surface->GetId() : 0});
    // Target 0 can be replaced but not removed; target 1 accepts null.
    if (index >= 2 || (index == 0 && !surface)) {
        return kErrInvalidCall;
    }
    Bind(m_state.renderTargets[index], surface);
    // As on the original device, binding target 0 resets the viewport to the whole target.
    if (index == 0) {
        SurfaceDesc desc;
        surface->GetDesc(&desc);
        // A viewport set before this call is lost, so callers must set theirs after binding target
        // 0. Binding target 1 leaves the viewport alone.
        m_state.viewport = Viewport{0, 0, desc.width, desc.height, 0.0f, 1.0f};
    }
    return kOk;
}

Result RecordingDevice::GetRenderTarget(uint32_t index, ISurface** out) {
    if (index >= 2 || !out || !m_state.renderTargets[index]) {
        return kErrNotAvailable;
    }
    // The caller gets its own reference and must release it, typically after putting the old
    // target back.
    m_state.renderTargets[index]->AddRef();
    *out = m_state.renderTargets[index];
    return kOk;
}

Result RecordingDevice::SetDepthStencilSurface(ISurface* surface) {
    Record(ERecOp::SetDepthStencilSurface, {}, {surface ? surface->GetId() : 0});
    Bind(m_state.depthStencil, surface);
    return kOk;
}

Result RecordingDevice::GetDepthStencilSurface(ISurface** out) {
    if (!out || !m_state.depthStencil) {
        return kErrNotAvailable;
    }
    m_state.depthStencil->AddRef();
    *out = m_state.depthStencil;
    return kOk;
}

Result RecordingDevice::SetStreamSource(uint32_t stream, IVertexBuffer* buffer, uint32_t offset, uint32_t stride) {
    Record(ERecOp::SetStreamSource, {stream, offset, stride}, {buffer ? buffer->GetId() : 0});
    if (stream >= 2) {
        return kErrInvalidCall;
    }
    // A null buffer unbinds the stream, while offset and stride are stored as given. The stream's
    // frequency is separate state and is not touched here.
    Bind(m_state.streams[stream].buffer, buffer);
    m_state.streams[stream].offset = offset;
    m_state.streams[stream].stride = stride;
    return kOk;
}

Result RecordingDevice::SetStreamSourceFreq(uint32_t stream, uint32_t setting) {
    Record(ERecOp::SetStreamSourceFreq, {stream, setting});
    if (stream >= 2) {
        return kErrInvalidCall;
    }
    m_state.streams[stream].frequency = setting;
    return kOk;
}

Result RecordingDevice::SetIndices(IIndexBuffer* buffer) {
    Record(ERecOp::SetIndices, {}, {buffer ? buffer->GetId() : 0});
    Bind(m_state.indices, buffer);
    return kOk;
}

Result RecordingDevice::SetVertexDeclaration(IVertexDeclaration* declaration) {
    Record(ERecOp::SetVertexDeclaration, {}, {declaration ? declaration->GetId() : 0});
    Bind(m_state.declaration, declaration);
    return kOk;
}

Result RecordingDevice::SetVertexShader(IVertexShader* shader) {
    Record(ERecOp::SetVertexShader, {}, {shader ? shader->GetId() : 0});
    Bind(m_state.vertexShader, shader);
    return kOk;
}

Result RecordingDevice::SetPixelShader(IPixelShader* shader) {
    Record(ERecOp::SetPixelShader, {}, {shader ? shader->GetId() : 0});
    Bind(m_state.pixelShader, shader);
    return kOk;
}

Result RecordingDevice::SetVertexShaderConstantF(uint32_t start, const float* values, uint32_t count) {
    Record(ERecOp::SetVertexShaderConstantF, {start, count}, {}, {values && count ? values[0] : 0.0f});
    // Checking the start first keeps the subtraction from wrapping. With start 250, a count of 6
    // fits the 256 registers and a count of 10 is refused.
    if (!values || start > 256 || count > 256 - start) {
        return kErrInvalidCall;
    }
    // Each register is four floats, hence 16 bytes a register. The log entry keeps just the first
    // float, so the full values have to be read from the shadow state.
    std::memcpy(m_state.vertexRegisters[start], values, size_t(count) * 16);
    return kOk;
}

Result RecordingDevice::SetPixelShaderConstantF(uint32_t start, const float* values, uint32_t count) {
    Record(ERecOp::SetPixelShaderConstantF, {start, count}, {}, {values && count ? values[0] : 0.0f});
    if (!values || start > 256 || count > 256 - start) {
        return kErrInvalidCall;
    }
    std::memcpy(m_state.pixelRegisters[start], values, size_t(count) * 16);
    return kOk;
}

// --- Drawing ---

Result RecordingDevice::DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                             uint32_t startIndex, uint32_t primitiveCount) {
    Record(ERecOp::DrawIndexedPrimitive, {type, baseVertex, minIndex, vertexCount, startIndex, primitiveCount});
    // Nothing is rasterised, so a draw leaves the target's pixels unchanged. It needs an open
    // scene and bound indices; missing shaders, streams or declarations are not checked.
    if (!m_state.inScene || !m_state.indices || type < PT_POINTLIST || type > PT_TRIANGLEFAN) {
        return kErrInvalidCall;
    }
    CallFrameHook(ERecOp::DrawIndexedPrimitive);
    return kOk;
}

Result RecordingDevice::DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) {
    Record(ERecOp::DrawPrimitive, {type, startVertex, primitiveCount});
    if (!m_state.inScene || type < PT_POINTLIST || type > PT_TRIANGLEFAN) {
        return kErrInvalidCall;
    }
    CallFrameHook(ERecOp::DrawPrimitive);
    return kOk;
}

Result RecordingDevice::DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices, uint32_t stride) {
    Record(ERecOp::DrawPrimitiveUP, {type, primitiveCount, stride});
    if (!m_state.inScene || !vertices || type < PT_POINTLIST || type > PT_TRIANGLEFAN) {
        return kErrInvalidCall;
    }
    const uint32_t vertexCount = type == PT_POINTLIST      ? primitiveCount
                                 : type == PT_LINELIST     ? primitiveCount * 2
                                 : type == PT_TRIANGLELIST ? primitiveCount * 3
                                                           : primitiveCount + 2;
    const float* floats = static_cast<const float*>(vertices);
    // The vertices are copied because the caller's memory need not last beyond the call. The
    // stride is in bytes: 6 vertices of 20 bytes are 120 bytes, or 30 floats.
    m_state.userVertices.assign(floats, floats + size_t(vertexCount) * stride / sizeof(float));
    // Drawing from memory unbinds stream 0, as on the original device.
    Bind<IVertexBuffer>(m_state.streams[0].buffer, nullptr);
    m_state.streams[0].offset = m_state.streams[0].stride = 0;
    // Runs after the copy and the unbinding, so the hook finds the new vertices and an empty
    // stream 0 in the shadow state.
    CallFrameHook(ERecOp::DrawPrimitiveUP);
    return kOk;
}

Result RecordingDevice::Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) {
    Record(ERecOp::Clear, {flags, color, stencil}, {}, {z});
    if (flags & CLEAR_TARGET) {
        for (ISurface* target : m_state.renderTargets) {
            RecSurface* s = AsRecSurface(target);
            // An empty target slot is passed over, so one clear serves however many targets are
            // bound.
            if (!s || !s->HasPixels()) {
                continue;
            }
            const uint32_t bytes = GetBytesPerPixel(s->Desc().format);
            if (bytes == 0 || IsDepthFormat(s->Desc().format)) {
                continue;
            }
            uint8_t value[16] = {};
            std::memcpy(value, &color, bytes < 4 ? bytes : 4);
            // Clears are limited to the viewport; the scissor rectangle plays no part. With the
            // viewport over the whole target, the fill becomes a single stored value and frees the
            // pixels.
            s->Fill(RecClipToSurface(m_state.viewport, s->Desc()), value, bytes);
        }
    }
    RecSurface* depth = AsRecSurface(m_state.depthStencil);
    if ((flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)) && depth && depth->HasPixels()) {
        const Rect r = RecClipToSurface(m_state.viewport, depth->Desc());
        const uint32_t format = depth->Desc().format;
        // Keeps the conversions below within the range of their integer types, whatever depth the
        // caller passes.
        const float clamped = std::clamp(z, 0.0f, 1.0f);
        if (GetBytesPerPixel(format) == 2) {
            // Scales and rounds to the nearest step: 0.5 gives 32767.5 + 0.5 = 32768, and 1.0
            // gives 65535.
            const uint16_t v = uint16_t(clamped * 65535.0f + 0.5f);
            if (flags & CLEAR_ZBUFFER) {
                depth->Fill(r, &v, 2);
            }
        } else if (format == FMT_D32F_LOCKABLE || format == FMT_D32 || format == FMT_RAWZ) {
            if (flags & CLEAR_ZBUFFER) {
                depth->Fill(r, &clamped, 4);
            }
        } else {
            // 24 bits of depth above 8 bits of stencil; a part not cleared keeps its bits.
            const uint32_t depthBits = uint32_t(double(clamped) * 16777215.0 + 0.5) << 8;
            // The depth goes through double because 16777215.5 does not fit a float, which would
            // round it up to 16777216 and shift the depth out of the word. Clearing depth alone to
            // 1.0 gives keep 0xFF and set 0xFFFFFF00.
            uint32_t keep = 0xFFFFFFFFu;
            uint32_t set = 0;
            if (flags & CLEAR_ZBUFFER) {
                keep &= 0xFFu;
                set |= depthBits;
            }
            if (flags & CLEAR_STENCIL) {
                keep &= ~0xFFu;
                set |= stencil & 0xFFu;
            }
            // With both parts cleared, keep ends up 0 and this becomes a plain fill: depth 1.0 and
            // stencil 1 store 0xFFFFFF01 everywhere in the rectangle.
            depth->MaskedSet32(r, keep, set);
        }
    }
    return kOk;
}

}  // namespace gfx
