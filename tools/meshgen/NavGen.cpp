// meshgen's navigation builder: the floor grid with its holes, and the waypoint graph that keeps clear of them.
#include "meshgen/NavGen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>

namespace meshgen {
namespace NavGenLocal {

using Node = CFileDataSimpleXMLNode;
using NodePtr = CFileDataSimpleXMLNode::NodePtr;

// The file versions the engine's readers take.
constexpr uint32_t kNavMeshVersion = 1;
// Written in two bytes, whereas the mesh version takes four; the constants' types mirror the field
// widths.
constexpr uint16_t kWaypointsVersion = 3;
// Every waypoint and every link carries this same value in a four-byte field.
constexpr uint32_t kWalkable = 0x4;
// A link is checked for clearance at points this far apart.
constexpr float kLinkStep = 0.05f;

// An axis-aligned rectangle in the x-y plane, with index 0 for x and 1 for y. It serves for the
// floor and for the holes, and height is kept apart.
struct Rect {
    float lo[2];
    float hi[2];
};

std::string Attribute(const Node& node, const char* name) { return node.GetAttribute(String(name), String()).c_str(); }

// Stops at the first entry that is not a number, leaving out partly filled. Extra numbers are
// ignored, and a missing attribute fails like an empty one.
bool ReadFloats(const Node& node, const char* name, float* out, int count, std::string* error) {
    std::istringstream in(Attribute(node, name));
    for (int i = 0; i < count; ++i) {
        if (!(in >> out[i])) {
            *error = "<navigation> needs " + std::string(name) + " with " + std::to_string(count) + " numbers";
            return false;
        }
    }
    return true;
}

// Writes the low byte first on any machine and drops the bits above size bytes: 0x0102 in two
// bytes becomes 02 01. Callers must check that a count fits before writing it.
void PutBytes(std::vector<uint8_t>& out, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) out.push_back(uint8_t(value >> (8 * i)));
}
// Passes on the float's bit pattern, not its rounded value: 1.0 is 0x3F800000 and is written as 00
// 00 80 3F.
void PutF32(std::vector<uint8_t>& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutBytes(out, bits, 4);
}

// The footprints of the boxes of every part named `partName`, clipped to the floor; empty ones are dropped.
bool CollectHoles(const Node& root, const std::string& partName, const Rect& floor, std::vector<Rect>* holes,
                  std::string* error) {
    // Without a holes attribute the floor is whole, which is a valid result and not an error.
    if (partName.empty()) return true;
    bool found = false;
    for (const NodePtr& mesh : root.children) {
        if (std::strcmp(mesh->GetName().c_str(), "mesh") != 0) continue;
        for (const NodePtr& part : mesh->children) {
            if (std::strcmp(part->GetName().c_str(), "part") != 0 || Attribute(*part, "name") != partName) continue;
            // Set by the part's name alone, so a matching part without boxes is accepted and adds
            // no hole. The search goes on, since several parts may share the name.
            found = true;
            for (const NodePtr& shape : part->children) {
                if (std::strcmp(shape->GetName().c_str(), "box") != 0) continue;
                float lo[3], hi[3];
                if (!ReadFloats(*shape, "min", lo, 3, error) || !ReadFloats(*shape, "max", hi, 3, error)) return false;
                // Clipping keeps the later cuts within the floor. On a floor from 0 to 10, a box
                // from -2 to 3 becomes 0 to 3, while one from 12 to 14 becomes 12 to 10 and is
                // dropped by the test below.
                Rect r{{std::max(lo[0], floor.lo[0]), std::max(lo[1], floor.lo[1])},
                       {std::min(hi[0], floor.hi[0]), std::min(hi[1], floor.hi[1])}};
                if (r.lo[0] < r.hi[0] && r.lo[1] < r.hi[1]) holes->push_back(r);
            }
        }
    }
    if (!found) {
        *error = "<navigation> names the hole part " + partName + ", which no mesh has";
        return false;
    }
    return true;
}

// The comparisons are strict, so a point on the edge is outside.
bool Inside(const Rect& r, float x, float y) { return x > r.lo[0] && x < r.hi[0] && y > r.lo[1] && y < r.hi[1]; }

// Distance from the point to the rectangle (zero inside it).
float Distance(const Rect& r, float x, float y) {
    // At most one of the two differences is positive, so each axis gives the gap to the nearer
    // side. For a hole from (2, 2) to (4, 4) and the point (-1, -2) the gaps are 3 and 4, and the
    // distance is 5.
    const float dx = std::max({r.lo[0] - x, 0.0f, x - r.hi[0]});
    const float dy = std::max({r.lo[1] - y, 0.0f, y - r.hi[1]});
    return std::sqrt(dx * dx + dy * dy);
}

// Tells whether a disc of the radius fits at the point. Touching a wall or a hole is allowed, as a
// distance equal to the radius passes.
bool PointClear(const Rect& floor, const std::vector<Rect>& holes, float radius, float x, float y) {
    if (x - radius < floor.lo[0] || x + radius > floor.hi[0] || y - radius < floor.lo[1] || y + radius > floor.hi[1]) {
        return false;
    }
    for (const Rect& hole : holes) {
        if (Distance(hole, x, y) < radius) return false;
    }
    return true;
}

bool SegmentClear(const Rect& floor, const std::vector<Rect>& holes, float radius, float ax, float ay, float bx,
                  float by) {
    const float length = std::hypot(bx - ax, by - ay);
    // At least one step is taken, so a segment of zero length does not divide by zero below. A
    // length of 0.12 gives 3 steps, tested at 0, 1/3, 2/3 and 1, both ends included.
    const int steps = std::max(1, int(std::ceil(length / kLinkStep)));
    for (int s = 0; s <= steps; ++s) {
        const float t = float(s) / float(steps);
        if (!PointClear(floor, holes, radius, ax + (bx - ax) * t, ay + (by - ay) * t)) return false;
    }
    return true;
}

bool BuildMeshFile(const Rect& floor, const std::vector<Rect>& holes, float height, std::vector<uint8_t>* out,
                   std::string* error) {
    // Every hole edge cuts the whole floor, so neighbouring cells always share whole edges.
    std::vector<float> cuts[2];
    for (int a = 0; a < 2; ++a) {
        cuts[a] = {floor.lo[a], floor.hi[a]};
        for (const Rect& hole : holes) {
            cuts[a].push_back(hole.lo[a]);
            cuts[a].push_back(hole.hi[a]);
        }
        std::sort(cuts[a].begin(), cuts[a].end());
        // Equal cuts, such as two boxes with a common side, would otherwise make cells of zero
        // width. Removing duplicates this way needs the sort before it.
        cuts[a].erase(std::unique(cuts[a].begin(), cuts[a].end()), cuts[a].end());
    }
    std::map<std::pair<size_t, size_t>, uint16_t> vertexOf;
    std::vector<float> vertices;
    std::vector<uint16_t> triangles;
    // Gives the grid corner's vertex number, adding the vertex on first use, so neighbouring cells
    // share corners and a corner touched only by hole cells is never written. Numbers that wrap
    // past 16 bits are caught by the size check below, which uses the true count.
    auto vertex = [&](size_t i, size_t j) {
        auto [it, added] = vertexOf.emplace(std::make_pair(i, j), uint16_t(vertices.size() / 3));
        if (added) vertices.insert(vertices.end(), {cuts[0][i], cuts[1][j], height});
        return it->second;
    };
    for (size_t j = 0; j + 1 < cuts[1].size(); ++j) {
        for (size_t i = 0; i + 1 < cuts[0].size(); ++i) {
            const float cx = 0.5f * (cuts[0][i] + cuts[0][i + 1]);
            const float cy = 0.5f * (cuts[1][j] + cuts[1][j + 1]);
            // Testing the centre is enough, because no hole edge runs through a cell: it lies
            // wholly inside or outside each hole. A 10 by 10 floor with a hole from 4 to 6 on both
            // axes has 9 cells, of which 8 remain as 16 triangles on 16 vertices.
            if (std::any_of(holes.begin(), holes.end(), [&](const Rect& h) { return Inside(h, cx, cy); })) continue;
            const uint16_t a = vertex(i, j), b = vertex(i + 1, j), c = vertex(i + 1, j + 1), d = vertex(i, j + 1);
            // Both triangles run counter-clockwise in x-y, seen from greater heights.
            triangles.insert(triangles.end(), {a, b, c, a, c, d});
        }
    }
    // Both counts are stored in two bytes, so this must come before the first write.
    if (vertices.size() / 3 > 0xFFFF || triangles.size() / 3 > 0xFFFF) {
        *error = "the navigation mesh has more than 65535 vertices or triangles";
        return false;
    }
    PutBytes(*out, kNavMeshVersion, 4);
    PutBytes(*out, uint32_t(vertices.size() / 3), 2);
    for (float v : vertices) PutF32(*out, v);
    PutBytes(*out, uint32_t(triangles.size() / 3), 2);
    for (uint16_t corner : triangles) PutBytes(*out, corner, 2);
    return true;
}

bool BuildWaypointsFile(const Rect& floor, const std::vector<Rect>& holes, float height, float radius, float spacing,
                        std::vector<uint8_t>* out, std::string* error) {
    // Grid positions that keep the radius from the walls, the spread centred in the room.
    int count[2];
    float start[2];
    for (int a = 0; a < 2; ++a) {
        // The length left for the agent's centre once the radius is kept from both walls. Zero is
        // enough for a single position.
        const float span = floor.hi[a] - floor.lo[a] - 2.0f * radius;
        if (span < 0.0f) {
            *error = "<navigation> is narrower than its agent";
            return false;
        }
        // On a floor from 0 to 10 with radius 0.5 and spacing 2 the span is 9, which gives 5
        // positions. The leftover 1 is split between both ends, so they are 1, 3, 5, 7 and 9.
        count[a] = int(std::floor(span / spacing)) + 1;
        start[a] = floor.lo[a] + radius + 0.5f * (span - float(count[a] - 1) * spacing);
    }
    struct Waypoint {
        float x, y;
        std::vector<uint16_t> links;
    };
    std::vector<Waypoint> nodes;
    // Maps a grid position, row by row, to its waypoint number; -1 marks a position that is not
    // clear. Blocked positions take no number, so grid and waypoint numbers differ once there is a
    // hole.
    std::vector<int> nodeAt(size_t(count[0]) * size_t(count[1]), -1);
    for (int j = 0; j < count[1]; ++j) {
        for (int i = 0; i < count[0]; ++i) {
            const float x = start[0] + float(i) * spacing, y = start[1] + float(j) * spacing;
            if (!PointClear(floor, holes, radius, x, y)) continue;
            nodeAt[size_t(j) * size_t(count[0]) + size_t(i)] = int(nodes.size());
            nodes.push_back(Waypoint{x, y, {}});
        }
    }
    struct Link {
        float length;
        uint16_t a, b;
    };
    std::vector<Link> links;
    // Each pair once: right, up-left, up and up-right of every node.
    const int steps[4][2] = {{1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    // Linking needs a second pass, as the nodes in the row above have no number until the first is
    // done.
    for (int j = 0; j < count[1]; ++j) {
        for (int i = 0; i < count[0]; ++i) {
            const int from = nodeAt[size_t(j) * size_t(count[0]) + size_t(i)];
            if (from < 0) continue;
            for (const auto& step : steps) {
                const int ni = i + step[0], nj = j + step[1];
                // The new row needs no lower check, because no step goes down.
                if (ni < 0 || ni >= count[0] || nj >= count[1]) continue;
                const int to = nodeAt[size_t(nj) * size_t(count[0]) + size_t(ni)];
                if (to < 0) continue;
                const Waypoint &a = nodes[size_t(from)], &b = nodes[size_t(to)];
                // Two clear ends are not enough: the line between them may pass too close to a
                // hole, as a diagonal does at a corner.
                if (!SegmentClear(floor, holes, radius, a.x, a.y, b.x, b.y)) continue;
                // Both ends store the number the link is about to get, so this must come before it
                // is appended. Growing a node's link list does not move the nodes, so a and b stay
                // valid.
                nodes[size_t(from)].links.push_back(uint16_t(links.size()));
                nodes[size_t(to)].links.push_back(uint16_t(links.size()));
                links.push_back(Link{std::hypot(b.x - a.x, b.y - a.y), uint16_t(from), uint16_t(to)});
            }
        }
    }
    if (nodes.size() > 0xFFFF || links.size() > 0xFFFF) {
        *error = "the waypoint graph has more than 65535 nodes or links";
        return false;
    }
    // From here on the order and width of the fields are the file format: header, nodes, links,
    // then the closing field.
    PutBytes(*out, kWaypointsVersion, 2);
    PutBytes(*out, 1, 1);
    PutF32(*out, radius);
    PutBytes(*out, uint32_t(nodes.size()), 2);
    PutBytes(*out, uint32_t(links.size()), 2);
    for (const Waypoint& node : nodes) {
        PutBytes(*out, kWalkable, 4);
        PutF32(*out, node.x);
        PutF32(*out, node.y);
        PutF32(*out, height);
        // One byte is enough, since a node has at most eight links, one for each neighbour in the
        // grid.
        PutBytes(*out, uint32_t(node.links.size()), 1);
        for (uint16_t link : node.links) PutBytes(*out, link, 2);
    }
    for (const Link& link : links) {
        PutBytes(*out, kWalkable, 4);
        PutF32(*out, link.length);
        PutBytes(*out, link.a, 2);
        PutBytes(*out, link.b, 2);
    }
    PutBytes(*out, 0, 4);  // revision
    return true;
}

}  // namespace NavGenLocal

// Checks the element, gathers the holes and builds both files from the same floor and holes, so
// the walkable mesh and the waypoints agree.
bool BuildNavigation(const CFileDataSimpleXMLNode& navigation, const CFileDataSimpleXMLNode& root,
                     std::vector<GeneratedFile>* files, std::string* error) {
    using namespace NavGenLocal;
    const std::string name = Attribute(navigation, "name");
    if (name.empty()) {
        *error = "<navigation> needs a name";
        return false;
    }
    Rect floor;
    float height = 0.0f, radius = 0.0f, spacing = 0.0f;
    if (!ReadFloats(navigation, "min", floor.lo, 2, error) || !ReadFloats(navigation, "max", floor.hi, 2, error) ||
        !ReadFloats(navigation, "height", &height, 1, error) || !ReadFloats(navigation, "radius", &radius, 1, error) ||
        !ReadFloats(navigation, "spacing", &spacing, 1, error)) {
        return false;
    }
    // Written as negated comparisons so that a NaN fails as well. The later steps rely on this:
    // the spacing is a divisor, and clipping needs a floor with some area.
    if (!(floor.lo[0] < floor.hi[0] && floor.lo[1] < floor.hi[1]) || !(radius > 0.0f) || !(spacing > 0.0f)) {
        *error = "<navigation> needs min below max and a positive radius and spacing";
        return false;
    }
    std::vector<Rect> holes;
    if (!CollectHoles(root, Attribute(navigation, "holes"), floor, &holes, error)) return false;
    // Both files are built in locals and handed over only when both succeed, so a failure never
    // leaves a mesh without its waypoints.
    GeneratedFile mesh{name + ".navmesh", {}};
    GeneratedFile waypoints{name + ".waypoints", {}};
    if (!BuildMeshFile(floor, holes, height, &mesh.bytes, error) ||
        !BuildWaypointsFile(floor, holes, height, radius, spacing, &waypoints.bytes, error)) {
        return false;
    }
    files->push_back(std::move(mesh));
    files->push_back(std::move(waypoints));
    return true;
}

}  // namespace meshgen
