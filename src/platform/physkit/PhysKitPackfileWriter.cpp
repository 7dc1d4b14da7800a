// physkit packfiles: writing a file's objects in the binary format (see PhysKitPackfile.h).
#include <cstring>

#include "platform/physkit/PhysKitPackfile.h"

namespace physkit {
namespace PackfileWriterLocal {

// Appends values to a vector owned by the caller, low byte first whatever the host's byte order.
// Nothing is padded or aligned, so the file layout is exactly the sequence of calls made on it.
// Since bytes is a reference, code holding the vector itself can read its size between calls and
// patch earlier positions.
struct Out {
    std::vector<uint8_t>& bytes;
    // Holds the first failure reason; empty until Fail is called.
    std::string error;

    void Raw(const void* data, size_t size) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
    void U8(uint8_t v) { bytes.push_back(v); }
    // Low byte first: 0x1234 is stored as 34 12.
    void U16(uint16_t v) {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void I16(int16_t v) { U16(uint16_t(v)); }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            U8(uint8_t(v >> (8 * i)));
        }
    }
    // The cast keeps the two's complement bits, so an index of -1 is stored as FF FF FF FF.
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float v) {
        uint32_t bits;
        // Copies the bit pattern instead of converting the value; a plain cast to uint32_t would
        // drop the fraction. 1.0f becomes 0x3F800000 and is stored as 00 00 80 3F.
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
    // A byte count followed by the characters, with no terminator: "ab" becomes 02 00 00 00 61 62.
    // An empty string is just the four zero bytes of its count.
    void Str(const std::string& s) {
        U32(uint32_t(s.size()));
        Raw(s.data(), s.size());
    }
    // Only x, y and z reach the file, 12 bytes in all; anything else the vector holds is dropped.
    void Vec3(const Vector4& v) {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    void Quat(const Quaternion& q) {
        F32(q.x);
        F32(q.y);
        F32(q.z);
        F32(q.w);
    }
    // 40 bytes: translation (12), rotation (16), scale (12).
    void Qs(const QsTransform& t) {
        Vec3(t.translation);
        Quat(t.rotation);
        Vec3(t.scale);
    }
    // 28 bytes, with the rotation ahead of the position, the reverse of the order in Qs.
    void Xform(const Transform& t) {
        Quat(t.rotation);
        Vec3(t.position);
    }
    void Mat4(const Matrix4& m) {
        for (float f : m.m) {
            F32(f);
        }
    }
    // Keeps only the first reason, so a later, more general failure cannot hide the original one.
    // It returns false so that a writer can record the reason and leave in one statement.
    bool Fail(const char* why) {
        if (error.empty()) {
            error = why;
        }
        return false;
    }
};

// Turns a pointer into its position in an owning list, which is how references are stored in the
// file. Objects are compared by address, not by content, so an equal copy held elsewhere is not
// found and yields -1. P is separate from T so that callers can pass pointers whose type differs
// from the list's element type.
template <class T, class P>
int32_t IndexIn(const std::vector<std::unique_ptr<T>>& list, const P* item) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() == item) {
            return int32_t(i);
        }
    }
    return -1;
}

// The (object index, skeleton index) of a skeleton of the file.
bool FindSkeleton(const Packfile& file, const Skeleton* skeleton, uint32_t& object, uint32_t& index) {
    for (size_t o = 0; o < file.root.objects.size(); ++o) {
        const PackfileObject* candidate = file.root.objects[o];
        if (candidate->kind != OBJECT_ANIMATION_CONTAINER) {
            continue;
        }
        const int32_t i = IndexIn(static_cast<const AnimationContainer*>(candidate)->skeletons, skeleton);
        if (i >= 0) {
            object = uint32_t(o);
            index = uint32_t(i);
            return true;
        }
    }
    return false;
}

