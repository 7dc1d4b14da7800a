// The render-state cache: raster state, sampler words, textures, shaders, streams and instancing.
#include "render/Renderer.h"

namespace RenderStateCacheLocal {

// Source and destination factors of blend modes 0 to 3 (mode 4 sets the separate alpha factors instead).
constexpr uint32_t kBlendFactors[4][2] = {{gfx::BLEND_SRCALPHA, gfx::BLEND_INVSRCALPHA},
                                          {gfx::BLEND_ONE, gfx::BLEND_ONE},
                                          {gfx::BLEND_ONE, gfx::BLEND_INVSRCALPHA},
                                          {gfx::BLEND_DESTCOLOR, gfx::BLEND_ZERO}};

// Indexed by SamplerState::EField, so the order must match that enum: entry 3 is the mag filter,
// as MAG_FILTER is 3.
constexpr uint32_t kSamplerFieldStates[6] = {gfx::SAMP_ADDRESSU,  gfx::SAMP_ADDRESSV,  gfx::SAMP_ADDRESSW,
                                             gfx::SAMP_MAGFILTER, gfx::SAMP_MINFILTER, gfx::SAMP_MIPFILTER};

}  // namespace RenderStateCacheLocal

// Apart from the stream frequencies nothing is sent to the device; the other values are only
// recorded. Later Apply and Bind calls skip whatever equals the cache, so these records must agree
// with what the device really holds.
void RenderStateCache::SetDefaults(gfx::IDevice* device) {
    binding = GeometryBinding();
    raster = RasterState();
    pixelShader = nullptr;
    vertexShader = nullptr;
    for (SamplerState& sampler : samplers) {
        // Only the low 24 bits are reset; the top byte of each word survives.
        sampler.SetDefault();
    }
    // Must run before instanceCount is zeroed below, since the old count tells whether the device
    // still has instancing frequencies set.
    if (instanceCount != 0 && device) {
        device->SetStreamSourceFreq(0, 1);
        device->SetStreamSourceFreq(1, 1);
    }
    instanceCount = 0;
    for (int32_t& texture : textures) {
        texture = 0;
    }
}

// Sends only the differences between the cached and the wanted state. The old state is copied
// first because the cache is overwritten before the comparisons, and the cache takes the new state
// even when there is no device.
void CRenderer::ApplyRasterState(const RasterState& state, RenderStateCache& cache) {
    const RasterState old = cache.raster;
    cache.raster = state;
    // The rectangle is compared by its own coordinates; FLAG_RECT_CHANGED is not consulted.
    const bool rectChanged = old.scissorLeft != state.scissorLeft || old.scissorTop != state.scissorTop ||
                             old.scissorRight != state.scissorRight || old.scissorBottom != state.scissorBottom;
    // XOR leaves a bit set where the two states differ: old flags 1 (scissor) and new flags 4
    // (blend) give 5, so both enables are sent, scissor off and blend on.
    const uint8_t flagDiff = uint8_t(old.flags ^ state.flags);
    if (!device) {
        return;
    }
    if (old.cullMode != state.cullMode) {
        // The stored mode is one below the device's number: 0 (no culling) is sent as 1.
        device->SetRenderState(gfx::RS_CULLMODE, uint32_t(state.cullMode) + 1);
    }
    if (flagDiff & RasterState::FLAG_BLEND) {
        device->SetRenderState(gfx::RS_ALPHABLENDENABLE, (state.flags & RasterState::FLAG_BLEND) ? 1 : 0);
    }
    if (flagDiff & RasterState::FLAG_SCISSOR) {
        device->SetRenderState(gfx::RS_SCISSORTESTENABLE, (state.flags & RasterState::FLAG_SCISSOR) ? 1 : 0);
    }
    if (rectChanged) {
        const gfx::Rect rect{state.scissorLeft, state.scissorTop, state.scissorRight, state.scissorBottom};
        device->SetScissorRect(&rect);
    }
    // Factors are sent on a mode change whether or not blending is enabled, so enabling it later
    // with the same mode needs only the enable call.
    if (old.blendMode != state.blendMode) {
        if (state.blendMode < 4) {
            device->SetRenderState(gfx::RS_SRCBLEND, RenderStateCacheLocal::kBlendFactors[state.blendMode][0]);
            device->SetRenderState(gfx::RS_DESTBLEND, RenderStateCacheLocal::kBlendFactors[state.blendMode][1]);
        } else if (state.blendMode == 4) {
            // Mode 4 touches only the alpha factors; the source and destination factors stay as
            // the previous mode left them.
            device->SetRenderState(gfx::RS_SRCBLENDALPHA, gfx::BLEND_ZERO);
            device->SetRenderState(gfx::RS_DESTBLENDALPHA, gfx::BLEND_INVSRCALPHA);
        }
    }
    if (old.stencilRef != state.stencilRef) {
        device->SetRenderState(gfx::RS_STENCILREF, state.stencilRef);
    }
    if (old.stencilPassOp != state.stencilPassOp) {
        device->SetRenderState(gfx::RS_STENCILPASS, state.stencilPassOp);
    }
    if (old.stencilMask != state.stencilMask) {
        device->SetRenderState(gfx::RS_STENCILMASK, state.stencilMask);
    }
}

