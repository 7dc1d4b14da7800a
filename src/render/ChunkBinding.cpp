// The material binding of mesh chunks: the material search up the folder tree, merged parameters, the pass
// bindings' textures and constants, the dependencies and the run ids.
#include <cstring>

#include "render/GeometryRes.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/TextureRes.h"
#include "resources/MaterialRes.h"

// A new map of the chunk's entries overridden by the material's.
template <typename V, typename A1, typename A2>
TMap<String, V> MergeParameters(TMap<String, V, A1> chunkValues, const TMap<String, V, A2>& materialValues) {
    // The chunk's entries go in first and the material's second, so on a shared key the material's
    // value replaces the chunk's.
    TMap<String, V> merged;
    for (TMapIterator<String, V, A1> it(chunkValues); !it.IsEnd(); it.Advance()) {
        merged.Set(it->key, it->value);
    }
    // The iterator takes a non-const map, hence the cast; the loop only reads the material's
    // entries.
    for (TMapIterator<String, V, A2> it(const_cast<TMap<String, V, A2>&>(materialValues)); !it.IsEnd(); it.Advance()) {
        merged.Set(it->key, it->value);
    }
    return merged;
}

// Rebuilds the binding's four lists from the register maps of shaders[0][0]. A forward-lit binding
// holds up to sixteen shaders, yet only this first one is asked for registers and defaults.
void CMeshMetaInfo::CPassBinding::Bind(const TMap<String, Vec4>& parameters,
                                       const TMap<String, String>& textParameters) {
    vertexConstants.Clear();
    pixelConstants.Clear();
    textures.Clear();
    alternateTextures.Clear();
    CShaderRes* shader = shaders[0][0];
    // The lists are cleared before this test, so a binding without a usable shader ends up with
    // empty lists instead of values from an earlier Bind.
    if (!shader || !g_renderer || !g_renderer->shaderTable.IsValid(uint32_t(shader->deviceHandle))) {
        return;
    }
    CShaderObject& object = g_renderer->shaderTable[uint32_t(shader->deviceHandle)];
    textures.Reserve(object.psSamplerMap.Count());
    // Texture sizes asked for by "<sampler>Size" pixel constants; they win over any parameter.
    TMap<String, Vec4> sizes;
    using TSamplerIterator = TMapIterator<String, CShaderObject::CSamplerDesc, TaggedAllocator<MEMTAG_RESOURCE>>;
    for (TSamplerIterator it(object.psSamplerMap); !it.IsEnd(); it.Advance()) {
        const String samplerName = it->key;
        const uint32_t stage = it->value.registerIndex;
        const String destroKey = String::Format("Destro%s", samplerName.c_str());
        // For a sampler named Diffuse the key is DestroDiffuse. There is no fallback to the
        // shader's own texture name here: without the parameter the stage gets no alternate.
        if (const String* destro = textParameters.FindValue(destroKey)) {
            if (CTextureRes* alternate = g_textureManager.Get(*destro)) {
                alternateTextures.Add(CStageTexture{stage, alternate});
            }
        }
        const String* named = textParameters.FindValue(samplerName);
        // A text parameter named after the sampler wins; otherwise the texture name stored in the
        // shader's sampler entry is used.
        CTextureRes* texture = g_textureManager.Get(named ? *named : it->value.textureName);
        const String sizeName = String::Format("%sSize", samplerName.c_str());
        // Computed only when the pixel shader has such a constant. A 512 by 256 texture gives
        // (512, 256, 1/512, 1/256).
        if (texture && object.psConstantMap.FindValue(sizeName)) {
            const float width = float(texture->GetWidth());
            const float height = float(texture->GetHeight());
            sizes.Set(sizeName, Vec4{width, height, 1.0f / width, 1.0f / height});
        }
        // A missing texture adds no entry, so the list can be shorter than the sampler map. Read
        // the stage from the entry, not from its position.
        if (texture) {
            textures.Add(CStageTexture{stage, texture});
        }
    }
    using TConstantIterator = TMapIterator<String, CShaderObject::CConstantDesc, TaggedAllocator<MEMTAG_RESOURCE>>;
    vertexConstants.Reserve(object.vsConstantMap.Count());
    // Every constant of the shader gets an entry, with the shader's default where no parameter has
    // its name.
    for (TConstantIterator it(object.vsConstantMap); !it.IsEnd(); it.Advance()) {
        const Vec4* value = parameters.FindValue(it->key);
        vertexConstants.Add(CConstantValue{it->value.registerIndex, value ? *value : it->value.defaultValue});
    }
    pixelConstants.Reserve(object.psConstantMap.Count());
    for (TConstantIterator it(object.psConstantMap); !it.IsEnd(); it.Advance()) {
        const Vec4* value = parameters.FindValue(it->key);
        // Looked up after the parameter so that the real texture size replaces a parameter of the
        // same name.
        if (const Vec4* size = sizes.FindValue(it->key)) {
            value = size;
        }
        pixelConstants.Add(CConstantValue{it->value.registerIndex, value ? *value : it->value.defaultValue});
    }
}

