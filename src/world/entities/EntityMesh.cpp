// The mesh base: per-entity chunk slots and their shader parameters.
#include "world/entities/EntityMesh.h"

#include "render/GeometryRes.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "resources/MaterialRes.h"

namespace EntityMeshLocal {

// Null stands for a null shader, no renderer, or a handle the shader table does not accept. The
// cast turns a negative handle into a very large index, so IsValid has to run before the table is
// indexed.
const CShaderObject* ShaderObjectOf(const CShaderRes* shader) {
    if (!shader || !g_renderer || !g_renderer->shaderTable.IsValid(uint32_t(shader->deviceHandle))) {
        return nullptr;
    }
    return &g_renderer->shaderTable[uint32_t(shader->deviceHandle)];
}

Vec4 Multiply(const Vec4& a, const Vec4& b) { return Vec4{a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }

// Exact float comparison, component by component. A NaN never equals itself, so writing one counts
// as a change every time.
bool Same(const Vec4& a, const Vec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

// Writes the value into every entry of the register; true when one of them changed.
bool WriteRegister(TDynArray<CMeshMetaInfo::CConstantValue, TChunkAllocator>& list, uint32_t registerIndex,
                   const Vec4& value) {
    // Only entries already in the list are written. A register the slot does not carry is not
    // added, and the result is then false, so the caller leaves the slot's stamp alone.
    bool changed = false;
    for (CMeshMetaInfo::CConstantValue& entry : list) {
        if (entry.registerIndex == registerIndex && !Same(entry.value, value)) {
            entry.value = value;
            changed = true;
        }
    }
    return changed;
}

}  // namespace EntityMeshLocal

uint32_t CEntityMesh::GeometryStamp(const CGeometryBaseRes* geometry) { return geometry ? geometry->runIdCounter : 0; }

void CEntityMesh::SetChunkShaderParam(int32_t chunk, const String& name, const Vec4& value, bool relative) {
    using namespace EntityMeshLocal;
    const CGeometryBaseRes* geometry = GetGeometry();
    if (!geometry || chunk < 0 || uint32_t(chunk) >= m_chunkParams.size() ||
        uint32_t(chunk) >= geometry->GetChunkCount()) {
        return;
    }
    // The copy has to come before the writes. If the block were still uninitialised, the first
    // later EnsureChunkParams would copy the resource's slots over the values set here.
    EnsureChunkParams(uint32_t(chunk));
    const CMeshMetaInfo& meta = geometry->chunks[uint32_t(chunk)];
    Vec4 materialValue{1.0f, 1.0f, 1.0f, 1.0f};
    // One material lookup serves all slots. The reference comes from the resource, not from the
    // slot's current value, so repeated relative calls do not compound: with a material value of
    // 0.5, setting 2 gives 1 however often it is called. Without a material value, each shader's
    // own default takes over below.
    const bool fromMaterial = relative && meta.material && meta.material->FindParam(name, &materialValue);
    CMeshChunkParams& block = m_chunkParams[size_t(chunk)];
    for (auto& group : block.slots) {
        for (CMeshMetaInfo::CPassBinding& slot : group) {
            // Both constant lookups go through the slot's first shader. A slot whose shader does
            // not resolve is skipped and keeps its values and stamp.
            const CShaderObject* object = ShaderObjectOf(slot.shaders[0][0]);
            if (!object) {
                continue;
            }
            bool changed = false;
            uint32_t registerIndex = 0;
            Vec4 shaderDefault{0.0f, 0.0f, 0.0f, 0.0f};
            // Pixel and vertex constants are looked up separately because the same name can sit in
            // a different register, with a different default, in each. One slot may be written
            // through both.
            if (object->FindPixelConstant(name, &shaderDefault, &registerIndex)) {
                const Vec4 reference = fromMaterial ? materialValue : shaderDefault;
                changed |=
                    WriteRegister(slot.pixelConstants, registerIndex, relative ? Multiply(value, reference) : value);
            }
            if (object->FindVertexConstant(name, &shaderDefault, &registerIndex)) {
                const Vec4 reference = fromMaterial ? materialValue : shaderDefault;
                changed |=
                    WriteRegister(slot.vertexConstants, registerIndex, relative ? Multiply(value, reference) : value);
            }
            if (changed) {
                // The counter advances once per changed slot, not once per call: from 40, three
                // changed slots receive 41, 42 and 43. Stamping an unchanged slot would make equal
                // parameters look different and stop draws from being merged.
                slot.runId = ++m_paramStamp;
            }
        }
    }
}

void CEntityMesh::SetShaderParamAllChunks(const String& name, const Vec4& value, bool relative) {
    for (uint32_t chunk = 0; chunk < m_chunkParams.size(); ++chunk) {
        // The call is virtual, so an override of SetChunkShaderParam also applies here. It repeats
        // the check against the geometry's chunk count, which covers blocks left over from a
        // larger geometry.
        SetChunkShaderParam(int32_t(chunk), name, value, relative);
    }
}

void CEntityMesh::SetChunkShaderParamByName(const String& name, const Vec4& value, bool relative,
                                            const String& chunkName) {
    // Where several chunks share the name, only the first one is changed.
    const int32_t chunk = GetChunkByName(chunkName);
    if (chunk >= 0) {
        SetChunkShaderParam(chunk, name, value, relative);
    }
}

void CEntityMesh::SetChunkEmissiveMultiplierByName(float value, const String& chunkName) {
    // The value fills all four components, so it does not matter which one the shader reads.
    // Relative is false: the number replaces the constant and is not scaled by the material's
    // value.
    SetChunkShaderParamByName(String("fEmissiveMultiplier"), Vec4{value, value, value, value}, false, chunkName);
}

int32_t CEntityMesh::GetChunkByName(const String& chunkName) const {
    const CGeometryBaseRes* geometry = GetGeometry();
    if (!geometry) {
        return -1;
    }
    for (uint32_t i = 0; i < geometry->GetChunkCount(); ++i) {
        if (geometry->chunks[i].name == chunkName) {
            return int32_t(i);
        }
    }
    return -1;
}

String CEntityMesh::GetChunkName(int32_t chunk) const {
    const CGeometryBaseRes* geometry = GetGeometry();
    if (!geometry || chunk < 0 || uint32_t(chunk) >= geometry->GetChunkCount()) {
        return String("");
    }
    return geometry->chunks[uint32_t(chunk)].name;
}

void CEntityMesh::RebuildChunkParams(bool dissolveVariant) {
    const CGeometryBaseRes* geometry = GetGeometry();
    if (!geometry) {
        return;
    }
    // The value indexes the first dimension of the blocks' slots in GetChunkSlot. Only groups 0
    // and 1 are selected here, although the blocks also hold the instanced group 2.
    m_variant = dissolveVariant ? 1u : 0u;
    // Blocks added by the resize start uninitialised and are filled by EnsureChunkParams on first
    // use. Surviving blocks keep their slots and their flag, so parameters set earlier outlast a
    // switch of variant.
    m_chunkParams.resize(geometry->GetChunkCount());
    m_paramStamp = GeometryStamp(geometry);
}

void CEntityMesh::EnsureChunkParams(uint32_t chunk) {
    const CGeometryBaseRes* geometry = GetGeometry();
    if (!geometry || chunk >= m_chunkParams.size() || chunk >= geometry->GetChunkCount()) {
        return;
    }
    CMeshChunkParams& block = m_chunkParams[chunk];
    // The copy happens once per block. A second one would throw away the parameters set on this
    // entity.
    if (block.initialised) {
        return;
    }
    const CMeshMetaInfo& meta = geometry->chunks[chunk];
    for (uint32_t group = 0; group < 3; ++group) {
        for (uint32_t kind = 0; kind < CHUNK_PASS_COUNT; ++kind) {
            const CMeshMetaInfo::CPassBinding& own = meta.bindings[group * CHUNK_PASS_COUNT + kind];
            // The resource keeps its slots in one flat array, group after group. With four kinds,
            // the dissolve sun shadow slot (group 1, kind 2) is entry 6 and falls back to entry 2
            // when it has no first shader. Group 0 is copied even when empty, as it has nothing to
            // fall back to.
            block.slots[group][kind] = (group == 0 || own.shaders[0][0]) ? own : meta.bindings[kind];
        }
    }
    block.initialised = 1;
}

const CMeshMetaInfo::CPassBinding* CEntityMesh::GetChunkSlot(uint32_t chunk, uint32_t kind) const {
    if (chunk >= m_chunkParams.size() || kind >= CHUNK_PASS_COUNT || m_variant > 2) {
        return nullptr;
    }
    // The pointer leads into the block vector, so a RebuildChunkParams that resizes it can leave
    // the pointer dangling. The slot has its contents only after EnsureChunkParams has run for the
    // chunk; this method does not trigger the copy.
    return &m_chunkParams[chunk].slots[m_variant][kind];
}

bool CEntityMesh::CastsShadows() const {
    // Mode 2 is answered before the geometry is looked at, so it holds even for a mesh without
    // geometry.
    if (m_shadowMode == 2) {
        return true;
    }
    const CGeometryBaseRes* geometry = GetGeometry();
    if (m_shadowMode != 0 || !geometry) {
        return false;
    }
    // A geometry casts when one of its chunks draws into the sun shadow pass.
    for (const CMeshMetaInfo& chunk : geometry->chunks) {
        if (chunk.renderList[CHUNK_PASS_SUN_SHADOW] != 0) {
            return true;
        }
    }
    return false;
}
