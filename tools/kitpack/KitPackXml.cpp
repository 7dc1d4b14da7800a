// The packfile's XML form: reading the authoring XML into a packfile and writing a packfile back as XML.
#include "kitpack/KitPackXml.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/FileDataSimpleXMLNode.h"
#include "platform/physkit/PhysKitPackfile.h"

namespace KitPackXmlLocal {

using namespace physkit;
using Node = CFileDataSimpleXMLNode;
using NodePtr = CFileDataSimpleXMLNode::NodePtr;

// ---- reading ----

struct Reader {
    // Holds the first failure of the whole reading. The readers go on after one with fallback
    // values, so while this is not empty the packfile being built must not be used; KitPackFromXml
    // tests it once, at the end.
    std::string error;
    // Later messages are dropped, as they are often only the result of the first. It returns false
    // so that a reader can report and leave in one statement.
    bool Fail(const std::string& why) {
        if (error.empty()) error = why;
        return false;
    }
};

std::string Name(const Node& node) { return node.GetName().c_str(); }

bool Has(const Node& node, const char* attribute) { return node.HasAttribute(String(attribute)); }

std::string Attr(const Node& node, const char* attribute, const char* fallback = "") {
    return node.GetAttribute(String(attribute), String(fallback)).c_str();
}

// Reads numbers separated by blanks, tabs or line ends until the text is used up. An expected
// count of 0 means that any count will do, none included; otherwise the count must match exactly.
// Earlier content of out is cleared, so callers can reuse one vector.
bool Floats(Reader& r, const std::string& text, std::vector<float>& out, size_t expected, const char* what) {
    out.clear();
    const char* p = text.c_str();
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
        if (!*p) break;
        char* endPointer = nullptr;
        const float v = std::strtof(p, &endPointer);
        // strtof did not move, so the text at p is no number; without this test the loop would
        // stand still on it. In "1,2" it stops at the comma.
        if (endPointer == p) return r.Fail(std::string("a number of ") + what + " does not read");
        out.push_back(v);
        p = endPointer;
    }
    if (expected && out.size() != expected) return r.Fail(std::string("wrong count of numbers in ") + what);
    return true;
}

// Works like Floats but checks no count, so callers that need a fixed number of values look at the
// size themselves.
bool Ints(Reader& r, const std::string& text, std::vector<long>& out, const char* what) {
    out.clear();
    const char* p = text.c_str();
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
        if (!*p) break;
        char* endPointer = nullptr;
        // Base 0 lets the text choose: 31 is decimal, 0x1F is hexadecimal and also 31, and a
        // leading zero means octal, so 010 is 8.
        const long v = std::strtol(p, &endPointer, 0);
        if (endPointer == p) return r.Fail(std::string("an integer of ") + what + " does not read");
        out.push_back(v);
        p = endPointer;
    }
    return true;
}

// A missing attribute quietly gives the fallback; one that does not read as exactly one integer
// gives it too, but also records an error. The caller therefore gets a value in each case and can
// go on.
long Int(Reader& r, const Node& node, const char* attribute, long fallback) {
    if (!Has(node, attribute)) return fallback;
    std::vector<long> v;
    if (!Ints(r, Attr(node, attribute), v, attribute) || v.size() != 1) {
        r.Fail(std::string("attribute ") + attribute + " of <" + Name(node) + "> is not one integer");
        return fallback;
    }
    return v[0];
}

float Float(Reader& r, const Node& node, const char* attribute, float fallback) {
    if (!Has(node, attribute)) return fallback;
    std::vector<float> v;
    if (!Floats(r, Attr(node, attribute), v, 1, attribute)) return fallback;
    return v[0];
}

Vector4 Vec(Reader& r, const Node& node, const char* attribute, Vector4 fallback) {
    if (!Has(node, attribute)) return fallback;
    std::vector<float> v;
    if (!Floats(r, Attr(node, attribute), v, 3, attribute)) return fallback;
    return {v[0], v[1], v[2], 0.0f};
}

// Four numbers in the order x, y, z, w, taken as written without normalising. Without the
// attribute the result is a default-constructed Quaternion.
Quaternion Quat(Reader& r, const Node& node, const char* attribute) {
    if (!Has(node, attribute)) return Quaternion{};
    std::vector<float> v;
    if (!Floats(r, Attr(node, attribute), v, 4, attribute)) return Quaternion{};
    return {v[0], v[1], v[2], v[3]};
}

// Reads the attributes that SetQs writes. The scale falls back to 1 on each axis, as a fallback of
// zeros would flatten everything the transform is applied to.
QsTransform Qs(Reader& r, const Node& node) {
    QsTransform t;
    t.translation = Vec(r, node, "t", Vector4{});
    t.rotation = Quat(r, node, "r");
    t.scale = Vec(r, node, "s", Vector4{1, 1, 1, 0});
    return t;
}

// Takes ten floats: translation at 0 to 2, rotation at 3 to 6 and scale at 7 to 9. QsNumbers
// writes the same order, and the two have to change together.
QsTransform QsFrom(const float* f) {
    QsTransform t;
    t.translation = {f[0], f[1], f[2], 0};
    t.rotation = {f[3], f[4], f[5], f[6]};
    t.scale = {f[7], f[8], f[9], 0};
    return t;
}

