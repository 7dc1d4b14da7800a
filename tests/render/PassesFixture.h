// A renderer on a recording device with the built-in pass shaders installed as recognisable device shaders,
// and a replay of the call log that gives the device state at every draw.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/CVarTable.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/gfx/ShaderBlob.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/scene/RenderSceneResources.h"
#include "render/scene/SceneServices.h"

namespace PassesFixtureLocal {

// The device state when one draw was made, taken by the device's draw hook.
struct DrawSnapshot {
    gfx::ERecOp op;
    uint32_t primitiveCount = 0;  // of an indexed draw: render items carry their list as the count
    gfx::RecordingShadowState state;
    uint32_t renderTarget = 0;
    uint32_t depthStencil = 0;
    uint32_t pixelShader = 0;

    uint32_t State(uint32_t s) const { return state.renderStates[s]; }
    float Pixel(uint32_t r, int c) const { return state.pixelRegisters[r][c]; }
    float Vertex(uint32_t r, int c) const { return state.vertexRegisters[r][c]; }
    uint32_t Texture(uint32_t stage) const { return state.textures[stage] ? state.textures[stage]->GetId() : 0u; }
    // The rectangle {left, top, right, bottom} of coordinate set `set` of the full-screen triangle drawn, whose
    // vertices hold `stride` floats (7 with two sets, 15 with six).
    std::vector<float> Rect(uint32_t set, uint32_t stride = 7) const {
        const std::vector<float>& v = state.userVertices;
        if (v.size() < 3 * size_t(stride)) return {};
        const uint32_t c = 3 + set * 2;
        const float right = v[stride + c];
        const float bottom = v[stride + c + 1];
        return {(v[c] + right) * 0.5f, (v[2 * stride + c + 1] + bottom) * 0.5f, right, bottom};
    }
};

}  // namespace PassesFixtureLocal

class PassesFixture : public ::testing::Test {
protected:
    using DrawSnapshot = PassesFixtureLocal::DrawSnapshot;

