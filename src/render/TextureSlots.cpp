// Texture slots: creation for texture resources, the thumbnail cache files, textures from file data and the
// I/O thread's texture jobs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/Console.h"
#include "core/FileContainer.h"
#include "core/FileSystem.h"
#include "platform/gfx/GfxFormats.h"
#include "platform/gfx/ImageCodec.h"
#include "render/Renderer.h"
#include "render/TextureRes.h"
#include "render/TextureUpload.h"
#include "render/scene/RenderSceneResources.h"
#include "resources/AsyncIOThread.h"

namespace TextureSlotsLocal {

// Fills the renderer's texture slots and keeps a disk cache of reduced images and image
// descriptions. UpdateTextureThumbnail writes the cache pair, CreateTextureSlot puts the
// description into a slot and queues a create command, and the I/O jobs bring in pixels through
// ReloadTexture or LoadTextureThumbnail, which meet in CreateTextureFromMemory. Textures are
// exchanged in the slot before the old one is released. TakeSlotOutOfUse empties a slot and makes
// it available to CreateTextureSlot again.
constexpr int32_t kAnimatixTarget = 21;

// The whole file, or false when it does not open or reads short.
bool ReadWholeFile(const String& fileName, TextureFileBytes& out, DosFileTime* writeTime) {
    // Cleared first so that a file that does not open leaves no bytes of an earlier read behind.
    out.Clear();
    if (!g_fileSystem) {
        return false;
    }
    Ptr<CFileReaderContainer> file = g_fileSystem->OpenFile(fileName);
    if (!file || !file->file || !file->file->IsOpen()) {
        return false;
    }
    if (writeTime) {
        *writeTime = file->file->GetLastWriteTime();
    }
    const int size = file->file->GetSize();
    if (size < 0 || !out.Resize(uint32_t(size))) {
        return false;
    }
    // An empty file is a successful read of zero bytes; callers that need content check the count
    // themselves.
    return size == 0 || file->file->Read(out.Data(), size) == size;
}

// Reads back the record that UpdateTextureThumbnail saved. The output is left untouched on
// failure, and bytes beyond the record are ignored.
bool ReadInfoFile(const String& infoPath, TextureImageInfo* info) {
    TextureFileBytes bytes;
    if (!ReadWholeFile(infoPath, bytes, nullptr) || bytes.Count() < sizeof(TextureImageInfo)) {
        return false;
    }
    uint32_t words[7];
    for (uint32_t i = 0; i < 7; ++i) {
        const uint8_t* p = bytes.Data() + 4 * i;
        // Words are put together byte by byte, lowest first, which needs no alignment of the
        // buffer: the bytes 0, 1, 0, 0 give 256.
        words[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    *info = TextureImageInfo{words[0], words[1], words[2], words[3], words[4], words[5], words[6]};
    return true;
}

// The order of the fields here is also the order of the words in the info file, so it must stay in
// step with ReadInfoFile.
TextureImageInfo FromCodecInfo(const gfx::ImageInfo& i) {
    return TextureImageInfo{i.width, i.height, i.depth, i.mipLevels, i.format, i.resourceType, i.imageFileFormat};
}

// Bits of one pixel of a format (block formats by their average).
uint32_t BitsPerPixel(uint32_t format) {
    if (const uint32_t block = gfx::GetBlockBytes(format)) {
        // A block covers 4 x 4 pixels, so bytes * 8 / 16 is bytes / 2: an 8-byte block averages 4
        // bits per pixel, a 16-byte block 8.
        return block / 2;
    }
    return gfx::GetBytesPerPixel(format) * 8;
}

// The A8R8G8B8 image reduced to width x height (box average over the integer factor between them).
std::vector<uint8_t> ReduceTo(const std::vector<uint8_t>& argb, uint32_t width, uint32_t height, uint32_t newWidth) {
    // The factor comes from the widths alone and is applied to both sides. It falls back to 1 when
    // the new width is 0 or not smaller than the old one; 128 to 64 gives 2.
    const uint32_t factor = newWidth && width > newWidth ? width / newWidth : 1;
    return gfx::BoxReduceArgb(argb.data(), width, height, factor);
}

// Appends the mip chain below a 2-D A8R8G8B8 level.
void AppendMipChain(std::vector<std::vector<uint8_t>>& levels, uint32_t width, uint32_t height, uint32_t count) {
    for (uint32_t level = 1; level < count; ++level) {
        const uint32_t w = gfx::GetMipSize(width, level - 1), h = gfx::GetMipSize(height, level - 1);
        // Each level is made from the one just before it. The list may already hold other faces'
        // levels, so the caller must have pushed this face's top level last.
        const std::vector<uint8_t> previous = levels.back();
        std::vector<uint8_t> next(size_t(gfx::GetMipSize(width, level)) * gfx::GetMipSize(height, level) * 4);
        const uint32_t nw = gfx::GetMipSize(width, level), nh = gfx::GetMipSize(height, level);
        for (uint32_t y = 0; y < nh; ++y) {
            for (uint32_t x = 0; x < nw; ++x) {
                for (uint32_t c = 0; c < 4; ++c) {
                    uint32_t sum = 0, count4 = 0;
                    for (uint32_t dy = 0; dy < 2; ++dy) {
                        for (uint32_t dx = 0; dx < 2; ++dx) {
                            const uint32_t sx = x * 2 + dx, sy = y * 2 + dy;
                            // A side of length 1 has no second texel, so the samples outside are
                            // left out and the sum is divided by the number really taken. Two
                            // samples 255 and 254 give 509 / 2 = 254, the fraction being dropped.
                            if (sx < w && sy < h) {
                                sum += previous[(size_t(sy) * w + sx) * 4 + c];
                                ++count4;
                            }
                        }
                    }
                    next[(size_t(y) * nw + x) * 4 + c] = uint8_t(sum / count4);
                }
            }
        }
        levels.push_back(std::move(next));
    }
}

// Builds the reduced thumbnail image of a decoded source; false for formats the reducer cannot read.
bool BuildThumbnailImage(const gfx::DecodedImage& source, uint32_t newWidth, uint32_t newHeight, uint32_t newDepth,
                         gfx::DecodedImage* out) {
    out->format = gfx::FMT_A8R8G8B8;
    out->width = newWidth;
    out->height = newHeight;
    out->depth = newDepth;
    out->faces = source.faces;
    out->levels.clear();
    const bool volume = source.depth > 1;
    // Volumes get a single level because AppendMipChain averages in two dimensions only.
    out->levelCount = volume ? 1 : gfx::GetFullMipCount(newWidth, newHeight, 1);
    // Size of one depth slice of the source's top level; slices lie one after another, so this is
    // the stride between them.
    const size_t sliceBytes =
        size_t(gfx::GetRowPitch(source.format, source.width)) * gfx::GetRowCount(source.format, source.height);
    for (uint32_t face = 0; face < source.faces; ++face) {
        std::vector<uint8_t> top;
        const uint32_t slices = volume ? newDepth : 1;
        // Depth is reduced by picking slices, not by averaging: 8 slices reduced to 2 give a step
        // of 4 and use slices 0 and 4.
        const uint32_t step = volume && newDepth ? source.depth / newDepth : 1;
        for (uint32_t slice = 0; slice < slices; ++slice) {
            std::vector<uint8_t> argb;
            if (!gfx::ConvertLevelToArgb(source.format, source.width, source.height,
                                         source.Level(face, 0).data() + sliceBytes * slice * step, &argb)) {
                return false;
            }
            std::vector<uint8_t> reduced = ReduceTo(argb, source.width, source.height, newWidth);
            // Brings the slice to exactly the announced size, cutting or padding with zeros where
            // the integer factor does not land on it; the next slice would otherwise start at the
            // wrong place.
            reduced.resize(size_t(newWidth) * newHeight * 4, 0);
            top.insert(top.end(), reduced.begin(), reduced.end());
        }
        // Levels are stored face by face: a face's top level, then its smaller levels, then the
        // next face.
        out->levels.push_back(std::move(top));
        if (!volume) {
            AppendMipChain(out->levels, newWidth, newHeight, out->levelCount);
        }
    }
    return true;
}

// These two adapt the renderer's methods to the plain function pointers of the I/O thread's
// handlers; without a renderer the job reports failure.
bool RunReloadTextureJob(int32_t slot) { return g_renderer && g_renderer->ReloadTexture(uint32_t(slot)); }
bool RunLoadThumbnailJob(int32_t slot) { return g_renderer && g_renderer->LoadTextureThumbnail(uint32_t(slot)); }

}  // namespace TextureSlotsLocal

void RegisterTextureJobHandlers() {
    // Handlers that are already set are kept, so calling this again changes nothing.
    if (!g_asyncIOThread.handlers.reloadTexture) {
        g_asyncIOThread.handlers.reloadTexture = &TextureSlotsLocal::RunReloadTextureJob;
    }
    if (!g_asyncIOThread.handlers.loadThumbnail) {
        g_asyncIOThread.handlers.loadThumbnail = &TextureSlotsLocal::RunLoadThumbnailJob;
    }
}

// Builds the cache paths from the data folder and the bare file name: "tex\wall\brick.dds" becomes
// "brick.thumb" and "brick.info" under "\thumbs\". Either output may be null.
bool MakeThumbnailPaths(const String& fileName, String* thumbnailPath, String* infoPath) {
    const std::string name = fileName.c_str();
    const size_t dot = name.rfind('.');
    size_t separator = name.rfind('\\');
    // A forward slash is looked for only when the name holds no backslash.
    if (separator == std::string::npos) {
        separator = name.rfind('/');
    }
    // Names without a dot or a separator, such as "#rtAnimatixTarget", have no cache files;
    // CreateTextureSlot uses this result to choose another source.
    if (dot == std::string::npos || separator == std::string::npos) {
        return false;
    }
    // A dot ahead of the separator belongs to a folder name, so the whole last part is then the
    // base.
    const std::string base =
        dot > separator ? name.substr(separator + 1, dot - separator - 1) : name.substr(separator + 1);
    const std::string folder = std::string(g_fileSystem ? g_fileSystem->GetDataFolder().c_str() : "") + "\\thumbs\\";
    if (thumbnailPath) {
        *thumbnailPath = String((folder + base + ".thumb").c_str());
    }
    if (infoPath) {
        *infoPath = String((folder + base + ".info").c_str());
    }
    return true;
}

void ComputeThumbnailReduction(uint32_t width, uint32_t height, uint32_t depth, uint32_t* factor, uint32_t* skip) {
    uint32_t largest = width > height ? width : height;
    if (depth > 1 && depth > largest) {
        largest = depth;
    }
    // The factor brings the largest side down to about 64: 1024 gives 16 and 1000 gives 15, while
    // anything up to 127 rounds down to 64 or less and stays at 1.
    const uint32_t f = (largest & ~63u) > 64 ? largest / 64 : 1;
    *factor = f;
    // The single-precision logarithm times a single-precision 1/ln 2, multiplied in extended precision: the
    // product lands just below the integer for exact powers of two.
    const long double product = (long double)logf(float(f)) * (long double)1.442695f;
    *skip = uint32_t(product);
}

bool CRenderer::ReadTextureFile(const TextureSlot* slot, const String& fileName, TextureFileBytes& out) {
    out.Clear();
    // A slot bound to a render target has no file, so it succeeds with no bytes.
    // kRenderTargetCount is the value for not being bound to one; a null slot reads the file.
    if (slot && slot->renderTarget != int32_t(kRenderTargetCount)) {
        return true;
    }
    return TextureSlotsLocal::ReadWholeFile(fileName, out, nullptr);
}

void CRenderer::UpdateTextureThumbnail(const String& fileName) {
    String thumbnailPath, infoPath;
    if (!MakeThumbnailPaths(fileName, &thumbnailPath, &infoPath) || !g_fileSystem) {
        return;
    }
    {
        // The three readers live only in this block, so they are let go before the cache files are
        // written below.
        Ptr<CFileReaderContainer> thumb = g_fileSystem->OpenFile(thumbnailPath);
        Ptr<CFileReaderContainer> info = g_fileSystem->OpenFile(infoPath);
        Ptr<CFileReaderContainer> source = g_fileSystem->OpenFile(fileName);
        const bool cacheOpen =
            thumb && thumb->file && thumb->file->IsOpen() && info && info->file && info->file->IsOpen();
        const bool sourceOpen = source && source->file && source->file->IsOpen();
        if (cacheOpen && sourceOpen) {
            const uint32_t sourceTime = source->file->GetLastWriteTime().dosDateTime;
            // Both cache files must be strictly newer than the source. DOS times move in steps of
            // two seconds, so a cache written in the same step as its source is built again.
            if (thumb->file->GetLastWriteTime().dosDateTime > sourceTime &&
                info->file->GetLastWriteTime().dosDateTime > sourceTime) {
                return;
            }
        }
    }
    TextureFileBytes data;
    if (!ReadTextureFile(nullptr, fileName, data)) {
        return;
    }
    gfx::IImageCodec* codec = gfx::GetImageCodec();
    gfx::ImageInfo info;
    if (!codec->GetInfo(data.Data(), data.Count(), &info)) {
        g_console.Print(nullptr, CConsole::kFailureColour, "Texture file cannot be read: %s\n", fileName.c_str());
        return;
    }
    // The description is saved before the pixels are decoded, so it is there for CreateTextureSlot
    // even when no thumbnail can be made.
    const TextureImageInfo record = TextureSlotsLocal::FromCodecInfo(info);
    // The cache is a convenience: a folder that cannot be written leaves the texture without a thumbnail.
    g_fileSystem->SaveFile(infoPath, &record, int(sizeof(record)));
    uint32_t factor = 1, skip = 0;
    // For a 1024-wide source the factor is 16 and the skip 3: a decoder that drops three levels
    // returns 128 pixels, and the box reduction does the last halving to 64.
    ComputeThumbnailReduction(info.width, info.height, info.depth, &factor, &skip);
    gfx::DecodedImage source;
    if (!codec->Decode(data.Data(), data.Count(), skip, &source)) {
        return;
    }
    gfx::DecodedImage thumbnail;
    // Sizes come from the full source, not the decoded level, and are kept at 1 or more: 1024 x 8
    // with factor 16 gives 64 x 1.
    const uint32_t newWidth = info.width / factor ? info.width / factor : 1;
    const uint32_t newHeight = info.height / factor ? info.height / factor : 1;
    const uint32_t newDepth = info.depth > 1 ? (info.depth / factor ? info.depth / factor : 1) : 1;
    std::vector<uint8_t> bytes;
    if (!TextureSlotsLocal::BuildThumbnailImage(source, newWidth, newHeight, newDepth, &thumbnail) ||
        !codec->EncodeDds(thumbnail, &bytes)) {
        return;
    }
    g_fileSystem->SaveFile(thumbnailPath, bytes.data(), int(bytes.size()));
}

void CRenderer::CreateTextureSlot(CTextureRes* res, const String& name) {
    // The record is put together locally and copied into the table in one go once an index is
    // known.
    TextureSlot record;
    record.name = name;
    const RenderSceneResources& scene = g_renderSceneResources;
    // Names that match a no-stream pattern or start with "save_" are not streamable, so
    // EvictTextureJob leaves their full texture alone.
    record.streamable =
        !TextureNameMatchesAny(record, scene.noStreamPatterns) && strncmp(name.c_str(), "save_", 5) != 0;
    record.background = TextureNameMatchesAny(record, scene.backgroundPatterns);
    record.textureClass = FindTextureClass(name);
    String thumbnailPath, infoPath;
    if (MakeThumbnailPaths(name, &thumbnailPath, &infoPath)) {
        // The result is not needed: without an info file the description keeps its initial values,
        // and LoadTextureThumbnail can fill it in later.
        TextureSlotsLocal::ReadInfoFile(infoPath, &record.imageInfo);
    } else {
        TextureFileBytes data;
        if (TextureSlotsLocal::ReadWholeFile(name, data, nullptr)) {
            gfx::ImageInfo info;
            if (gfx::GetImageCodec()->GetInfo(data.Data(), data.Count(), &info)) {
                record.imageInfo = TextureSlotsLocal::FromCodecInfo(info);
            }
            // The file has been read anyway for its description, so the bytes are kept for the
            // first ReloadTexture, which takes them instead of reading again.
            record.pendingFileBytes.assign(data.Data(), data.Data() + data.Count());
        } else if (strcmp(name.c_str(), "#rtAnimatixTarget") == 0) {
            const RenderTargetRecord& target = renderTargets[TextureSlotsLocal::kAnimatixTarget];
            // Binding the slot to the target makes CreateTextureFromMemory share the target's
            // texture instead of decoding data; the description is copied from the target.
            record.renderTarget = TextureSlotsLocal::kAnimatixTarget;
            record.streamable = false;
            record.imageInfo.width = target.width;
            record.imageInfo.height = target.height;
            record.imageInfo.format = target.format;
        }
    }
    int32_t index = -1;
    const uint32_t previous = uint32_t(res ? res->deviceHandle : 0);
    // The resource's former slot is preferred if it is out of use, otherwise the first free one is
    // taken. A resource without a former handle skips the search and gets a new entry.
    if (previous && textureTable.IsValid(previous) && !textureTable[previous].inUse) {
        index = int32_t(previous);
    } else if (previous) {
        for (uint32_t i = 0; i < textureTable.Count(); ++i) {
            if (!textureTable[i].inUse) {
                index = int32_t(i);
                break;
            }
        }
    }
    if (index >= 0) {
        textureTable[uint32_t(index)] = record;
    } else {
        index = textureTable.Append(record);
    }
    // Append gives a negative index when the table is full. The message is printed once per run,
    // and the handle is set to 0 so the resource does not point at a slot that is not its own.
    if (index < 0) {
        static bool warned = false;
        if (!warned) {
            warned = true;
            g_console.Print(nullptr, CConsole::kFailureColour, "Texture refused: the texture table is full (%s)\n",
                            name.c_str());
        }
        if (res) {
            res->deviceHandle = 0;
        }
        return;
    }
    if (res) {
        res->deviceHandle = index;
    }
    // The command carries nothing but the index, so the slot must be filled before it is queued.
    PushRenderCommand(RenderCommand{RENDER_CMD_CREATE_TEXTURE, uint32_t(index), 0, 0, 0, 0});
}

// Turns file bytes into the slot's thumbnail or full texture. The caller's data is used up: it is
// cleared on success and on failure alike.
bool CRenderer::CreateTextureFromMemory(uint32_t slotIndex, TextureFileBytes& data, bool thumbnail) {
    if (!textureTable.IsValid(slotIndex)) {
        data.Clear();
        return false;
    }
    TextureSlot& slot = textureTable[slotIndex];
    if (slot.renderTarget != int32_t(kRenderTargetCount)) {
        data.Clear();
        if (slot.renderTarget < 0 || slot.renderTarget >= int32_t(kRenderTargetCount)) {
            return false;
        }
        gfx::ITexture* target = renderTargets[slot.renderTarget].texture;
        if (target) {
            // The slot needs a reference of its own, because whatever it holds is released when it
            // is replaced or the slot is emptied.
            target->AddRef();
        }
        if (gfx::IBaseTexture* previous = slot.fullTexture.Exchange(target)) {
            previous->Release();
        }
        return true;
    }
    uint32_t skip = 0;
    if (!thumbnail) {
        const uint32_t largest =
            slot.imageInfo.width > slot.imageInfo.height ? slot.imageInfo.width : slot.imageInfo.height;
        // The bias counts the halvings from the largest side down to 64: 1024 gives 10 - 6 = 4,
        // and sides of 64 or less give 0. An unknown size of 0 skips the logarithm.
        const float bias = largest ? log2f(float(largest)) - 6.0f : 0.0f;
        {
            // The fade list is changed under its lock; the inner block gives the lock back before
            // the slow decoding starts.
            ScopedLock hold(&fadeLock);
            textureFades.Add(TextureFade{int32_t(slotIndex), bias > 0.0f ? bias : 0.0f});
        }
        // Volume textures keep every level whatever the quality: only 2-D and cube files lose their top mips.
        if (slot.imageInfo.imageFileFormat == gfx::IFF_DDS && slot.imageInfo.resourceType != gfx::RTYPE_VOLUMETEXTURE) {
            skip = GetTextureMipCap(slot);
        }
    }
    if (!thumbnail) {
        // The size reads 0 until the new full texture is in place, so a failed load is not counted
        // with an old figure.
        slot.sizeBytes = 0;
    }
    // Sides the device cannot make are refused before their pixels are decoded, with the codec's error.
    gfx::ImageInfo info;
    bool fits = true;
    if (device && gfx::GetImageCodec()->GetInfo(data.Data(), data.Count(), &info)) {
        // Levels that can really be dropped: at least one has to remain, so a skip of 3 on a file
        // with 2 levels keeps 1. A 4096-wide file with 1 level dropped is then checked as 2048.
        const uint32_t kept =
            info.imageFileFormat == gfx::IFF_DDS && info.mipLevels ? std::min(skip, info.mipLevels - 1) : 0;
        const uint32_t maxSide = device->GetMaxTextureSize();
        fits = gfx::GetMipSize(info.width, kept) <= maxSide && gfx::GetMipSize(info.height, kept) <= maxSide;
    }
    gfx::DecodedImage image;
    const bool decoded = fits && gfx::GetImageCodec()->Decode(data.Data(), data.Count(), skip, &image);
    // The file bytes are no longer needed once decoded; clearing them here avoids holding them
    // while the device texture is made.
    data.Clear();
    gfx::IBaseTexture* texture = decoded ? CreateDeviceTexture(device, image, gfx::POOL_DEFAULT) : nullptr;
    if (!texture) {
        // Only a refused or undecodable file is reported here; a decoded image the device could
        // not make just returns false.
        if (!decoded) {
            g_console.Print(nullptr, CConsole::kFailureColour, "Texture file cannot be read: %s\n", slot.name.c_str());
        }
        return false;
    }
    TSlotShared<gfx::IBaseTexture*>& target = thumbnail ? slot.thumbnail : slot.fullTexture;
    // The new texture goes in before the old one is released, so the slot does not hold a released
    // pointer in between.
    if (gfx::IBaseTexture* previous = target.Exchange(texture)) {
        previous->Release();
    }
    if (!thumbnail) {
        uint64_t bytes = 0;
        for (uint32_t level = 0; level < image.levelCount; ++level) {
            // Summed in 64 bits, since bits times width times height can pass 32 bits before the
            // division. A 256 x 256 level at 4 bits per pixel adds 32768 bytes.
            bytes += uint64_t(TextureSlotsLocal::BitsPerPixel(image.format)) * gfx::GetMipSize(image.width, level) *
                     gfx::GetMipSize(image.height, level) / 8;
        }
        // The level sum covers one face or slice. Cubes count it six times, and other images
        // multiply it by the top level's depth.
        bytes *= image.faces == 6 ? 6 : image.depth;
        slot.sizeBytes = uint32_t(bytes);
    }
    return true;
}

namespace TextureSlotsLocal {

void TakeSlotOutOfUse(TextureSlot& slot) {
    gfx::SafeRelease(slot.fullTexture);
    gfx::SafeRelease(slot.thumbnail);
    // Swapping with an empty vector gives the memory back, whereas clear would keep the capacity.
    std::vector<uint8_t>().swap(slot.pendingFileBytes);
    slot.sizeBytes = 0;
    slot.evictPending = false;
    // Cleared last: CreateTextureSlot may take any slot that is not in use, so its textures and
    // bytes have to be gone by then.
    slot.inUse = false;
}

// The I/O thread's texture-slot jobs and device state (resources/AsyncIOThread.h): the renderer owns the slots.
bool ReleaseTextureJob(int32_t slotIndex) {
    if (!g_renderer || !g_renderer->textureTable.IsValid(uint32_t(slotIndex))) {
        // A slot that does not exist has nothing to release, so the job counts as done.
        return true;
    }
    TextureSlot& slot = g_renderer->textureTable[uint32_t(slotIndex)];
    TakeSlotOutOfUse(slot);
    return true;
}

// Drops the full texture but leaves the thumbnail and the slot in use, so the full one can be
// loaded again. Slots that are not streamable keep theirs; the pending mark is cleared either way,
// as the request has been dealt with.
bool EvictTextureJob(int32_t slotIndex) {
    if (!g_renderer || !g_renderer->textureTable.IsValid(uint32_t(slotIndex))) {
        return true;
    }
    TextureSlot& slot = g_renderer->textureTable[uint32_t(slotIndex)];
    if (slot.streamable) {
        gfx::SafeRelease(slot.fullTexture);
        slot.sizeBytes = 0;
    }
    slot.evictPending = false;
    return true;
}

// True for a slot in use whose full texture is absent and may be streamed in. Slots that are not
// streamable answer false even when they have no texture.
bool SlotWantsFullTexture(int32_t slotIndex) {
    if (!g_renderer || !g_renderer->textureTable.IsValid(uint32_t(slotIndex))) {
        return false;
    }
    const TextureSlot& slot = g_renderer->textureTable[uint32_t(slotIndex)];
    return slot.inUse && slot.streamable && !slot.fullTexture;
}

bool DeviceIsFine() {
    gfx::IDevice* device = g_renderer ? g_renderer->GetDevice() : nullptr;
    // Having no device counts as fine; a false answer means a device exists and its cooperative
    // level test did not return kOk.
    return !device || device->TestCooperativeLevel() == gfx::kOk;
}

// Plain pointers set before main: the I/O thread starts with the renderer.
struct CInstallAsyncIODeviceHooks {
    CInstallAsyncIODeviceHooks() {
        g_asyncIODeviceHooks.releaseTexture = &ReleaseTextureJob;
        g_asyncIODeviceHooks.evictTexture = &EvictTextureJob;
        g_asyncIODeviceHooks.wantsFullTexture = &SlotWantsFullTexture;
        g_asyncIODeviceHooks.deviceIsFine = &DeviceIsFine;
    }
};
// Exists for its constructor alone, which installs the four hooks during static initialisation.
CInstallAsyncIODeviceHooks s_installAsyncIODeviceHooks;

}  // namespace TextureSlotsLocal

bool CRenderer::ReloadTexture(uint32_t slotIndex) {
    if (!textureTable.IsValid(slotIndex)) {
        return false;
    }
    TextureFileBytes data;
    std::vector<uint8_t> pending;
    // Taking the bytes out by swap makes them good for one load; later reloads read the file
    // again.
    pending.swap(textureTable[slotIndex].pendingFileBytes);
    if (!pending.empty()) {
        if (!data.Resize(uint32_t(pending.size()))) {
            return false;
        }
        memcpy(data.Data(), pending.data(), pending.size());
    } else if (!ReadTextureFile(&textureTable[slotIndex], textureTable[slotIndex].name, data)) {
        return false;
    }
    if (CreateTextureFromMemory(slotIndex, data, false)) {
        return true;
    }
    TextureSlot& slot = textureTable[slotIndex];
    // A streamable slot stays in use after a failed load, so a thumbnail it already holds remains.
    // Other slots are given up, as the full texture is all they load.
    if (!slot.streamable) {
        TextureSlotsLocal::TakeSlotOutOfUse(slot);
    }
    return false;
}

// Tries the cached thumbnail, then the full file, and gives the slot up when both fail. Names
// without cache paths go straight to the full file.
bool CRenderer::LoadTextureThumbnail(uint32_t slotIndex) {
    if (!textureTable.IsValid(slotIndex)) {
        return false;
    }
    TextureSlot& slot = textureTable[slotIndex];
    String thumbnailPath, infoPath;
    if (MakeThumbnailPaths(slot.name, &thumbnailPath, &infoPath)) {
        // The main thread reads the description (the texture's size and format) while this job runs: the slot
        // was made with it, so it is written only when the file says otherwise (a cache written since).
        TextureImageInfo info;
        if (TextureSlotsLocal::ReadInfoFile(infoPath, &info) && std::memcmp(&info, &slot.imageInfo, sizeof info) != 0) {
            slot.imageInfo = info;
        }
        TextureFileBytes data;
        // A render target slot reads successfully but without bytes, so the count is checked to
        // keep it out of the thumbnail path.
        if (ReadTextureFile(&slot, thumbnailPath, data) && data.Count() &&
            CreateTextureFromMemory(slotIndex, data, true)) {
            return true;
        }
    }
    // Without a thumbnail (a data folder where none could be written, say) the slot loads its full texture
    // instead of going out of use for good.
    if (!slot.name.IsEmpty() && slot.renderTarget == int32_t(kRenderTargetCount)) {
        // Switched off before the load: with no thumbnail to fall back on, eviction would leave
        // the slot with nothing to show. It also makes ReloadTexture give the slot up if the
        // contents cannot be turned into a texture.
        slot.streamable = false;
        if (ReloadTexture(slotIndex)) {
            return true;
        }
    }
    TextureSlotsLocal::TakeSlotOutOfUse(textureTable[slotIndex]);
    return false;
}

// Loads one of the slot's two textures again from disk, the full one from the source file or the
// thumbnail from the cache. The caller gets no result, and a failure leaves the slot in use.
void CRenderer::RestoreTextureSlot(uint32_t slotIndex, bool fullTexture) {
    if (!textureTable.IsValid(slotIndex)) {
        return;
    }
    TextureSlot& slot = textureTable[slotIndex];
    TextureFileBytes data;
    if (fullTexture) {
        if (ReadTextureFile(&slot, slot.name, data)) {
            CreateTextureFromMemory(slotIndex, data, false);
        }
        return;
    }
    String thumbnailPath;
    if (MakeThumbnailPaths(slot.name, &thumbnailPath, nullptr) && ReadTextureFile(&slot, thumbnailPath, data)) {
        CreateTextureFromMemory(slotIndex, data, true);
    }
}

float CRenderer::GetTextureAspect(const CTextureRes* res) const {
    // A null resource or a handle outside the table counts as square. Otherwise the source image's
    // size decides, whichever texture is loaded: 512 x 256 gives 2.
    if (!res || !textureTable.IsValid(uint32_t(res->deviceHandle))) {
        return 1.0f;
    }
    const TextureImageInfo& info = textureTable[uint32_t(res->deviceHandle)].imageInfo;
    // A slot without a description (height 0) reads as square rather than dividing by zero.
    return info.height ? float(info.width) / float(info.height) : 1.0f;
}