// Finds each chunk's material by trying the mesh's folder first and then each parent. With the
// parts data, units, tank and the material steel it asks for data/units/tank/materials/steel, then
// data/units/materials/steel, then data/materials/steel. Once all chunks are bound it numbers the
// runs.
void CGeometryBaseRes::BindMaterials() {
    TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>> parts;
    String::Split(name.GetDirectory(), parts, String("/"));
    if (parts.IsEmpty()) {
        // One empty part keeps the search loop running once for a mesh without a folder; with no
        // parts, depth would start at 0 and no material would be asked for.
        parts.Add(String());
    }
    for (uint32_t c = 0; c < chunks.Count(); ++c) {
        CMeshMetaInfo& chunk = chunks[c];
        const String* named = chunk.textParameters.FindValue(String("Material"));
        const String materialName = named ? *named : String();
        chunk.material = nullptr;
        for (uint32_t depth = parts.Count(); depth >= 1; --depth) {
            String candidate;
            for (uint32_t i = 0; i < depth; ++i) {
                candidate = String::Format("%s%s/", candidate.c_str(), parts[i].c_str());
            }
            candidate = String::Format("%smaterials/%s", candidate.c_str(), materialName.c_str());
            CMaterialRes* material = g_materialManager.Get(candidate);
            chunk.material = material;
            // Getting the manager's default resource means this candidate was not found. The
            // search ends at the first other material, or at depth 1, where even the default is
            // kept.
            if (!material || material != g_materialManager.defaultResource || depth == 1) {
                // Without any material (not even the default) the next shorter candidate may still exist.
                if (material || depth == 1) {
                    break;
                }
                continue;
            }
            // Gives back the default received for this candidate before the next shorter folder is
            // tried. The material that ends the search is not released here.
            material->Release();
        }
        // Must follow the material search, because shader names and parameters come from
        // chunk.material, and precede the run numbering, which compares the texture lists filled
        // here.
        BindChunk(c);
    }
    // Consecutive bindings (chunk by chunk within one binding index) that show the same textures from the
    // same base vertex share a run id, so the mesh entities can draw them as one.
    runIdCounter = 0;
    // The previous list is carried over from one binding index to the next, so the last chunk of
    // one index and the first of the next can share a run id.
    TDynArray<CMeshMetaInfo::CStageTexture, TChunkAllocator> previous;
    uint32_t previousBase = 0;
    for (uint32_t index = 0; index < kChunkBindingCount; ++index) {
        for (CMeshMetaInfo& chunk : chunks) {
            CMeshMetaInfo::CPassBinding& binding = chunk.bindings[index];
            // Textures are compared position by position, so the same textures in another order
            // start a new run. An empty list with a baseIndex of 0 matches the starting state and
            // gets id 0; otherwise the first id is 1.
            bool same = binding.textures.Count() == previous.Count() && chunk.baseIndex == previousBase;
            for (uint32_t i = 0; same && i < previous.Count(); ++i) {
                same = binding.textures[i] == previous[i];
            }
            if (!same) {
                previous = binding.textures;
                previousBase = chunk.baseIndex;
                ++runIdCounter;
            }
            binding.runId = runIdCounter;
        }
    }
}

// The order matters: BuildChunkShaders fills the shader slots that BindChunkParameters reads.
// Dependencies are therefore added as textures, then the material, then shaders.
void CGeometryBaseRes::BindChunk(uint32_t index) {
    CMeshMetaInfo& chunk = chunks[index];
    BuildChunkShaders(chunk);
    BindChunkParameters(chunk);
    if (chunk.material) {
        dependencies.Add(chunk.material);
    }
    // Every shader got for the chunk is held once, column by column.
    for (const CMeshMetaInfo::CPassBinding& binding : chunk.bindings) {
        // Columns are the outer loop, as in the forward-lit fetch of BuildChunkShaders, so shaders
        // are added in the order they were fetched.
        for (uint32_t column = 0; column < 4; ++column) {
            for (uint32_t row = 0; row < 4; ++row) {
                if (binding.shaders[row][column]) {
                    dependencies.Add(binding.shaders[row][column]);
                }
            }
        }
    }
}

void CGeometryBaseRes::BindChunkParameters(CMeshMetaInfo& chunk) {
    static const TMap<String, Vec4, TaggedAllocator<MEMTAG_RESOURCE>> kNoValues;
    static const TMap<String, String, TaggedAllocator<MEMTAG_RESOURCE>> kNoTexts;
    const TMap<String, Vec4> parameters =
        MergeParameters(chunk.parameters, chunk.material ? chunk.material->parameters : kNoValues);
    const TMap<String, String> textParameters =
        MergeParameters(chunk.textParameters, chunk.material ? chunk.material->textParameters : kNoTexts);
    for (CMeshMetaInfo::CPassBinding& binding : chunk.bindings) {
        if (binding.shaders[0][0]) {
            binding.Bind(parameters, textParameters);
        }
    }
    // Alternate textures are recorded as well as the normal ones, so both are among the mesh's
    // dependencies.
    for (const CMeshMetaInfo::CPassBinding& binding : chunk.bindings) {
        for (const CMeshMetaInfo::CStageTexture& entry : binding.textures) {
            dependencies.Add(entry.texture);
        }
        for (const CMeshMetaInfo::CStageTexture& entry : binding.alternateTextures) {
            dependencies.Add(entry.texture);
        }
    }
}
