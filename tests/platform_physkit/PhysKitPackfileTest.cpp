// The packfile format: a full file round-trips byte for byte, and every kind of damage is refused cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "platform/physkit/PhysKitPackfile.h"

namespace PhysKitPackfileTestLocal {

using namespace physkit;

// Holds one reference and gives it back at the end of the scope, also when an ASSERT leaves the
// test early. Null is allowed, because the reader returns null for a file it refuses. A copied
// holder would release the same reference twice, so keep one holder per file.
struct PackfileHolder {
    Packfile* file = nullptr;
    explicit PackfileHolder(Packfile* f) : file(f) {}
    ~PackfileHolder() {
        if (file) file->RemoveReference();
    }
};

// One object of every kind, with references between them.
Packfile* BuildEveryKind() {
    // The order of the Add calls fixes the object indices the damage test counts on: scene 0,
    // animation container 1, physics data 2, ragdoll 3, mapper 4, blob 5. The caller owns the
    // reference that comes back.
    Packfile* file = new Packfile();
    auto scene = std::make_unique<Scene>();
    Material* material = scene->AddMaterial("skin");
    material->stages.push_back({true, "c:\\art\\skin_d.png", TEXTURE_HINT_DIFFUSE});
    material->stages.push_back({false, "", TEXTURE_HINT_NORMAL});
    Mesh* mesh = scene->AddMesh();
    MeshSection section;
    section.material = material;
    section.vertices.format.stride = 16;
    section.vertices.format.elements = {{0, USAGE_POSITION}, {12, USAGE_BLEND_INDICES}};
    section.vertices.vertexCount = 3;
    // Three vertices at a stride of 16 bytes need the 48 bytes of data below; changing one of
    // these numbers means changing the others.
    section.vertices.data.resize(48, 7);
    IndexBuffer buffer;
    buffer.indices = {0, 1, 2};
    buffer.vertexBaseOffset = 5;
    section.indexBuffers.push_back(buffer);
    // The first push stored a copy, so this changes the second index buffer only and the file
    // holds both settings of the flag.
    buffer.triangleList = false;
    section.indexBuffers.push_back(buffer);
    mesh->sections.push_back(section);
    SceneSkinBinding* skinBinding = scene->AddSkinBinding(mesh);
    SceneNode* root = scene->AddNode("root", nullptr);
    SceneNode* skinned = scene->AddNode("body", root);
    // The kind tells what type the object pointer has, so the two must be set together.
    skinned->objectKind = OBJECT_SKIN_BINDING;
    skinned->object = skinBinding;
    SceneNode* locator = scene->AddNode("boundingbox1", root);
    locator->keyFrames.push_back(Matrix4{});
    SceneNode* meshNode = scene->AddNode("static", skinned);
    meshNode->objectKind = OBJECT_MESH;
    meshNode->object = mesh;
    // Add takes the scene over and hands back a plain pointer, which the skin further down needs
    // to reach the mesh.
    Scene* sceneRaw = file->Add(std::move(scene));

    auto container = std::make_unique<AnimationContainer>();
    auto skeleton = std::make_unique<Skeleton>();
    skeleton->name = "arm";
    // Parents are indices into this same list and stand before their children; -1 marks a root.
    skeleton->bones = {{"shoulder", -1, false}, {"elbow", 0, true}, {"hand", 1, false}};
    skeleton->referencePose.resize(3);
    skeleton->referencePose[1].translation = {1.0f, 0.0f, 0.0f, 0.0f};
    skeleton->floatSlots = {"blink"};
    skeleton->referenceFloats = {0.25f};
    container->skeletons.push_back(std::move(skeleton));
    auto animation = std::make_unique<Animation>();
    animation->duration = 1.0f;
    animation->frameCount = 2;
    animation->transformTrackCount = 2;
    animation->floatTrackCount = 1;
    // Two frames of two tracks give four transforms, and two frames of one float track give two
    // floats. Extracted motion has one entry per frame.
    animation->transforms.resize(4);
    animation->floats = {0.0f, 1.0f};
    animation->extractedMotion.resize(2);
    container->animations.push_back(std::move(animation));
    auto binding = std::make_unique<AnimationBinding>();
    binding->animation = container->animations[0].get();
    binding->skeletonName = "arm";
    // Track 0 drives bone 1 and track 1 drives no bone, so a negative entry goes through the
    // format too.
    binding->transformTrackToBone = {1, -1};
    binding->floatTrackToSlot = {0};
    container->bindings.push_back(std::move(binding));
    auto attachment = std::make_unique<BoneAttachment>();
    attachment->name = "weapon";
    attachment->bone = 2;
    container->attachments.push_back(std::move(attachment));
    auto skin = std::make_unique<MeshBinding>();
    // A reference that crosses from one top-level object into another, here from the container to
    // the scene.
    skin->mesh = sceneRaw->meshes[0].get();
    skin->boneFromSkinMesh.resize(3);
    container->skins.push_back(std::move(skin));
    // Fetched while the container is still at hand. The move below passes on ownership and leaves
    // the skeleton at its address, so the ragdoll and the mapper can point at it.
    Skeleton* arm = container->skeletons[0].get();
    file->Add(std::move(container));

    auto data = std::make_unique<PhysicsData>();
    auto system = std::make_unique<PhysicsSystemRecord>();
    system->name = "door";
    system->bodies.resize(2);
    system->bodies[0].name = "frame";
    system->bodies[0].motionType = MOTION_FIXED;
    system->bodies[0].shape = std::make_unique<ShapeRecord>();
    system->bodies[0].shape->type = SHAPE_BOX;
    system->bodies[0].shape->halfExtents = {1.0f, 2.0f, 0.1f, 0.0f};
    system->bodies[1].name = "leaf";
    // The leaf's shape is nested: a transform holds a list, and the list holds a capsule and a
    // hull. Each level is moved into its parent only once its own children are in place.
    auto placed = std::make_unique<ShapeRecord>();
    placed->type = SHAPE_TRANSFORM;
    placed->childTransform.position = {0.0f, 0.0f, 1.0f, 0.0f};
    auto list = std::make_unique<ShapeRecord>();
    list->type = SHAPE_LIST;
    auto capsule = std::make_unique<ShapeRecord>();
    capsule->type = SHAPE_CAPSULE;
    capsule->vertexB = {0.0f, 0.0f, 1.0f, 0.0f};
    capsule->radius = 0.2f;
    list->children.push_back(std::move(capsule));
    auto hull = std::make_unique<ShapeRecord>();
    hull->type = SHAPE_CONVEX_VERTICES;
    hull->points = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    list->children.push_back(std::move(hull));
    placed->children.push_back(std::move(list));
    system->bodies[1].shape = std::move(placed);
    ConstraintRecord hinge;
    hinge.type = CONSTRAINT_LIMITED_HINGE;
    hinge.bodyA = 1;
    hinge.bodyB = 0;
    hinge.minAngle = -1.0f;
    hinge.maxAngle = 1.5f;
    hinge.breakable = true;
    hinge.breakingThreshold = 40.0f;
    system->constraints.push_back(hinge);
    ConstraintRecord toWorld;
    toWorld.bodyA = 0;
    // Here -1 stands for the world in place of a second body.
    toWorld.bodyB = -1;
    system->constraints.push_back(toWorld);
    data->systems.push_back(std::move(system));
    file->Add(std::move(data));

    auto ragdoll = std::make_unique<RagdollInstance>();
    ragdoll->bodies.resize(2);
    for (RigidBodyRecord& body : ragdoll->bodies) {
        body.shape = std::make_unique<ShapeRecord>();
        body.shape->radius = 0.1f;
    }
    ConstraintRecord cone;
    cone.type = CONSTRAINT_RAGDOLL_CONE;
    cone.bodyA = 1;
    cone.bodyB = 0;
    ragdoll->constraints.push_back(cone);
    ragdoll->skeleton = arm;
    // Bones 0 and 1 have a body each and the hand has none.
    ragdoll->boneToBody = {0, 1, -1};
    file->Add(std::move(ragdoll));

    auto mapper = std::make_unique<SkeletonMapper>();
    mapper->skeletonA = arm;
    mapper->skeletonB = arm;
    mapper->simpleMappings.push_back({2, 1, QsTransform{}});
    file->Add(std::move(mapper));

    auto blob = std::make_unique<BlobObject>(OBJECT_MOPP_CODE);
    blob->bytes = {1, 2, 3};
    file->Add(std::move(blob));
    return file;
}

std::vector<uint8_t> BytesOf(const Packfile& file) {
    std::vector<uint8_t> bytes;
    std::string error;
    // ASSERT needs a function that returns void, so this is an EXPECT: after a failed write the
    // caller goes on with whatever bytes there are.
    EXPECT_TRUE(WritePackfileBytes(file, bytes, &error)) << error;
    return bytes;
}

TEST(PhysKitPackfileTest, EveryKindRoundTripsByteForByte) {
    PackfileHolder built(BuildEveryKind());
    const std::vector<uint8_t> bytes = BytesOf(*built.file);
    ASSERT_GT(bytes.size(), 16u);
    // The four bytes after the tag are version 1, low byte first. They contain zeros, so the
    // compare is by length and not as a C string.
    EXPECT_EQ(std::memcmp(bytes.data(), "IQKP\x01\x00\x00\x00", 8), 0);
    std::string error;
    PackfileHolder read(ReadPackfileBytes(bytes.data(), bytes.size(), &error));
    ASSERT_NE(read.file, nullptr) << error;
    EXPECT_EQ(read.file->byteSize, bytes.size());
    // Writing the read file again must give the same bytes, so a stored value that is lost or
    // changed in reading shows up without a check for each field. A field the writer left out
    // would pass here, which is where the direct checks below help.
    EXPECT_EQ(BytesOf(*read.file), bytes);

    const RootContainer& root = read.file->root;
    ASSERT_EQ(root.objects.size(), 6u);
    auto* scene = static_cast<Scene*>(root.FindObject(OBJECT_SCENE));
    auto* container = static_cast<AnimationContainer*>(root.FindObject(OBJECT_ANIMATION_CONTAINER));
    ASSERT_TRUE(scene && container);
    EXPECT_EQ(container->skins[0]->mesh, scene->meshes[0].get()) << "references land on the read objects";
    // The node was added as "body", so this lookup also proves that case is ignored.
    SceneNode* body = scene->FindNode("BODY");
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->GetSkinBinding(), nullptr);
    EXPECT_EQ(body->GetSkinBinding()->mesh, scene->meshes[0].get());
    EXPECT_EQ(scene->FindNode("static")->GetMesh(), scene->meshes[0].get());
    EXPECT_EQ(scene->meshes[0]->sections[0].material->stages[0].fileName, "c:\\art\\skin_d.png");
    auto* ragdoll = static_cast<RagdollInstance*>(root.FindObject(OBJECT_RAGDOLL_INSTANCE));
    EXPECT_EQ(ragdoll->skeleton, container->skeletons[0].get());
    auto* data = static_cast<PhysicsData*>(root.FindObject(OBJECT_PHYSICS_DATA));
    EXPECT_EQ(data->systems[0]->constraints[1].bodyB, -1);
    // Body 1 is the leaf: its transform's child 0 is the list, whose child 1 is the hull with four
    // points.
    EXPECT_EQ(data->systems[0]->bodies[1].shape->children[0]->children[1]->points.size(), 4u);
}

