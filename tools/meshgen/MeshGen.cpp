// meshgen's builder: shapes into 32-byte vertices and 16-bit triangle lists, chunks by group and material.
#include "meshgen/MeshGen.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "core/FileDataSimpleXMLNode.h"
#include "meshgen/NavGen.h"

namespace meshgen {
namespace MeshGenLocal {

using Node = CFileDataSimpleXMLNode;
using NodePtr = CFileDataSimpleXMLNode::NodePtr;

// Turns an XML description into finished file contents held in memory. BuildMeshFiles walks the
// root's children and hands each one to the builder for its kind. BuildMesh first sorts a part's
// shapes into chunks, with AddPlane and AddBox both ending in AddQuad, and then lays the chunks
// end to end in one vertex and one index buffer while writing the text that says where each lies.
// The order of chunks in the text must therefore match the order of the bytes. A failure travels
// up as false with the reason in error, which must not be null.
struct Vertex {
    float position[3];
    float normal[3];
    float tangent[3];
    float uv[2];
};

// Indices stay local to the chunk, so every chunk has the full 16-bit range to itself, and moving
// it within the shared buffers changes only its BaseIndex and StartIndex lines.
struct Chunk {
    std::string group;
    std::string material;
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;  // from the chunk's first vertex
};

// The text is copied into a std::string before the temporaries of the expression die. Callers read
// an empty result as a missing attribute.
std::string Attribute(const Node& node, const char* name) { return node.GetAttribute(String(name), String()).c_str(); }

// Reads numbers separated by white space: "1 2 3" works, while "1,2,3" stops at the first comma.
// Numbers beyond count are ignored. On failure the leading entries of out have already been
// overwritten, so callers must drop the whole array.
bool ReadFloats(const Node& node, const char* name, float* out, int count, std::string* error) {
    std::istringstream in(Attribute(node, name));
    for (int i = 0; i < count; ++i) {
        if (!(in >> out[i])) {
            *error = "<" + std::string(node.GetName().c_str()) + "> needs " + name + " with " + std::to_string(count) +
                     " numbers";
            return false;
        }
    }
    return true;
}

// A quad of corners a, b, c, d (counter-clockwise seen from the side the normal points to).
void AddQuad(Chunk& chunk, const float a[3], const float b[3], const float c[3], const float d[3], const float n[3]) {
    // The cast can wrap only when the chunk already holds 65536 vertices. BuildMesh then rejects
    // the chunk after this shape, so wrapped indices never reach a file.
    const uint16_t first = uint16_t(chunk.vertices.size());
    const float* corners[4] = {a, b, c, d};
    const float uvs[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    // The tangent runs along a to b, the direction in which u grows from 0 to 1. A caller's corner
    // order therefore sets the texture direction as well as the winding.
    float tangent[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float length = std::sqrt(tangent[0] * tangent[0] + tangent[1] * tangent[1] + tangent[2] * tangent[2]);
    // When a and b coincide the tangent becomes zero instead of being divided by a zero length.
    for (float& t : tangent) t = length > 0.0f ? t / length : 0.0f;
    for (int i = 0; i < 4; ++i) {
        Vertex v;
        std::memcpy(v.position, corners[i], sizeof(v.position));
        std::memcpy(v.normal, n, sizeof(v.normal));
        std::memcpy(v.tangent, tangent, sizeof(v.tangent));
        std::memcpy(v.uv, uvs[i], sizeof(v.uv));
        chunk.vertices.push_back(v);
    }
    // Both triangles share the diagonal from a to c and keep the winding of the corners. In a quad
    // that starts at vertex 4 the indices are 4, 5, 6, 4, 6, 7.
    const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
    for (uint16_t i : quad) chunk.indices.push_back(uint16_t(first + i));
}

// The two sizes are full extents along x and z, halved here: centre 0 0 0 with size 20 20 spans
// -10 to 10 on both axes. Starting at the low x, high z corner makes the winding counter-clockwise
// seen from above.
void AddPlane(Chunk& chunk, const float centre[3], const float size[2]) {
    const float hx = size[0] * 0.5f, hz = size[1] * 0.5f;
    const float a[3] = {centre[0] - hx, centre[1], centre[2] + hz};
    const float b[3] = {centre[0] + hx, centre[1], centre[2] + hz};
    const float c[3] = {centre[0] + hx, centre[1], centre[2] - hz};
    const float d[3] = {centre[0] - hx, centre[1], centre[2] - hz};
    const float n[3] = {0, 1, 0};
    AddQuad(chunk, a, b, c, d, n);
}

// Faces do not share vertices, since each needs its own normal, tangent and uv. A box therefore
// adds 24 vertices and 36 indices. The winding and normals face outwards only while lo is below hi
// on each axis.
void AddBox(Chunk& chunk, const float lo[3], const float hi[3]) {
    // Corner i: x from bit 0, y from bit 1, z from bit 2.
    float p[8][3];
    for (int i = 0; i < 8; ++i) {
        p[i][0] = (i & 1) ? hi[0] : lo[0];
        p[i][1] = (i & 2) ? hi[1] : lo[1];
        p[i][2] = (i & 4) ? hi[2] : lo[2];
    }
    struct Face {
        int a, b, c, d;
        float n[3];
    };
    // Each row lists corner numbers in AddQuad's order, then the outward normal. For +z, corners
    // 4, 5, 7, 6 all have bit 2 set and run counter-clockwise seen from +z. Reordering a row would
    // flip the face or turn its texture.
    const Face faces[6] = {
        {4, 5, 7, 6, {0, 0, 1}},  {1, 0, 2, 3, {0, 0, -1}}, {5, 1, 3, 7, {1, 0, 0}},
        {0, 4, 6, 2, {-1, 0, 0}}, {6, 7, 3, 2, {0, 1, 0}},  {0, 1, 5, 4, {0, -1, 0}},
    };
    for (const Face& f : faces) AddQuad(chunk, p[f.a], p[f.b], p[f.c], p[f.d], f.n);
}

// Converts to a 16-bit half float by moving the exponent bias from 127 to 15 and keeping the top
// 10 mantissa bits. For 1.0 the exponent becomes 15 and the mantissa 0, giving 0x3C00.
uint16_t ToHalf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const int32_t exponent = int32_t((bits >> 23) & 0xFF) - 127 + 15;
    uint32_t mantissa = bits & 0x7FFFFFu;
    // Magnitudes below 2^-14, the smallest normal half, become a zero with the same sign; no
    // subnormal halves are made.
    if (exponent <= 0) return uint16_t(sign);
    if (exponent >= 31) return uint16_t(sign | 0x7C00u);
    mantissa += 0x1000u;  // round to nearest
    // Rounding carried out of the mantissa, so the exponent goes up by one and the mantissa is
    // zero. At exponent 30 this gives 0x7C00, which is infinity: 65520 ends up there.
    if (mantissa & 0x800000u) return uint16_t(sign | ((uint32_t(exponent) + 1) << 10));
    return uint16_t(sign | (uint32_t(exponent) << 10) | (mantissa >> 13));
}

// Maps -1..1 to 0..255 with rounding: -1 gives 0, 0 gives 128, and 1 reaches 255.5 and is clamped
// to 255. Clamping before the cast keeps slightly overlong axes from leaving the byte's range.
uint8_t ToUnsignedByte(float v) {
    const float scaled = (v * 0.5f + 0.5f) * 255.0f + 0.5f;
    return uint8_t(scaled < 0.0f ? 0.0f : scaled > 255.0f ? 255.0f : scaled);
}

void Put(std::vector<uint8_t>& out, const void* bytes, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    out.insert(out.end(), p, p + size);
}

// Writes exactly 32 bytes: 12 of position, three packed axes of 4, 4 of uv and 4 zero bytes. The
// Vertex struct itself is larger and is never copied out whole, so its layout can change without
// changing the file.
void PutVertex(std::vector<uint8_t>& out, const Vertex& v) {
    Put(out, v.position, 12);
    // The cross product of normal and tangent. For AddQuad's corners it points from a towards d,
    // the direction in which v falls from 1 to 0.
    const float binormal[3] = {v.normal[1] * v.tangent[2] - v.normal[2] * v.tangent[1],
                               v.normal[2] * v.tangent[0] - v.normal[0] * v.tangent[2],
                               v.normal[0] * v.tangent[1] - v.normal[1] * v.tangent[0]};
    for (const float* axis : {v.tangent, binormal, v.normal}) {
        const uint8_t packed[4] = {ToUnsignedByte(axis[0]), ToUnsignedByte(axis[1]), ToUnsignedByte(axis[2]), 255};
        Put(out, packed, 4);
    }
    const uint16_t uv[2] = {ToHalf(v.uv[0]), ToHalf(v.uv[1])};
    Put(out, uv, 4);
    const int16_t second[2] = {0, 0};
    Put(out, second, 4);
}

std::string Format(const char* format, double a, double b, double c, double d, double e, double f) {
    char text[256];
    std::snprintf(text, sizeof(text), format, a, b, c, d, e, f);
    return text;
}

// Starts from inverted extremes so that the first vertex replaces both ends. An empty list would
// print those extremes, so callers pass at least one vertex. The %g format keeps six significant
// digits.
std::string BoundsText(const std::vector<Vertex>& vertices) {
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const Vertex& v : vertices) {
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::fmin(lo[i], v.position[i]);
            hi[i] = std::fmax(hi[i], v.position[i]);
        }
    }
    return Format("( %g, %g, %g ) ( %g, %g, %g )", lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
}

bool BuildMesh(const Node& mesh, std::vector<GeneratedFile>* files, std::string* error) {
    const std::string name = Attribute(mesh, "name");
    if (name.empty()) {
        *error = "<mesh> needs a name";
        return false;
    }
    struct Part {
        std::string name;
        std::vector<Chunk> chunks;
    };
    std::vector<Part> parts;
    for (const NodePtr& partNode : mesh.children) {
        if (std::strcmp(partNode->GetName().c_str(), "part") != 0) continue;
        Part part;
        part.name = Attribute(*partNode, "name");
        for (const NodePtr& shape : partNode->children) {
            const std::string kind = shape->GetName().c_str();
            const std::string group = Attribute(*shape, "group");
            const std::string material = Attribute(*shape, "material");
            // The search covers this part only, so the same group and material in two parts give
            // two chunks. The pointer is taken after any push_back and used only within this pass
            // of the loop, since a later push_back may move the chunks.
            Chunk* chunk = nullptr;
            for (Chunk& c : part.chunks) {
                if (c.group == group && c.material == material) chunk = &c;
            }
            if (!chunk) {
                part.chunks.push_back(Chunk{group, material, {}, {}});
                chunk = &part.chunks.back();
            }
            if (kind == "plane") {
                float centre[3], size[2];
                if (!ReadFloats(*shape, "centre", centre, 3, error) || !ReadFloats(*shape, "size", size, 2, error)) {
                    return false;
                }
                AddPlane(*chunk, centre, size);
            } else if (kind == "box") {
                float lo[3], hi[3];
                if (!ReadFloats(*shape, "min", lo, 3, error) || !ReadFloats(*shape, "max", hi, 3, error)) return false;
                AddBox(*chunk, lo, hi);
            } else {
                *error = "unknown shape <" + kind + ">";
                return false;
            }
            // Exactly 65536 vertices are allowed, because the highest index is then 65535.
            if (chunk->vertices.size() > 0x10000u) {
                *error = "chunk " + group + " has more vertices than 16-bit indices reach";
                return false;
            }
        }
        parts.push_back(std::move(part));
    }

    std::vector<uint8_t> vertexBytes;
    std::vector<uint8_t> indexBytes;
    std::string chunkText;
    std::string partText;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    uint32_t chunkCount = 0;
    // The running totals are written before they grow, so they are the chunk's start. A plane
    // followed by a box in another chunk gives BaseIndex 0, StartIndex 0, PrimCount 2, then
    // BaseIndex 4, StartIndex 6, PrimCount 12.
    for (const Part& part : parts) {
        std::vector<Vertex> all;
        // Chunk numbers run through the whole file, not per part, so ChunkStart is the count
        // before this part's first chunk.
        const uint32_t firstChunk = chunkCount;
        for (const Chunk& chunk : part.chunks) {
            chunkText += "[Chunk]\n";
            chunkText += "BaseIndex = " + std::to_string(vertexCount) + "\n";
            chunkText += "StartIndex = " + std::to_string(indexCount) + "\n";
            chunkText += "PrimCount = " + std::to_string(chunk.indices.size() / 3) + "\n";
            chunkText += "Bounds = " + BoundsText(chunk.vertices) + "\n";
            chunkText += "Material = \"" + chunk.material + "\"\n";
            for (const Vertex& v : chunk.vertices) PutVertex(vertexBytes, v);
            for (uint16_t i : chunk.indices) Put(indexBytes, &i, 2);
            vertexCount += uint32_t(chunk.vertices.size());
            indexCount += uint32_t(chunk.indices.size());
            all.insert(all.end(), chunk.vertices.begin(), chunk.vertices.end());
            ++chunkCount;
        }
        partText += "[Mesh]\n";
        partText += "Name = \"" + part.name + "\"\n";
        partText += "ChunkStart = " + std::to_string(firstChunk) + "\n";
        partText += "ChunkCount = " + std::to_string(part.chunks.size()) + "\n";
        partText += "ChildNum = 0\n";
        // A part without shapes keeps its section with a ChunkCount of 0 but gets no Bounds line.
        if (!all.empty()) partText += "Bounds = " + BoundsText(all) + "\n";
    }
    std::string meta = "# " + name + ": made by meshgen.\n[Geometry]\n";
    meta += "Vertices = " + std::to_string(vertexCount) + "\n";
    meta += "Indices = " + std::to_string(indexCount) + "\n";
    meta += "Meshes = " + std::to_string(parts.size()) + "\n";
    meta += chunkText + partText;

    // All vertices come first, then all indices. The plane and box above take 28 * 32 + 42 * 2 =
    // 980 bytes, and the stamp brings the file to 984.
    std::vector<uint8_t> qlm = vertexBytes;
    qlm.insert(qlm.end(), indexBytes.begin(), indexBytes.end());
    // The source stamp: FNV-1a of the mesh data, so the same description always gives the same file.
    uint32_t stamp = 2166136261u;
    for (uint8_t b : qlm) stamp = (stamp ^ b) * 16777619u;
    // Appended after the loop, so the stamp does not cover itself. It does not cover the .meta
    // text either: renaming a material leaves it unchanged.
    Put(qlm, &stamp, 4);
    files->push_back(GeneratedFile{name + ".meta", std::vector<uint8_t>(meta.begin(), meta.end())});
    files->push_back(GeneratedFile{name + ".qlm", std::move(qlm)});
    return true;
}

bool BuildMaterial(const Node& material, std::vector<GeneratedFile>* files, std::string* error) {
    const std::string name = Attribute(material, "name");
    if (name.empty()) {
        *error = "<material> needs a name";
        return false;
    }
    std::string text = "# " + name + ": made by meshgen.\n[Shader]\n";
    const std::string shader = Attribute(material, "shader");
    text += "Name = \"" + (shader.empty() ? std::string("opaque") : shader) + "\"\n";
    for (const String& key : material.attributeOrder) {
        const std::string k = key.c_str();
        // These two are already in the heading and the Name line; writing them again would repeat
        // the Name key or add a stray one.
        if (k == "name" || k == "shader") continue;
        text += k + " = \"" + Attribute(material, k.c_str()) + "\"\n";
    }
    text += "\n[Options]\n";
    for (const NodePtr& option : material.children) {
        if (std::strcmp(option->GetName().c_str(), "option") != 0) continue;
        // Option values are written bare, unlike the quoted shader values above.
        text += Attribute(*option, "key") + " = " + Attribute(*option, "value") + "\n";
    }
    files->push_back(GeneratedFile{"materials/" + name + ".mat", std::vector<uint8_t>(text.begin(), text.end())});
    return true;
}

}  // namespace MeshGenLocal

bool BuildMeshFiles(const std::string& xml, std::vector<GeneratedFile>* files, std::string* error) {
    using namespace MeshGenLocal;
    const NodePtr root = Node::Parse(String(xml.c_str()));
    if (!root || std::strcmp(root->GetName().c_str(), "meshgen") != 0) {
        *error = "the description is not a <meshgen> element";
        return false;
    }
    // Materials are held back so that they follow all meshes and navigation files, whatever their
    // place in the description.
    std::vector<GeneratedFile> materials;
    for (const NodePtr& child : root->children) {
        const std::string kind = child->GetName().c_str();
        if (kind == "mesh") {
            if (!BuildMesh(*child, files, error)) return false;
        } else if (kind == "material") {
            if (!BuildMaterial(*child, &materials, error)) return false;
        } else if (kind == "navigation") {
            // The root goes along because the holes are taken from parts of the description's
            // meshes, which may stand before or after this element.
            if (!BuildNavigation(*child, *root, files, error)) return false;
        } else {
            *error = "unknown element <" + kind + ">";
            return false;
        }
    }
    // Reached only when every element succeeded. After a failure files may still hold output of
    // earlier elements, so the caller must ignore it.
    files->insert(files->end(), materials.begin(), materials.end());
    return true;
}

}  // namespace meshgen
