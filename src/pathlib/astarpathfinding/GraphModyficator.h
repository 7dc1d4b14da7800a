// PathLib::CGraphModyficator: a run-time change of the graphs that can take itself out and put itself back,
// and the meta connection, its one kind.
#pragma once

#include <cstdint>

#include "core/Vec.h"
#include "pathlib/PathMemory.h"

namespace PathLib {

class CNavMesh;
class CNodeSet;

// Owns one node set per graph slot it changed. Apply and Remove may alternate any number of times as levels
// load; both touch only graphs the mesh has.
class CGraphModyficator {
public:
    IQ_PATH_TAGGED_NEW(MEMTAG_DEFAULT)

    CGraphModyficator() = default;
    virtual ~CGraphModyficator();
    CGraphModyficator(const CGraphModyficator&) = delete;
    CGraphModyficator& operator=(const CGraphModyficator&) = delete;

    virtual void Apply(CNavMesh& mesh) = 0;
    virtual void Remove(CNavMesh& mesh) = 0;

    // Deletes the set in the slot (when there is one) and puts the new one there.
    void ReplaceNodeSet(uint32_t slot, CNodeSet* set);

    CNodeSet* nodeSets[4] = {};
};

// Two new nodes joined by one link in every graph of the mask, each node linked to up to four graph nodes
// around it. A kind other than -1 makes the link a CMetaLink reporting that kind.
class CMetaConnectionModyficator : public CGraphModyficator {
public:
    CMetaConnectionModyficator(const Vec3& a, const Vec3& b, int32_t kind, uint32_t mask)
        : pointA(a), pointB(b), graphMask(mask), linkKind(kind) {}

    void Apply(CNavMesh& mesh) override;
    void Remove(CNavMesh& mesh) override;

    Vec3 pointA;
    Vec3 pointB;
    uint32_t graphMask;
    int32_t linkKind;
    // -1 keeps the measured length.
    float lengthOverride = -1.0f;
};

}  // namespace PathLib
