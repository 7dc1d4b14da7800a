// Drawing Animatix trees: triangle batches of the evaluated polygons, and the default submission that draws
// them (with the hosted windows between them) through the 2-D seam.
#include <cstdio>
#include <memory>
#include <vector>

#include "animatix/AnimatixObject.h"
#include "core/ShellTrace.h"
#include "render/scene/Draw2D.h"

namespace AnimatixBatchesLocal {

// The record's colour: the play state's alpha (truncated to a byte) over its RGB.
uint32_t RecordColour(const CAnimatixPlayInfo& info) {
    float alpha = info.alpha * 255.0f;
    alpha = alpha < 0.0f ? 0.0f : (alpha > 255.0f ? 255.0f : alpha);
    return (uint32_t(alpha) << 24) | (info.color & 0x00FFFFFFu);
}

// Colour with its alpha byte scaled by the draw alpha.
uint32_t ScaledAlpha(uint32_t colour, float alpha) {
    float a = float(colour >> 24) * alpha;
    a = a < 0.0f ? 0.0f : (a > 255.0f ? 255.0f : a);
    return (uint32_t(a + 0.5f) << 24) | (colour & 0x00FFFFFFu);
}

}  // namespace AnimatixBatchesLocal

void CAnimatixBatches::Reset() {
    for (auto& batch : batches) {
        batch.Clear();
    }
    if (batches.empty()) {
        batches.emplace_back();
    }
    current = 0;
    windows.Clear();
}

CAnimatixTriangle& CAnimatixBatches::Append() {
    if (batches.empty()) {
        batches.emplace_back();
    }
    auto& batch = batches[current];
    batch.Add(CAnimatixTriangle());
    return batch[batch.Count() - 1];
}

void CAnimatixBatches::HostWindow(const Ptr<CUIWindow, PtrGuardianMultiThreadsSafe>& window) {
    windows.Add(window);
    ++current;
    if (batches.size() <= current) {
        batches.emplace_back();
    }
    batches[current].Clear();
}

void CAnimatixObject::BuildTriangles(CAnimatixBatches& out) {
    using namespace AnimatixBatchesLocal;
    if (!IsVisible()) {
        return;
    }
    const AnimatixShape& shape = playInfo.shape;
    const uint32_t n = shape.Count();
    if (spriteRender && playInfo.sprite.texture && n >= 3) {
        CAnimatixTriangle proto;
        proto.texture = playInfo.sprite.texture.Get();
        proto.maskTexture = playInfo.mask.texture.Get();
        if (spriteMask.IsEmpty() && rootPlayInfo && rootPlayInfo->baseMask) {
            proto.maskTexture = rootPlayInfo->baseMask->texture.Get();
        }
        proto.refractionTexture = playInfo.refraction.texture.Get();
        proto.colour = RecordColour(playInfo);
        proto.intensity = playInfo.intensity;
        const float d = playInfo.depth;
        const float h = d * 0.5f;
        auto& batch = out.batches[out.current];
        const uint32_t first = batch.Count();
        for (uint32_t i = 1; i + 1 < n; ++i) {
            CAnimatixTriangle& front = out.Append();
            front = proto;
            front.vertices[0] = shape[0];
            front.vertices[1] = shape[i];
            front.vertices[2] = shape[i + 1];
            if (d != 0.0f) {
                front.depthOffsets[0] = front.depthOffsets[1] = front.depthOffsets[2] = h;
                CAnimatixTriangle back = front;
                back.depthOffsets[0] = back.depthOffsets[1] = back.depthOffsets[2] = -h;
                out.Append() = back;
            }
        }
        if (d != 0.0f && playInfo.depthBorder) {
            // Side walls, two records per edge between the front (F) and back (B) copies; indices, since the
            // batch grows meanwhile.
            const uint32_t fans = n - 2;
            auto wall = [&](uint32_t frontIndex, int fromCorner, int toCorner) {
                const CAnimatixTriangle f = batch[frontIndex];
                const CAnimatixTriangle b = batch[frontIndex + 1];
                CAnimatixTriangle& one = out.Append();
                one = proto;
                one.vertices[0] = f.vertices[fromCorner];
                one.vertices[1] = b.vertices[fromCorner];
                one.vertices[2] = b.vertices[toCorner];
                one.depthOffsets[0] = h;
                one.depthOffsets[1] = -h;
                one.depthOffsets[2] = -h;
                CAnimatixTriangle& two = out.Append();
                two = proto;
                two.vertices[0] = f.vertices[fromCorner];
                two.vertices[1] = f.vertices[toCorner];
                two.vertices[2] = b.vertices[toCorner];
                two.depthOffsets[0] = h;
                two.depthOffsets[1] = h;
                two.depthOffsets[2] = -h;
            };
            for (uint32_t i = 0; i < fans; ++i) {
                wall(first + 2 * i, 1, 2);  // the edge (Pi, Pi+1) of fan triangle i
            }
            wall(first, 0, 1);                   // the first edge (P1, P2)
            wall(first + 2 * (fans - 1), 2, 0);  // the closing edge (Pn, P1)
        }
    }
    if (playInfo.externalInstance) {
        playInfo.externalInstance->BuildTriangles(out);
    }
    if (window) {
        out.HostWindow(window);
    }
    for (uint32_t i = orderList.Count(); i-- > 0;) {
        if (CAnimatixObject* child = FindChildByKey(orderList[i])) {
            child->BuildTriangles(out);
        }
    }
}

