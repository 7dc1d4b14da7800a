// CVisibilityBsp: building the occluder tree - faces, planes, the half-edge mesh and the partition.
#include "render/scene/VisibilityBsp.h"

#include "console/Console.h"

// Builds a BSP from the occluder polygons, with each face known by one index across faceNames,
// facePlanes, faceLinks, faceActive and the half-edge mesh. Polygons collect on the root's list,
// PrepareFaces drops the unusable ones and renumbers the rest, BuildMesh makes their mesh faces,
// and BuildNode partitions the list through SplitNode. Lists are chained through faceLinks and end
// at -1, so moving a face between nodes rewrites only indices. FinishBuild throws the links away,
// so the next build has to start again from Clear.
void CVisibilityBsp::Init() {
    nodes.Clear();
    inputPolygons.Clear();
    faceNames.Clear();
    facePlanes.Clear();
    faceLinks.Clear();
    faceActive.Clear();
    Clear();
}

void CVisibilityBsp::Clear() {
    mesh.Clear();
    inputPolygons.Clear();
    faceNames.Clear();
    facePlanes.Clear();
    faceLinks.Clear();
    faceActive.Clear();
    nodes.Clear();
    // The root has to exist at index 0 before AddPolygon and PrepareFaces, which both write
    // nodes[0].firstFace.
    nodes.Add(VisBspNode{});
}

void CVisibilityBsp::AddPolygon(const PortalPolygon& polygon, const String& name) {
    const int32_t face = int32_t(inputPolygons.Count());
    inputPolygons.Add(polygon);
    faceNames.Add(name);
    faceLinks.Add(nodes[0].firstFace);
    nodes[0].firstFace = face;
}

void CVisibilityBsp::PrepareFaces() {
    // The inputs are copied because the loop below refills the same arrays from empty. Dropping a
    // polygon closes the gap: if polygon 1 of 0, 1, 2 has no plane, polygon 2 becomes face 1 and
    // the root's list reads 1, 0, -1.
    const TDynArray<PortalPolygon, TaggedAllocator<MEMTAG_VIS>> polygons = inputPolygons;
    const TDynArray<String, TaggedAllocator<MEMTAG_VIS>> names = faceNames;
    inputPolygons.Clear();
    faceNames.Clear();
    facePlanes.Clear();
    faceLinks.Clear();
    nodes[0].firstFace = -1;
    for (uint32_t i = 0; i < polygons.Count(); ++i) {
        VisFacePlane plane;
        if (!polygons[i].ComputePlane(plane.v)) {
            continue;
        }
        const int32_t face = int32_t(inputPolygons.Count());
        inputPolygons.Add(polygons[i]);
        faceNames.Add(i < names.Count() ? names[i] : String());
        facePlanes.Add(plane);
        faceLinks.Add(nodes[0].firstFace);
        nodes[0].firstFace = face;
    }
    faceActive.Resize(inputPolygons.Count());
    for (int32_t& active : faceActive) {
        active = 1;
    }
}

void CVisibilityBsp::BuildMesh() {
    mesh.Clear();
    for (const PortalPolygon& polygon : inputPolygons) {
        // Polygons go in by input order, one face each, so a mesh face shares its index with
        // facePlanes and faceNames.
        const uint16_t start = uint16_t(mesh.halfEdges.Count());
        for (uint32_t j = 0; j < polygon.count; ++j) {
            const uint16_t a = mesh.AddVertex(polygon.points[j]);
            const uint16_t b = mesh.AddVertex(polygon.points[(j + 1) % polygon.count]);
            // Neighbouring corners that share one vertex index would give an edge of no length, so
            // that edge is left out.
            if (a != b) {
                mesh.AddHalfEdge(a, b, start);
            }
        }
        mesh.CloseFace(start);
        if (mesh.LimitHit()) {
            return;
        }
    }
}

// Grows the four per-face arrays together so that one index fits them all. inputPolygons is not
// grown, so it has no entry for a face made by a split.
uint32_t CVisibilityBsp::AllocFace() {
    faceNames.Add(String());
    facePlanes.Add(VisFacePlane{});
    faceLinks.Add(-1);
    faceActive.Add(1);
    return faceActive.Count() - 1;
}

