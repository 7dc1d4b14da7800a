// physkit packfiles: the owner of one file's objects, and the binary format's reader and writer.
#pragma once

// A Packfile owns every object of one file (scenes, animation containers, physics data, ragdolls, skeleton
// mappers, opaque blobs) and lists them, in file order, in its root container. It is reference-counted: the
// holder of the last reference frees every object and every pointer into them goes stale.
//
// The format, little-endian throughout, no padding:
//
//   header (16 bytes)
//     char[4] magic        "IQKP"
//     u16     version      1
//     u16     reserved     0
//     u32     totalLength  bytes of the whole file, header included
//     u32     objectCount
//   objectCount times
//     u32     kind         ObjectKind 1..7
//     u32     length       bytes of the payload
//     payload              exactly length bytes, by kind (below)
//   totalLength = 16 + the sum of (8 + length) over the objects.
//
// Field types: u8, u16, i16, u32, i32; f32 (IEEE single, always finite); str = u32 byte count (at most 4096)
// then the bytes, no terminator; vec3 = 3 f32; quat = 4 f32 (x, y, z, w); qs = vec3 translation, quat
// rotation, vec3 scale; xform = quat rotation, vec3 position; mat4 = 16 f32 column-major. A count is a u32
// and never promises more elements than bytes remain. An object reference is a u32 index into the file's
// objects and must name an object of the kind expected.
//
//   1 scene
//     u32 materialCount, per material: str name, u32 stageCount, per stage: u8 hasFile (0/1), str fileName,
//         u32 usageHint
//     u32 meshCount, per mesh: u32 sectionCount, per section:
//         i32 material (-1 none, else a material index), u32 stride, u32 elementCount,
//         per element: u32 byteOffset, u32 usage (1, 4, 8, 16, 32, 64 or 128; the element must fit the stride),
//         u32 vertexCount, vertexCount x stride bytes of vertex data,
//         u32 indexBufferCount, per buffer: u32 vertexBaseOffset, u8 triangleList (0/1), u32 indexCount,
//         indexCount x u16
//     u32 skinBindingCount, per binding: u32 mesh index
//     u32 nodeCount, per node: str name, u32 objectKind (0 none, 16 mesh, 17 skin binding), u32 objectIndex
//         (into the meshes or the skin bindings; 0 without object), i32 parent (-1 for node 0, the root;
//         every other node's parent is an earlier node), u32 keyFrameCount, keyFrameCount x mat4
//   2 animation container
//     u32 skeletonCount, per skeleton: str name, u32 boneCount, per bone: str name, i16 parent (-1 or an
//         earlier bone), u8 lockTranslation (0/1); boneCount x qs reference pose; u32 floatSlotCount, per
//         slot: str name, f32 reference value
//     u32 animationCount, per animation: f32 duration (>= 0), u32 frameCount, u32 transformTrackCount,
//         u32 floatTrackCount, frameCount x transformTrackCount x qs (frame-major), frameCount x
//         floatTrackCount x f32, u8 hasExtractedMotion (0/1), frameCount x qs when 1
//     u32 bindingCount, per binding: u32 animation index, str skeleton name, u32 count (= the animation's
//         transform tracks) x i16 bone (-1 none), u32 count (= its float tracks) x i16 slot (-1 none)
//     u32 attachmentCount, per attachment: str name, i16 bone, mat4 boneFromAttachment
//     u32 skinCount, per skin: object reference (a scene), u32 mesh index in it, u32 boneCount, boneCount x
//         qs boneFromSkinMesh
//   3 physics data
//     u32 systemCount, per system: str name, u32 bodyCount x body, u32 constraintCount x constraint
//     body: str name, shape, vec3 position, quat rotation, vec3 linearVelocity, vec3 angularVelocity,
//         u32 motionType (1, 4 or 5), f32 mass, vec3 inertiaDiagonal, vec3 centerOfMass, f32 friction,
//         f32 restitution, f32 linearDamping, f32 angularDamping, f32 maxLinearVelocity,
//         f32 maxAngularVelocity, f32 gravityFactor, i32 quality (-1..8), u32 filterInfo
//     shape: u32 type, then by type (at most 32 levels deep)
//         1 sphere: f32 radius      4 box: vec3 halfExtents, f32 convexRadius
//         5 capsule: vec3 a, vec3 b, f32 radius     2 cylinder: vec3 a, vec3 b, f32 radius, f32 convexRadius
//         6 convex vertices: f32 convexRadius, u32 count x vec3
//         9 list: u32 count x shape      15 transform: xform, shape
//     constraint: u32 type (1 ball and socket, 2 limited hinge, 3 ragdoll cone), i32 bodyA (a body of the
//         system), i32 bodyB (-1 the world, else another body), xform frameA, xform frameB, f32 minAngle,
//         f32 maxAngle, f32 coneAngle, f32 twistMin, f32 twistMax, u8 breakable (0/1), f32 breakingThreshold
//   4 ragdoll instance
//     u32 bodyCount x body, u32 constraintCount (= bodyCount - 1, or 0 without bodies) x constraint
//         (constraint i has bodyA i + 1 and bodyB below it), object reference (an animation container),
//         u32 skeleton index in it, u32 boneCount (= the skeleton's) x i16 body (-1 or a body)
//   5 skeleton mapper
//     object reference + u32 skeleton index of skeleton A, the same of skeleton B, u32 count, per simple
//         mapping: i16 boneA (a bone of A), i16 boneB (a bone of B), qs aFromBTransform
//   6 collision tree code, 7 mesh shape record: opaque bytes (the payload as it is)

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/physkit/PhysKitAnimation.h"
#include "platform/physkit/PhysKitPhysicsData.h"
#include "platform/physkit/PhysKitScene.h"
#include "platform/physkit/PhysKitStream.h"