void CAnimatixObject::Draw(CAnimatixObject* object, float alpha) {
    using namespace AnimatixBatchesLocal;
    if (ShellTraced()) {
        char text[32];
        std::snprintf(text, sizeof(text), "%g", double(alpha));
        ShellTrace("CAnimatixObject::Draw", text);
    }
    if (!object) {
        return;
    }
    static const float s_identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    IDraw2D& draw = GetDraw2D();
    if (draw.SubmitAnimatixItems(object, nullptr, kDraw2DDefaultList, s_identity, alpha)) {
        return;
    }
    // Kept between frames so that drawing allocates nothing once warm (main thread only). A hosted window may
    // draw a tree of its own: each nesting level has its own batches.
    static std::vector<std::unique_ptr<CAnimatixBatches>> s_pool;
    static uint32_t s_depth = 0;
    static TDynArray<Draw2DVertex, TaggedAllocator<MEMTAG_ANIMATIX>> s_vertices;
    if (s_pool.size() <= s_depth) {
        s_pool.push_back(std::make_unique<CAnimatixBatches>());
    }
    CAnimatixBatches& batches = *s_pool[s_depth];
    batches.Reset();
    object->BuildTriangles(batches);
    // The windows are held while they draw (a window may close its frame) and by nothing once drawn.
    const auto windows = batches.windows;
    batches.windows.Clear();
    ++s_depth;
    for (uint32_t b = 0; b < batches.BatchCount(); ++b) {
        const auto& batch = batches.Batch(b);
        s_vertices.Clear();
        for (uint32_t i = 0; i < batch.Count(); ++i) {
            for (const CAnimatixShapeVertex& corner : batch[i].vertices) {
                Draw2DVertex vertex;
                vertex.x = corner.x;
                vertex.y = corner.y;
                vertex.colour = ScaledAlpha(batch[i].colour, alpha);
                s_vertices.Add(vertex);
            }
        }
        if (s_vertices.Count() != 0) {
            draw.DrawPrimitiveItem2D(EDraw2DPrimitive::Triangles, s_vertices.Data(), s_vertices.Count(),
                                     kDraw2DDefaultList);
        }
        if (b < windows.Count() && windows[b]) {
            windows[b]->Draw(0.0f, 0.0f, 0.0f, 0.0f, nullptr);
        }
    }
    --s_depth;
}
