// PathLib::CPathfindData: notification slots, size class and link reservations; meta link notices.
#include "pathlib/PathfindData.h"

#include "pathlib/PathfindManager.h"
#include "pathlib/astarpathfinding/CustomLink.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/navmesh/NavMesh.h"

namespace PathLib {

// Keeps an agent's path state in step with the links it has reserved, and lets meta links react as
// agents plan, enter and release them. Finishing a path or destroying the data gives back every
// reservation through ReleaseLinkReservations, which finds the links in the graph for the agent's
// size class and tells custom links. That lookup goes through the path manager, so data that still
// holds reservations must be destroyed before the manager is.
CPathfindData::~CPathfindData() { ReleaseLinkReservations(); }

void CPathfindData::OnPathFinished() {
    state = PATH_STATE_IDLE;
    path.Resize(0);
    ReleaseLinkReservations();
}

void CPathfindData::SetSizeClass(uint32_t n) {
    if (n == 0) {
        return;
    }
    // Class 2, for example, stores index 1 and sets bit 9 (0x200) in meshFlags. The shift is
    // defined only up to class 24.
    sizeClass = n - 1;
    meshFlags |= 1u << (n - 1 + 8);
}

CNavGraph* CPathfindData::GetGraph() const {
    CNavMesh* mesh = CPathfindManager::GetNavMesh();
    if (!mesh || mesh->graphCount == 0) {
        return nullptr;
    }
    // With 2 graphs, a size class index of 4 gets graph 1, the last one.
    return mesh->GetGraph(sizeClass < mesh->graphCount ? sizeClass : mesh->graphCount - 1);
}

void CPathfindData::ReleaseLinkReservations() {
    CNavGraph* graph = reservedLinks.Count() > 0 ? GetGraph() : nullptr;
    if (graph) {
        for (const uint32_t id : reservedLinks) {
            CPathLink* link = graph->GetLinkById(id);
            if (!link) {
                continue;
            }
            // This takes back weight x length, so weight and the size class must be the same as
            // when the links were reserved.
            link->extraCost -= weight * link->length;
            if (CCustomLink* custom = CCustomLink::FromLink(link)) {
                custom->OnReleased(*this);
            }
        }
    }
    reservedLinks.Resize(0);
}

bool CMetaLink::OnPlanned(CPathfindData& data) {
    data.planFlags |= PLAN_KEEP_PATH_ON_GOAL_MOVE;
    // A linkKind of -1 marks a link without special handling, which is neither flagged nor
    // notified.
    if (linkKind != -1) {
        data.planFlags |= PLAN_CUSTOM_LINK_PENDING;
        flags |= GRAPH_ELEMENT_BLOCKED_OTHER;
    }
    return true;
}

bool CMetaLink::OnReleased(CPathfindData&) {
    if (linkKind != -1) {
        // The flag sits on the link, not on the agent; the agent's planFlags are left as they are.
        flags &= ~uint32_t(GRAPH_ELEMENT_BLOCKED_OTHER);
    }
    return true;
}

bool CMetaLink::OnEntered(CPathfindData& data) {
    if (linkKind != -1) {
        data.Notify(uint32_t(linkKind));
    }
    return true;
}

}  // namespace PathLib