// The offset of a payload in the written bytes.
size_t PayloadOffset(const std::vector<uint8_t>& bytes, size_t objectIndex) {
    // The header takes 16 bytes: magic at 0, version at 4, total length at 8, object count at 12.
    // Each object follows as kind, payload length and payload. With a first payload of 100 bytes,
    // object 1 starts at 16 + 8 + 100 = 124 and its payload at 132. Nothing is checked against the
    // end, so the bytes must be an undamaged file with more than objectIndex objects.
    size_t at = 16;
    for (size_t i = 0; i < objectIndex; ++i) {
        uint32_t length;
        // Copied out because strings of odd length can leave this field at an unaligned address.
        std::memcpy(&length, &bytes[at + 4], 4);
        at += 8 + length;
    }
    return at + 8;
}

// Overwrites four bytes in place, so at + 4 must not pass the end of the vector.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { std::memcpy(&bytes[at], &value, 4); }

TEST(PhysKitPackfileTest, DamagedFilesAreRefusedWithAReason) {
    PackfileHolder built(BuildEveryKind());
    const std::vector<uint8_t> good = BytesOf(*built.file);
    const size_t mapper = PayloadOffset(good, 4);
    const size_t container = PayloadOffset(good, 1);
    // The container starts: u32 skeletonCount, str "arm", u32 boneCount, str "shoulder", i16 parent, u8 lock.
    const size_t firstParent = container + 4 + 4 + 3 + 4 + 4 + 8;
    // From bone 0's parent, 2 + 1 bytes finish bone 0, 12 pass "elbow" and 11 pass "hand", each
    // with its length, parent and lock. Twelve more reach the rotation, 38 bytes after
    // firstParent. Renaming a bone in BuildEveryKind means changing these sums.
    const size_t referenceRotationX = firstParent + 2 + 1 + (4 + 5 + 3) + (4 + 4 + 3) + 12;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    uint32_t nanBits;
    // The table below holds plain 32-bit values, so the NaN travels in it as its bits.
    std::memcpy(&nanBits, &nan, 4);
    // Each row overwrites one field, and the error must contain the reason text, so a file refused
    // by some other check still fails the test. The object count of 7 is one more than the file
    // has, and the huge counts must be refused as counts.
    struct Damage {
        const char* what;
        size_t at;
        uint32_t value;
        const char* reason;
    } damages[] = {
        {"magic", 0, 0x4B434148u, "magic"},
        {"version", 4, 2u, "version"},
        {"total length", 8, uint32_t(good.size() + 1), "length"},
        {"object count", 12, 7u, "count"},
        {"huge object count", 12, 0x7FFFFFFFu, "count"},
        {"kind", 16, 99u, "kind"},
        {"object length", 20, 5u, "data"},
        {"skeleton count", container, 0x10000000u, "count"},
        {"root parent", firstParent, 0xFFFF0000u | 0x0000u, "parent"},
        {"non-finite number", referenceRotationX, nanBits, "finite"},
        {"missing reference", mapper, 9u, "missing"},
        {"reference of the wrong kind", mapper, 0u, "missing"},
    };
    for (const Damage& damage : damages) {
        // A fresh copy per row, so each refusal has a single cause.
        std::vector<uint8_t> bytes = good;
        // The parent field is two bytes wide. A four-byte write would also hit the lock flag and
        // the length of the next name, so this row is written by hand and its table value is not
        // used.
        if (std::strcmp(damage.what, "root parent") == 0) {
            bytes[firstParent] = 0;  // bone 0 naming itself as parent
            bytes[firstParent + 1] = 0;
        } else {
            PutU32(bytes, damage.at, damage.value);
        }
        std::string error;
        Packfile* file = ReadPackfileBytes(bytes.data(), bytes.size(), &error);
        EXPECT_EQ(file, nullptr) << damage.what;
        // Reached with a file only when the reader wrongly accepts the bytes; releasing it keeps
        // that failure from leaking as well.
        if (file) file->RemoveReference();
        EXPECT_NE(error.find(damage.reason), std::string::npos) << damage.what << ": " << error;
    }
    // The cuts are an empty file, one that ends inside the magic, a bare header, and a file that
    // lacks just its last byte.
    for (size_t cut : {size_t(0), size_t(3), size_t(16), good.size() - 1}) {
        std::string error;
        EXPECT_EQ(ReadPackfileBytes(good.data(), cut, &error), nullptr) << cut;
        EXPECT_FALSE(error.empty());
    }
}

TEST(PhysKitPackfileTest, WriterRefusesPointersThatLeaveTheFile) {
    Packfile* file = new Packfile();
    // This skeleton belongs to no object in the file, so the writer has nothing to turn the
    // mapper's pointers into and must fail with a reason.
    Skeleton outsider;
    auto mapper = std::make_unique<SkeletonMapper>();
    mapper->skeletonA = &outsider;
    mapper->skeletonB = &outsider;
    file->Add(std::move(mapper));
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(WritePackfileBytes(*file, bytes, &error));
    EXPECT_FALSE(error.empty());
    file->RemoveReference();
}

}  // namespace PhysKitPackfileTestLocal
