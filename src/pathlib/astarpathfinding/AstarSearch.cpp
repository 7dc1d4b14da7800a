// A* path search, the multi-target reachability search and connectivity components.
#include "pathlib/astarpathfinding/AstarSearch.h"

#include <cmath>

#include "pathlib/astarpathfinding/NavGraph.h"

namespace PathLib {

namespace AstarSearchLocal {

// One forbidden bit rejects a link, and every required bit must be present. With required 0x4 and
// forbidden 0x89, flags 0x6 pass, 0x5 fail on bit 0x1, and 0x2 fail because 0x4 is absent.
bool LinkPasses(uint32_t flags, uint32_t required, uint32_t forbidden) {
    return (flags & forbidden) == 0 && (flags & required) == required;
}

// Straight-line distance. The first pop of the goal gives the cheapest path only while no route
// costs less than this estimate.
float Estimate(const CPathNode* from, const CPathNode* to) {
    const float dx = to->position.x - from->position.x;
    const float dy = to->position.y - from->position.y;
    const float dz = to->position.z - from->position.z;
    return std::sqrt(dy * dy + dz * dz + dx * dx);
}

// Tests the node's own flags, for labelling only; the searches and the flood fill look at link
// flags alone.
bool IsConnectivityBlocked(const CPathNode* node) {
    return (node->flags & kWalkableForbidden) != 0 || (node->flags & GRAPH_ELEMENT_WALKABLE) == 0;
}

}  // namespace AstarSearchLocal

void CAstarSearch::Swap(uint32_t a, uint32_t b) {
    CPathNode* swap = open[a];
    open[a] = open[b];
    open[b] = swap;
    open[a]->openIndex = a;
    open[b]->openIndex = b;
}

// Appends, then climbs while f is no greater than the parent's, so among equals the newcomer
// rises. Pushing 3 onto 3, 5, 4 lands in slot 3, swaps with the 5 in slot 1, then with the equal 3
// at the root.
bool CAstarSearch::Push(CPathNode* node) {
    if (!open.Add(node)) {
        return false;
    }
    uint32_t i = open.Count() - 1;
    node->openIndex = i;
    while (i > 0) {
        const uint32_t parent = (i - 1) / 2;
        if (!(open[i]->f <= open[parent]->f)) {
            break;
        }
        Swap(i, parent);
        i = parent;
    }
    return true;
}

// The list must not be empty, or the last index wraps around; both searches check Count() first.
// The popped node keeps its old openIndex, which is why FindOpen compares the pointer as well.
CPathNode* CAstarSearch::Pop() {
    ++expansions;
    CPathNode* top = open[0];
    const uint32_t last = open.Count() - 1;
    open[0] = open[last];
    open[0]->openIndex = 0;
    open.Resize(last);
    if (last > 0) {
        SiftDown(0);
    }
    return top;
}

void CAstarSearch::SiftDown(uint32_t i) {
    const uint32_t n = open.Count();
    for (;;) {
        const uint32_t left = 2 * i + 1;
        const uint32_t right = left + 1;
        if (left >= n) {
            return;
        }
        // The right child is chosen only if it exists and is strictly smaller. With two entries
        // left, slot 0 has left child 1, and right child 2 is out of range.
        const uint32_t child = right < n && open[right]->f < open[left]->f ? right : left;
        if (!(open[i]->f > open[child]->f)) {
            return;
        }
        Swap(i, child);
        i = child;
    }
}

void CAstarSearch::DecreaseKey(uint32_t i) {
    bool moved = false;
    while (i > 0) {
        const uint32_t parent = (i - 1) / 2;
        if (!(open[i]->f < open[parent]->f)) {
            break;
        }
        Swap(i, parent);
        i = parent;
        moved = true;
    }
    // An entry that did not climb is sifted down instead, so the heap order holds whichever way f
    // moved.
    if (!moved) {
        SiftDown(i);
    }
}

int32_t CAstarSearch::FindOpen(const CPathNode* node) const {
    // A node is in the list at most once, and every move in the heap updates its slot; a popped node, or one
    // left from an earlier search or a stack walk, fails the check.
    const uint32_t i = node->openIndex;
    return i < open.Count() && open[i] == node ? int32_t(i) : -1;
}

// One expansion step shared by both searches: relax every passing link of `node`.
static bool AstarSearchExpand(CAstarSearch& search, CPathNode* node, uint32_t required, uint32_t forbidden,
                              const CPathNode* goal) {
    const uint32_t number = search.searchNumber;
    for (CPathLink* link : node->links) {
        if (!AstarSearchLocal::LinkPasses(link->flags, required, forbidden)) {
            continue;
        }
        CPathNode* far = link->GetOther(node);
        const float g = (link->extraCost + link->length) + node->g;
        // A matching stamp means this search has already reached the node, so its g can be
        // compared; otherwise g, f and parent are leftovers and are overwritten below.
        if (far->openStamp == number) {
            // Only a strictly cheaper route replaces the parent. With node g 4, length 3 and extra
            // cost 1 the new g is 8, which beats a stored 10 but leaves a stored 8 alone.
            if (g < far->g) {
                const float h = goal ? AstarSearchLocal::Estimate(far, goal) : 0.0f;
                far->g = g;
                far->f = h + g;
                far->parent = node;
                const int32_t at = search.FindOpen(far);
                if (at >= 0) {
                    // A node already popped is no longer in the heap, so a cheaper route to it
                    // pushes it again for another expansion.
                    search.DecreaseKey(uint32_t(at));
                } else if (!search.Push(far)) {
                    return false;
                }
            }
        } else {
            const float h = goal ? AstarSearchLocal::Estimate(far, goal) : 0.0f;
            far->openStamp = number;
            far->g = g;
            far->f = h + g;
            far->parent = node;
            if (!search.Push(far)) {
                return false;
            }
        }
    }
    return true;
}

// False covers both an unreachable goal and a list that could not grow. When the goal is never
// popped, request.path keeps what it held before.
bool CNavGraph::FindPath(CAstarSearch& searchState, CPathRequest& request) {
    CAstarSearch& s = searchState;
    const uint32_t number = ++s.searchNumber;
    CPathNode* goal = request.goal;
    goal->goalStamp = number;
    CPathNode* start = request.start;
    // The null parent ends the walk back from the goal; a parent left from an earlier search would
    // carry it on past the start.
    start->parent = nullptr;
    start->g = 0.0f;
    start->f = 0.0f;
    start->openStamp = number;
    s.open.Resize(0);
    s.expansions = 0;
    if (!s.Push(start)) {
        return false;
    }
    while (s.open.Count() > 0) {
        CPathNode* node = s.Pop();
        // The goal is tested when popped, not when first reached, since a cheaper route may still
        // turn up while it waits in the heap. If start and goal are the same node, the path is
        // that one node.
        if (node->goalStamp == number) {
            // Reconstruct goal first into the kept buffer, then reverse into the request.
            s.pathBuffer.Resize(0);
            for (CPathNode* n = node; n; n = n->parent) {
                if (!s.pathBuffer.Add(n)) {
                    s.open.Resize(0);
                    return false;
                }
            }
            const uint32_t count = s.pathBuffer.Count();
            if (!request.path.Resize(count)) {
                s.open.Resize(0);
                return false;
            }
            for (uint32_t i = 0; i < count; ++i) {
                request.path[i] = s.pathBuffer[count - 1 - i];
            }
            s.open.Resize(0);
            return true;
        }
        if (!AstarSearchExpand(s, node, request.requiredFlags, request.forbiddenFlags, goal)) {
            break;
        }
    }
    s.open.Resize(0);
    return false;
}

// Takes the last target as the start and moves each target it reaches from targets to reached.
// Given A, B, C where C connects only to A, it returns false with reached holding C, A and targets
// holding B. True means no target is left.
bool CNavGraph::FindReachable(CAstarSearch& searchState, CReachRequest& request) {
    CAstarSearch& s = searchState;
    if (request.targets.Count() == 0) {
        return true;
    }
    CPathNode* start = request.targets[request.targets.Count() - 1];
    request.targets.Resize(request.targets.Count() - 1);
    request.start = start;
    request.reached.Add(start);
    if (request.targets.Count() == 0) {
        return true;
    }
    const uint32_t number = ++s.searchNumber;
    for (CPathNode* target : request.targets) {
        target->goalStamp = number;
    }
    start->parent = nullptr;
    start->g = 0.0f;
    start->f = 0.0f;
    start->openStamp = number;
    s.open.Resize(0);
    if (!s.Push(start)) {
        return false;
    }
    while (s.open.Count() > 0) {
        CPathNode* node = s.Pop();
        if (node->goalStamp == number) {
            request.reached.Add(node);
            request.targets.Remove(node);
            // Clears the target mark, so a node pushed again by a cheaper route is not reported
            // twice.
            node->goalStamp = 0xFFFFFFFFu;
            if (request.targets.Count() == 0) {
                s.open.Resize(0);
                return true;
            }
        }
        // Without a single goal the order is plain cost order; it does not change which targets are reached.
        if (!AstarSearchExpand(s, node, request.requiredFlags, request.forbiddenFlags, nullptr)) {
            break;
        }
    }
    s.open.Resize(0);
    return false;
}

// The caller labels the start first. This reuses the search's open list, so it must not run during
// a search.
void CNavGraph::FillComponent(CPathNode* start, int16_t componentId) {
    // The open list serves as a plain stack here: the order of expansion does not matter.
    TDynArray<CPathNode*, TaggedAllocator<MEMTAG_DEFAULT>>& stack = search->open;
    stack.Resize(0);
    stack.Add(start);
    while (stack.Count() > 0) {
        CPathNode* node = stack[stack.Count() - 1];
        stack.Resize(stack.Count() - 1);
        for (CPathLink* link : node->links) {
            if (!AstarSearchLocal::LinkPasses(link->flags, kWalkableRequired, kWalkableForbidden)) {
                continue;
            }
            CPathNode* far = link->GetOther(node);
            // The label doubles as the visited mark, so the fill stops at nodes that already carry
            // this id. A fresh id therefore spreads through the whole connected region.
            if (far->component != componentId) {
                far->component = componentId;
                stack.Add(far);
            }
        }
    }
}

void CNavGraph::UpdateComponents() {
    if (componentsValid) {
        return;
    }
    for (CPathNode& node : nodes) {
        if (AstarSearchLocal::IsConnectivityBlocked(&node)) {
            // Labels below 1 count as unassigned. Each such node starts a fill, and the nodes that
            // fill reaches are skipped when the loop comes to them.
            node.component = -1;
        } else if (node.component < 1) {
            node.component = int16_t(++lastComponentId);
            FillComponent(&node, node.component);
        }
    }
    componentsValid = 1;
}

// Relabels only around the changed nodes. Each pass searches from the last one, settles those it
// reaches and gives fresh ids where an old component may have split, until the list is empty.
void CNavGraph::UpdateChangedComponents() {
    for (uint32_t i = 0; i < changedNodes.Count();) {
        if (AstarSearchLocal::IsConnectivityBlocked(changedNodes[i])) {
            changedNodes[i]->component = -1;
            // The index stays put, because removal brings another node into this slot.
            changedNodes.Remove(changedNodes[i]);
        } else {
            ++i;
        }
    }
    while (changedNodes.Count() > 0) {
        if (changedNodes.Count() == 1) {
            CPathNode* node = changedNodes[0];
            if (node->component < 1) {
                node->component = int16_t(++lastComponentId);
                FillComponent(node, node->component);
            }
            changedNodes.Resize(0);
            break;
        }
        CReachRequest request;
        for (CPathNode* node : changedNodes) {
            request.targets.Add(node);
        }
        FindReachable(*search, request);
        // FindReachable adds its start first, so this is the last changed node. The return value
        // is not needed, as reached already tells which nodes are connected.
        CPathNode* first = request.reached[0];
        int16_t c = first->component;
        if (c < 1) {
            c = int16_t(++lastComponentId);
            first->component = c;
        }
        for (uint32_t i = 1; i < request.reached.Count(); ++i) {
            CPathNode* node = request.reached[i];
            if (node->component != c) {
                node->component = c;
                FillComponent(node, c);
            }
            changedNodes.Remove(node);
        }
        // The start's component (and every part of the old one the search did not reach) gets a fresh id.
        for (uint32_t i = 0; i < changedNodes.Count();) {
            CPathNode* node = changedNodes[i];
            if (node->component != c) {
                ++i;
                continue;
            }
            // Say A, B, C all had id 5, the last id given, and C reaches only B. B is dropped
            // above, A's region becomes 6, then C's becomes 7, and that fill relabels B too. The
            // start always carries c, so every pass removes at least one node and the outer loop
            // ends.
            const int16_t fresh = int16_t(++lastComponentId);
            node->component = fresh;
            FillComponent(node, fresh);
            for (uint32_t k = 0; k < changedNodes.Count();) {
                if (changedNodes[k]->component == fresh) {
                    changedNodes.Remove(changedNodes[k]);
                } else {
                    ++k;
                }
            }
            // The removals shifted the list, so the scan starts over.
            i = 0;
        }
    }
}

}  // namespace PathLib
