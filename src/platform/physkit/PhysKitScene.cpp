// physkit scene model: transform matrices, the root container's search and the scene's node search.
#include "platform/physkit/PhysKitScene.h"

#include <strings.h>

namespace physkit {

// The rotation must be a unit quaternion, since nothing here normalises it. Each column is scaled
// whole, so scale acts along the local axes before the rotation. For a quarter turn about z (z = w
// = 0.7071) with scale.x 2, m[0] is (1 - 1) * 2 = 0 and m[1] is 1 * 2 = 2: local x comes out as
// (0, 2, 0).
Matrix4 TransformToMatrix(const QsTransform& t) {
    const float x = t.rotation.x, y = t.rotation.y, z = t.rotation.z, w = t.rotation.w;
    Matrix4 out;
    float* m = out.m;
    m[0] = (1.0f - 2.0f * (y * y + z * z)) * t.scale.x;
    m[1] = (2.0f * (x * y + w * z)) * t.scale.x;
    m[2] = (2.0f * (x * z - w * y)) * t.scale.x;
    m[3] = 0.0f;
    m[4] = (2.0f * (x * y - w * z)) * t.scale.y;
    m[5] = (1.0f - 2.0f * (x * x + z * z)) * t.scale.y;
    m[6] = (2.0f * (y * z + w * x)) * t.scale.y;
    m[7] = 0.0f;
    m[8] = (2.0f * (x * z + w * y)) * t.scale.z;
    m[9] = (2.0f * (y * z - w * x)) * t.scale.z;
    m[10] = (1.0f - 2.0f * (x * x + y * y)) * t.scale.z;
    m[11] = 0.0f;
    m[12] = t.translation.x;
    m[13] = t.translation.y;
    m[14] = t.translation.z;
    m[15] = 1.0f;
    return out;
}

PackfileObject* RootContainer::FindObject(ObjectKind kind, const PackfileObject* after) const {
    size_t i = 0;
    if (after) {
        while (i < objects.size() && objects[i] != after) {
            ++i;
        }
        // Steps past the given object. If it was not in the list, i is now beyond the size, the
        // search below does not run and the result is null.
        ++i;
    }
    for (; i < objects.size(); ++i) {
        if (objects[i] && objects[i]->kind == kind) {
            return objects[i];
        }
    }
    return nullptr;
}

namespace PhysKitSceneLocal {

// The first match in depth-first order wins, so a later node of the same name stays hidden. The
// recursion ends only if the child links form no cycle.
SceneNode* FindNodeBelow(SceneNode* node, const char* name) {
    if (!node) {
        return nullptr;
    }
    if (strcasecmp(node->name.c_str(), name) == 0) {
        return node;
    }
    for (SceneNode* child : node->children) {
        if (SceneNode* found = FindNodeBelow(child, name)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace PhysKitSceneLocal

SceneNode* Scene::FindNode(const char* name) const {
    return name ? PhysKitSceneLocal::FindNodeBelow(rootNode, name) : nullptr;
}

SceneNode* Scene::AddNode(const std::string& nodeName, SceneNode* parent) {
    // Each record has its own heap allocation, so pointers handed out earlier stay valid when the
    // vector grows.
    nodes.push_back(std::make_unique<SceneNode>());
    SceneNode* node = nodes.back().get();
    node->name = nodeName;
    if (parent) {
        parent->children.push_back(node);
    } else if (!rootNode) {
        // Only the first parentless node becomes the root. Later ones are owned by the scene, but
        // FindNode does not reach them unless they are linked below the root.
        rootNode = node;
    }
    return node;
}

Mesh* Scene::AddMesh() {
    meshes.push_back(std::make_unique<Mesh>());
    return meshes.back().get();
}

Material* Scene::AddMaterial(const std::string& materialName) {
    materials.push_back(std::make_unique<Material>());
    materials.back()->name = materialName;
    return materials.back().get();
}

SceneSkinBinding* Scene::AddSkinBinding(Mesh* mesh) {
    skinBindings.push_back(std::make_unique<SceneSkinBinding>());
    skinBindings.back()->mesh = mesh;
    return skinBindings.back().get();
}

}  // namespace physkit
