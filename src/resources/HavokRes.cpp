// CHavokRes: reading a packfile through the loader hook, the lookups, hull triangles and system clones.
#include "resources/HavokRes.h"

#include <cmath>

#include "platform/physkit/PhysKitConstraint.h"

// Keeps one packfile in memory for as long as the resource is referenced and answers lookups into
// it. The first counted reference with dependencies runs Load, which reads the file through the
// installed hook, caches pointers to its root, animation and physics objects, then hangs a
// triangle list on each convex shape of the physics bodies. The lookups go through those cached
// pointers and give null or 0 while no file is held. DropPackfile undoes it all, and is shared by
// Load, the last Release and the destructor.
CResourceManager<CHavokRes> g_havokResManager("");

namespace HavokResLocal {

// Null until SetHavokPackfileLoader installs one; Load then returns false without reading
// anything.
HavokPackfileLoader g_packfileLoader = nullptr;

// Walks one shape tree and either attaches the triangle geometry to its convex shapes or deletes
// it again. Creating and deleting take the same path, so whatever one pass attached the other
// finds.
void DeriveShape(physkit::ShapeRecord* shape, bool create) {
    if (!shape) {
        return;
    }
    switch (shape->type) {
        case physkit::SHAPE_CONVEX_VERTICES:
            if (create) {
                // A nonzero word means the geometry is already there; building a second one would
                // leak the first.
                if (shape->userData) {
                    break;
                }
                auto* geometry = new SHavokConvexGeometry();
                physkit::Shape* hull = shape->CreateShape();
                if (hull) {
                    const int count = hull->GetHullTriangleCount();
                    for (int t = 0; t < count; ++t) {
                        physkit::Vector4 corners[3];
                        hull->GetHullTriangle(t, corners);
                        for (const physkit::Vector4& corner : corners) {
                            // The index is the vertex count before the push, so corners are never
                            // shared: triangle 0 gets 0, 1, 2 and triangle 1 gets 3, 4, 5.
                            geometry->triangles.push_back(int32_t(geometry->vertices.size()));
                            geometry->vertices.push_back(corner);
                        }
                    }
                    // The live hull was needed only to enumerate its triangles; the geometry holds
                    // copies of the corners, so the reference can go.
                    hull->RemoveReference();
                }
                // Stored even when no hull could be made: the shape then carries an empty
                // geometry, which the delete pass frees like the others.
                shape->userData = reinterpret_cast<uintptr_t>(geometry);
            } else if (shape->userData) {
                delete reinterpret_cast<SHavokConvexGeometry*>(shape->userData);
                shape->userData = 0;
            }
            break;
        case physkit::SHAPE_LIST:
        case physkit::SHAPE_TRANSFORM:
            // These two kinds have no hull of their own here; their convex shapes are reached
            // through the children, to any depth.
            for (const std::unique_ptr<physkit::ShapeRecord>& child : shape->children) {
                DeriveShape(child.get(), create);
            }
            break;
        default:
            break;
    }
}

}  // namespace HavokResLocal

HavokPackfileLoader SetHavokPackfileLoader(HavokPackfileLoader loader) {
    HavokPackfileLoader previous = HavokResLocal::g_packfileLoader;
    HavokResLocal::g_packfileLoader = loader;
    return previous;
}

CHavokRes::~CHavokRes() { DropPackfile(); }

bool CHavokRes::Load() {
    // Dropping first makes a repeated Load start clean, and leaves every cached pointer null when
    // the read below fails.
    DropPackfile();
    if (!HavokResLocal::g_packfileLoader) {
        return false;
    }
    packfileData = HavokResLocal::g_packfileLoader(name);
    if (!packfileData) {
        return false;
    }
    contents = packfileData->root.objects.empty() ? nullptr : packfileData->root.objects[0];
    // The order matters from here: both finders search rootContainer, and DeriveConvexGeometries
    // walks physicsData.
    rootContainer = &packfileData->root;
    animationContainer = GetAnimationContainer();
    physicsData = FindPhysicsData();
    DeriveConvexGeometries(true);
    return true;
}

// The file is read before the base class raises the count, so the lookups are ready when the
// caller gets its reference. A reference without dependencies does not trigger the read.
void CHavokRes::AddRef(bool withDependencies) {
    if (withDependencies && refCount.load() == 0 && !packfileData) {
        // A failed read leaves the lookups answering null until the next reference tries again.
        Load();
    }
    CEngineRes::AddRef(withDependencies);
}

void CHavokRes::Release() {
    // Taken before the base class lowers the count: a value of 1 means this call gives up the last
    // reference.
    const int32_t before = refCount.load();
    CEngineRes::Release();
    if (before == 1) {
        DropPackfile();
    }
}

void CHavokRes::GetInfo(ResourceInfo& out) {
    CEngineRes::GetInfo(out);
    out.resident = true;
    out.sizeBytes = packfileData ? packfileData->byteSize : 0;
}

void CHavokRes::DropPackfile() {
    if (packfileData) {
        // Must come before the reference is given up: the geometries hang on shape records inside
        // the packfile, and are found through physicsData, which is cleared only further down.
        DeriveConvexGeometries(false);
        packfileData->RemoveReference();
    }
    // Every pointer below pointed into the file's objects.
    packfileData = nullptr;
    contents = nullptr;
    rootContainer = nullptr;
    physicsData = nullptr;
    animationContainer = nullptr;
}