namespace physkit {

constexpr uint16_t kPackfileVersion = 1;
constexpr uint32_t kPackfileHeaderBytes = 16;
// Files above this size are refused before any byte of them is kept.
constexpr uint32_t kPackfileMaxBytes = 256u << 20;

// An object kept as its bytes (kinds 6 and 7).
class BlobObject : public PackfileObject {
public:
    explicit BlobObject(ObjectKind blobKind) : PackfileObject(blobKind) {}
    std::vector<uint8_t> bytes;
};

class Packfile : public ReferencedObject {
public:
    Packfile() = default;

    // Appends the object to the file (root container order) and takes ownership.
    template <class T>
    T* Add(std::unique_ptr<T> object) {
        T* raw = object.get();
        root.objects.push_back(raw);
        owned.push_back(std::move(object));
        return raw;
    }
    // The index of the object in the root container, or -1.
    int IndexOf(const PackfileObject* object) const;

    RootContainer root;
    // The file's size in bytes when it was read (0 for one built in memory).
    uint32_t byteSize = 0;

private:
    ~Packfile() override = default;
    std::vector<std::unique_ptr<PackfileObject>> owned;
};

// Reads exactly one packfile from the stream: a packfile with one reference, or null with the reason in
// error (when given) for a wrong magic, version, length, kind, count or index, a non-finite number, a
// parent that is not below its bone, or a reference to a missing object.
Packfile* ReadPackfile(StreamReader& stream, std::string* error);
// The same over bytes in memory.
Packfile* ReadPackfileBytes(const uint8_t* data, size_t size, std::string* error);

// The bytes of the file; false (with the reason) when a pointer leaves the file (a material, mesh, skeleton
// or animation that no object of it owns).
bool WritePackfileBytes(const Packfile& packfile, std::vector<uint8_t>& out, std::string* error);
bool WritePackfile(const Packfile& packfile, StreamWriter& stream, std::string* error);

}  // namespace physkit