int32_t CVisibilityBsp::AppendNode() {
    nodes.Add(VisBspNode{});
    return int32_t(nodes.Count() - 1);
}

int CVisibilityBsp::SplitNode(int32_t node, int32_t face) {
    // The children are appended back to back, since only the front index is stored and the back
    // one is found as front + 1.
    const int32_t front = AppendNode();
    const int32_t back = AppendNode();
    // A copy, because AllocFace grows facePlanes inside the loop and may move its storage.
    const VisFacePlane plane = facePlanes[face];
    int sides = 0;
    auto link = [&](int32_t child, int32_t c) {
        faceLinks[c] = nodes[child].firstFace;
        nodes[child].firstFace = c;
    };
    for (int32_t c = nodes[node].firstFace; c >= 0;) {
        // link overwrites faceLinks[c], so the successor is read first.
        const int32_t next = faceLinks[c];
        if (c != face) {
            const int answer = mesh.SplitFace(plane.v, uint32_t(c));
            if (answer == 1) {
                link(front, c);
                sides |= 1;
            } else if (answer == 2) {
                link(back, c);
                sides |= 2;
            } else {
                // A cut face keeps its index for the front part. The part behind takes a new index
                // with the same name and plane, so SetActiveByName reaches both.
                link(front, c);
                const String name = faceNames[c];
                const VisFacePlane cPlane = facePlanes[c];
                const int32_t part = int32_t(AllocFace());
                faceNames[part] = name;
                facePlanes[part] = cPlane;
                link(back, part);
                sides |= 3;
            }
        }
        c = next;
    }
    nodes[node].firstChild = front;
    for (int i = 0; i < 4; ++i) {
        nodes[node].plane[i] = plane.v[i];
    }
    nodes[node].firstFace = -1;
    return sides;
}

void CVisibilityBsp::BuildNode(int32_t node) {
    for (;;) {
        if (mesh.LimitHit()) {
            return;
        }
        const int32_t head = nodes[node].firstFace;
        if (head < 0 || faceLinks[head] < 0) {
            return;
        }
        // The face whose plane cuts the fewest others; the earlier one in the list on a tie.
        int32_t best = head;
        uint32_t bestCuts = UINT32_MAX;
        for (int32_t k = head; k >= 0; k = faceLinks[k]) {
            uint32_t cuts = 0;
            // Counting stops once this candidate reaches the best count so far, as it can no
            // longer win.
            for (int32_t c = head; c >= 0 && cuts < bestCuts; c = faceLinks[c]) {
                if (c != k && mesh.ClassifyFace(facePlanes[k].v, uint32_t(c)) == 3) {
                    ++cuts;
                }
            }
            if (cuts < bestCuts) {
                bestCuts = cuts;
                best = k;
            }
        }
        const int sides = SplitNode(node, best);
        const int32_t front = nodes[node].firstChild;
        const int32_t back = front + 1;
        // SplitNode leaves the splitting face out of both lists. It goes to the side that would
        // otherwise be empty: the back child when sides is 1, the front child when sides is 2.
        // With 3 both have faces already and it goes to the back.
        const int32_t target = sides == 2 ? front : back;
        faceLinks[best] = nodes[target].firstFace;
        nodes[target].firstFace = best;
        // Recursion takes the front child and the loop carries on with the back one, so only front
        // children add to the call depth.
        BuildNode(front);
        node = back;
    }
}

bool CVisibilityBsp::FinishBuild() {
    faceLinks.Clear();
    if (const char* limit = mesh.LimitHit()) {
        g_console.Print(nullptr, CConsole::kFailureColour,
                        "Occluder tree: more than 65535 %s, occluders are off until the next rebuild\n", limit);
        Clear();
        return false;
    }
    return true;
}

bool CVisibilityBsp::SetActiveByName(const String& name, bool active) {
    bool matched = false;
    for (uint32_t i = 0; i < faceActive.Count() && i < faceNames.Count(); ++i) {
        if (faceNames[i] == name) {
            faceActive[i] = active ? 1 : 0;
            matched = true;
        }
    }
    return matched;
}