// Turns pairs of hex digits into bytes, in either case. Whitespace is skipped wherever it stands,
// even between the two digits of a byte: "3f 0 A" gives 63 and 10. The first digit of a pair waits
// in high, where -1 means that none is waiting.
bool Hex(Reader& r, const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
            continue;
        else
            return r.Fail("a byte list holds a character that is not hexadecimal");
        if (high < 0) {
            high = v;
        } else {
            out.push_back(uint8_t(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0) return r.Fail("a byte list has an odd count of digits");
    return true;
}

// Builds one shape and, for lists and transforms, its children by calling itself. Returns null
// after recording an error. Attributes that the type does not use are not asked for, apart from
// the two radii, which are read for each type.
std::unique_ptr<ShapeRecord> ReadShape(Reader& r, const Node& node, int depth) {
    // The body's own shape has depth 0, so 33 levels pass and the next one is refused, which
    // bounds the recursion whatever the text holds.
    if (depth > 32) {
        r.Fail("a shape tree is too deep");
        return nullptr;
    }
    auto shape = std::make_unique<ShapeRecord>();
    const std::string type = Attr(node, "type");
    shape->convexRadius = Float(r, node, "convexradius", kDefaultConvexRadius);
    shape->radius = Float(r, node, "radius", 0.0f);
    if (type == "sphere") {
        shape->type = SHAPE_SPHERE;
    } else if (type == "box") {
        shape->type = SHAPE_BOX;
        shape->halfExtents = Vec(r, node, "halfextents", Vector4{});
    } else if (type == "capsule" || type == "cylinder") {
        shape->type = type == "capsule" ? SHAPE_CAPSULE : SHAPE_CYLINDER;
        shape->vertexA = Vec(r, node, "a", Vector4{});
        shape->vertexB = Vec(r, node, "b", Vector4{});
    } else if (type == "convex") {
        shape->type = SHAPE_CONVEX_VERTICES;
        std::vector<float> f;
        // The count is open, so 0 is passed as expected and the remainder is tested here: 24
        // numbers are 8 points, 25 are refused.
        if (!Floats(r, node.text.c_str(), f, 0, "convex points") || f.size() % 3 != 0) {
            r.Fail("convex points come in threes");
            return nullptr;
        }
        for (size_t i = 0; i < f.size(); i += 3) shape->points.push_back({f[i], f[i + 1], f[i + 2], 0});
    } else if (type == "list" || type == "transform") {
        shape->type = type == "list" ? SHAPE_LIST : SHAPE_TRANSFORM;
        shape->childTransform.position = Vec(r, node, "t", Vector4{});
        shape->childTransform.rotation = Quat(r, node, "r");
        for (const NodePtr& child : node.children) {
            // A child that failed is stored as null and still counts in the size test below. No
            // writer meets it, since the recorded error keeps KitPackFromXml from returning the
            // packfile.
            if (Name(*child) == "shape") shape->children.push_back(ReadShape(r, *child, depth + 1));
        }
        if (shape->type == SHAPE_TRANSFORM && shape->children.size() != 1) {
            r.Fail("a transform shape needs exactly one child shape");
            return nullptr;
        }
    } else {
        r.Fail("unknown shape type \"" + type + "\"");
        return nullptr;
    }
    return shape;
}

// Indexed by motionType when writing, so each word has to stand at the value of its enumerator:
// dynamic at 1, keyframed at 4, fixed at 5. ReadBody goes the other way by comparing words, so a
// new motion needs a change in both places.
const char* kMotionNames[] = {"", "dynamic", "", "", "keyframed", "fixed"};

void ReadBody(Reader& r, const Node& node, RigidBodyRecord& body) {
    body.name = Attr(node, "name");
    for (const NodePtr& child : node.children) {
        // With several shape elements the last one stays; a body made of more parts needs a single
        // shape of type list.
        if (Name(*child) == "shape") body.shape = ReadShape(r, *child, 0);
    }
    if (!body.shape) r.Fail("body \"" + body.name + "\" has no shape");
    body.position = Vec(r, node, "t", Vector4{});
    body.rotation = Quat(r, node, "r");
    body.linearVelocity = Vec(r, node, "v", Vector4{});
    body.angularVelocity = Vec(r, node, "w", Vector4{});
    const std::string motion = Attr(node, "motion", "dynamic");
    if (motion == "dynamic")
        body.motionType = MOTION_DYNAMIC;
    else if (motion == "keyframed")
        body.motionType = MOTION_KEYFRAMED;
    else if (motion == "fixed")
        body.motionType = MOTION_FIXED;
    else
        r.Fail("unknown motion \"" + motion + "\"");
    // WriteBodiesAndConstraints writes all of the following values, so these defaults matter for
    // hand-written files and not for dumped ones. They are also listed in kitpack's usage text.
    body.mass = Float(r, node, "mass", 1.0f);
    body.inertiaDiagonal = Vec(r, node, "inertia", Vector4{});
    body.centerOfMass = Vec(r, node, "com", Vector4{});
    body.friction = Float(r, node, "friction", 0.5f);
    body.restitution = Float(r, node, "restitution", 0.4f);
    body.linearDamping = Float(r, node, "lineardamping", 0.0f);
    body.angularDamping = Float(r, node, "angulardamping", 0.05f);
    body.maxLinearVelocity = Float(r, node, "maxlinear", 200.0f);
    body.maxAngularVelocity = Float(r, node, "maxangular", 200.0f);
    body.gravityFactor = Float(r, node, "gravity", 1.0f);
    body.quality = QualityType(Int(r, node, "quality", -1));
    body.filterInfo = uint32_t(Int(r, node, "filter", 0));
}

// Reads the limits of all types whatever the type is, so a ball joint also takes hinge and cone
// angles if they are given; missing ones are 0. WriteBodiesAndConstraints likewise writes them
// all.
void ReadConstraint(Reader& r, const Node& node, ConstraintRecord& c) {
    const std::string type = Attr(node, "type", "ball");
    if (type == "ball")
        c.type = CONSTRAINT_BALL_AND_SOCKET;
    else if (type == "hinge")
        c.type = CONSTRAINT_LIMITED_HINGE;
    else if (type == "cone")
        c.type = CONSTRAINT_RAGDOLL_CONE;
    else
        r.Fail("unknown constraint type \"" + type + "\"");
    // Both are indexes into the bodies of the same parent element, counted from 0 in file order.
    // The defaults differ: 0 for a and -1 for b.
    c.bodyA = int32_t(Int(r, node, "a", 0));
    c.bodyB = int32_t(Int(r, node, "b", -1));
    c.frameA.position = Vec(r, node, "ta", Vector4{});
    c.frameA.rotation = Quat(r, node, "ra");
    c.frameB.position = Vec(r, node, "tb", Vector4{});
    c.frameB.rotation = Quat(r, node, "rb");
    c.minAngle = Float(r, node, "min", 0.0f);
    c.maxAngle = Float(r, node, "max", 0.0f);
    c.coneAngle = Float(r, node, "cone", 0.0f);
    c.twistMin = Float(r, node, "twistmin", 0.0f);
    c.twistMax = Float(r, node, "twistmax", 0.0f);
    // The presence of the attribute decides, not its value, so a threshold of 0 still makes a
    // breakable constraint. The writer keeps this by leaving the attribute out when breakable is
    // false.
    c.breakable = Has(node, "threshold");
    c.breakingThreshold = Float(r, node, "threshold", 0.0f);
}

// Shared by physics systems and ragdolls. Bodies and constraints may be mixed in the text; each
// kind is collected in its own list, so a body's index counts only the bodies before it. Other
// elements are passed over.
void ReadBodiesAndConstraints(Reader& r, const Node& node, std::vector<RigidBodyRecord>& bodies,
                              std::vector<ConstraintRecord>& constraints) {
    for (const NodePtr& child : node.children) {
        if (Name(*child) == "body") {
            bodies.emplace_back();
            ReadBody(r, *child, bodies.back());
        } else if (Name(*child) == "constraint") {
            constraints.emplace_back();
            ReadConstraint(r, *child, constraints.back());
        }
    }
}

// Adds the node to the scene, then its key frames and children, depth first. It looks up meshes
// and skin bindings by index, so ReadScene has to have read all of them before the first node.
SceneNode* ReadNode(Reader& r, Scene& scene, const Node& node, SceneNode* parent) {
    SceneNode* made = scene.AddNode(Attr(node, "name"), parent);
    // A node shows one object at most: when both attributes are given, mesh wins and skinbinding
    // is not looked at.
    if (Has(node, "mesh")) {
        const long mesh = Int(r, node, "mesh", -1);
        if (mesh < 0 || size_t(mesh) >= scene.meshes.size())
            r.Fail("a node names a missing mesh");
        else {
            made->objectKind = OBJECT_MESH;
            made->object = scene.meshes[size_t(mesh)].get();
        }
    } else if (Has(node, "skinbinding")) {
        const long binding = Int(r, node, "skinbinding", -1);
        if (binding < 0 || size_t(binding) >= scene.skinBindings.size())
            r.Fail("a node names a missing skin binding");
        else {
            made->objectKind = OBJECT_SKIN_BINDING;
            made->object = scene.skinBindings[size_t(binding)].get();
        }
    }
    for (const NodePtr& child : node.children) {
        if (Name(*child) == "keyframe") {
            std::vector<float> f;
            if (Floats(r, child->text.c_str(), f, 16, "a key frame")) {
                Matrix4 m;
                // Floats has made sure of 16 numbers, which is what the copy takes; they go into
                // the matrix in the order of the text.
                std::memcpy(m.m, f.data(), sizeof(m.m));
                made->keyFrames.push_back(m);
            }
        } else if (Name(*child) == "node") {
            ReadNode(r, scene, *child, made);
        }
    }
    return made;
}

// Works in two passes over the same children. The first reads materials, meshes and skin bindings,
// the second the node tree, so a node may stand before the mesh it names. Within the first pass
// order counts: a section can only name a material above its mesh, a skin binding only a mesh
// above it.
std::unique_ptr<Scene> ReadScene(Reader& r, const Node& node) {
    auto scene = std::make_unique<Scene>();
    for (const NodePtr& child : node.children) {
        const std::string name = Name(*child);
        if (name == "material") {
            Material* material = scene->AddMaterial(Attr(*child, "name"));
            for (const NodePtr& stageNode : child->children) {
                TextureStage stage;
                // Kept apart from the name so that a stage without a file differs from one with an
                // empty file name; the writer leaves the attribute out in the first case.
                stage.hasTextureFile = Has(*stageNode, "file");
                stage.fileName = Attr(*stageNode, "file");
                stage.usageHint = uint32_t(Int(r, *stageNode, "hint", 0));
                material->stages.push_back(stage);
            }
        } else if (name == "mesh") {
            Mesh* mesh = scene->AddMesh();
            for (const NodePtr& sectionNode : child->children) {
                MeshSection section;
                const long material = Int(r, *sectionNode, "material", -1);
                if (material >= 0 && size_t(material) < scene->materials.size()) {
                    // The pointer stays good while the list grows, as the scene holds its
                    // materials by unique_ptr and only those pointers move.
                    section.material = scene->materials[size_t(material)].get();
                } else if (material != -1) {
                    // Only -1, which is also the value of a missing attribute, stands for no
                    // material. With two materials, 2 or -5 is an error.
                    r.Fail("a section names a missing material");
                }
                section.vertices.format.stride = uint32_t(Int(r, *sectionNode, "stride", 0));
                for (const NodePtr& part : sectionNode->children) {
                    const std::string partName = Name(*part);
                    if (partName == "element") {
                        section.vertices.format.elements.push_back(
                            {uint32_t(Int(r, *part, "offset", 0)), uint32_t(Int(r, *part, "usage", 0))});
                    } else if (partName == "vertices") {
                        section.vertices.vertexCount = uint32_t(Int(r, *part, "count", 0));
                        Hex(r, part->text.c_str(), section.vertices.data);
                    } else if (partName == "indices") {
                        IndexBuffer buffer;
                        buffer.vertexBaseOffset = uint32_t(Int(r, *part, "base", 0));
                        buffer.triangleList = Int(r, *part, "list", 1) != 0;
                        std::vector<long> indices;
                        Ints(r, part->text.c_str(), indices, "indices");
                        for (long index : indices) buffer.indices.push_back(uint16_t(index));
                        section.indexBuffers.push_back(std::move(buffer));
                    }
                }
                mesh->sections.push_back(std::move(section));
            }
        } else if (name == "skinbinding") {
            const long mesh = Int(r, *child, "mesh", -1);
            if (mesh < 0 || size_t(mesh) >= scene->meshes.size())
                r.Fail("a skin binding names a missing mesh");
            else
                scene->AddSkinBinding(scene->meshes[size_t(mesh)].get());
        }
    }
    for (const NodePtr& child : node.children) {
        if (Name(*child) == "node") {
            // A node read without a parent becomes the root, and a second one beside it is
            // refused. Further nodes have to be children of the root.
            if (scene->rootNode)
                r.Fail("a scene has one root node");
            else
                ReadNode(r, *scene, *child, nullptr);
        }
    }
    return scene;
}

// Reads one container in a single pass, so a binding must come after the animation it names. Skins
// cannot be finished here: their mesh lies in a scene that may follow later in the file, so each
// is noted in skins with its two indexes for KitPackFromXml to resolve.
std::unique_ptr<AnimationContainer> ReadContainer(Reader& r, const Node& node,
                                                  std::vector<std::pair<MeshBinding*, std::pair<long, long>>>& skins) {
    auto container = std::make_unique<AnimationContainer>();
    for (const NodePtr& child : node.children) {
        const std::string name = Name(*child);
        if (name == "skeleton") {
            auto skeleton = std::make_unique<Skeleton>();
            skeleton->name = Attr(*child, "name");
            for (const NodePtr& part : child->children) {
                if (Name(*part) == "bone") {
                    // bones and referencePose grow together, one entry each per bone element, so
                    // the same index means the same bone in both. The parent is an index into this
                    // list, -1 for a root.
                    skeleton->bones.push_back(
                        {Attr(*part, "name"), int16_t(Int(r, *part, "parent", -1)), Int(r, *part, "lock", 0) != 0});
                    skeleton->referencePose.push_back(Qs(r, *part));
                } else if (Name(*part) == "slot") {
                    skeleton->floatSlots.push_back(Attr(*part, "name"));
                    skeleton->referenceFloats.push_back(Float(r, *part, "value", 0.0f));
                }
            }
            container->skeletons.push_back(std::move(skeleton));
        } else if (name == "animation") {
            auto animation = std::make_unique<Animation>();
            animation->duration = Float(r, *child, "duration", 0.0f);
            animation->frameCount = uint32_t(Int(r, *child, "frames", 0));
            animation->transformTrackCount = uint32_t(Int(r, *child, "tracks", 0));
            animation->floatTrackCount = uint32_t(Int(r, *child, "floattracks", 0));
            std::vector<float> f;
            for (const NodePtr& part : child->children) {
                const std::string partName = Name(*part);
                if (partName == "frame") {
                    // Ten numbers per track: 3 tracks make 30, and track 2 starts at f[20]. With 0
                    // tracks the expected count is 0 and goes unchecked, but then the loop adds
                    // nothing.
                    if (Floats(r, part->text.c_str(), f, size_t(animation->transformTrackCount) * 10, "a frame")) {
                        for (uint32_t t = 0; t < animation->transformTrackCount; ++t) {
                            animation->transforms.push_back(QsFrom(&f[t * 10]));
                        }
                    }
                } else if (partName == "floatframe") {
                    // Without float tracks the count goes unchecked too, but stray numbers then
                    // make the size test below fail.
                    if (Floats(r, part->text.c_str(), f, animation->floatTrackCount, "a float frame")) {
                        animation->floats.insert(animation->floats.end(), f.begin(), f.end());
                    }
                } else if (partName == "motion") {
                    if (Floats(r, part->text.c_str(), f, 10, "a motion frame")) {
                        animation->extractedMotion.push_back(QsFrom(f.data()));
                    }
                }
            }
            // All frames lie in one flat list, so the sizes must be frames times tracks: 20 frames
            // of 3 tracks need 60 transforms. The writer indexes by these counts and depends on
            // it. Extracted motion may be missing, but if present it has one entry per frame.
            if (animation->transforms.size() != size_t(animation->frameCount) * animation->transformTrackCount ||
                animation->floats.size() != size_t(animation->frameCount) * animation->floatTrackCount ||
                (!animation->extractedMotion.empty() && animation->extractedMotion.size() != animation->frameCount)) {
                r.Fail("an animation's frames do not match its frame count");
            }
            container->animations.push_back(std::move(animation));
        } else if (name == "binding") {
            auto binding = std::make_unique<AnimationBinding>();
            const long animation = Int(r, *child, "animation", -1);
            // Tested before the cast, because a negative value would become a huge size_t; the
            // binding is skipped as it would have nothing to point at.
            if (animation < 0 || size_t(animation) >= container->animations.size()) {
                r.Fail("a binding names a missing animation");
                continue;
            }
            binding->animation = container->animations[size_t(animation)].get();
            binding->skeletonName = Attr(*child, "skeleton");
            std::vector<long> v;
            Ints(r, Attr(*child, "bones"), v, "bones");
            for (long bone : v) binding->transformTrackToBone.push_back(int16_t(bone));
            Ints(r, Attr(*child, "slots"), v, "slots");
            for (long slot : v) binding->floatTrackToSlot.push_back(int16_t(slot));
            container->bindings.push_back(std::move(binding));
        } else if (name == "attachment") {
            auto attachment = std::make_unique<BoneAttachment>();
            attachment->name = Attr(*child, "name");
            attachment->bone = int16_t(Int(r, *child, "bone", -1));
            std::vector<float> f;
            if (Floats(r, child->text.c_str(), f, 16, "an attachment")) {
                std::memcpy(attachment->boneFromAttachment.m, f.data(), sizeof(attachment->boneFromAttachment.m));
            }
            container->attachments.push_back(std::move(attachment));
        } else if (name == "skin") {
            auto skin = std::make_unique<MeshBinding>();
            for (const NodePtr& part : child->children) {
                if (Name(*part) == "bind") skin->boneFromSkinMesh.push_back(Qs(r, *part));
            }
            // The raw pointer is taken before the skin moves into the container. The move hands
            // over ownership but leaves the object where it is, so the pointer is still right
            // later.
            skins.push_back({skin.get(), {Int(r, *child, "scene", -1), Int(r, *child, "mesh", -1)}});
            container->skins.push_back(std::move(skin));
        }
    }
    return container;
}

// A reference to a skeleton that waits until all objects are read, because the container it names
// may stand later in the file.
struct SkeletonReference {
    // The address of the pointer field to fill. It lies inside a ragdoll or mapper on the heap, so
    // it stays valid while ownership passes to the packfile.
    Skeleton** target;
    // Index of the animation container among all objects of the file, not among the containers
    // alone.
    long object;
    long index;
};

// ---- writing ----

std::string Number(float v) {
    char text[32];
    // Nine significant digits are enough for any finite float to read back as the same value;
    // fewer could change it. 0.1f is written as 0.100000001.
    std::snprintf(text, sizeof(text), "%.9g", double(v));
    return text;
}

std::string Numbers(const float* v, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        if (i) out += ' ';
        out += Number(v[i]);
    }
    return out;
}

std::string VecText(const Vector4& v) {
    const float f[3] = {v.x, v.y, v.z};
    return Numbers(f, 3);
}

std::string QuatText(const Quaternion& q) {
    const float f[4] = {q.x, q.y, q.z, q.w};
    return Numbers(f, 4);
}

// The counterpart of QsFrom, used for frames and extracted motion, where ten plain numbers stand
// in place of t, r and s attributes.
std::string QsNumbers(const QsTransform& t) {
    const float f[10] = {t.translation.x, t.translation.y, t.translation.z, t.rotation.x, t.rotation.y,
                         t.rotation.z,    t.rotation.w,    t.scale.x,       t.scale.y,    t.scale.z};
    return Numbers(f, 10);
}

NodePtr Element(const char* name) { return NodePtr(new Node(String(name))); }

void Set(const NodePtr& node, const char* attribute, const std::string& value) {
    node->SetAttribute(String(attribute), String(value.c_str()));
}
void SetInt(const NodePtr& node, const char* attribute, long value) { Set(node, attribute, std::to_string(value)); }
void SetQs(const NodePtr& node, const QsTransform& t) {
    Set(node, "t", VecText(t.translation));
    Set(node, "r", QuatText(t.rotation));
    Set(node, "s", VecText(t.scale));
}
// Attaches the new element first and returns it, so callers fill in attributes, text and children
// afterwards, through a pointer to the node the parent already holds.
NodePtr Child(const NodePtr& parent, const char* name) {
    NodePtr child = Element(name);
    parent->AddChild(child);
    return child;
}

// Turns a pointer back into the index that the XML uses, by comparing addresses, so equal content
// in another object does not match. Gives -1 when the list does not hold it; ReadScene accepts
// that for a section's material, but ReadNode refuses it for a node's mesh.
template <class T, class P>
long IndexIn(const std::vector<std::unique_ptr<T>>& list, const P* item) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() == item) return long(i);
    }
    return -1;
}

