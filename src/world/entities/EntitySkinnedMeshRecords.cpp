// The skinned mesh's draw records: the bone palette block and one record per visible chunk (or merged run of
// chunks) for the main view, the sun shadow and the local-light shadow maps.
#include <cstring>
#include <vector>

#include "console/CVarTable.h"
#include "render/RenderFrameState.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/SkinnedMeshRes.h"
#include "render/TextureRes.h"
#include "render/scene/DebugShapes.h"
#include "resources/MaterialRes.h"
#include "world/World.h"
#include "world/entities/EntityMesh.h"

namespace EntitySkinnedMeshRecordsLocal {

constexpr uint32_t kShadowCasterColour = 0xFFFF0000u;
constexpr uint32_t kDebugList = 13;
constexpr uint32_t kDirectionalRegister = 69;
constexpr uint32_t kForwardLightRegister = 74;
constexpr uint16_t kForwardLightRegisters = 15;

// Handle 0 stands for no texture, the same value BuildRecords writes to stages that nothing binds.
uint32_t TextureHandle(const CTextureRes* texture) { return texture ? uint32_t(texture->deviceHandle) : 0u; }

// Adds a block of a single register to the frame and returns its index, to be entered in a
// record's constant list.
uint32_t PushBlock(RenderFrameState& frame, uint32_t registerIndex, const Vec4& value) {
    const RenderFloat4 v{{value.x, value.y, value.z, value.w}};
    return frame.AddConstantBlock(registerIndex, &v, 1);
}

void SetStageTextures(RenderItem& item, const TDynArray<CMeshMetaInfo::CStageTexture, TChunkAllocator>& textures) {
    for (const CMeshMetaInfo::CStageTexture& entry : textures) {
        // Stages from 11 up are skipped, so that a bad entry doesn't write past the texture slots.
        // A later call overwrites the stages it names and leaves the others, which is how the
        // alternate textures are laid over the normal ones.
        if (entry.stage < 11) {
            item.textures[entry.stage] = TextureHandle(entry.texture);
        }
    }
}

}  // namespace EntitySkinnedMeshRecordsLocal

// Uploads the palette once and returns its block index, the context that every record of the
// submission then shares. Each bone takes 3 registers of 4 floats, so 40 bones make 120. 0 means
// there is nothing to draw.
int32_t CEntitySkinnedMesh::PrepareRender() {
    if (!IsVisible() || !m_geometry || !m_palette || m_boneCount <= 0 || !g_renderer) {
        return 0;
    }
    return int32_t(g_renderer->GetWritingFrameState()->AddConstantBlock(
        kPaletteRegister, reinterpret_cast<const RenderFloat4*>(m_palette), uint16_t(m_boneCount * 3)));
}

void CEntitySkinnedMesh::SubmitRenderPart(int32_t context, uint16_t, uint32_t passMask, const SEntityBox&) {
    if (!IsVisible() || !m_geometry) {
        return;
    }
    // One box serves all passes of the call, both for choosing lights and as the bounds stored in
    // the records.
    const SEntityBox box = GetBounds();
    // Bit 1 asks for the main view, bit 2 for the sun shadow; one call may carry both.
    if (passMask & 1u) {
        BuildRecords(context, CHUNK_PASS_BASE, box, false, 0);
        BuildRecords(context, CHUNK_PASS_COMPOSITION, box, false, 0);
    }
    if ((passMask & 2u) && r_shadows.GetInt() != 0 && r_shadows_directional.GetInt() != 0 && m_shadowMode != 1) {
        // The records are built whatever the debug variable says, since the call stands first in
        // the condition. The box is drawn only if at least one record came out.
        if (BuildRecords(context, CHUNK_PASS_SUN_SHADOW, box, false, 0) > 0 && r_show_shadow_casters.GetInt() != 0) {
            DrawBox3D(DebugBox{box.min, box.max}, EntitySkinnedMeshRecordsLocal::kShadowCasterColour,
                      EntitySkinnedMeshRecordsLocal::kDebugList);
        }
    }
}

