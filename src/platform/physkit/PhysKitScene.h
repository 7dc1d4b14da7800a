// physkit scene model: the root container of a kit file, scene nodes, meshes, materials and skin bindings.
#pragma once

// What an authoring tool exported: a tree of named nodes, each optionally carrying an object (a mesh, a skin
// binding of a mesh), meshes made of sections (vertex data in a described format, 16-bit index buffers, a
// material with texture stages), and the animation container's skins (a mesh with the bone-from-skin-mesh
// transforms of its bind pose). Plain records: every object of one file is owned by that file's Packfile
// (PhysKitPackfile.h), and pointers between records stay inside it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/physkit/PhysKit.h"

namespace physkit {

// The kinds of objects a file holds. Top-level kinds are the packfile's object kinds (values on disk); the
// others are what a scene node may carry.
enum ObjectKind : uint32_t {
    OBJECT_NONE = 0,
    OBJECT_SCENE = 1,
    OBJECT_ANIMATION_CONTAINER = 2,
    OBJECT_PHYSICS_DATA = 3,
    OBJECT_RAGDOLL_INSTANCE = 4,
    OBJECT_SKELETON_MAPPER = 5,
    OBJECT_MOPP_CODE = 6,
    OBJECT_MESH_SHAPE_RECORD = 7,
    OBJECT_MESH = 16,
    OBJECT_SKIN_BINDING = 17,
};

// A transform with scale: translation, rotation, scale (fourth components unused).
struct QsTransform {
    Vector4 translation;
    Quaternion rotation;
    Vector4 scale{1.0f, 1.0f, 1.0f, 0.0f};
};

// A 4 x 4 matrix, column-major: elements 0-3 the first column, 12-14 the translation.
struct Matrix4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// The matrix of a transform: three rotation columns scaled by the scale, fourth element 0, then the
// translation with 1.
Matrix4 TransformToMatrix(const QsTransform& transform);

// A top-level object of a file.
class PackfileObject {
public:
    explicit PackfileObject(ObjectKind objectKind) : kind(objectKind) {}
    virtual ~PackfileObject() = default;
    PackfileObject(const PackfileObject&) = delete;
    PackfileObject& operator=(const PackfileObject&) = delete;
    const ObjectKind kind;
};

// The file's objects in file order.
class RootContainer {
public:
    // The first object of the kind after `after` (null: from the start); null when there is none.
    PackfileObject* FindObject(ObjectKind kind, const PackfileObject* after = nullptr) const;
    std::vector<PackfileObject*> objects;
};

enum VertexUsage : uint32_t {
    USAGE_POSITION = 1,
    USAGE_NORMAL = 4,
    USAGE_TANGENT = 8,
    USAGE_BINORMAL = 16,
    USAGE_TEXCOORD = 32,
    USAGE_BLEND_WEIGHTS = 64,
    USAGE_BLEND_INDICES = 128,
};

// Float usages (position, normal, tangent, binormal) hold 3 floats, texture coordinates 2 floats, blend
// weights and indices 4 bytes.
struct VertexElement {
    uint32_t byteOffset = 0;
    uint32_t usage = 0;
};

struct VertexFormat {
    uint32_t stride = 0;
    std::vector<VertexElement> elements;
};

struct VertexBuffer {
    std::vector<uint8_t> data;  // vertexCount x stride bytes
    uint32_t vertexCount = 0;
    VertexFormat format;
};

struct IndexBuffer {
    std::vector<uint16_t> indices;
    uint32_t vertexBaseOffset = 0;
    bool triangleList = true;
    // count / 3 for a triangle list, 0 for other index types.
    uint32_t GetTriangleCount() const { return triangleList ? uint32_t(indices.size() / 3) : 0u; }
};

// Texture usage hints of a material's stages.
enum TextureHint : uint32_t {
    TEXTURE_HINT_NONE = 0,
    TEXTURE_HINT_DIFFUSE = 1,
    TEXTURE_HINT_NORMAL = 4,
    TEXTURE_HINT_SPECULAR = 6,
    TEXTURE_HINT_EMISSIVE = 9,
};

struct TextureStage {
    bool hasTextureFile = false;  // false: the stage names no texture file
    std::string fileName;
    uint32_t usageHint = TEXTURE_HINT_NONE;
};

struct Material {
    std::string name;
    std::vector<TextureStage> stages;
};

struct MeshSection {
    VertexBuffer vertices;
    std::vector<IndexBuffer> indexBuffers;
    Material* material = nullptr;  // owned by the scene; may be null
};

struct Mesh {
    std::vector<MeshSection> sections;
};

// A node's statement that it draws a mesh skinned.
struct SceneSkinBinding {
    Mesh* mesh = nullptr;
};

struct SceneNode {
    std::string name;
    ObjectKind objectKind = OBJECT_NONE;  // OBJECT_MESH or OBJECT_SKIN_BINDING when it carries one
    void* object = nullptr;
    std::vector<SceneNode*> children;
    std::vector<Matrix4> keyFrames;

    Mesh* GetMesh() const { return objectKind == OBJECT_MESH ? static_cast<Mesh*>(object) : nullptr; }
    SceneSkinBinding* GetSkinBinding() const {
        return objectKind == OBJECT_SKIN_BINDING ? static_cast<SceneSkinBinding*>(object) : nullptr;
    }
};

class Scene : public PackfileObject {
public:
    Scene() : PackfileObject(OBJECT_SCENE) {}

    // Depth first from the root (a node, then its children in order); letter case ignored. Null when none.
    SceneNode* FindNode(const char* name) const;

    // Makers for building a scene in code; the scene owns what they return.
    SceneNode* AddNode(const std::string& nodeName, SceneNode* parent);
    Mesh* AddMesh();
    Material* AddMaterial(const std::string& materialName);
    SceneSkinBinding* AddSkinBinding(Mesh* mesh);

    SceneNode* rootNode = nullptr;
    std::vector<std::unique_ptr<SceneNode>> nodes;
    std::vector<std::unique_ptr<Mesh>> meshes;
    std::vector<std::unique_ptr<Material>> materials;
    std::vector<std::unique_ptr<SceneSkinBinding>> skinBindings;
};

// A skin of the animation container: a mesh and the bind pose of its bones.
struct MeshBinding {
    Mesh* mesh = nullptr;
    std::vector<QsTransform> boneFromSkinMesh;
};

}  // namespace physkit