// Writes the attributes that count for the shape's type and leaves out the rest, so values stored
// in unused fields do not survive a dump and a build.
NodePtr WriteShape(const ShapeRecord& shape) {
    NodePtr node = Element("shape");
    switch (shape.type) {
        case SHAPE_SPHERE:
            Set(node, "type", "sphere");
            Set(node, "radius", Number(shape.radius));
            break;
        case SHAPE_BOX:
            Set(node, "type", "box");
            Set(node, "halfextents", VecText(shape.halfExtents));
            Set(node, "convexradius", Number(shape.convexRadius));
            break;
        case SHAPE_CAPSULE:
        case SHAPE_CYLINDER:
            Set(node, "type", shape.type == SHAPE_CAPSULE ? "capsule" : "cylinder");
            Set(node, "a", VecText(shape.vertexA));
            Set(node, "b", VecText(shape.vertexB));
            Set(node, "radius", Number(shape.radius));
            if (shape.type == SHAPE_CYLINDER) Set(node, "convexradius", Number(shape.convexRadius));
            break;
        case SHAPE_CONVEX_VERTICES: {
            Set(node, "type", "convex");
            Set(node, "convexradius", Number(shape.convexRadius));
            std::string text;
            for (const Vector4& p : shape.points) text += (text.empty() ? "" : " ") + VecText(p);
            node->text = String(text.c_str());
            break;
        }
        case SHAPE_LIST:
        case SHAPE_TRANSFORM:
            Set(node, "type", shape.type == SHAPE_LIST ? "list" : "transform");
            // Only a transform writes its placement. ReadShape would also read t and r on a list,
            // but a dumped list does not carry them.
            if (shape.type == SHAPE_TRANSFORM) {
                Set(node, "t", VecText(shape.childTransform.position));
                Set(node, "r", QuatText(shape.childTransform.rotation));
            }
            for (const auto& child : shape.children) node->AddChild(WriteShape(*child));
            break;
        default:
            break;
    }
    return node;
}

