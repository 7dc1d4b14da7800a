// Geometry buffers: appending vertices, registration and placement, the upload ring, filling from mesh files.
#include <cstring>

#include "console/CVarTable.h"
#include "console/Console.h"
#include "core/FileSystem.h"
#include "core/MemoryManager.h"
#include "render/Renderer.h"

namespace GeometryBuffersLocal {

constexpr uint32_t kRefillChunkBytes = 0x80000;

// Most vertex and index bytes one mesh file may give its device buffers: the file's readers take its size as
// a signed 32-bit value, and a level's largest mesh holds a few MB.
constexpr uint32_t kMaxMeshFileBytes = 0x7FFFFFFF;

// The table and the per-frame list are fixed; a producer past either bound is refused once, loudly.
void WarnGeometryTableFull(const char* what) {
    g_console.Print(nullptr, CConsole::kFailureColour, "Geometry buffer refused: the %s is full\n", what);
}

}  // namespace GeometryBuffersLocal

uint8_t* GeometryBuffer::AllocVertices(uint32_t n, uint32_t* first) {
    GeometryByteArray* array = buildVertices;
    if (!array || stride == 0) {
        return nullptr;
    }
    if (first) {
        *first = builtVertexCount;
    }
    const uint32_t count = array->size / stride + n;
    const uint32_t need = count * stride;
    if (array->capacity < need) {
        uint32_t grown = stride * (count * 11 / 8);
        if (grown < need) {
            grown = need;
        }
        auto* block = static_cast<uint8_t*>(g_memoryManager->Alloc(grown, MEMTAG_DYNARRAY));
        if (!block) {
            return nullptr;
        }
        if (array->data && array->size > 0) {
            std::memcpy(block, array->data, array->size);
        }
        g_memoryManager->Free(array->data);
        array->data = block;
        array->capacity = grown;
    }
    array->size = need;
    uint8_t* out = array->data + builtVertexCount * stride;
    builtVertexCount += n;
    return out;
}

uint32_t CRenderer::RegisterGeometryBuffer(const GeometryBuffer& buffer) {
    const bool listed = buffer.dynamic && !buffer.singleBuffered;
    // The Init Thread registers while the main thread swaps the per-frame list at the end of each frame.
    ScopedLock hold(&lock);
    if (geometryTable.Count() >= kGeometryTableSize || (listed && dynamicGeometryCount >= kDynamicGeometryListSize)) {
        GeometryBuffersLocal::WarnGeometryTableFull(
            listed && geometryTable.Count() < kGeometryTableSize ? "per-frame list" : "geometry table");
        return 0;
    }
    GeometryBuffer entry = buffer;
    CreateGeometryDeviceBuffers(entry);
    entry.drawable = entry.dynamic;
    const uint32_t handle = uint32_t(geometryTable.Append(entry));
    if (listed) {
        dynamicGeometry[dynamicGeometryCount++] = handle;
    }
    return handle;
}

void CRenderer::PlaceGeometryBuffer(const GeometryBuffer& buffer, uint32_t* handle) {
    uint32_t h = *handle;
    if (h != 0 && (!geometryTable.IsValid(h) || geometryTable[h].inUse)) {
        // The old entry still holds the previous load: take the first free entry (never entry 0).
        h = 0;
        for (uint32_t i = 1; i < geometryTable.Count(); ++i) {
            if (!geometryTable[i].inUse) {
                h = i;
                break;
            }
        }
    }
    if (h != 0) {
        geometryTable[h].Assign(buffer);
    } else if (geometryTable.Count() < kGeometryTableSize) {
        h = uint32_t(geometryTable.Append(buffer));
    } else {
        GeometryBuffersLocal::WarnGeometryTableFull("geometry table");
        h = 0;
    }
    *handle = h;
}

