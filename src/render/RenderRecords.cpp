// Geometry buffer arrays, GPU queries and shader constant lookups.
#include "render/RenderRecords.h"

#include <utility>

#include "core/MemoryManager.h"

namespace {

// Placement new runs the field initialisers, so a fresh array has null data and size and capacity
// 0. Gives null when the allocation fails.
GeometryByteArray* NewGeometryByteArray() {
    void* memory = g_memoryManager->Alloc(sizeof(GeometryByteArray), MEMTAG_DYNARRAY);
    return memory ? new (memory) GeometryByteArray() : nullptr;
}

// The data block goes first because its pointer lives inside the array record. Taking the pointer
// by reference lets the caller's copy become null, so a second call does nothing.
void FreeGeometryByteArray(GeometryByteArray*& array) {
    if (array) {
        g_memoryManager->Free(array->data);
        g_memoryManager->Free(array);
        array = nullptr;
    }
}

}  // namespace

GeometryBuffer::GeometryBuffer() : drawVertices(NewGeometryByteArray()), buildVertices(NewGeometryByteArray()) {}

void GeometryBuffer::ClearBuild() {
    if (buildVertices) {
        buildVertices->size = 0;
    }
    builtVertexCount = 0;
}

// The vertices just built become the ones to draw, and the array drawn before is emptied for new
// appends. The built vertex count is zeroed too: after 300 built vertices it reads 0, so read it
// before the swap.
void GeometryBuffer::SwapArrays() {
    std::swap(drawVertices, buildVertices);
    ClearBuild();
}

// Assign shares the arrays between entries, so only one of the sharing entries may call this; the
// others would keep dangling pointers.
void GeometryBuffer::FreeMemory() {
    g_memoryManager->Free(const_cast<void*>(initialIndexData));
    g_memoryManager->Free(const_cast<void*>(initialVertexData));
    initialIndexData = nullptr;
    initialVertexData = nullptr;
    FreeGeometryByteArray(drawVertices);
    FreeGeometryByteArray(buildVertices);
}

// --- GpuQuery ---

bool GpuQuery::Create(gfx::IDevice* device, uint32_t type) {
    Clear();
    // Drops the pointer without releasing it; a query still held must go through ReleaseQuery
    // first.
    query = nullptr;
    return device && gfx::Succeeded(device->CreateQuery(type, &query));
}

// When an earlier answer is still pending, Begin does nothing, and the matching End then does
// nothing either because the state is not BEGUN.
void GpuQuery::Begin() {
    if (state == IDLE && query) {
        query->Issue(gfx::ISSUE_BEGIN);
        state = BEGUN;
    }
}

void GpuQuery::End() {
    if (state == BEGUN && query) {
        query->Issue(gfx::ISSUE_END);
        state = ISSUED;
    }
}

void GpuQuery::IssueEnd() {
    if (state == IDLE && query) {
        query->Issue(gfx::ISSUE_END);
        state = ISSUED;
    }
}

uint32_t GpuQuery::Poll() {
    if (state == ISSUED && query) {
        uint32_t answer = 0;
        const gfx::Result r = query->GetData(&answer, 4, 0);
        if (r == gfx::kOk) {
            result = answer;
            state = IDLE;
        }
    }
    return result;
}

void GpuQuery::Wait() {
    if (state == ISSUED && query) {
        // A lost device answers with a failure, which ends the wait as well.
        while (query->GetData(nullptr, 0, gfx::kGetDataFlush) == gfx::kNotReady) {}
        // No answer is stored here: result keeps the value of the last successful Poll.
        state = IDLE;
    }
}

// --- CShaderObject ---

namespace {

// When the name is absent both outputs stay untouched; either output pointer may be null.
bool FindShaderConstant(const CShaderObject::TConstantMap& map, const String& name, Vec4* defaultValue,
                        uint32_t* registerIndex) {
    const CShaderObject::CConstantDesc* desc = map.IsEmpty() ? nullptr : map.FindValue(name);
    if (!desc) {
        return false;
    }
    if (registerIndex) {
        *registerIndex = desc->registerIndex;
    }
    if (defaultValue) {
        *defaultValue = desc->defaultValue;
    }
    return true;
}

}  // namespace

bool CShaderObject::FindPixelConstant(const String& name, Vec4* defaultValue, uint32_t* registerIndex) const {
    return FindShaderConstant(psConstantMap, name, defaultValue, registerIndex);
}

bool CShaderObject::FindVertexConstant(const String& name, Vec4* defaultValue, uint32_t* registerIndex) const {
    return FindShaderConstant(vsConstantMap, name, defaultValue, registerIndex);
}