// Writes all bodies and then all constraints. The mixed order of a hand-written file is lost, but
// no index changes, since each list is counted on its own.
void WriteBodiesAndConstraints(const NodePtr& parent, const std::vector<RigidBodyRecord>& bodies,
                               const std::vector<ConstraintRecord>& constraints) {
    for (const RigidBodyRecord& body : bodies) {
        NodePtr node = Child(parent, "body");
        Set(node, "name", body.name);
        Set(node, "t", VecText(body.position));
        Set(node, "r", QuatText(body.rotation));
        Set(node, "v", VecText(body.linearVelocity));
        Set(node, "w", VecText(body.angularVelocity));
        Set(node, "motion", kMotionNames[body.motionType]);
        Set(node, "mass", Number(body.mass));
        Set(node, "inertia", VecText(body.inertiaDiagonal));
        Set(node, "com", VecText(body.centerOfMass));
        Set(node, "friction", Number(body.friction));
        Set(node, "restitution", Number(body.restitution));
        Set(node, "lineardamping", Number(body.linearDamping));
        Set(node, "angulardamping", Number(body.angularDamping));
        Set(node, "maxlinear", Number(body.maxLinearVelocity));
        Set(node, "maxangular", Number(body.maxAngularVelocity));
        Set(node, "gravity", Number(body.gravityFactor));
        SetInt(node, "quality", body.quality);
        SetInt(node, "filter", long(body.filterInfo));
        if (body.shape) node->AddChild(WriteShape(*body.shape));
    }
    // Indexed by the constraint type: ball at 1, hinge at 2, cone at 3, which have to match the
    // enumerators.
    static const char* kTypes[] = {"", "ball", "hinge", "cone"};
    for (const ConstraintRecord& c : constraints) {
        NodePtr node = Child(parent, "constraint");
        Set(node, "type", kTypes[c.type]);
        SetInt(node, "a", c.bodyA);
        SetInt(node, "b", c.bodyB);
        Set(node, "ta", VecText(c.frameA.position));
        Set(node, "ra", QuatText(c.frameA.rotation));
        Set(node, "tb", VecText(c.frameB.position));
        Set(node, "rb", QuatText(c.frameB.rotation));
        Set(node, "min", Number(c.minAngle));
        Set(node, "max", Number(c.maxAngle));
        Set(node, "cone", Number(c.coneAngle));
        Set(node, "twistmin", Number(c.twistMin));
        Set(node, "twistmax", Number(c.twistMax));
        if (c.breakable) Set(node, "threshold", Number(c.breakingThreshold));
    }
}