uint32_t CRenderer::UploadDynamicVertices(GeometryBuffer& entry, uint32_t count, uint32_t first) {
    if (!entry.dynamic) {
        return first;
    }
    const uint32_t bytes = entry.stride * count;
    entry.lastUploadBytes = bytes;
    uint32_t flags = gfx::LOCK_NOOVERWRITE | gfx::LOCK_NOSYSLOCK;
    if (entry.writeOffset + bytes > entry.vertexBytes || r_geometry_force_discard.intValue) {
        entry.writeOffset = 0;
        flags = gfx::LOCK_DISCARD | gfx::LOCK_NOSYSLOCK;
    }
    void* bits = nullptr;
    if (!entry.vertexBuffer || !gfx::Succeeded(entry.vertexBuffer->Lock(entry.writeOffset, bytes, &bits, flags)) ||
        !bits) {
        return 0;
    }
    if (entry.drawVertices && entry.drawVertices->data) {
        const uint32_t from = first * entry.stride;
        const uint32_t available = entry.drawVertices->size > from ? entry.drawVertices->size - from : 0;
        std::memcpy(bits, entry.drawVertices->data + from, bytes < available ? bytes : available);
    }
    entry.vertexBuffer->Unlock();
    const uint32_t base = entry.stride ? entry.writeOffset / entry.stride : 0;
    entry.writeOffset += bytes;
    return base;
}

bool CRenderer::CreateGeometryDeviceData(uint32_t handle) {
    if (!geometryTable.IsValid(handle)) {
        return false;
    }
    GeometryBuffer& entry = geometryTable[handle];
    if (entry.dynamic) {
        CreateGeometryDeviceBuffers(entry);
        return true;
    }
    // The mesh file must hold the bytes its counts ask for before any device buffer is made for them: the
    // counts come from the .meta, which may claim far more than the file has.
    Ptr<CFileReaderContainer> reader = g_fileSystem ? g_fileSystem->OpenFile(entry.name) : Ptr<CFileReaderContainer>();
    const int64_t fileBytes = reader && reader->file ? int64_t(reader->file->GetSize()) : -1;
    const uint64_t needed = uint64_t(entry.vertexBytes) + entry.indexBytes;
    if (fileBytes >= 0 && needed > uint64_t(fileBytes)) {
        g_console.Print(nullptr, CConsole::kFailureColour,
                        "Mesh %s: its counts need %llu bytes of vertex and index data, the file holds %lld\n",
                        entry.name.c_str(), static_cast<unsigned long long>(needed), static_cast<long long>(fileBytes));
    } else if (fileBytes >= 0) {
        CreateGeometryDeviceBuffers(entry);
        if (entry.vertexBuffer && (entry.indexBuffer || entry.indexBytes == 0) && entry.declaration &&
            RefillGeometryBuffer(entry, reader)) {
            entry.drawable = 1;
            return true;
        }
    }
    entry.drawable = 0;
    ReleaseGeometryDeviceData(entry);
    return false;
}

bool CRenderer::RefillGeometryBuffer(GeometryBuffer& entry, Ptr<CFileReaderContainer> reader) {
    if (!reader || !reader->file) {
        return false;
    }
    TDynArray<uint8_t, TaggedAllocator<MEMTAG_RENDER>> chunk;
    if (!chunk.Resize(GeometryBuffersLocal::kRefillChunkBytes)) {
        return false;
    }
    // The file holds the vertex bytes, then the index bytes.
    auto fill = [&](auto* buffer, uint32_t total) {
        for (uint32_t offset = 0; offset < total;) {
            uint32_t size = total - offset;
            if (size > GeometryBuffersLocal::kRefillChunkBytes) {
                size = GeometryBuffersLocal::kRefillChunkBytes;
            }
            if (reader->file->Read(chunk.Data(), int(size)) != int(size)) {
                return false;
            }
            void* bits = nullptr;
            if (!gfx::Succeeded(buffer->Lock(offset, size, &bits, gfx::LOCK_NOSYSLOCK)) || !bits) {
                ReleaseStreamedTextures();
                bits = nullptr;
                if (!gfx::Succeeded(buffer->Lock(offset, size, &bits, gfx::LOCK_NOSYSLOCK)) || !bits) {
                    return false;
                }
            }
            std::memcpy(bits, chunk.Data(), size);
            buffer->Unlock();
            offset += size;
        }
        return true;
    };
    if (entry.vertexBuffer && !fill(entry.vertexBuffer, entry.vertexBytes)) {
        return false;
    }
    return !entry.indexBuffer || fill(entry.indexBuffer, entry.indexBytes);
}

