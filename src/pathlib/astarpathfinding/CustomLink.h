// PathLib::CCustomLink and CMetaLink: graph links that hear about the paths using them.
#pragma once

#include <cstdint>

#include "pathlib/astarpathfinding/NavGraph.h"

namespace PathLib {

class CPathfindData;

// The graph holds the CPathLink part like any other link; flag 0x40 (GRAPH_ELEMENT_CUSTOM) says the record is
// the base of a custom link, so FromLink may cast down. Node sets delete such links through the virtual
// destructor.
class CCustomLink : public CPathLink {
public:
    IQ_PATH_TAGGED_NEW(MEMTAG_DEFAULT)

    CCustomLink() = default;
    virtual ~CCustomLink() = default;
    CCustomLink(const CCustomLink&) = delete;
    CCustomLink& operator=(const CCustomLink&) = delete;

    // A freshly planned path runs through the link; the path let go of it; the agent reached it. True when
    // the link acted on the notice.
    virtual bool OnPlanned(CPathfindData&) { return false; }
    virtual bool OnReleased(CPathfindData&) { return false; }
    virtual bool OnEntered(CPathfindData&) { return false; }

    // The custom link of a record flagged custom; null for any other link.
    static CCustomLink* FromLink(CPathLink* link) {
        return link && (link->flags & GRAPH_ELEMENT_CUSTOM) ? static_cast<CCustomLink*>(link) : nullptr;
    }
};

// A script-made connection (a jump, a ladder): while a planned path holds it, it is flagged taken (0x80) so
// other searches keep off, and the agent entering it is told its kind.
class CMetaLink : public CCustomLink {
public:
    bool OnPlanned(CPathfindData& data) override;
    bool OnReleased(CPathfindData& data) override;
    bool OnEntered(CPathfindData& data) override;

    int32_t linkKind = -1;
};

}  // namespace PathLib
