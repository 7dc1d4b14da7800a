// CAreaTrigger: a trigger volume with an id and the operations scripts reach on every zone kind;
// CPassiveTrigger: the plain kind nobody is tracked in.
#pragma once

#include <cstdint>

#include "ai_triggers/Trigger.h"
#include "core/MemoryManager.h"

class CMoveableTriggerZone;

// Ids come from the agents manager: zones have ids >= 0, passive triggers their key with the sign bit set,
// flyer zones their key with the two top bits set. The bodies here are the passive ones; zones and flyer
// zones override what they track.
class CAreaTrigger : public CTrigger {
public:
    explicit CAreaTrigger(int32_t triggerId) : id(triggerId) {}

    // Trigger objects come from the default memory tag.
    static void* operator new(size_t size) noexcept { return g_memoryManager->Alloc(uint32_t(size), MEMTAG_DEFAULT); }
    static void operator delete(void* address) { g_memoryManager->Free(address); }

    virtual void PostConstruction() {}
    // Both heights inside the height range, b inside the outline and no outline edge crossing a-b (the box's
    // x/y range is not tested).
    virtual bool IsLineInside(const Vec3& a, const Vec3& b) const;
    // The last point of the line a->b still inside the volume (a itself when a is outside).
    virtual Vec3 TraceLineInside(const Vec3& a, const Vec3& b) const;
    virtual void SetFlags(int32_t flags) { (void)flags; }
    virtual int32_t GetObjectsInsideCount() const { return 0; }
    virtual int32_t GetObjectInside(int32_t index) const {
        (void)index;
        return -1;
    }
    virtual void UpdateObjectsInside() {}
    virtual void SetGroupId(const char* group) { (void)group; }
    virtual CMoveableTriggerZone* AsMoveable() { return nullptr; }

    // Adds one corner: position + rotation (w, x, y, z) applied to the local point.
    void ComputePoint(const Vec3& position, const Vec4& rotation, const Vec3& local);
    // A navigation occluder over the outline between the box's heights; its id, or -1.
    int32_t SpawnOccluder(bool persistent, int32_t value) const;

    // The scripts' readings of every trigger kind (all kinds reach scripts as one class).
    int32_t GetId() const { return id; }
    float GetMinZ() const { return boxMin.z; }
    float GetMaxZ() const { return boxMax.z; }
    // 0 inside (no negative depth); else the distance to the volume, measured to the nearest outline point.
    float PointDistance(float x, float y, float z) const;
    float PointDistance2D(float x, float y) const;
    // The outline's nearest point at any distance, z 0; (0, 0, 0) without an outline.
    Vec3 CalculateNearestPoint(float x, float y) const;
    bool IsLineInsideXYZ(float x1, float y1, float z1, float x2, float y2, float z2) const;
    Vec3 TraceLineInsideXYZ(float x1, float y1, float z1, float x2, float y2, float z2) const;

    int32_t id;
};

// position + M(rotation) . local, with the rotation (w, x, y, z).
Vec3 TransformZonePoint(const Vec3& position, const Vec4& rotation, const Vec3& local);

class CPassiveTrigger : public CAreaTrigger {
public:
    explicit CPassiveTrigger(int32_t triggerId) : CAreaTrigger(triggerId) {}

    // Does a->b stay inside the volume? False with the exit point written when it leaves. With testStart
    // clear the start is taken as inside without a test; a segment ending within the height range that
    // crosses no edge is true and leaves exitPoint alone.
    bool TraceSegment(Vec3& exitPoint, bool testStart, const Vec3& a, const Vec3& b) const;
};