// Lists are written in dependency order: materials, meshes, skin bindings, then nodes. An index in
// a later list therefore always points into one already written. A reference to something the
// scene does not own fails the write.
bool WriteScene(Out& out, const Scene& scene) {
    out.U32(uint32_t(scene.materials.size()));
    for (const auto& material : scene.materials) {
        out.Str(material->name);
        out.U32(uint32_t(material->stages.size()));
        for (const TextureStage& stage : material->stages) {
            out.U8(stage.hasTextureFile ? 1 : 0);
            out.Str(stage.fileName);
            out.U32(stage.usageHint);
        }
    }
    out.U32(uint32_t(scene.meshes.size()));
    for (const auto& mesh : scene.meshes) {
        out.U32(uint32_t(mesh->sections.size()));
        for (const MeshSection& section : mesh->sections) {
            // -1 records a section without a material, which is allowed; a material that is set
            // but missing from the scene's list is an error.
            int32_t material = -1;
            if (section.material) {
                material = IndexIn(scene.materials, section.material);
                if (material < 0) {
                    return out.Fail("a section's material is not the scene's");
                }
            }
            out.I32(material);
            out.U32(section.vertices.format.stride);
            out.U32(uint32_t(section.vertices.format.elements.size()));
            for (const VertexElement& element : section.vertices.format.elements) {
                out.U32(element.byteOffset);
                out.U32(element.usage);
            }
            out.U32(section.vertices.vertexCount);
            // The byte size itself is not written, because it follows from the count and stride
            // just stored: 3 vertices with a stride of 32 take 96 bytes. The data must match that
            // product exactly, or everything after it would be read from the wrong offset. Casting
            // first makes the multiplication run in size_t.
            const size_t dataBytes = size_t(section.vertices.vertexCount) * section.vertices.format.stride;
            if (section.vertices.data.size() != dataBytes) {
                return out.Fail("a section's vertex data does not match its count and stride");
            }
            out.Raw(section.vertices.data.data(), dataBytes);
            out.U32(uint32_t(section.indexBuffers.size()));
            for (const IndexBuffer& buffer : section.indexBuffers) {
                out.U32(buffer.vertexBaseOffset);
                out.U8(buffer.triangleList ? 1 : 0);
                out.U32(uint32_t(buffer.indices.size()));
                for (uint16_t index : buffer.indices) {
                    out.U16(index);
                }
            }
        }
    }
    out.U32(uint32_t(scene.skinBindings.size()));
    for (const auto& binding : scene.skinBindings) {
        const int32_t mesh = IndexIn(scene.meshes, binding->mesh);
        if (mesh < 0) {
            return out.Fail("a skin binding's mesh is not the scene's");
        }
        out.U32(uint32_t(mesh));
    }
    // Nodes in depth-first order from the root, so every parent precedes its children.
    std::vector<std::pair<const SceneNode*, int32_t>> order;
    if (scene.rootNode) {
        order.push_back({scene.rootNode, -1});
        // Indexed, with the size read again on each pass, because the body appends to the vector;
        // the appends could invalidate iterators.
        for (size_t i = 0; i < order.size(); ++i) {
            for (const SceneNode* child : order[i].first->children) {
                order.push_back({child, int32_t(i)});
            }
        }
    }
    out.U32(uint32_t(order.size()));
    for (const auto& [node, parent] : order) {
        out.Str(node->name);
        // Stays 0 for a node that carries neither a mesh nor a skin binding, so the check below
        // passes; the index means something only when the stored kind is not OBJECT_NONE.
        int32_t objectIndex = 0;
        uint32_t kind = OBJECT_NONE;
        if (node->objectKind == OBJECT_MESH) {
            objectIndex = IndexIn(scene.meshes, node->GetMesh());
            kind = OBJECT_MESH;
        } else if (node->objectKind == OBJECT_SKIN_BINDING) {
            objectIndex = IndexIn(scene.skinBindings, node->GetSkinBinding());
            kind = OBJECT_SKIN_BINDING;
        }
        if (objectIndex < 0) {
            return out.Fail("a node's object is not the scene's");
        }
        out.U32(kind);
        out.U32(uint32_t(objectIndex));
        out.I32(parent);
        out.U32(uint32_t(node->keyFrames.size()));
        for (const Matrix4& frame : node->keyFrames) {
            out.Mat4(frame);
        }
    }
    return true;
}