void CRenderer::ReleaseGeometryDeviceData(GeometryBuffer& entry) {
    gfx::SafeRelease(entry.vertexBuffer);
    gfx::SafeRelease(entry.indexBuffer);
    gfx::SafeRelease(entry.declaration);
}

namespace GeometryBuffersLocal {

void QueueMeshCreate(CRenderer& renderer, const String& fileName, const gfx::VertexElement* elements,
                     uint32_t vertexCount, uint32_t indexCount, uint32_t* deviceHandle) {
    // The sizes in 64 bits: 32-bit products of hostile counts wrap around to small buffers.
    const uint64_t vertexBytes = uint64_t(vertexCount) * 32;
    const uint64_t indexBytes = uint64_t(indexCount) * 2;
    if (vertexBytes + indexBytes > kMaxMeshFileBytes) {
        g_console.Print(
            nullptr, CConsole::kFailureColour,
            "Mesh %s: its counts need %llu bytes of vertex and index data, more than the %u a mesh may have\n",
            fileName.c_str(), static_cast<unsigned long long>(vertexBytes + indexBytes), kMaxMeshFileBytes);
        *deviceHandle = 0;  // the handle names no entry of this mesh, so no later release reaches another's
        return;
    }
    GeometryBuffer buffer;
    buffer.name = fileName;
    buffer.vertexElements = elements;
    buffer.stride = 32;
    buffer.vertexBytes = uint32_t(vertexBytes);
    buffer.indexBytes = uint32_t(indexBytes);
    renderer.PlaceGeometryBuffer(buffer, deviceHandle);
    if (*deviceHandle == 0) {
        buffer.FreeMemory();
        return;
    }
    renderer.PushRenderCommand(RenderCommand{RENDER_CMD_CREATE_GEOMETRY, *deviceHandle, 0, 0, 0, 0});
}

}  // namespace GeometryBuffersLocal

void CRenderer::QueueStaticMeshCreate(const String& fileName, uint32_t vertexCount, uint32_t indexCount,
                                      uint32_t* deviceHandle) {
    GeometryBuffersLocal::QueueMeshCreate(*this, fileName, kStaticMeshVertexElements, vertexCount, indexCount,
                                          deviceHandle);
}

void CRenderer::QueueSkinnedMeshCreate(const String& fileName, uint32_t vertexCount, uint32_t indexCount,
                                       uint32_t* deviceHandle) {
    GeometryBuffersLocal::QueueMeshCreate(*this, fileName, kSkinnedMeshVertexElements, vertexCount, indexCount,
                                          deviceHandle);
}

bool CRenderer::RunCreateGeometryJob(int32_t handle) {
    return g_renderer && g_renderer->CreateGeometryDeviceData(uint32_t(handle));
}

bool CRenderer::RunReleaseGeometryJob(int32_t handle) {
    return g_renderer && handle > 0 && g_renderer->ReleaseGeometryBuffers(uint32_t(handle));
}

bool CRenderer::ReleaseGeometryBuffers(uint32_t handle) {
    if (handle == 0 || !geometryTable.IsValid(handle)) {
        return false;
    }
    GeometryBuffer& entry = geometryTable[handle];
    entry.drawable = 0;
    ReleaseGeometryDeviceData(entry);
    // A later placement overwrites the free entry whole: its arrays and kept data go with the device data.
    entry.FreeMemory();
    entry.inUse = 0;
    return true;
}

void CRenderer::FreeGeometryMemory(GeometryBuffer& entry) { entry.FreeMemory(); }
