// ZoneAstar: the node, link and acceptor types of the flyer zone graph's portal search.
#pragma once

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/Vec.h"

// Every flyer zone is a node. A node has one link per linked zone, in the order of the zone's linked-zones
// list, each with the portal at the centre of the two zones' overlap. The search state (keys, costs, parents)
// lives in the links and is never reset: each search uses a new key, so stale values are told by their key.
namespace ZoneAstar {

class CNode;

struct SLink {
    CNode* node;
    // The centre of the overlap of the two zones.
    Vec3 portal;
    // The search that last reached this portal (-1 never).
    int32_t searchKey;
    // The best known distance from the search start to the portal; -1 marks the portal the zone was entered by.
    float cost;
    // The zone this one was entered from when the cost was set; null for the start zone's portals.
    CNode* parent;
};

class CNode {
public:
    using CLinks = TDynArray<SLink, TaggedAllocator<MEMTAG_DYNARRAY>>;
    using CDistances = TDynArray<float, TaggedAllocator<MEMTAG_DYNARRAY>>;

    // Point 0 is the zone's centre, points 1..n its portals in link order: the distance between P and Q (Q < P)
    // is at P(P - 1)/2 + Q.
    static uint32_t TriangleIndex(uint32_t p, uint32_t q) { return p > q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }
    float GetDistance(uint32_t p, uint32_t q) const { return portalDistances[TriangleIndex(p, q)]; }
    // The link to the node; null when there is none.
    SLink* FindLinkTo(const CNode* target);
    // Its 1-based portal number; 0 when there is none.
    uint32_t FindPortalTo(const CNode* target) const;

    // The search key of the last acceptor test of this node.
    int32_t acceptorTestKey = -1;
    CDistances portalDistances;
    CLinks links;
    // -1 until labelled.
    int32_t componentId = -1;
};

class CAstar {
public:
    // Decides whether a zone is a goal of the acceptor search.
    class CAcceptor {
    public:
        virtual ~CAcceptor() = default;
        virtual bool Accept(CNode* node) = 0;
    };
};

}  // namespace ZoneAstar