// Searches the containers in file order for the skeleton's address and reports the object's index
// in the file and the skeleton's index in its container: the second skeleton of the third object
// gives 2 and 1. The outputs count only when it returns true, as index is overwritten on the way.
bool FindSkeleton(const Packfile& file, const Skeleton* skeleton, long& object, long& index) {
    for (size_t o = 0; o < file.root.objects.size(); ++o) {
        if (file.root.objects[o]->kind != OBJECT_ANIMATION_CONTAINER) continue;
        index = IndexIn(static_cast<const AnimationContainer*>(file.root.objects[o])->skeletons, skeleton);
        if (index >= 0) {
            object = long(o);
            return true;
        }
    }
    return false;
}

void WriteNode(const Scene& scene, const SceneNode& node, const NodePtr& out) {
    Set(out, "name", node.name);
    if (node.objectKind == OBJECT_MESH) SetInt(out, "mesh", IndexIn(scene.meshes, node.GetMesh()));
    if (node.objectKind == OBJECT_SKIN_BINDING)
        SetInt(out, "skinbinding", IndexIn(scene.skinBindings, node.GetSkinBinding()));
    for (const Matrix4& frame : node.keyFrames) Child(out, "keyframe")->text = String(Numbers(frame.m, 16).c_str());
    for (const SceneNode* child : node.children) WriteNode(scene, *child, Child(out, "node"));
}

