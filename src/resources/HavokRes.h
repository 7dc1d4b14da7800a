// CHavokRes: the resource of one kit packfile (".hkx") with the lookups of the objects inside, and its manager.
#pragma once

// The packfile's objects live while the resource is referenced: the last Release drops them (and nulls the
// pointers into them), the next Get reads the file again. Objects found through the lookups belong to the
// packfile; callers never free them and never keep them past their own Release. Loading runs on the thread
// that takes the reference; the file is read by the packfile loader hook (installed with the physics layer).

#include <cstdint>

#include "core/String.h"
#include "platform/physkit/PhysKitPackfile.h"
#include "resources/Resource.h"
#include "resources/ResourceManager.h"

// Reads the packfile of a resource name ("%s%s" of the name and ".hkx"): one reference, or null when the file
// does not open or does not read.
using HavokPackfileLoader = physkit::Packfile* (*)(const String& resourceName);
// Installs the loader (null: every load fails) and returns the previous one.
HavokPackfileLoader SetHavokPackfileLoader(HavokPackfileLoader loader);

class CHavokRes : public CEngineRes {
public:
    explicit CHavokRes(String resourceName) : CEngineRes(resourceName) {}
    ~CHavokRes() override;

    bool Load() override;
    void Unload() override {}
    bool CanReload() override { return true; }
    // From 0 with dependencies: the file is read again first.
    void AddRef(bool withDependencies) override;
    // At 0: the derived hull triangles and the packfile go.
    void Release() override;
    // resident; the size is the file's bytes.
    void GetInfo(ResourceInfo& out) override;

    // The first animation container; locks the translations of its skeleton 0 but for the roots' children.
    physkit::AnimationContainer* GetAnimationContainer();
    physkit::Scene* FindScene() const;
    physkit::PhysicsData* FindPhysicsData() const;
    physkit::RagdollInstance* FindRagdollInstance() const;
    // The last mapper from the skeleton and the last one to it; null when none.
    void FindSkeletonMappers(const physkit::Skeleton* skeleton, physkit::SkeletonMapper*& mapperFrom,
                             physkit::SkeletonMapper*& mapperTo) const;
    physkit::Skeleton* GetFirstSkeleton() const;
    // Null unless the container holds exactly one.
    physkit::Animation* GetSingleAnimation() const;
    physkit::AnimationBinding* GetSingleBinding() const;
    int GetAttachmentCount() const;
    physkit::BoneAttachment* GetAttachment(int index) const;
    int GetSkinCount() const;
    physkit::MeshBinding* GetSkin(int index) const;
    physkit::PhysicsSystemRecord* GetFirstPhysicsSystem() const;
    // Live bodies and constraints of system 0, outside any world (the caller owns the reference); null
    // without a system.
    physkit::PhysicsSystem* ClonePhysicsSystem() const;

    physkit::PackfileObject* contents = nullptr;
    physkit::Packfile* packfileData = nullptr;
    physkit::RootContainer* rootContainer = nullptr;
    physkit::PhysicsData* physicsData = nullptr;
    physkit::AnimationContainer* animationContainer = nullptr;

private:
    void DeriveConvexGeometries(bool create);
    void DropPackfile();
};

// The triangles of a convex shape's hull, kept in the shape record's user-data word while the file is held.
struct SHavokConvexGeometry {
    std::vector<physkit::Vector4> vertices;
    std::vector<int32_t> triangles;  // three vertex indices each
};

extern CResourceManager<CHavokRes> g_havokResManager;
