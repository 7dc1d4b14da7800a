// CTriggerZone: a trigger volume that tracks the creature agents inside it and tells the scripts of every
// entry and exit; CMoveableTriggerZone: one placed by a position and a yaw.
#pragma once

#include <cstdint>

#include "ai/Triggerable.h"
#include "ai_triggers/AreaTrigger.h"
#include "core/DynArray.h"
#include "core/Vec.h"

// Trigger kinds of CTriggerZone::Create (ETriggerType) and zone flags (ETriggerFlags): a zone counts an agent
// when its flags and the agent's collision flags share a bit.
enum ETriggerType : int32_t {
    TRIGGER_TYPE_DEFAULT = 0,
    TRIGGER_TYPE_MOVEABLE = 1,
    TRIGGER_TYPE_PASSIVE = 2,
    TRIGGER_TYPE_FLYER = 3
};
enum ETriggerFlags : int32_t { TRIGGER_FLAGS_DISABLED = 0, TRIGGER_FLAGS_DEFAULT = 1, TRIGGER_FLAGS_PLAYER_ONLY = 2 };

// How far below a zone's bottom an agent still counts as inside: a creature standing on the floor rests a hair
// inside it (its body's contact), so a zone whose bottom is the floor would otherwise never see it.
constexpr float kTriggerZoneFloorTolerance = 0.05f;

// The zone's list of agent ids and the agents' lists of zone ids change together, from the zone's update
// here and from the agents manager's contact update when an agent moves. Events are raised only after all
// list changes of a step are made, so a script handler may destroy the zone or move agents.
class CTriggerZone : public CAreaTrigger {
public:
    explicit CTriggerZone(int32_t zoneId) : CAreaTrigger(zoneId) {}

    // A new trigger of the kind, owned by the agents manager under a new id; null for an unknown kind.
    static CTrigger* Create(int32_t type);

    void SetFlags(int32_t newFlags) override;
    int32_t GetObjectsInsideCount() const override { return int32_t(objectsInside.Count()); }
    // -1 outside 0..count-1.
    int32_t GetObjectInside(int32_t index) const override;
    // Collects the agents inside from the proximity list and raises the entries and exits since the last
    // update, in ascending agent id order.
    void UpdateObjectsInside() override;

    void AddObject(uint32_t agentId) { SortedIds::Insert(objectsInside, agentId); }
    void RemoveObject(uint32_t agentId) { SortedIds::Remove(objectsInside, agentId); }

    // The agent's side of an entry or an exit: the zone id joins or leaves the agent's zone list (when the
    // agent still exists) and the ENTERED or LEFT event is queued. The caller raises the queue once every list
    // of its step is changed, since a script handler may destroy the zone.
    struct SZoneEvent {
        int32_t event;
        int32_t agentId;
    };
    using CEventList = TDynArray<SZoneEvent>;
    void OnObjectEntered(uint32_t agentId, CEventList& events);
    void OnObjectLeft(uint32_t agentId, CEventList& events);

    int32_t flags = TRIGGER_FLAGS_DEFAULT;
    CTriggerable::CIdList objectsInside;
};

class CMoveableTriggerZone : public CTriggerZone {
public:
    explicit CMoveableTriggerZone(int32_t zoneId);

    void Clear() override;
    void SetHeight(float h) override;
    CMoveableTriggerZone* AsMoveable() override { return this; }

    // Adds a corner given relative to the zone's position before its rotation.
    void ComputePoint(const Vec3& local);
    // Each re-places the zone, with its update inside the call, only when the stored value changes. Only the
    // yaw of a rotation is kept.
    void SetPosition(float x, float y, float z);
    void SetOrientation(float w, float x, float y, float z);
    void SetTransformation(float x, float y, float z, float w, float qx, float qy, float qz);

    // (cos(yaw / 2), 0, 0, sin(yaw / 2)) of the quaternion's yaw.
    static Vec4 ReduceToYaw(const Vec4& q);

    Vec3 position{0.0f, 0.0f, 0.0f};
    Vec4 rotation{1.0f, 0.0f, 0.0f, 0.0f};
    COutline localOutline;
    Vec3 localBoxMin;
    Vec3 localBoxMax;

private:
    bool StoreRotation(const Vec4& yaw);
    void Replace();
};