// Needs the whole file as well as the container, because skins refer to meshes that belong to
// scenes, which are separate root objects.
bool WriteAnimationContainer(Out& out, const Packfile& file, const AnimationContainer& container) {
    out.U32(uint32_t(container.skeletons.size()));
    for (const auto& skeleton : container.skeletons) {
        out.Str(skeleton->name);
        out.U32(uint32_t(skeleton->bones.size()));
        for (const Bone& bone : skeleton->bones) {
            out.Str(bone.name);
            out.I16(bone.parent);
            out.U8(bone.lockTranslation ? 1 : 0);
        }
        // The pose is written without a count of its own and the reference floats are paired with
        // slot names, so both sizes must agree with the bones and slots. Bytes already appended
        // for the skeleton do no harm on failure, since WritePackfileBytes clears the buffer.
        if (skeleton->referencePose.size() != skeleton->bones.size() ||
            skeleton->referenceFloats.size() != skeleton->floatSlots.size()) {
            return out.Fail("a skeleton's reference pose does not match its bones or slots");
        }
        for (const QsTransform& t : skeleton->referencePose) {
            out.Qs(t);
        }
        out.U32(uint32_t(skeleton->floatSlots.size()));
        for (size_t i = 0; i < skeleton->floatSlots.size(); ++i) {
            out.Str(skeleton->floatSlots[i]);
            out.F32(skeleton->referenceFloats[i]);
        }
    }
    out.U32(uint32_t(container.animations.size()));
    for (const auto& animation : container.animations) {
        const size_t frames = animation->frameCount;
        // Samples are flat arrays with one entry per track per frame: 10 frames of 3 transform
        // tracks need 30 transforms. Their sizes are not stored, since the counts written below
        // imply them. Extracted motion is either absent or has one transform per frame.
        if (animation->transforms.size() != frames * animation->transformTrackCount ||
            animation->floats.size() != frames * animation->floatTrackCount ||
            (!animation->extractedMotion.empty() && animation->extractedMotion.size() != frames)) {
            return out.Fail("an animation's samples do not match its frames and tracks");
        }
        out.F32(animation->duration);
        out.U32(animation->frameCount);
        out.U32(animation->transformTrackCount);
        out.U32(animation->floatTrackCount);
        for (const QsTransform& t : animation->transforms) {
            out.Qs(t);
        }
        for (float f : animation->floats) {
            out.F32(f);
        }
        // This flag is the only sign of whether extracted motion follows; when it does, its length
        // is the frame count.
        out.U8(animation->extractedMotion.empty() ? 0 : 1);
        for (const QsTransform& t : animation->extractedMotion) {
            out.Qs(t);
        }
    }
    out.U32(uint32_t(container.bindings.size()));
    for (const auto& binding : container.bindings) {
        // The animation must come from this same container, as only its index within the container
        // is stored.
        const int32_t animation = IndexIn(container.animations, binding->animation);
        if (animation < 0) {
            return out.Fail("a binding's animation is not its container's");
        }
        out.U32(uint32_t(animation));
        out.Str(binding->skeletonName);
        out.U32(uint32_t(binding->transformTrackToBone.size()));
        for (int16_t bone : binding->transformTrackToBone) {
            out.I16(bone);
        }
        out.U32(uint32_t(binding->floatTrackToSlot.size()));
        for (int16_t slot : binding->floatTrackToSlot) {
            out.I16(slot);
        }
    }
    out.U32(uint32_t(container.attachments.size()));
    for (const auto& attachment : container.attachments) {
        out.Str(attachment->name);
        out.I16(attachment->bone);
        out.Mat4(attachment->boneFromAttachment);
    }
    out.U32(uint32_t(container.skins.size()));
    for (const auto& skin : container.skins) {
        bool found = false;
        // Searches the scenes in file order and stops at the first one that owns the mesh. The
        // number written is the position among all root objects, not among scenes: with objects
        // {container, scene} it is 1.
        for (size_t o = 0; o < file.root.objects.size() && !found; ++o) {
            if (file.root.objects[o]->kind != OBJECT_SCENE) {
                continue;
            }
            const int32_t mesh = IndexIn(static_cast<const Scene*>(file.root.objects[o])->meshes, skin->mesh);
            if (mesh >= 0) {
                out.U32(uint32_t(o));
                out.U32(uint32_t(mesh));
                found = true;
            }
        }
        if (!found) {
            return out.Fail("a skin's mesh is not in a scene of the file");
        }
        out.U32(uint32_t(skin->boneFromSkinMesh.size()));
        for (const QsTransform& t : skin->boneFromSkinMesh) {
            out.Qs(t);
        }
    }
    return true;
}

