// physkit packfiles: reading and checking the binary format (see PhysKitPackfile.h).
#include <cmath>
#include <cstring>

#include "platform/physkit/PhysKitPackfile.h"

namespace physkit {
namespace PackfileReaderLocal {

// Str refuses a longer text even when the payload holds enough bytes for it.
constexpr uint32_t kMaxStringBytes = 4096;
// Limits the recursion of ReadShape. Lists and transforms nest, so without a limit a deeply nested
// file could exhaust the stack.
constexpr int kMaxShapeDepth = 32;

// A cursor over one payload; the first failure sticks and every later read yields zeros.
struct In {
    const uint8_t* data;
    size_t size;
    // Stays at or below size, because whatever moves it checks the bytes left first. Left and Take
    // rely on that: size - at is unsigned and would wrap otherwise.
    size_t at = 0;
    // May be null; a failure then still sets failed, just without a text.
    std::string* error;
    bool failed = false;

    // Keeps the first reason, since later failures are often just consequences of the zeros read
    // after it. It returns false so that a caller can fail and return in one statement.
    bool Fail(const std::string& why) {
        if (!failed && error) {
            *error = why;
        }
        failed = true;
        return false;
    }
    // Zero after a failure, so size checks made against it refuse any further data.
    size_t Left() const { return failed ? 0 : size - at; }
    bool Take(void* out, size_t n) {
        // Compares with the bytes left rather than testing at + n, which could overflow. The
        // output is zeroed on failure so that callers which don't test the result still work with
        // defined values.
        if (failed || n > size - at) {
            std::memset(out, 0, n);
            return Fail("the data ends inside an object");
        }
        std::memcpy(out, data + at, n);
        at += n;
        return true;
    }
    uint8_t U8() {
        uint8_t v = 0;
        Take(&v, 1);
        return v;
    }
    // Strict on purpose: any byte above 1 fails the whole read instead of counting as true.
    bool Flag() {
        const uint8_t v = U8();
        if (v > 1) {
            Fail("a flag is neither 0 nor 1");
        }
        return v == 1;
    }
    uint16_t U16() {
        uint8_t b[2];
        Take(b, 2);
        // Built byte by byte, so the result depends on neither the host's byte order nor
        // alignment: the bytes 34 12 (hex) give 0x1234.
        return uint16_t(b[0] | (b[1] << 8));
    }
    // Reuses the bit pattern as two's complement: 0xFFFF becomes -1, the value the tables use for
    // none.
    int16_t I16() { return int16_t(U16()); }
    uint32_t U32() {
        uint8_t b[4];
        Take(b, 4);
        return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    }
    int32_t I32() { return int32_t(U32()); }
    float F32() {
        const uint32_t bits = U32();
        float v;
        // The bits are copied because reading them through a float pointer would break the
        // aliasing rules. NaN and infinities are refused here, so checks further on, such as
        // duration < 0, need not consider them.
        std::memcpy(&v, &bits, 4);
        if (!std::isfinite(v)) {
            Fail("a number is not finite");
            return 0.0f;
        }
        return v;
    }
    // A count of elements of at least elementBytes each, which the bytes left must be able to hold.
    uint32_t Count(size_t elementBytes) {
        const uint32_t n = U32();
        // Zero keeps the caller's loop from running at all after a failure.
        if (failed) {
            return 0;
        }
        if (elementBytes == 0) {
            elementBytes = 1;
        }
        // Dividing avoids the overflow that n * elementBytes could have. With 100 bytes left and
        // elements of 40, a count of 2 passes and 3 fails. Since elementBytes is a minimum,
        // passing doesn't prove that the elements fit; their own reads still check that. The test
        // keeps a small file from causing a huge allocation or loop.
        if (n > Left() / elementBytes) {
            Fail("a count is larger than the data");
            return 0;
        }
        return n;
    }
    std::string Str() {
        const uint32_t n = U32();
        // The length is tested before the string is built, because the constructor reads straight
        // from the buffer without going through Take. After a failed length read n is 0, which
        // yields an empty string.
        if (n > kMaxStringBytes || n > Left()) {
            Fail("a text is too long");
            return {};
        }
        std::string s(reinterpret_cast<const char*>(data + at), n);
        at += n;
        return s;
    }
    Vector4 Vec3() {
        Vector4 v;
        v.x = F32();
        v.y = F32();
        v.z = F32();
        return v;
    }
    Quaternion Quat() {
        Quaternion q;
        q.x = F32();
        q.y = F32();
        q.z = F32();
        q.w = F32();
        return q;
    }
    // Takes 40 bytes (12 + 16 + 12), the figure used in the size checks for poses and tracks.
    // Every part is read in its own statement because the order of the reads is the file's order.
    QsTransform Qs() {
        QsTransform t;
        t.translation = Vec3();
        t.rotation = Quat();
        t.scale = Vec3();
        return t;
    }
    // Rotation comes first here, unlike in Qs, and there is no scale: 28 bytes.
    Transform Xform() {
        Transform t;
        t.rotation = Quat();
        t.position = Vec3();
        return t;
    }
    Matrix4 Mat4() {
        Matrix4 m;
        for (float& f : m.m) {
            f = F32();
        }
        return m;
    }
};

// A reference to an object resolved once every object is read.
struct PendingSkeleton {
    // Address of the pointer field to fill, inside an object on the heap. It stays valid while the
    // unique_ptr owning that object is moved into the file, but not once the object is freed.
    Skeleton** target;
    uint32_t object;
    uint32_t index;
};
// The same for a skin's mesh: object is an index into the file's objects, index one into that
// scene's meshes.
struct PendingMesh {
    Mesh** target;
    uint32_t object;
    uint32_t index;
};

// Collects the references of all objects in one file. Resolve works through them after the last
// object is read, because a reference may name an object that comes later.
struct Context {
    std::vector<PendingSkeleton> skeletons;
    std::vector<PendingMesh> meshes;
};

bool ValidUsage(uint32_t usage) {
    switch (usage) {
        case USAGE_POSITION:
        case USAGE_NORMAL:
        case USAGE_TANGENT:
        case USAGE_BINORMAL:
            return true;
        case USAGE_TEXCOORD:
        case USAGE_BLEND_WEIGHTS:
        case USAGE_BLEND_INDICES:
            return true;
        default:
            return false;
    }
}

// Call it for usages that ValidUsage accepts: the default covers the four three-float ones (12
// bytes) and would give 12 for an unknown value too.
uint32_t UsageBytes(uint32_t usage) {
    switch (usage) {
        case USAGE_TEXCOORD:
            return 8;
        case USAGE_BLEND_WEIGHTS:
        case USAGE_BLEND_INDICES:
            return 4;
        default:
            return 12;
    }
}

// The tables come in an order that lets each index look back: sections name materials, bindings
// name meshes, nodes name either. They can therefore be checked and turned into pointers at once,
// without Context. After a failure the scene returned is incomplete but not null, so the caller
// has to test in.failed.
std::unique_ptr<Scene> ReadScene(In& in) {
    auto scene = std::make_unique<Scene>();
    const uint32_t materialCount = in.Count(8);
    for (uint32_t i = 0; i < materialCount && !in.failed; ++i) {
        Material* material = scene->AddMaterial(in.Str());
        const uint32_t stageCount = in.Count(9);
        for (uint32_t s = 0; s < stageCount && !in.failed; ++s) {
            TextureStage stage;
            stage.hasTextureFile = in.Flag();
            stage.fileName = in.Str();
            stage.usageHint = in.U32();
            material->stages.push_back(std::move(stage));
        }
    }
    const uint32_t meshCount = in.Count(4);
    for (uint32_t i = 0; i < meshCount && !in.failed; ++i) {
        Mesh* mesh = scene->AddMesh();
        // 20 is the size of an empty section: material, stride, element count, vertex count and
        // index buffer count, 4 bytes each. The other minimum sizes passed to Count are made up in
        // the same way.
        const uint32_t sectionCount = in.Count(20);
        for (uint32_t s = 0; s < sectionCount && !in.failed; ++s) {
            MeshSection section;
            const int32_t material = in.I32();
            // -1 means no material. The range is tested before the lookup, which also covers the 0
            // that a failed read gives when there are no materials.
            if (material < -1 || material >= int32_t(scene->materials.size())) {
                in.Fail("a section names a missing material");
                break;
            }
            section.material = material < 0 ? nullptr : scene->materials[size_t(material)].get();
            VertexFormat& format = section.vertices.format;
            format.stride = in.U32();
            const uint32_t elementCount = in.Count(8);
            for (uint32_t e = 0; e < elementCount && !in.failed; ++e) {
                VertexElement element;
                element.byteOffset = in.U32();
                element.usage = in.U32();
                // The order matters: the offset is compared with the stride first, so the
                // subtraction can't wrap. With a stride of 32, texture coordinates (8 bytes) at
                // offset 24 just fit; at offset 28 only 4 bytes remain and the element is refused.
                if (!ValidUsage(element.usage) || element.byteOffset > format.stride ||
                    UsageBytes(element.usage) > format.stride - element.byteOffset) {
                    in.Fail("a vertex element has a wrong usage or leaves its stride");
                    break;
                }
                format.elements.push_back(element);
            }
            const uint32_t vertexCount = in.U32();
            // Multiplied in 64 bits because two 32-bit factors can overflow 32. The product is
            // held against the bytes left before the resize, so the allocation can't exceed the
            // payload.
            const uint64_t dataBytes = uint64_t(vertexCount) * format.stride;
            if (dataBytes > in.Left()) {
                in.Fail("a count is larger than the data");
                break;
            }
            section.vertices.vertexCount = vertexCount;
            section.vertices.data.resize(size_t(dataBytes));
            in.Take(section.vertices.data.data(), size_t(dataBytes));
            const uint32_t bufferCount = in.Count(9);
            for (uint32_t b = 0; b < bufferCount && !in.failed; ++b) {
                IndexBuffer buffer;
                buffer.vertexBaseOffset = in.U32();
                buffer.triangleList = in.Flag();
                const uint32_t indexCount = in.Count(2);
                buffer.indices.resize(indexCount);
                // Needs no failure test: Count(2) has already shown that the bytes for all indexes
                // are there.
                for (uint32_t k = 0; k < indexCount; ++k) {
                    buffer.indices[k] = in.U16();
                }
                section.indexBuffers.push_back(std::move(buffer));
            }
            mesh->sections.push_back(std::move(section));
        }
    }
    const uint32_t bindingCount = in.Count(4);
    for (uint32_t i = 0; i < bindingCount && !in.failed; ++i) {
        const uint32_t mesh = in.U32();
        // Tested before the lookup, so a 0 from a failed read can't index an empty list either.
        if (mesh >= scene->meshes.size()) {
            in.Fail("a skin binding names a missing mesh");
            break;
        }
        scene->AddSkinBinding(scene->meshes[mesh].get());
    }
    const uint32_t nodeCount = in.Count(20);
    for (uint32_t i = 0; i < nodeCount && !in.failed; ++i) {
        const std::string nodeName = in.Str();
        const uint32_t kind = in.U32();
        const uint32_t objectIndex = in.U32();
        const int32_t parent = in.I32();
        // Node 0 must have parent -1 and no other node may. Node 3, for example, accepts 0, 1 or
        // 2. This rules out cycles and means that the parent already exists when its child is
        // added.
        if ((i == 0) != (parent == -1) || parent >= int32_t(i) || parent < -1) {
            in.Fail("a node's parent is not an earlier node");
            break;
        }
        SceneNode* node = scene->AddNode(nodeName, parent < 0 ? nullptr : scene->nodes[size_t(parent)].get());
        // An index out of range fails its own branch and falls through to the last one, which
        // refuses it. That branch also refuses a node without an object whose index isn't 0.
        if (kind == OBJECT_MESH && objectIndex < scene->meshes.size()) {
            node->objectKind = OBJECT_MESH;
            node->object = scene->meshes[objectIndex].get();
        } else if (kind == OBJECT_SKIN_BINDING && objectIndex < scene->skinBindings.size()) {
            node->objectKind = OBJECT_SKIN_BINDING;
            node->object = scene->skinBindings[objectIndex].get();
        } else if (kind != OBJECT_NONE || objectIndex != 0) {
            in.Fail("a node names a missing object");
            break;
        }
        const uint32_t frameCount = in.Count(64);
        for (uint32_t f = 0; f < frameCount && !in.failed; ++f) {
            node->keyFrames.push_back(in.Mat4());
        }
    }
    return scene;
}

// Bindings are resolved here, since their animation lies in the same container. The mesh of a skin
// belongs to a scene elsewhere in the file and is left to Resolve through context.
std::unique_ptr<AnimationContainer> ReadAnimationContainer(In& in, Context& context) {
    auto container = std::make_unique<AnimationContainer>();
    const uint32_t skeletonCount = in.Count(12);
    for (uint32_t i = 0; i < skeletonCount && !in.failed; ++i) {
        auto skeleton = std::make_unique<Skeleton>();
        skeleton->name = in.Str();
        // A bone takes at least 7 bytes in this table (empty name, parent, flag) and 40 more in
        // the reference pose that follows it. Ten bones thus need at least 470 bytes.
        const uint32_t boneCount = in.Count(7 + 40);
        for (uint32_t b = 0; b < boneCount && !in.failed; ++b) {
            Bone bone;
            bone.name = in.Str();
            bone.parent = in.I16();
            bone.lockTranslation = in.Flag();
            // A parent always has a lower index than its bone, so one pass in index order meets
            // parents before their children.
            if (bone.parent < -1 || bone.parent >= int32_t(b)) {
                in.Fail("a bone's parent is not below it");
                break;
            }
            skeleton->bones.push_back(std::move(bone));
        }
        // The poses form a second table after all the bones, which is why this is a separate loop.
        // Without a failure, bones and referencePose end up the same length.
        for (uint32_t b = 0; b < boneCount && !in.failed; ++b) {
            skeleton->referencePose.push_back(in.Qs());
        }
        const uint32_t slotCount = in.Count(8);
        for (uint32_t s = 0; s < slotCount && !in.failed; ++s) {
            skeleton->floatSlots.push_back(in.Str());
            skeleton->referenceFloats.push_back(in.F32());
        }
        container->skeletons.push_back(std::move(skeleton));
    }
    const uint32_t animationCount = in.Count(17);
    for (uint32_t i = 0; i < animationCount && !in.failed; ++i) {
        auto animation = std::make_unique<Animation>();
        animation->duration = in.F32();
        animation->frameCount = in.U32();
        animation->transformTrackCount = in.U32();
        animation->floatTrackCount = in.U32();
        if (animation->duration < 0.0f) {
            in.Fail("an animation's duration is negative");
            break;
        }
        const uint64_t transformSamples = uint64_t(animation->frameCount) * animation->transformTrackCount;
        const uint64_t floatSamples = uint64_t(animation->frameCount) * animation->floatTrackCount;
        // The two divisions come first so that the products in the last test can't overflow. For
        // 30 frames with 20 transform tracks and 2 float tracks, that is 600 x 40 + 60 x 4 = 24240
        // bytes, which must still be left. The reserves below depend on this check.
        if (transformSamples > in.Left() / 40 || floatSamples > in.Left() / 4 ||
            transformSamples * 40 + floatSamples * 4 > in.Left()) {
            in.Fail("a count is larger than the data");
            break;
        }
        animation->transforms.reserve(size_t(transformSamples));
        for (uint64_t s = 0; s < transformSamples && !in.failed; ++s) {
            animation->transforms.push_back(in.Qs());
        }
        animation->floats.reserve(size_t(floatSamples));
        for (uint64_t s = 0; s < floatSamples && !in.failed; ++s) {
            animation->floats.push_back(in.F32());
        }
        if (in.Flag()) {
            // The motion samples were not part of the sum above, because the flag that announces
            // them comes after the tracks. They need their own check, one transform per frame.
            if (uint64_t(animation->frameCount) > in.Left() / 40) {
                in.Fail("a count is larger than the data");
                break;
            }
            for (uint32_t f = 0; f < animation->frameCount && !in.failed; ++f) {
                animation->extractedMotion.push_back(in.Qs());
            }
        }
        container->animations.push_back(std::move(animation));
    }
    const uint32_t bindingCount = in.Count(16);
    for (uint32_t i = 0; i < bindingCount && !in.failed; ++i) {
        auto binding = std::make_unique<AnimationBinding>();
        const uint32_t animation = in.U32();
        if (animation >= container->animations.size()) {
            in.Fail("a binding names a missing animation");
            break;
        }
        // The container's animations sit behind unique_ptrs and the list is complete by now, so
        // this pointer stays good for as long as the container lives.
        binding->animation = container->animations[animation].get();
        binding->skeletonName = in.Str();
        const uint32_t trackCount = in.Count(2);
        // Entry t holds the bone of track t, so the table must have one entry per track of the
        // animation. The float table below follows the same rule.
        if (!in.failed && trackCount != binding->animation->transformTrackCount) {
            in.Fail("a binding's track table does not match its animation");
            break;
        }
        for (uint32_t t = 0; t < trackCount; ++t) {
            binding->transformTrackToBone.push_back(in.I16());
        }
        const uint32_t floatCount = in.Count(2);
        if (!in.failed && floatCount != binding->animation->floatTrackCount) {
            in.Fail("a binding's float table does not match its animation");
            break;
        }
        for (uint32_t t = 0; t < floatCount; ++t) {
            binding->floatTrackToSlot.push_back(in.I16());
        }
        container->bindings.push_back(std::move(binding));
    }
    const uint32_t attachmentCount = in.Count(70);
    for (uint32_t i = 0; i < attachmentCount && !in.failed; ++i) {
        auto attachment = std::make_unique<BoneAttachment>();
        attachment->name = in.Str();
        attachment->bone = in.I16();
        attachment->boneFromAttachment = in.Mat4();
        container->attachments.push_back(std::move(attachment));
    }
    const uint32_t skinCount = in.Count(12);
    for (uint32_t i = 0; i < skinCount && !in.failed; ++i) {
        auto skin = std::make_unique<MeshBinding>();
        const uint32_t object = in.U32();
        const uint32_t mesh = in.U32();
        const uint32_t boneCount = in.Count(40);
        for (uint32_t b = 0; b < boneCount && !in.failed; ++b) {
            skin->boneFromSkinMesh.push_back(in.Qs());
        }
        container->skins.push_back(std::move(skin));
        // Registered after the push, through the skin now in the container. The skin is a heap
        // object, so the address survives the growth of the skins vector.
        context.meshes.push_back({&container->skins.back()->mesh, object, mesh});
    }
    return container;
}

// Returns null when anything failed, inside a child as well. A body's outermost shape starts at
// depth 0 and every list or transform adds one for its children.
std::unique_ptr<ShapeRecord> ReadShape(In& in, int depth) {
    if (depth > kMaxShapeDepth) {
        in.Fail("a shape tree is too deep");
        return nullptr;
    }
    auto shape = std::make_unique<ShapeRecord>();
    shape->type = ShapeType(in.U32());
    switch (shape->type) {
        case SHAPE_SPHERE:
            shape->radius = in.F32();
            break;
        case SHAPE_BOX:
            shape->halfExtents = in.Vec3();
            shape->convexRadius = in.F32();
            break;
        case SHAPE_CAPSULE:
            shape->vertexA = in.Vec3();
            shape->vertexB = in.Vec3();
            shape->radius = in.F32();
            break;
        case SHAPE_CYLINDER:
            shape->vertexA = in.Vec3();
            shape->vertexB = in.Vec3();
            shape->radius = in.F32();
            shape->convexRadius = in.F32();
            break;
        case SHAPE_CONVEX_VERTICES: {
            shape->convexRadius = in.F32();
            const uint32_t count = in.Count(12);
            for (uint32_t i = 0; i < count && !in.failed; ++i) {
                shape->points.push_back(in.Vec3());
            }
            break;
        }
        case SHAPE_LIST: {
            const uint32_t count = in.Count(8);
            for (uint32_t i = 0; i < count && !in.failed; ++i) {
                // A failed child adds a null here, but it also sets in.failed, so this shape is
                // dropped at the end and the null never gets out.
                shape->children.push_back(ReadShape(in, depth + 1));
            }
            break;
        }
        case SHAPE_TRANSFORM:
            shape->childTransform = in.Xform();
            shape->children.push_back(ReadShape(in, depth + 1));
            break;
        default:
            in.Fail("a shape has an unknown type");
            return nullptr;
    }
    return in.failed ? nullptr : std::move(shape);
}

// Reads on after a failure instead of returning: the remaining reads give zeros and the first
// reason stands. The record is then unusable, and callers must check in.failed.
void ReadBody(In& in, RigidBodyRecord& body) {
    body.name = in.Str();
    body.shape = ReadShape(in, 0);
    body.position = in.Vec3();
    body.rotation = in.Quat();
    body.linearVelocity = in.Vec3();
    body.angularVelocity = in.Vec3();
    const uint32_t motion = in.U32();
    if (motion != MOTION_DYNAMIC && motion != MOTION_KEYFRAMED && motion != MOTION_FIXED) {
        in.Fail("a body has an unknown motion type");
    }
    // An unknown value may be stored here, but the failure set above makes the whole file be
    // dropped.
    body.motionType = MotionType(motion);
    body.mass = in.F32();
    body.inertiaDiagonal = in.Vec3();
    body.centerOfMass = in.Vec3();
    body.friction = in.F32();
    body.restitution = in.F32();
    body.linearDamping = in.F32();
    body.angularDamping = in.F32();
    body.maxLinearVelocity = in.F32();
    body.maxAngularVelocity = in.F32();
    body.gravityFactor = in.F32();
    const int32_t quality = in.I32();
    // Read as signed because the lowest accepted value is -1.
    if (quality < QUALITY_INVALID || quality > QUALITY_KEYFRAMED_REPORTING) {
        in.Fail("a body has an unknown quality");
    }
    body.quality = QualityType(quality);
    body.filterInfo = in.U32();
}

void ReadConstraint(In& in, ConstraintRecord& c, int32_t bodyCount) {
    const uint32_t type = in.U32();
    if (type < CONSTRAINT_BALL_AND_SOCKET || type > CONSTRAINT_RAGDOLL_CONE) {
        in.Fail("a constraint has an unknown type");
    }
    c.type = ConstraintType(type);
    c.bodyA = in.I32();
    c.bodyB = in.I32();
    // bodyB may be -1 for the world, bodyA may not, and a body can't be joined to itself. The
    // indexes are relative to the bodies read just before in the same system or ragdoll.
    if (c.bodyA < 0 || c.bodyA >= bodyCount || c.bodyB < -1 || c.bodyB >= bodyCount || c.bodyA == c.bodyB) {
        in.Fail("a constraint names a missing body");
    }
    c.frameA = in.Xform();
    c.frameB = in.Xform();
    c.minAngle = in.F32();
    c.maxAngle = in.F32();
    c.coneAngle = in.F32();
    c.twistMin = in.F32();
    c.twistMax = in.F32();
    c.breakable = in.Flag();
    c.breakingThreshold = in.F32();
}

// Shared by physics systems and ragdolls. The bodies have to come first, as their number is the
// range for the constraints' indexes.
void ReadBodiesAndConstraints(In& in, std::vector<RigidBodyRecord>& bodies,
                              std::vector<ConstraintRecord>& constraints) {
    // The smallest body takes more than 100 bytes, so this is a loose limit that mainly bounds the
    // resize; a count that passes but is still too high fails in the reads of ReadBody.
    const uint32_t bodyCount = in.Count(100);
    bodies.resize(bodyCount);
    for (uint32_t i = 0; i < bodyCount && !in.failed; ++i) {
        ReadBody(in, bodies[i]);
    }
    const uint32_t constraintCount = in.Count(81);
    constraints.resize(constraintCount);
    for (uint32_t i = 0; i < constraintCount && !in.failed; ++i) {
        ReadConstraint(in, constraints[i], int32_t(bodyCount));
    }
}

std::unique_ptr<PackfileObject> ReadObject(In& in, uint32_t kind, Context& context) {
    switch (kind) {
        case OBJECT_SCENE:
            return ReadScene(in);
        case OBJECT_ANIMATION_CONTAINER:
            return ReadAnimationContainer(in, context);
        case OBJECT_PHYSICS_DATA: {
            auto data = std::make_unique<PhysicsData>();
            const uint32_t systemCount = in.Count(12);
            for (uint32_t i = 0; i < systemCount && !in.failed; ++i) {
                auto system = std::make_unique<PhysicsSystemRecord>();
                system->name = in.Str();
                ReadBodiesAndConstraints(in, system->bodies, system->constraints);
                data->systems.push_back(std::move(system));
            }
            return data;
        }
        case OBJECT_RAGDOLL_INSTANCE: {
            auto ragdoll = std::make_unique<RagdollInstance>();
            ReadBodiesAndConstraints(in, ragdoll->bodies, ragdoll->constraints);
            const size_t bodies = ragdoll->bodies.size();
            // 15 bodies need 14 constraints; a ragdoll without bodies needs none, and the test for
            // 0 keeps bodies - 1 from wrapping.
            if (!in.failed && ragdoll->constraints.size() != (bodies ? bodies - 1 : 0)) {
                in.Fail("a ragdoll needs one constraint per body after the first");
            }
            for (size_t i = 0; i < ragdoll->constraints.size() && !in.failed; ++i) {
                const ConstraintRecord& c = ragdoll->constraints[i];
                // Constraint i joins body i + 1 to one of the bodies 0 to i; constraint 2, for
                // example, joins body 3 to 0, 1 or 2. The bodies thus form one tree rooted at body
                // 0. The world (-1), which ReadConstraint accepts, is refused here.
                if (c.bodyA != int32_t(i + 1) || c.bodyB < 0 || c.bodyB > int32_t(i)) {
                    in.Fail("a ragdoll constraint does not join its body to an earlier one");
                }
            }
            const uint32_t object = in.U32();
            const uint32_t index = in.U32();
            // Only the body side can be checked now. Whether there is one entry per bone is tested
            // in Resolve, when the skeleton is known.
            const uint32_t boneCount = in.Count(2);
            for (uint32_t b = 0; b < boneCount && !in.failed; ++b) {
                const int16_t body = in.I16();
                if (body < -1 || body >= int32_t(bodies)) {
                    in.Fail("a ragdoll bone names a missing body");
                }
                ragdoll->boneToBody.push_back(body);
            }
            context.skeletons.push_back({&ragdoll->skeleton, object, index});
            return ragdoll;
        }
        case OBJECT_SKELETON_MAPPER: {
            auto mapper = std::make_unique<SkeletonMapper>();
            const uint32_t objectA = in.U32();
            const uint32_t indexA = in.U32();
            const uint32_t objectB = in.U32();
            const uint32_t indexB = in.U32();
            const uint32_t count = in.Count(44);
            for (uint32_t i = 0; i < count && !in.failed; ++i) {
                SimpleMapping mapping;
                mapping.boneA = in.I16();
                mapping.boneB = in.I16();
                mapping.aFromBTransform = in.Qs();
                mapper->simpleMappings.push_back(mapping);
            }
            // Both skeletons may lie in containers not read yet, so the bone indexes above are
            // stored unchecked and tested in Resolve.
            context.skeletons.push_back({&mapper->skeletonA, objectA, indexA});
            context.skeletons.push_back({&mapper->skeletonB, objectB, indexB});
            return mapper;
        }
        case OBJECT_MOPP_CODE:
        case OBJECT_MESH_SHAPE_RECORD: {
            auto blob = std::make_unique<BlobObject>(ObjectKind(kind));
            // The bytes are copied, so the blob doesn't depend on the input buffer. Moving the
            // cursor to the end satisfies the caller's test that the whole payload was used.
            blob->bytes.assign(in.data, in.data + in.size);
            in.at = in.size;
            return blob;
        }
        default:
            in.Fail("an object has an unknown kind");
            return nullptr;
    }
}

// Pointers between objects, and the bone and slot indices that need the skeleton they refer to.
bool Resolve(Packfile& file, Context& context, std::string* error) {
    auto fail = [error](const char* why) {
        if (error) {
            *error = why;
        }
        return false;
    };
    const std::vector<PackfileObject*>& objects = file.root.objects;
    for (const PendingSkeleton& pending : context.skeletons) {
        // The kind test is what makes the static_cast below valid, and the range test has to come
        // before it.
        if (pending.object >= objects.size() || objects[pending.object]->kind != OBJECT_ANIMATION_CONTAINER) {
            return fail("a reference names a missing object");
        }
        auto* container = static_cast<AnimationContainer*>(objects[pending.object]);
        if (pending.index >= container->skeletons.size()) {
            return fail("a reference names a missing skeleton");
        }
        *pending.target = container->skeletons[pending.index].get();
    }
    for (const PendingMesh& pending : context.meshes) {
        if (pending.object >= objects.size() || objects[pending.object]->kind != OBJECT_SCENE) {
            return fail("a reference names a missing object");
        }
        auto* scene = static_cast<Scene*>(objects[pending.object]);
        if (pending.index >= scene->meshes.size()) {
            return fail("a reference names a missing mesh");
        }
        *pending.target = scene->meshes[pending.index].get();
    }
    // Must follow the two loops above: these checks go through skeleton pointers that are set
    // there. Each ragdoll and mapper registered its references while being read, so none of those
    // pointers is null here.
    for (PackfileObject* object : objects) {
        if (object->kind == OBJECT_RAGDOLL_INSTANCE) {
            const auto* ragdoll = static_cast<RagdollInstance*>(object);
            if (ragdoll->boneToBody.size() != ragdoll->skeleton->bones.size()) {
                return fail("a ragdoll's bone table does not match its skeleton");
            }
        } else if (object->kind == OBJECT_SKELETON_MAPPER) {
            const auto* mapper = static_cast<SkeletonMapper*>(object);
            for (const SimpleMapping& mapping : mapper->simpleMappings) {
                // The test for negative values comes first, because a cast to size_t would turn -1
                // into a huge number.
                if (mapping.boneA < 0 || size_t(mapping.boneA) >= mapper->skeletonA->bones.size() ||
                    mapping.boneB < 0 || size_t(mapping.boneB) >= mapper->skeletonB->bones.size()) {
                    return fail("a mapping names a missing bone");
                }
            }
        }
    }
    return true;
}

}  // namespace PackfileReaderLocal

// One cursor runs over the whole file for the header and the object prefixes, while each payload
// gets a cursor of its own. Objects are added in file order, which gives the references their
// numbering; a failure at any point drops the whole file.
Packfile* ReadPackfileBytes(const uint8_t* data, size_t size, std::string* error) {
    using namespace PackfileReaderLocal;
    In header{data, size, 0, error};
    uint8_t magic[4];
    header.Take(magic, 4);
    if (header.failed || std::memcmp(magic, "IQKP", 4) != 0) {
        // Written directly rather than with Fail, which keeps the first reason: for fewer than 4
        // bytes Take has already reported a different one.
        if (error) {
            *error = "not a packfile (wrong magic)";
        }
        return nullptr;
    }
    const uint16_t version = header.U16();
    const uint16_t reserved = header.U16();
    const uint32_t totalLength = header.U32();
    const uint32_t objectCount = header.U32();
    if (header.failed) {
        return nullptr;
    }
    if (version != kPackfileVersion || reserved != 0) {
        header.Fail("an unknown packfile version");
        return nullptr;
    }
    // Exact equality, so both cut data and extra bytes are refused.
    if (totalLength != size) {
        header.Fail("the packfile's length does not match its data");
        return nullptr;
    }
    // Each object takes at least its 8-byte prefix: a file of 40 bytes can hold 3 at most. The
    // header was read in full, so size is at least 16 and the subtraction can't wrap.
    if (objectCount > (size - kPackfileHeaderBytes) / 8) {
        header.Fail("the object count is larger than the data");
        return nullptr;
    }
    // Starts with one reference, which goes to the caller on success. The destructor is private,
    // so the failure path below gives the reference up instead of using delete.
    Packfile* file = new Packfile();
    Context context;
    bool ok = true;
    for (uint32_t i = 0; i < objectCount && ok; ++i) {
        if (header.Left() < 8) {
            header.Fail("the object count does not match the data");
            ok = false;
            break;
        }
        const uint32_t kind = header.U32();
        const uint32_t length = header.U32();
        if (header.failed || length > header.Left()) {
            header.Fail("an object's length is larger than the data");
            ok = false;
            break;
        }
        // Limited to this object's bytes, so a wrong count inside it can't read into the next
        // object.
        In payload{data + header.at, length, 0, error};
        std::unique_ptr<PackfileObject> object = ReadObject(payload, kind, context);
        // A payload must be used up exactly. Bytes left over mean that the length and the content
        // disagree.
        if (!payload.failed && payload.at != length) {
            payload.Fail("an object's length does not match its content");
        }
        // Both tests are needed: the scene and container readers return an object even after a
        // failure.
        if (payload.failed || !object) {
            ok = false;
            break;
        }
        // The payload had its own cursor, so this one is moved past it by hand; length was checked
        // against the bytes left above.
        header.at += length;
        file->Add(std::move(object));
    }
    if (ok && header.at != size) {
        header.Fail("bytes follow the last object");
        ok = false;
    }
    // Skipped after a failure, when context may hold addresses inside an object that has already
    // been freed.
    if (ok) {
        ok = Resolve(*file, context, error);
    }
    if (!ok) {
        // Gives up the only reference, which frees the file and the objects added so far.
        file->RemoveReference();
        return nullptr;
    }
    // Loses nothing, as size equals the 32-bit totalLength.
    file->byteSize = uint32_t(size);
    return file;
}

// Takes the header first to learn the length, then exactly the rest of that file, so on success
// the stream stands right behind it. The full checks are left to ReadPackfileBytes.
Packfile* ReadPackfile(StreamReader& stream, std::string* error) {
    uint8_t header[kPackfileHeaderBytes];
    if (stream.Read(header, int(sizeof(header))) != int(sizeof(header))) {
        if (error) {
            *error = std::memcmp(header, "IQKP", 4) == 0 ? "the packfile is cut short" : "not a packfile (wrong magic)";
        }
        return nullptr;
    }
    if (std::memcmp(header, "IQKP", 4) != 0) {
        if (error) {
            *error = "not a packfile (wrong magic)";
        }
        return nullptr;
    }
    // The length is at offset 8, after the magic, version and reserved fields. The bytes 40 00 00
    // 00 (hex) give 64, so 48 more are read.
    const uint32_t totalLength =
        uint32_t(header[8]) | (uint32_t(header[9]) << 8) | (uint32_t(header[10]) << 16) | (uint32_t(header[11]) << 24);
    // Checked before the buffer is allocated. The lower limit keeps the subtraction below from
    // wrapping, and the upper one keeps the rest within an int for Read.
    if (totalLength < kPackfileHeaderBytes || totalLength > kPackfileMaxBytes) {
        if (error) {
            *error = "the packfile's length does not match its data";
        }
        return nullptr;
    }
    std::vector<uint8_t> bytes(totalLength);
    std::memcpy(bytes.data(), header, sizeof(header));
    const int rest = int(totalLength - kPackfileHeaderBytes);
    if (rest > 0 && stream.Read(bytes.data() + kPackfileHeaderBytes, rest) != rest) {
        if (error) {
            *error = "the packfile is cut short";
        }
        return nullptr;
    }
    // The buffer ends with this function, so the objects must hold copies of their data, as the
    // readers above make them.
    return ReadPackfileBytes(bytes.data(), bytes.size(), error);
}

}  // namespace physkit