// Covers the bodies of every physics system, not just the first one that ClonePhysicsSystem uses.
// Without physics data there is nothing to derive.
void CHavokRes::DeriveConvexGeometries(bool create) {
    if (!physicsData) {
        return;
    }
    for (const auto& system : physicsData->systems) {
        for (physkit::RigidBodyRecord& body : system->bodies) {
            HavokResLocal::DeriveShape(body.shape.get(), create);
        }
    }
}

// Searches the root anew and applies the lock on every call, whereas the other animation lookups
// use the pointer Load cached from it.
physkit::AnimationContainer* CHavokRes::GetAnimationContainer() {
    if (!rootContainer) {
        return nullptr;
    }
    auto* container =
        static_cast<physkit::AnimationContainer*>(rootContainer->FindObject(physkit::OBJECT_ANIMATION_CONTAINER));
    if (container && !container->skeletons.empty()) {
        container->skeletons[0]->LockTranslations(true);
    }
    return container;
}

physkit::Scene* CHavokRes::FindScene() const {
    return rootContainer ? static_cast<physkit::Scene*>(rootContainer->FindObject(physkit::OBJECT_SCENE)) : nullptr;
}

physkit::PhysicsData* CHavokRes::FindPhysicsData() const {
    return rootContainer ? static_cast<physkit::PhysicsData*>(rootContainer->FindObject(physkit::OBJECT_PHYSICS_DATA))
                         : nullptr;
}

physkit::RagdollInstance* CHavokRes::FindRagdollInstance() const {
    return rootContainer
               ? static_cast<physkit::RagdollInstance*>(rootContainer->FindObject(physkit::OBJECT_RAGDOLL_INSTANCE))
               : nullptr;
}

void CHavokRes::FindSkeletonMappers(const physkit::Skeleton* skeleton, physkit::SkeletonMapper*& mapperFrom,
                                    physkit::SkeletonMapper*& mapperTo) const {
    mapperFrom = nullptr;
    mapperTo = nullptr;
    if (!rootContainer) {
        return;
    }
    // Each search resumes after the previous mapper. The loop does not stop at a match, so later
    // mappers overwrite earlier ones, and one mapper can fill both outputs if the skeleton is on
    // both of its sides.
    for (physkit::PackfileObject* object = rootContainer->FindObject(physkit::OBJECT_SKELETON_MAPPER); object;
         object = rootContainer->FindObject(physkit::OBJECT_SKELETON_MAPPER, object)) {
        auto* mapper = static_cast<physkit::SkeletonMapper*>(object);
        if (mapper->skeletonA == skeleton) {
            mapperFrom = mapper;
        }
        if (mapper->skeletonB == skeleton) {
            mapperTo = mapper;
        }
    }
}

physkit::Skeleton* CHavokRes::GetFirstSkeleton() const {
    return animationContainer && !animationContainer->skeletons.empty() ? animationContainer->skeletons[0].get()
                                                                        : nullptr;
}

// Two or more animations give null as well, rather than an arbitrary first one.
physkit::Animation* CHavokRes::GetSingleAnimation() const {
    return animationContainer && animationContainer->animations.size() == 1 ? animationContainer->animations[0].get()
                                                                            : nullptr;
}

physkit::AnimationBinding* CHavokRes::GetSingleBinding() const {
    return animationContainer && animationContainer->bindings.size() == 1 ? animationContainer->bindings[0].get()
                                                                          : nullptr;
}

int CHavokRes::GetAttachmentCount() const {
    return animationContainer ? int(animationContainer->attachments.size()) : 0;
}

physkit::BoneAttachment* CHavokRes::GetAttachment(int index) const {
    // The negative test has to precede the cast, since -1 as size_t would become a huge number.
    if (!animationContainer || index < 0 || size_t(index) >= animationContainer->attachments.size()) {
        return nullptr;
    }
    return animationContainer->attachments[size_t(index)].get();
}

int CHavokRes::GetSkinCount() const { return animationContainer ? int(animationContainer->skins.size()) : 0; }

physkit::MeshBinding* CHavokRes::GetSkin(int index) const {
    if (!animationContainer || index < 0 || size_t(index) >= animationContainer->skins.size()) {
        return nullptr;
    }
    return animationContainer->skins[size_t(index)].get();
}

physkit::PhysicsSystemRecord* CHavokRes::GetFirstPhysicsSystem() const {
    return physicsData && !physicsData->systems.empty() ? physicsData->systems[0].get() : nullptr;
}

// Builds live objects from the record of system 0, then brings their breaking thresholds in line
// with the file. The record itself is only read, so it can be cloned repeatedly.
physkit::PhysicsSystem* CHavokRes::ClonePhysicsSystem() const {
    const physkit::PhysicsSystemRecord* record = GetFirstPhysicsSystem();
    if (!record) {
        return nullptr;
    }
    physkit::PhysicsSystem* clone = physkit::PhysicsSystem::Create(*record);
    if (!clone) {
        return nullptr;
    }
    // The template's thresholds win wherever the clone's differ (a NaN never equals).
    for (size_t i = 0; i < clone->constraints.size(); ++i) {
        // constraintRecords gives, for each live constraint, the index of the record it was made
        // from, so the two lists need not run in step.
        const physkit::ConstraintRecord& source = record->constraints[size_t(clone->constraintRecords[i])];
        physkit::Constraint* made = clone->constraints[i];
        if (source.breakable && !(made->GetBreakingThreshold() == source.breakingThreshold)) {
            made->SetBreakingThreshold(source.breakingThreshold);
        }
    }
    return clone;
}