// `words` is the cached array and `stage` must be a valid index into it. Going from 0x222111 to
// 0x222133 changes fields 0 and 1 from 1 to 3, so two device calls are made, for address U and V.
void CRenderer::ApplySamplerState(uint32_t stage, SamplerState* words, SamplerState word) {
    SamplerState& current = words[stage];
    if (current.word == word.word) {
        return;
    }
    if (device) {
        for (uint32_t field = 0; field < 6; ++field) {
            const auto f = SamplerState::EField(field);
            if (current.GetField(f) != word.GetField(f)) {
                device->SetSamplerState(stage, RenderStateCacheLocal::kSamplerFieldStates[field],
                                        uint32_t(word.GetField(f)));
            }
        }
    }
    // Stored after the loop, which still needs the old fields. Words that differ only in the top
    // byte make no device call but are still recorded here.
    current = word;
}

// For textures given by pointer instead of by slot handle. The pointer is not cached, so the
// texture and a zero LOD bias are sent on every call.
void CRenderer::BindTexture(SamplerState word, uint32_t stage, RenderStateCache& cache, gfx::IBaseTexture* texture) {
    ApplySamplerState(stage, cache.samplers, word);
    // Overwrites the handle recorded for this stage, so the cache no longer claims that a slot's
    // texture is bound there.
    cache.textures[stage] = -1;
    if (device) {
        device->SetTexture(stage, texture);
        device->SetSamplerState(stage, gfx::SAMP_MIPMAPLODBIAS, 0);
    }
}

// Each half is compared by pointer and bound on its own, so two permutations sharing a vertex
// shader cost only the pixel shader call.
void CRenderer::BindShaderPair(const CShaderObject& shader, RenderStateCache& cache) {
    if (cache.pixelShader != shader.psShader) {
        cache.pixelShader = shader.psShader;
        if (device) {
            device->SetPixelShader(shader.psShader);
        }
    }
    if (cache.vertexShader != shader.vsShader) {
        cache.vertexShader = shader.vsShader;
        if (device) {
            device->SetVertexShader(shader.vsShader);
        }
    }
}

// Covers the 11 stages a shader object describes; cached stages 11 to 15 keep their words.
void CRenderer::ApplyShaderSamplers(RenderStateCache& cache, const CShaderObject& shader) {
    BindShaderPair(shader, cache);
    // Most stages already hold the shader's words: those are passed over without a call.
    for (uint32_t stage = 0; stage < 11; ++stage) {
        if (cache.samplers[stage].word != shader.samplerStates[stage].word) {
            ApplySamplerState(stage, cache.samplers, shader.samplerStates[stage]);
        }
    }
}

// As with the raster state, the cache takes the new binding first and the old copy decides which
// calls are needed. A change of stride or offset alone is enough to set a stream again.
void CRenderer::BindGeometry(const GeometryBinding& binding, RenderStateCache& cache) {
    const GeometryBinding old = cache.binding;
    cache.binding = binding;
    if (!device) {
        return;
    }
    if (old.indices != binding.indices) {
        device->SetIndices(binding.indices);
    }
    if (old.buffer0 != binding.buffer0 || old.stride0 != binding.stride0) {
        device->SetStreamSource(0, binding.buffer0, 0, binding.stride0);
    }
    // A draw without an instance buffer has buffer1 null, so the first one after an instanced draw
    // clears stream 1 here.
    if (old.buffer1 != binding.buffer1 || old.stride1 != binding.stride1 || old.offset1 != binding.offset1) {
        device->SetStreamSource(1, binding.buffer1, binding.offset1, binding.stride1);
    }
    if (old.declaration != binding.declaration) {
        device->SetVertexDeclaration(binding.declaration);
    }
}

// Binds the entry as a plain draw with stream 1 empty; without a state cache it does nothing.
void CRenderer::BindGeometryEntry(const GeometryBuffer& entry) {
    if (stateCache) {
        BindGeometry(MakeGeometryBinding(entry, nullptr, 0), *stateCache);
    }
}

GeometryBinding CRenderer::MakeGeometryBinding(const GeometryBuffer& main, const GeometryBuffer* instance,
                                               uint32_t offset1) {
    GeometryBinding binding;
    binding.indices = main.indexBuffer;
    binding.buffer0 = main.vertexBuffer;
    binding.stride0 = main.stride;
    binding.buffer1 = instance ? instance->vertexBuffer : nullptr;
    binding.stride1 = instance ? instance->stride : 0;
    // An instanced draw's declaration describes both streams.
    binding.declaration = instance ? instance->declaration : main.declaration;
    // Copied even when `instance` is null, so callers without a second stream pass 0 to keep equal
    // bindings equal.
    binding.offset1 = offset1;
    return binding;
}

void CRenderer::SetInstanceCount(uint32_t count, RenderStateCache& cache) {
    if (count == cache.instanceCount) {
        return;
    }
    if (device) {
        if (count > 0) {
            // For 50 instances stream 0 carries the count 50 and repeats its geometry that often,
            // while stream 1 advances one element per instance.
            device->SetStreamSourceFreq(0, gfx::kStreamIndexedData | count);
            device->SetStreamSourceFreq(1, gfx::kStreamInstanceData | 1u);
        } else {
            // Frequency 1 on both streams is the ordinary setting; without it later plain draws
            // would still use the instanced frequencies.
            device->SetStreamSourceFreq(0, 1);
            device->SetStreamSourceFreq(1, 1);
        }
    }
    cache.instanceCount = count;
}