    void MakeRenderer(uint32_t width, uint32_t height, int32_t fsaa = 0) {
        m_savedFsaa = r_fsaa.intValue;
        r_fsaa.SetInt(fsaa);
        m_savedRenderer = g_renderer;
        renderer = std::make_unique<CRenderer>();
        g_renderer = renderer.get();
        auto* system = new gfx::RecordingSystem();
        renderer->SetSystem(system);
        gfx::PresentParameters pp;
        pp.backBufferWidth = width;
        pp.backBufferHeight = height;
        gfx::IDevice* created = nullptr;
        ASSERT_EQ(system->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &created), gfx::kOk);
        renderer->device = created;
        renderer->presentParameters = pp;
        renderer->backBufferWidth = width;
        renderer->backBufferHeight = height;
        device = system->lastDevice;
        renderer->CreateVertexDeclarations();
        renderer->CreateRenderTargets();
        // The render size is the back buffer's; supersampling scales the targets, not the render size.
        renderer->viewportWidth = width;
        renderer->viewportHeight = height;
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (float(&m)[16] : Frame()->cameraMatrices) {
            std::memcpy(m, identity, sizeof(m));
        }
        Frame()->nearDistance = 0.1f;
        Frame()->farDistance = 100.0f;
        Frame()->fieldOfView = 1.0f;
        renderer->SetupEyes();
        InstallShaders();
        device->BeginScene();
        device->SetLogging(true);
    }
    void TearDown() override {
        std::memset(&g_builtinRenderResources, 0, sizeof(g_builtinRenderResources));
        for (CTextureRes*& t : g_sceneBuiltinTextures) {
            t = nullptr;
        }
        m_shaders.clear();
        if (renderer) {
            renderer->Shutdown();
            renderer.reset();
            r_fsaa.SetInt(m_savedFsaa);
            g_renderer = m_savedRenderer;
        }
    }
    RenderFrameState* Frame() { return renderer->GetDrawingFrameState(); }

    // A pixel shader the recording device accepts, made into a shader-table entry behind a resource.
    CShaderRes* MakeShader(const std::string& name) {
        gfx::ShaderBlob blob;
        blob.stage = gfx::SHADER_PIXEL;
        const std::vector<uint8_t> bytes = gfx::WriteShaderBlob(blob);
        CShaderObject object;
        EXPECT_EQ(device->CreatePixelShader(bytes.data(), bytes.size(), &object.psShader), gfx::kOk);
        auto res = std::make_unique<CShaderRes>(String(name.c_str()));
        res->deviceHandle = renderer->shaderTable.Append(object);
        m_shaderNames[object.psShader->GetId()] = name;
        CShaderRes* raw = res.get();
        m_shaders.push_back(std::move(res));
        return raw;
    }
    void InstallShaders() {
        BuiltinRenderResources& r = g_builtinRenderResources;
        String name;
        for (uint32_t i = 0; i < kToneMappingShaderCount; ++i) {
            if (GetToneMappingShaderName(i, &name)) {
                r.toneMapping[i] = MakeShader("tone" + std::to_string(i));
            }
        }
        for (uint32_t i = 0; i < kDofShaderCount; ++i) {
            r.dof[i] = MakeShader("dof" + std::to_string(1u << i));
        }
        r.blur = MakeShader("blur");
        r.glowSource = MakeShader("glow");
        r.radialBlur = MakeShader("radial");
        r.chromaticAberration = MakeShader("ca");
        r.fxaa = MakeShader("fxaa");
        r.sunShaftMask[0] = MakeShader("mask");
        r.sunShaft = MakeShader("shafts");
        r.downsample = MakeShader("downsample");
        r.fillStencil[0] = MakeShader("fillWeapon");
        r.fillStencil[1] = MakeShader("fillXray");
        r.rgbVideo[1] = MakeShader("screenBlur");
    }
    std::string ShaderName(uint32_t id) const {
        auto it = m_shaderNames.find(id);
        return it == m_shaderNames.end() ? std::string() : it->second;
    }
    uint32_t TargetId(uint32_t index) const {
        return renderer->renderTargets[index].surface ? renderer->renderTargets[index].surface->GetId() : 0u;
    }
    uint32_t TextureId(uint32_t index) const {
        return renderer->renderTargets[index].texture ? renderer->renderTargets[index].texture->GetId() : 0u;
    }
    uint32_t BackBufferId() {
        gfx::ISurface* back = nullptr;
        device->GetBackBuffer(&back);
        const uint32_t id = back ? back->GetId() : 0u;
        gfx::SafeRelease(back);
        return id;
    }

    // A drawable static entry; items tagged by their primitive count tell the draws apart.
    uint32_t Geometry() {
        if (m_geometry == 0) {
            GeometryBuffer g;
            g.vertexBytes = 320;
            g.indexBytes = 60;
            g.stride = 32;
            g.vertexElements = kStaticMeshVertexElements;
            m_geometry = renderer->RegisterGeometryBuffer(g);
            renderer->geometryTable[m_geometry].drawable = 1;
        }
        return m_geometry;
    }
    RenderItem* AddItem(uint32_t list, uint32_t tag, uint32_t layerMask = 0xFFFFFFFFu) {
        RenderItem* item = Frame()->AddRenderItem();
        item->list = list;
        item->geometry = Geometry();
        item->primitiveType = 2;
        item->vertexCount = 10;
        item->primitiveCount = tag;
        item->startIndex = 0;
        item->firstVertex = 0;
        item->shader = 0;
        item->layerMask = layerMask;
        for (uint32_t& t : item->textures) {
            t = 0;
        }
        return item;
    }
    // Files every item of the frame into its list (after all appends: the items may move while they grow).
    void FileItems() {
        for (auto& list : renderer->renderLists) {
            list.Clear();
        }
        for (RenderItem& item : Frame()->items) {
            renderer->renderLists[item.list].Add(&item);
        }
    }

    // Starts collecting a snapshot at every draw.
    void Watch() {
        m_snapshots.clear();
        m_watchMark = device->Mark();
        device->SetFrameHook([this](const gfx::RecordedFrameView& view) {
            if (view.op == gfx::ERecOp::EndScene) return;
            DrawSnapshot snapshot;
            snapshot.op = view.op;
            snapshot.state = device->GetState();
            snapshot.renderTarget = snapshot.state.renderTargets[0] ? snapshot.state.renderTargets[0]->GetId() : 0u;
            snapshot.depthStencil = snapshot.state.depthStencil ? snapshot.state.depthStencil->GetId() : 0u;
            snapshot.pixelShader = snapshot.state.pixelShader ? snapshot.state.pixelShader->GetId() : 0u;
            m_snapshots.push_back(std::move(snapshot));
        });
    }
    // The draws since Watch with the state each saw.
    std::vector<DrawSnapshot> Draws() {
        device->SetFrameHook(nullptr);
        std::vector<DrawSnapshot> draws = std::move(m_snapshots);
        size_t next = 0;
        for (const gfx::RecordedCall& call : device->CallsSince(m_watchMark)) {
            const bool draw = call.op == gfx::ERecOp::DrawIndexedPrimitive || call.op == gfx::ERecOp::DrawPrimitive ||
                              call.op == gfx::ERecOp::DrawPrimitiveUP;
            if (draw && next < draws.size()) {
                draws[next++].primitiveCount = uint32_t(call.ints.back());
            }
        }
        return draws;
    }
    // The source and destination surfaces of the blits since Watch().
    std::vector<std::pair<uint32_t, uint32_t>> Blits() {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const gfx::RecordedCall& call : device->CallsSince(m_watchMark, gfx::ERecOp::StretchRect)) {
            out.emplace_back(call.ids[0], call.ids[1]);
        }
        return out;
    }
    // The snapshots of the item draws tagged `tag`, and of the full-screen draws by shader name.
    std::vector<DrawSnapshot> ItemDraws(const std::vector<DrawSnapshot>& draws, uint32_t tag) {
        std::vector<DrawSnapshot> out;
        for (const DrawSnapshot& d : draws) {
            if (d.op == gfx::ERecOp::DrawIndexedPrimitive && d.primitiveCount == tag) out.push_back(d);
        }
        return out;
    }
    std::vector<DrawSnapshot> ShaderDraws(const std::vector<DrawSnapshot>& draws, const std::string& name) {
        std::vector<DrawSnapshot> out;
        for (const DrawSnapshot& d : draws) {
            if (d.op == gfx::ERecOp::DrawPrimitiveUP && ShaderName(d.pixelShader) == name) out.push_back(d);
        }
        return out;
    }
    // The pass shaders in the order they drew.
    std::vector<std::string> ShaderSequence(const std::vector<DrawSnapshot>& draws) {
        std::vector<std::string> out;
        for (const DrawSnapshot& d : draws) {
            if (d.op == gfx::ERecOp::DrawPrimitiveUP) out.push_back(ShaderName(d.pixelShader));
        }
        return out;
    }

    std::unique_ptr<CRenderer> renderer;
    gfx::RecordingDevice* device = nullptr;

private:
    std::vector<DrawSnapshot> m_snapshots;
    size_t m_watchMark = 0;
    std::vector<std::unique_ptr<CShaderRes>> m_shaders;
    std::map<uint32_t, std::string> m_shaderNames;
    uint32_t m_geometry = 0;
    CRenderer* m_savedRenderer = nullptr;
    int32_t m_savedFsaa = 0;
};