// Writes the type first, then only the fields which that type uses, so the type decides how the
// following bytes are laid out. Children are written in place, depth first. Depth starts at 0 for
// a body's own shape and may reach 32, which bounds the recursion at 33 levels.
bool WriteShape(Out& out, const ShapeRecord* shape, int depth) {
    if (!shape || depth > 32) {
        return out.Fail("a body has no shape, or its shape tree is too deep");
    }
    out.U32(uint32_t(shape->type));
    switch (shape->type) {
        case SHAPE_SPHERE:
            out.F32(shape->radius);
            return true;
        case SHAPE_BOX:
            out.Vec3(shape->halfExtents);
            out.F32(shape->convexRadius);
            return true;
        case SHAPE_CAPSULE:
            out.Vec3(shape->vertexA);
            out.Vec3(shape->vertexB);
            out.F32(shape->radius);
            return true;
        case SHAPE_CYLINDER:
            out.Vec3(shape->vertexA);
            out.Vec3(shape->vertexB);
            out.F32(shape->radius);
            out.F32(shape->convexRadius);
            return true;
        case SHAPE_CONVEX_VERTICES:
            out.F32(shape->convexRadius);
            out.U32(uint32_t(shape->points.size()));
            for (const Vector4& p : shape->points) {
                out.Vec3(p);
            }
            return true;
        case SHAPE_LIST:
            out.U32(uint32_t(shape->children.size()));
            for (const auto& child : shape->children) {
                // The nested call has already recorded its reason, so false is passed up without
                // another Fail. A null child fails there too.
                if (!WriteShape(out, child.get(), depth + 1)) {
                    return false;
                }
            }
            return true;
        case SHAPE_TRANSFORM:
            // No child count is written for this type, so exactly one child must follow the
            // transform.
            if (shape->children.size() != 1) {
                return out.Fail("a transform shape needs exactly one child");
            }
            out.Xform(shape->childTransform);
            return WriteShape(out, shape->children[0].get(), depth + 1);
        default:
            return out.Fail("a shape type the format does not carry");
    }
}

// Fields have no tags in the file, so this order is part of the format; moving or adding one
// changes the layout of everything after it.
bool WriteBody(Out& out, const RigidBodyRecord& body) {
    out.Str(body.name);
    if (!WriteShape(out, body.shape.get(), 0)) {
        return false;
    }
    out.Vec3(body.position);
    out.Quat(body.rotation);
    out.Vec3(body.linearVelocity);
    out.Vec3(body.angularVelocity);
    out.U32(uint32_t(body.motionType));
    out.F32(body.mass);
    out.Vec3(body.inertiaDiagonal);
    out.Vec3(body.centerOfMass);
    out.F32(body.friction);
    out.F32(body.restitution);
    out.F32(body.linearDamping);
    out.F32(body.angularDamping);
    out.F32(body.maxLinearVelocity);
    out.F32(body.maxAngularVelocity);
    out.F32(body.gravityFactor);
    out.I32(int32_t(body.quality));
    out.U32(body.filterInfo);
    return true;
}

// All fields are written whatever the type, so each constraint takes 93 bytes. The body numbers
// are stored as they stand, without a range check against the bodies written before them.
void WriteConstraint(Out& out, const ConstraintRecord& c) {
    out.U32(uint32_t(c.type));
    out.I32(c.bodyA);
    out.I32(c.bodyB);
    out.Xform(c.frameA);
    out.Xform(c.frameB);
    out.F32(c.minAngle);
    out.F32(c.maxAngle);
    out.F32(c.coneAngle);
    out.F32(c.twistMin);
    out.F32(c.twistMax);
    out.U8(c.breakable ? 1 : 0);
    out.F32(c.breakingThreshold);
}

// Shared by physics systems and ragdolls, which therefore have the same layout for this part.
bool WriteBodiesAndConstraints(Out& out, const std::vector<RigidBodyRecord>& bodies,
                               const std::vector<ConstraintRecord>& constraints) {
    out.U32(uint32_t(bodies.size()));
    for (const RigidBodyRecord& body : bodies) {
        if (!WriteBody(out, body)) {
            return false;
        }
    }
    out.U32(uint32_t(constraints.size()));
    for (const ConstraintRecord& c : constraints) {
        WriteConstraint(out, c);
    }
    return true;
}