// Two lowercase digits per byte, high half first, without blanks: 63 becomes 3f. Hex reads it
// back.
std::string HexText(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Appends one element for one object, so the elements stand in the order of the objects and an
// object's index is the same in both forms. On false the root may already hold part of the
// element; KitPackToXml then gives up the whole tree.
bool WriteObject(const Packfile& file, const PackfileObject& object, const NodePtr& root, std::string& error) {
    switch (object.kind) {
        case OBJECT_SCENE: {
            const Scene& scene = static_cast<const Scene&>(object);
            NodePtr node = Child(root, "scene");
            // Materials, meshes, skin bindings and nodes go out in this order because ReadScene
            // resolves indexes only to what it has already read.
            for (const auto& material : scene.materials) {
                NodePtr m = Child(node, "material");
                Set(m, "name", material->name);
                for (const TextureStage& stage : material->stages) {
                    NodePtr s = Child(m, "stage");
                    if (stage.hasTextureFile) Set(s, "file", stage.fileName);
                    SetInt(s, "hint", long(stage.usageHint));
                }
            }
            for (const auto& mesh : scene.meshes) {
                NodePtr m = Child(node, "mesh");
                for (const MeshSection& section : mesh->sections) {
                    NodePtr s = Child(m, "section");
                    // A section without a material gets -1 here, the value ReadScene takes as
                    // none.
                    SetInt(s, "material", IndexIn(scene.materials, section.material));
                    SetInt(s, "stride", long(section.vertices.format.stride));
                    for (const VertexElement& element : section.vertices.format.elements) {
                        NodePtr e = Child(s, "element");
                        SetInt(e, "offset", long(element.byteOffset));
                        SetInt(e, "usage", long(element.usage));
                    }
                    NodePtr v = Child(s, "vertices");
                    SetInt(v, "count", long(section.vertices.vertexCount));
                    v->text = String(HexText(section.vertices.data).c_str());
                    for (const IndexBuffer& buffer : section.indexBuffers) {
                        NodePtr i = Child(s, "indices");
                        SetInt(i, "base", long(buffer.vertexBaseOffset));
                        SetInt(i, "list", buffer.triangleList ? 1 : 0);
                        std::string text;
                        for (uint16_t index : buffer.indices) text += (text.empty() ? "" : " ") + std::to_string(index);
                        i->text = String(text.c_str());
                    }
                }
            }
            for (const auto& binding : scene.skinBindings) {
                SetInt(Child(node, "skinbinding"), "mesh", IndexIn(scene.meshes, binding->mesh));
            }
            if (scene.rootNode) WriteNode(scene, *scene.rootNode, Child(node, "node"));
            return true;
        }
        case OBJECT_ANIMATION_CONTAINER: {
            const AnimationContainer& container = static_cast<const AnimationContainer&>(object);
            NodePtr node = Child(root, "animationcontainer");
            for (const auto& skeleton : container.skeletons) {
                NodePtr s = Child(node, "skeleton");
                Set(s, "name", skeleton->name);
                for (size_t b = 0; b < skeleton->bones.size(); ++b) {
                    NodePtr bone = Child(s, "bone");
                    Set(bone, "name", skeleton->bones[b].name);
                    SetInt(bone, "parent", skeleton->bones[b].parent);
                    SetInt(bone, "lock", skeleton->bones[b].lockTranslation ? 1 : 0);
                    // The pose may be shorter than the bone list; bones beyond its end get a
                    // default transform instead of a read past the end.
                    SetQs(bone, b < skeleton->referencePose.size() ? skeleton->referencePose[b] : QsTransform{});
                }
                for (size_t i = 0; i < skeleton->floatSlots.size(); ++i) {
                    NodePtr slot = Child(s, "slot");
                    Set(slot, "name", skeleton->floatSlots[i]);
                    Set(slot, "value",
                        Number(i < skeleton->referenceFloats.size() ? skeleton->referenceFloats[i] : 0.0f));
                }
            }
            for (const auto& animation : container.animations) {
                NodePtr a = Child(node, "animation");
                Set(a, "duration", Number(animation->duration));
                SetInt(a, "frames", long(animation->frameCount));
                SetInt(a, "tracks", long(animation->transformTrackCount));
                SetInt(a, "floattracks", long(animation->floatTrackCount));
                // With no transform tracks no frame elements are written at all. Otherwise track t
                // of frame f lies at f * tracks + t: with 3 tracks, track 1 of frame 2 is entry 7.
                for (uint32_t f = 0; animation->transformTrackCount && f < animation->frameCount; ++f) {
                    std::string text;
                    for (uint32_t t = 0; t < animation->transformTrackCount; ++t) {
                        text +=
                            (t ? " " : "") + QsNumbers(animation->transforms[f * animation->transformTrackCount + t]);
                    }
                    Child(a, "frame")->text = String(text.c_str());
                }
                // Keeps the address below from being taken in an empty list, which is the case
                // without float tracks.
                if (animation->floatTrackCount) {
                    for (uint32_t f = 0; f < animation->frameCount; ++f) {
                        Child(a, "floatframe")->text = String(
                            Numbers(&animation->floats[f * animation->floatTrackCount], animation->floatTrackCount)
                                .c_str());
                    }
                }
                for (const QsTransform& t : animation->extractedMotion)
                    Child(a, "motion")->text = String(QsNumbers(t).c_str());
            }
            for (const auto& binding : container.bindings) {
                NodePtr b = Child(node, "binding");
                SetInt(b, "animation", IndexIn(container.animations, binding->animation));
                Set(b, "skeleton", binding->skeletonName);
                std::string bones, slots;
                for (int16_t v : binding->transformTrackToBone) bones += (bones.empty() ? "" : " ") + std::to_string(v);
                for (int16_t v : binding->floatTrackToSlot) slots += (slots.empty() ? "" : " ") + std::to_string(v);
                Set(b, "bones", bones);
                Set(b, "slots", slots);
            }
            for (const auto& attachment : container.attachments) {
                NodePtr a = Child(node, "attachment");
                Set(a, "name", attachment->name);
                SetInt(a, "bone", attachment->bone);
                a->text = String(Numbers(attachment->boneFromAttachment.m, 16).c_str());
            }
            for (const auto& skin : container.skins) {
                NodePtr s = Child(node, "skin");
                long sceneIndex = -1, meshIndex = -1;
                // Stops at the first scene that holds the mesh. sceneIndex also changes for scenes
                // without it, but is used only after a hit, and then it is the last one set.
                for (size_t o = 0; o < file.root.objects.size() && meshIndex < 0; ++o) {
                    if (file.root.objects[o]->kind != OBJECT_SCENE) continue;
                    meshIndex = IndexIn(static_cast<const Scene*>(file.root.objects[o])->meshes, skin->mesh);
                    sceneIndex = long(o);
                }
                // The XML can only name a mesh by its scene and index, so a skin on any other mesh
                // cannot be written.
                if (meshIndex < 0) {
                    error = "a skin's mesh is not in a scene of the file";
                    return false;
                }
                SetInt(s, "scene", sceneIndex);
                SetInt(s, "mesh", meshIndex);
                for (const QsTransform& t : skin->boneFromSkinMesh) SetQs(Child(s, "bind"), t);
            }
            return true;
        }
        case OBJECT_PHYSICS_DATA: {
            NodePtr node = Child(root, "physicsdata");
            for (const auto& system : static_cast<const PhysicsData&>(object).systems) {
                NodePtr s = Child(node, "system");
                Set(s, "name", system->name);
                WriteBodiesAndConstraints(s, system->bodies, system->constraints);
            }
            return true;
        }
        case OBJECT_RAGDOLL_INSTANCE: {
            const RagdollInstance& ragdoll = static_cast<const RagdollInstance&>(object);
            NodePtr node = Child(root, "ragdoll");
            long skeletonObject = -1, skeletonIndex = -1;
            if (!FindSkeleton(file, ragdoll.skeleton, skeletonObject, skeletonIndex)) {
                error = "a ragdoll's skeleton is not in the file";
                return false;
            }
            SetInt(node, "skeleton", skeletonObject);
            SetInt(node, "skeletonindex", skeletonIndex);
            std::string table;
            for (int16_t body : ragdoll.boneToBody) table += (table.empty() ? "" : " ") + std::to_string(body);
            Set(node, "bonetobody", table);
            WriteBodiesAndConstraints(node, ragdoll.bodies, ragdoll.constraints);
            return true;
        }
        case OBJECT_SKELETON_MAPPER: {
            const SkeletonMapper& mapper = static_cast<const SkeletonMapper&>(object);
            NodePtr node = Child(root, "mapper");
            long objectA = -1, indexA = -1, objectB = -1, indexB = -1;
            if (!FindSkeleton(file, mapper.skeletonA, objectA, indexA) ||
                !FindSkeleton(file, mapper.skeletonB, objectB, indexB)) {
                error = "a mapper's skeleton is not in the file";
                return false;
            }
            SetInt(node, "a", objectA);
            SetInt(node, "aindex", indexA);
            SetInt(node, "b", objectB);
            SetInt(node, "bindex", indexB);
            for (const SimpleMapping& mapping : mapper.simpleMappings) {
                NodePtr m = Child(node, "map");
                SetInt(m, "a", mapping.boneA);
                SetInt(m, "b", mapping.boneB);
                SetQs(m, mapping.aFromBTransform);
            }
            return true;
        }
        // Both kinds are kept as plain bytes and share BlobObject; the kind number goes along, as
        // the reader needs it to make the right one of the two again.
        case OBJECT_MOPP_CODE:
        case OBJECT_MESH_SHAPE_RECORD: {
            NodePtr node = Child(root, "blob");
            SetInt(node, "kind", long(object.kind));
            node->text = String(HexText(static_cast<const BlobObject&>(object).bytes).c_str());
            return true;
        }
        default:
            error = "an object of an unknown kind";
            return false;
    }
}

}  // namespace KitPackXmlLocal

