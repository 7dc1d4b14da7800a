// CFlyerZone: a volume of air flyers may move in - a passive trigger that belongs to a named zone group and is a
// node of the flyer zone graph.
#pragma once

#include <cstdint>

#include "ai/ZoneAstar.h"
#include "ai_triggers/AreaTrigger.h"
#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/String.h"

struct SFlyerState;

// Scripts make a zone unregistered (CTriggerZone::Create with the flyer kind), give it an outline, height and
// group name and finish it with PostConstruction, which hands it to the zone graph. Zones of one group whose
// boxes and outlines overlap are linked both ways; a segment may pass from a zone into a linked one (the zone
// walk). A zone with an empty group name is in no group. Made, linked and destroyed on the thread that runs the
// map scripts while the world does not update.
class CFlyerZone : public CPassiveTrigger, public ZoneAstar::CNode {
public:
    using CZoneList = TDynArray<CFlyerZone*, TaggedAllocator<MEMTAG_DYNARRAY>>;
    using CFlyerList = TDynArray<SFlyerState*, TaggedAllocator<MEMTAG_DYNARRAY>>;

    explicit CFlyerZone(int32_t triggerId) : CPassiveTrigger(triggerId) {}
    // A registered zone leaves the graph.
    ~CFlyerZone() override;

    // The centre from the outline and height range, then registration with the zone graph.
    void PostConstruction() override;
    bool IsLineInside(const Vec3& a, const Vec3& b) const override { return StaysInside(a, b); }
    Vec3 TraceLineInside(const Vec3& a, const Vec3& b) const override;
    // A registered zone leaves the graph and comes back under the name (also when it is the same).
    void SetGroupId(const char* group) override;

    // Does a->b stay in the zones? With linked zones the zone walk; without, b within the height range and no
    // outline edge crossed (a's own inclusion is not tested).
    bool StaysInside(const Vec3& a, const Vec3& b) const;
    // The same test with the exit point: false with exitPoint written when a->b leaves the zones.
    bool TraceInside(const Vec3& a, const Vec3& b, Vec3& exitPoint) const;

    // The flyer's zone slot takes the index.
    void AddFlyer(SFlyerState* flyer);
    // The last flyer fills the slot and takes its index; a flyer not listed here: nothing.
    void RemoveFlyer(SFlyerState* flyer);
    // The first match goes, the later zones keep their order; absent: nothing.
    void RemoveLinkedZone(CFlyerZone* zone);
    void AppendLinkedZone(CFlyerZone* zone) { linkedZones.Add(zone); }

    // The zone of the group nearest to the point with a squared distance below the limit (component -1: any
    // component); a zone containing the point is returned at once. Null when none.
    static CFlyerZone* FindInGroupContaining(float limit, int32_t component, const String& group, const Vec3& point);

    String groupName;
    Vec3 centre = {0.0f, 0.0f, 0.0f};
    CFlyerList flyers;
    CZoneList linkedZones;
    bool registered = false;
    // The last zone walk that visited this zone.
    mutable uint32_t walkStamp = 0;

private:
    // From a to b starting here: into a linked zone at each exit point, no zone twice in one walk.
    bool Walk(const Vec3& a, const Vec3& b, Vec3& exitPoint) const;
};

// The zone of a graph node.
inline CFlyerZone* ZoneOfNode(ZoneAstar::CNode* node) { return static_cast<CFlyerZone*>(node); }
