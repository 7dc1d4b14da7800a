// Test support: byte-exact writers of .navmesh and .waypoints files, the records they take, and helpers that
// register the bytes as in-memory files and record warning boxes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/FileSystem.h"
#include "platform/os/MessageBox.h"

namespace NavTestSupport {

using Bytes = std::vector<uint8_t>;

inline void PutBytes(Bytes& out, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}
inline void PutU8(Bytes& out, uint8_t v) { out.push_back(v); }
// Shifting writes the low byte first whatever the host's byte order, so 0x0102 goes out as 02 01.
// PutU32 does the same over four bytes, and PutF32 goes through PutU32.
inline void PutU16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void PutU32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
inline void PutF32(Bytes& out, float v) {
    // The bit pattern is copied, not the value converted, so NaN, infinity and -0.0 reach the file
    // unchanged.
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    PutU32(out, bits);
}

struct MeshFile {
    uint32_t version = 1;
    std::vector<float> vertices;      // x, y, z per vertex
    std::vector<uint16_t> triangles;  // three corners per triangle
};

// Both counts come from the array lengths divided by three, while the loops write every element,
// so each array must hold whole triples for count and data to agree. Values are not checked, which
// lets tests write corners out of range or coordinates that are not finite.
inline Bytes WriteNavMesh(const MeshFile& mesh) {
    Bytes out;
    PutU32(out, mesh.version);
    PutU16(out, uint16_t(mesh.vertices.size() / 3));
    for (float v : mesh.vertices) PutF32(out, v);
    PutU16(out, uint16_t(mesh.triangles.size() / 3));
    for (uint16_t c : mesh.triangles) PutU16(out, c);
    return out;
}

struct NodeRecord {
    uint32_t flags = 0;
    float x = 0, y = 0, z = 0;
    std::vector<uint16_t> links;
};
struct LinkRecord {
    uint32_t flags = 0;
    float length = 0;
    uint16_t nodeA = 0, nodeB = 0;
};
struct GraphBlock {
    std::vector<NodeRecord> nodes;
    std::vector<LinkRecord> links;
    uint32_t revision = 0;
};
struct WaypointsFile {
    uint16_t version = 3;
    std::vector<float> radii;
    std::vector<GraphBlock> graphs;  // one per radius
};

// The radius count is the only count written for the graphs too, so `graphs` must hold one block
// per radius or a reader would lose its place.
inline Bytes WriteWaypoints(const WaypointsFile& file) {
    Bytes out;
    PutU16(out, file.version);
    PutU8(out, uint8_t(file.radii.size()));
    for (float r : file.radii) PutF32(out, r);
    for (const GraphBlock& g : file.graphs) {
        PutU16(out, uint16_t(g.nodes.size()));
        PutU16(out, uint16_t(g.links.size()));
        for (const NodeRecord& n : g.nodes) {
            PutU32(out, n.flags);
            PutF32(out, n.x);
            PutF32(out, n.y);
            PutF32(out, n.z);
            // The link count takes one byte, so a node can carry at most 255 links here.
            PutU8(out, uint8_t(n.links.size()));
            for (uint16_t l : n.links) PutU16(out, l);
        }
        for (const LinkRecord& l : g.links) {
            PutU32(out, l.flags);
            PutF32(out, l.length);
            PutU16(out, l.nodeA);
            PutU16(out, l.nodeB);
        }
        PutU32(out, g.revision);
    }
    return out;
}

// Makes the bytes readable under the name through the global file system.
inline void RegisterFile(const std::string& name, const Bytes& bytes) {
    g_fileSystem->RegisterMemoryFile(name.c_str(), bytes.data(), int(bytes.size()));
}

struct RecordedBox {
    iq::os::MessageBoxIcon icon;
    std::string caption;
    std::string text;
};

// Collects every message box shown while it lives.
class BoxRecorder {
public:
    BoxRecorder() {
        // The list is shared by all recorders, so a new one starts empty and also wipes what an
        // earlier one collected.
        Boxes().clear();
        m_previous = iq::os::SetMessageBoxRecorder(&BoxRecorder::Record);
    }
    // Puts back the presenter that was active before, so nested recorders must end in reverse
    // order.
    ~BoxRecorder() { iq::os::SetMessageBoxRecorder(m_previous); }
    const std::vector<RecordedBox>& boxes() const { return Boxes(); }

private:
    // Record is handed over as a plain function without an object, so the list it fills has to be
    // static.
    static std::vector<RecordedBox>& Boxes() {
        static std::vector<RecordedBox> boxes;
        return boxes;
    }
    static void Record(iq::os::MessageBoxIcon icon, const char* caption, const char* text) {
        Boxes().push_back(RecordedBox{icon, caption, text});
    }
    iq::os::MessageBoxPresenter m_previous;
};

}  // namespace NavTestSupport