// Reads in two stages. The first turns each child of the root into an object, in order, and
// collects the references between objects; the second turns those into pointers once all objects
// exist. The caller owns the returned packfile and releases it with RemoveReference. On failure it
// gets null, and the first error's text if error is not null.
physkit::Packfile* KitPackFromXml(const std::string& text, std::string* error) {
    using namespace KitPackXmlLocal;
    Reader r;
    NodePtr root = Node::Parse(String(text.c_str()));
    if (!root || Name(*root) != "kitpack") {
        if (error) *error = "the text is not a <kitpack> document";
        return nullptr;
    }
    Packfile* file = new Packfile();
    std::vector<std::pair<MeshBinding*, std::pair<long, long>>> skins;
    std::vector<SkeletonReference> skeletons;
    for (const NodePtr& child : root->children) {
        const std::string name = Name(*child);
        if (name == "scene") {
            file->Add(ReadScene(r, *child));
        } else if (name == "animationcontainer") {
            file->Add(ReadContainer(r, *child, skins));
        } else if (name == "physicsdata") {
            auto data = std::make_unique<PhysicsData>();
            for (const NodePtr& systemNode : child->children) {
                auto system = std::make_unique<PhysicsSystemRecord>();
                system->name = Attr(*systemNode, "name");
                ReadBodiesAndConstraints(r, *systemNode, system->bodies, system->constraints);
                data->systems.push_back(std::move(system));
            }
            file->Add(std::move(data));
        } else if (name == "ragdoll") {
            auto ragdoll = std::make_unique<RagdollInstance>();
            ReadBodiesAndConstraints(r, *child, ragdoll->bodies, ragdoll->constraints);
            std::vector<long> table;
            Ints(r, Attr(*child, "bonetobody"), table, "bonetobody");
            for (long body : table) ragdoll->boneToBody.push_back(int16_t(body));
            // The field's address is noted before the ragdoll moves into the file; moving the
            // unique_ptr does not move the ragdoll.
            skeletons.push_back(
                {&ragdoll->skeleton, Int(r, *child, "skeleton", -1), Int(r, *child, "skeletonindex", 0)});
            file->Add(std::move(ragdoll));
        } else if (name == "mapper") {
            auto mapper = std::make_unique<SkeletonMapper>();
            for (const NodePtr& m : child->children) {
                SimpleMapping mapping;
                mapping.boneA = int16_t(Int(r, *m, "a", -1));
                mapping.boneB = int16_t(Int(r, *m, "b", -1));
                mapping.aFromBTransform = Qs(r, *m);
                mapper->simpleMappings.push_back(mapping);
            }
            skeletons.push_back({&mapper->skeletonA, Int(r, *child, "a", -1), Int(r, *child, "aindex", 0)});
            skeletons.push_back({&mapper->skeletonB, Int(r, *child, "b", -1), Int(r, *child, "bindex", 0)});
            file->Add(std::move(mapper));
        } else if (name == "blob") {
            const long kind = Int(r, *child, "kind", 0);
            // Tested before the conversion to ObjectKind, as a number from the text may be
            // anything. The skipped blob shifts the indexes of later objects, which does no harm
            // since the document is refused.
            if (kind != OBJECT_MOPP_CODE && kind != OBJECT_MESH_SHAPE_RECORD) {
                r.Fail("a blob's kind is 6 or 7");
                continue;
            }
            auto blob = std::make_unique<BlobObject>(ObjectKind(kind));
            Hex(r, child->text.c_str(), blob->bytes);
            file->Add(std::move(blob));
        } else {
            r.Fail("unknown element <" + name + ">");
        }
    }
    const std::vector<PackfileObject*>& objects = file->root.objects;
    for (const SkeletonReference& ref : skeletons) {
        // The range is tested before the object is looked at, and its kind before the cast; the
        // tests must stay in this order.
        if (ref.object < 0 || size_t(ref.object) >= objects.size() ||
            objects[size_t(ref.object)]->kind != OBJECT_ANIMATION_CONTAINER) {
            r.Fail("a skeleton reference names an object that is not an animation container");
            continue;
        }
        auto* container = static_cast<AnimationContainer*>(objects[size_t(ref.object)]);
        if (ref.index < 0 || size_t(ref.index) >= container->skeletons.size())
            r.Fail("a skeleton reference names a missing skeleton");
        else
            *ref.target = container->skeletons[size_t(ref.index)].get();
    }
    // skin is the MeshBinding kept by its container, and where holds the index of the scene object
    // and of the mesh in it, which get the same tests as the skeletons.
    for (const auto& [skin, where] : skins) {
        if (where.first < 0 || size_t(where.first) >= objects.size() ||
            objects[size_t(where.first)]->kind != OBJECT_SCENE) {
            r.Fail("a skin names an object that is not a scene");
            continue;
        }
        auto* scene = static_cast<Scene*>(objects[size_t(where.first)]);
        if (where.second < 0 || size_t(where.second) >= scene->meshes.size())
            r.Fail("a skin names a missing mesh");
        else
            skin->mesh = scene->meshes[size_t(where.second)].get();
    }
    // The one place where recorded errors take effect. The packfile may hold null shapes or unset
    // pointers by now, so it is released and not handed out.
    if (!r.error.empty()) {
        if (error) *error = r.error;
        file->RemoveReference();
        return nullptr;
    }
    return file;
}

// Writes the objects in file order under one root. out is changed only on success, so on false it
// still holds what the caller had in it, and the reason goes to error if that is not null.
bool KitPackToXml(const physkit::Packfile& packfile, std::string& out, std::string* error) {
    using namespace KitPackXmlLocal;
    NodePtr root = Element("kitpack");
    std::string why;
    for (const PackfileObject* object : packfile.root.objects) {
        if (!WriteObject(packfile, *object, root, why)) {
            if (error) *error = why;
            return false;
        }
    }
    out = root->ToString().c_str();
    return true;
}