// The kind alone selects the downcast, so it must match the object's real type. An object of any
// kind not listed fails the whole write rather than being left out, which keeps the object indices
// stored elsewhere in step with the file.
bool WriteObject(Out& out, const Packfile& file, const PackfileObject& object) {
    switch (object.kind) {
        case OBJECT_SCENE:
            return WriteScene(out, static_cast<const Scene&>(object));
        case OBJECT_ANIMATION_CONTAINER:
            return WriteAnimationContainer(out, file, static_cast<const AnimationContainer&>(object));
        case OBJECT_PHYSICS_DATA: {
            const PhysicsData& data = static_cast<const PhysicsData&>(object);
            out.U32(uint32_t(data.systems.size()));
            for (const auto& system : data.systems) {
                out.Str(system->name);
                if (!WriteBodiesAndConstraints(out, system->bodies, system->constraints)) {
                    return false;
                }
            }
            return true;
        }
        case OBJECT_RAGDOLL_INSTANCE: {
            const RagdollInstance& ragdoll = static_cast<const RagdollInstance&>(object);
            if (!WriteBodiesAndConstraints(out, ragdoll.bodies, ragdoll.constraints)) {
                return false;
            }
            uint32_t skeletonObject = 0, skeletonIndex = 0;
            // The skeleton may belong to a container before or after the ragdoll in the file,
            // since the search covers all root objects.
            if (!FindSkeleton(file, ragdoll.skeleton, skeletonObject, skeletonIndex)) {
                return out.Fail("a ragdoll's skeleton is not in the file");
            }
            out.U32(skeletonObject);
            out.U32(skeletonIndex);
            out.U32(uint32_t(ragdoll.boneToBody.size()));
            for (int16_t body : ragdoll.boneToBody) {
                out.I16(body);
            }
            return true;
        }
        case OBJECT_SKELETON_MAPPER: {
            const SkeletonMapper& mapper = static_cast<const SkeletonMapper&>(object);
            uint32_t objectA = 0, indexA = 0, objectB = 0, indexB = 0;
            if (!FindSkeleton(file, mapper.skeletonA, objectA, indexA) ||
                !FindSkeleton(file, mapper.skeletonB, objectB, indexB)) {
                return out.Fail("a mapper's skeleton is not in the file");
            }
            out.U32(objectA);
            out.U32(indexA);
            out.U32(objectB);
            out.U32(indexB);
            out.U32(uint32_t(mapper.simpleMappings.size()));
            for (const SimpleMapping& mapping : mapper.simpleMappings) {
                out.I16(mapping.boneA);
                out.I16(mapping.boneB);
                out.Qs(mapping.aFromBTransform);
            }
            return true;
        }
        case OBJECT_MOPP_CODE:
        case OBJECT_MESH_SHAPE_RECORD: {
            const BlobObject& blob = static_cast<const BlobObject&>(object);
            // Copied unchanged and without a count; the object length that WritePackfileBytes
            // patches in is what tells where the blob ends.
            out.Raw(blob.bytes.data(), blob.bytes.size());
            return true;
        }
        default:
            return out.Fail("an object of a kind the format does not carry");
    }
}

// Overwrites four bytes in the same order as Out::U32. All four must already exist, so a
// placeholder has to be written first.
void PatchU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
    }
}

}  // namespace PackfileWriterLocal

// Each object is stored as its kind, a payload length and the payload. The lengths are known only
// afterwards, so zeros are written first and patched. On failure bytes is left empty and the
// reason goes to error, which may be null; on success error is not touched.
bool WritePackfileBytes(const Packfile& packfile, std::vector<uint8_t>& bytes, std::string* error) {
    using namespace PackfileWriterLocal;
    bytes.clear();
    Out out{bytes, {}};
    out.Raw("IQKP", 4);
    out.U16(kPackfileVersion);
    out.U16(0);
    out.U32(0);  // total length, patched below
    out.U32(uint32_t(packfile.root.objects.size()));
    for (const PackfileObject* object : packfile.root.objects) {
        out.U32(uint32_t(object->kind));
        // Remembered as an offset rather than a pointer, because the vector may reallocate while
        // the object is written.
        const size_t lengthAt = bytes.size();
        out.U32(0);
        if (!WriteObject(out, packfile, *object)) {
            if (error) {
                *error = out.error;
            }
            bytes.clear();
            return false;
        }
        // Counts only the payload, leaving out the 4 bytes of the length field. The first object's
        // length sits at offset 20, so a 10-byte payload ends at 34 and gives 34 - 20 - 4 = 10.
        PatchU32(bytes, lengthAt, uint32_t(bytes.size() - lengthAt - 4));
    }
    // Offset 8 follows the 4-byte tag and two 16-bit values. Unlike the object lengths, this total
    // covers the whole file, header included.
    PatchU32(bytes, 8, uint32_t(bytes.size()));
    return true;
}

// The file is built in memory first, so an object that cannot be written leaves the stream
// untouched. After a short write, however, the stream may already hold part of the data.
bool WritePackfile(const Packfile& packfile, StreamWriter& stream, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!WritePackfileBytes(packfile, bytes, error)) {
        return false;
    }
    if (stream.Write(bytes.data(), int(bytes.size())) != int(bytes.size())) {
        if (error) {
            *error = "the stream took fewer bytes than written";
        }
        return false;
    }
    return true;
}

// Matches by address and returns -1 for an object that is not in the root list. The position is of
// the same sort as the object indices stored in the file.
int Packfile::IndexOf(const PackfileObject* object) const {
    for (size_t i = 0; i < root.objects.size(); ++i) {
        if (root.objects[i] == object) {
            return int(i);
        }
    }
    return -1;
}

}  // namespace physkit
