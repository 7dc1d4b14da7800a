// CEntityAnimatix: an Animatix scene shown on a flat surface in the world, pointed at with the crosshair.
#pragma once

// Set-up reads the mesh's "(CPU)" copy once: its triangles become the pick list (texture coordinates at the
// corners), three well-spread corners give the plane and the matrix that carries the scene's coordinates (the
// mesh's (u, 1 - v)) into mesh space, and the convex hull of the coordinates clips the scene. The entity then
// keeps no mesh. While its scene plays, the late update follows the play's fade, picks the cursor under the
// screen centre and tells the player when it changes, and works out from which side the camera looks; the
// render preparation hands the tree to the Animatix drawing as a flat layer on the surface or, with render on
// mesh and "r_animatix_pp_enable", through the Animatix render target onto the mesh itself. A surface whose
// octree entry was not seen neither updates nor draws unless it ticks always (with "r_vis" 2 or more).
//
// After a blended stop has faded out the player drops the scene; the next start makes the instance anew.
// Main thread only.

#include <cstdint>

#include "animatix/AnimatixManager.h"
#include "animatix/AnimatixObject.h"
#include "animatix/AnimatixSurface.h"
#include "core/DynArray.h"
#include "core/String.h"
#include "core/Vec.h"
#include "world/entities/Entity.h"

class CGeometryRes;

class CEntityAnimatix : public CEntityRenderable, public IAnimatixSurfaceOwner {
public:
    static constexpr int32_t kSortGroupDefault = 13;
    static constexpr int32_t kSortGroupDecal = 10;
    static constexpr int32_t kSortGroupWeapon = 14;

    // A box of the mesh's texture coordinates, (min u, min v, 0) to (max u, max v, 0).
    struct SBox {
        Vec3 min;
        Vec3 max;
    };

    CEntityAnimatix();
    ~CEntityAnimatix() override;

    // A new entity set up from the names and added to the world.
    static CEntityAnimatix* Create(const String& animatixName, const String& meshName, const String& extraName);
    // Reads the mesh (when named) and makes the scene's instance.
    void Init(const String& animatixName, const String& meshName, const String& extraName);

    // --- Script interface ---
    int32_t Start() { return StartBlended(0.0f, false); }
    // The play handle, -1 without a scene.
    int32_t StartBlended(float blendTime, bool soundEnabled);
    bool Stop() { return StopBlended(0.0f); }
    bool StopBlended(float blendTime);
    void SetScale(float scale) { m_scale = scale; }
    void SetAlpha(float alpha) { m_alpha = alpha; }
    void SetAlphaNotFaced(float alpha) { m_alphaNotFaced = alpha; }
    void SetFaceCamera(int32_t mode) { m_faceCameraMode = mode; }
    void SetCursorMaxDistance(float distance) { m_cursorMaxDistance = distance; }
    void SetCullTest(bool on) { m_cullTest = on; }
    void SetAlwaysTick(bool on) { m_alwaysTick = on; }
    void SetSortGroupDefault() { m_sortGroup = kSortGroupDefault; }
    void SetSortGroupDecal() { m_sortGroup = kSortGroupDecal; }
    void SetSortGroupWeapon() { m_sortGroup = kSortGroupWeapon; }
    // Turning it on takes the plain mesh; a mesh that cannot be had leaves it off.
    void SetRenderOnMesh(bool on);
    // CAnimatix.SetProperty: "texture", "size_x" or "size_y" of the named item of a playing scene.
    static bool SetItemProperty(int32_t handle, const String& itemName, const String& key, const String& value);

    // --- Entity operations ---
    bool NeedsLateUpdate() const override { return IsInWorld(); }
    void LateUpdate() override;
    int32_t PrepareRender() override;
    SEntityBox GetBounds() const override;

    // --- Surface ---
    // Always ticking, "r_vis" below 2, or the octree entry seen.
    bool IsTickVisible() const;
    // Picks the cursor under the screen point (render target pixels); true while the cursor is on the surface.
    bool PickCursor(const Vec2& screenPoint);
    // The matrix the scene is drawn with: the surface matrix (mirrored as the face-camera mode says), scaled,
    // times the world matrix; scale times world while the scene is drawn onto the mesh.
    void GetSurfaceWorldMatrix(float out[16]) const;
    // Render on mesh is on, the mesh is held and "r_animatix_pp_enable" is set.
    bool RendersOnMesh() const;
    bool HasCursor() const { return !(m_cursor.x == kAnimatixNoCursor && m_cursor.y == kAnimatixNoCursor); }

    // The Animatix drawing's entry for the tree (tests record the calls).
    using SubmitRenderItemsFn = void (*)(const AnimatixDrawMesh* mesh, CAnimatixObject* root, uint32_t list,
                                         const float* matrix, float alpha, const float* textureBounds,
                                         const float* worldBounds, uint32_t cullTest, const float* groupBoxes,
                                         uint32_t groupCount);
    static inline SubmitRenderItemsFn s_submitRenderItems = &CAnimatixObject::SubmitRenderItems;

    // --- What the Animatix player reads ---
    Vec2 GetAnimatixCursor() const override { return m_cursor; }
    bool IsAnimatixTickVisible() const override { return IsTickVisible(); }
    Vec3 GetAnimatixBoundsCentre() const override;

    AnimatixPickList m_pick;
    float m_surfaceMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    TDynArray<Vec2> m_outline;
    TDynArray<SBox> m_groupBoxes;
    SBox m_meshBox;
    SBox m_textureBounds;
    Vec4 m_surfacePlane{0.0f, 0.0f, 0.0f, 0.0f};
    Vec2 m_cursor{kAnimatixNoCursor, kAnimatixNoCursor};
    String m_meshName;
    String m_extraName;
    // The scene's name, kept so that a scene the player dropped after a blended stop can be made again.
    String m_animatixName;
    AnimatixObjectPtr m_object;
    CGeometryRes* m_mesh = nullptr;
    int32_t m_playHandle = -1;
    int32_t m_fadingHandle = -1;
    float m_cursorMaxDistance = 2.0f;
    float m_scale = 1.0f;
    float m_alpha = 1.0f;
    float m_fadeAlpha = 1.0f;
    float m_alphaNotFaced = 1.0f;
    int32_t m_faceCameraMode = 0;
    int32_t m_sortGroup = kSortGroupDefault;
    bool m_cullTest = true;
    bool m_renderOnMesh = false;
    bool m_faced = true;
    bool m_alwaysTick = false;

private:
    // Pick triangles, bounds, plane, surface matrix, outline and group boxes from the readable mesh copy.
    void ReadMesh(const CGeometryRes& mesh);
    // The scene's instance, fitted to the outline; empty when it cannot be had.
    void MakeScene();
    // The surface matrix, mirrored about the middle of the texture bounds as the face-camera mode says.
    void GetFacingSurfaceMatrix(float out[16]) const;
    // The entity's world matrix (identity outside the world) and its inverse.
    const float* GetWorldMatrix() const;
    const float* GetInverseWorldMatrix() const;
    void ReleaseMesh();

    // The draw ranges of the held mesh's chunk groups, as the Animatix drawing reads them.
    TDynArray<AnimatixMeshGroup> m_drawGroups;
};

// The float of IEEE 754 half-precision bits: subnormals, infinities and NaN (with its payload) kept.
float AnimatixHalfToFloat(uint16_t bits);