int32_t CEntitySkinnedMesh::SubmitPartForLight(uint16_t, uint32_t layerMask) {
    // Called apart from the main view's submission, so it uploads a palette block of its own for
    // the light's records.
    const int32_t context = PrepareRender();
    if (context == 0) {
        return 0;
    }
    return BuildRecords(context, CHUNK_PASS_LOCAL_SHADOW, GetBounds(), true, layerMask);
}

// Makes the records of one pass for the visible chunks and returns how many were added; a chunk
// merged into the record before it doesn't count. For a light the lighting choice is left out and
// the layer mask is stored instead.
int32_t CEntitySkinnedMesh::BuildRecords(int32_t context, uint32_t kind, const SEntityBox& bounds, bool forLight,
                                         uint32_t layerMask) {
    using namespace EntitySkinnedMeshRecordsLocal;
    if (!m_geometry || !g_renderer || kind >= CHUNK_PASS_COUNT) {
        return 0;
    }
    RenderFrameState& frame = *g_renderer->GetWritingFrameState();
    const bool merge = r_merge_dips.GetInt() != 0;
    int32_t made = 0;
    int64_t lastItem = -1;  // the record a following chunk may join
    uint32_t lastStamp = 0;
    for (uint16_t chunk : m_visibleChunks) {
        // The visible list may hold numbers the geometry doesn't have; they must not reach the
        // chunk table.
        if (chunk >= m_geometry->GetChunkCount()) {
            continue;
        }
        const CMeshMetaInfo& meta = m_geometry->chunks[chunk];
        const CMeshMetaInfo::CPassBinding* slot = GetChunkSlot(chunk, kind);
        const uint32_t list = meta.renderList[kind];
        // List 0 means the chunk takes no part in this pass. Clearing lastItem makes the next
        // drawn chunk start a record of its own.
        if (!slot || list == 0) {
            lastItem = -1;
            continue;
        }
        if (merge && lastItem >= 0 && lastStamp == slot->runId) {
            RenderItem& previous = frame.items[uint32_t(lastItem)];
            // Chunks join only if their indices follow on without a gap: a record starting at
            // index 300 with 20 triangles ends at 360, so the next chunk must start at 360. The
            // equal runId tested above stands for matching bindings, as the joined chunk's own are
            // never looked at.
            if (previous.startIndex + 3u * previous.primitiveCount == meta.startIndex) {
                previous.primitiveCount += meta.primitiveCount;
                previous.vertexCount += meta.vertexRange;
                continue;
            }
        }
        const uint8_t passFlags = meta.passFlags[kind];
        const bool lit = !forLight && (passFlags & CHUNK_FLAG_FORWARD_LIT) != 0;
        uint32_t lightGroups = 0;
        bool ambientCube = false;
        Vec4 lights[kForwardLightRegisters];
        // Sets the light groups and the ambient cube flag that pick the shader below. Unlit chunks
        // and entities without a world keep 0 and false and get the plain variant.
        if (lit && g_world) {
            g_world->SelectLights(bounds, lightGroups, ambientCube, lights);
        }
        RenderItem* item = frame.AddRenderItem();
        item->flags = (passFlags & CHUNK_FLAG_REFRACTION) ? 3u : 1u;
        std::memcpy(item->boundsMin, &bounds.min, sizeof(item->boundsMin));
        std::memcpy(item->boundsMax, &bounds.max, sizeof(item->boundsMax));
        item->geometry = uint32_t(m_geometry->deviceHandle);
        item->firstVertex = meta.baseIndex;
        item->startIndex = meta.startIndex;
        item->primitiveCount = meta.primitiveCount;
        item->vertexCount = meta.vertexRange;
        item->primitiveType = 2;
        item->list = list;
        const CShaderRes* shader = forLight ? slot->shaders[0][0] : slot->shaders[ambientCube ? 1 : 0][lightGroups];
        item->shader = shader ? uint32_t(shader->deviceHandle) : 0u;
        item->raster.cullMode = uint8_t(meta.cullMode[kind]);
        item->raster.stencilPassOp = meta.stencilPassOp[kind];
        item->raster.stencilMask = meta.stencilMask[kind];
        item->raster.stencilRef = meta.stencilRef[kind];
        // Scissor and blend are cleared first and blend is set again only by the pass's own flag,
        // so neither carries over from the record's earlier state.
        item->raster.flags = uint8_t(item->raster.flags & ~(RasterState::FLAG_SCISSOR | RasterState::FLAG_BLEND));
        if (passFlags & CHUNK_FLAG_ALPHA_BLEND) {
            item->raster.flags |= RasterState::FLAG_BLEND;
        }
        // Stages the chunk doesn't bind must read as no texture rather than keep an earlier value.
        for (uint32_t& texture : item->textures) {
            texture = 0;
        }
        SetStageTextures(*item, slot->textures);
        // Laid over the normal textures, so a stage without an alternate keeps its usual one.
        if (m_destroyedMaterial) {
            SetStageTextures(*item, slot->alternateTextures);
        }
        if (forLight) {
            item->layerMask = layerMask;
            item->raster.blendMode = 0;
        } else {
            item->raster.blendMode = uint8_t(meta.material ? meta.material->blendMode : 0);
        }
        // The record is remembered by its index and fetched again once the blocks are in, so
        // nothing depends on the pointer staying good in between.
        const uint32_t itemIndex = frame.items.Count() - 1;

        // The blocks first, then each list in one run: a list is one contiguous stretch of entries.
        // Their lists are the thread's, borrowed for the record: a frame makes records for every visible part.
        static thread_local std::vector<uint32_t> s_blocks[2];
        std::vector<uint32_t> vertexBlocks;
        std::vector<uint32_t> pixelBlocks;
        vertexBlocks.swap(s_blocks[0]);
        pixelBlocks.swap(s_blocks[1]);
        vertexBlocks.clear();
        pixelBlocks.clear();
        // The shared palette leads the vertex list; the chunk's own constants follow it.
        vertexBlocks.push_back(uint32_t(context));
        for (const CMeshMetaInfo::CConstantValue& entry : slot->vertexConstants) {
            vertexBlocks.push_back(PushBlock(frame, entry.registerIndex, entry.value));
        }
        // A light's record gets a pixel list even when it is empty. In the other passes a record
        // without pixel constants or lighting gets none, and its pixelConstants field is left
        // alone.
        const bool pixelList = forLight || slot->pixelConstants.Count() != 0 || lit;
        for (const CMeshMetaInfo::CConstantValue& entry : slot->pixelConstants) {
            pixelBlocks.push_back(PushBlock(frame, entry.registerIndex, entry.value));
        }
        if (lit) {
            pixelBlocks.push_back(
                PushBlock(frame, kDirectionalRegister, Vec4{m_directionalStrength, 0.0f, 0.0f, 0.0f}));
            if (lightGroups != 0) {
                pixelBlocks.push_back(frame.AddConstantBlock(kForwardLightRegister,
                                                             reinterpret_cast<const RenderFloat4*>(lights),
                                                             uint16_t(kForwardLightRegisters * lightGroups)));
            }
        }
        item = &frame.items[itemIndex];
        // The record stores only where its list starts; the end mark written after the entries
        // closes it. No other entries may be pushed in between.
        item->vertexConstants = frame.constantLists.Count();
        for (uint32_t block : vertexBlocks) {
            frame.PushConstantListEntry(block);
        }
        frame.EndVertexConstantList();
        if (pixelList) {
            item->pixelConstants = frame.constantLists.Count();
            for (uint32_t block : pixelBlocks) {
                frame.PushConstantListEntry(block);
            }
            frame.EndPixelConstantList();
        }
        // Gives the lists back with the memory they have grown, ready for the next record on this
        // thread.
        s_blocks[0].swap(vertexBlocks);
        s_blocks[1].swap(pixelBlocks);
        ++made;
        // The following chunk may now join this record if its runId and index range fit.
        lastItem = int64_t(itemIndex);
        lastStamp = slot->runId;
    }
    return made;
}
