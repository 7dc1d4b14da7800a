// CPhysicsSystem: a placed breakable object - the bodies, constraints and list shapes of one kit physics system.
#pragma once

// The object is a packfile of the same name as its shape resource: each rigid body is a chunk of the
// geometry, found by name. Records are indexed by chunk and stored in pre-order (a record, then its
// subtree). A body's list shape holds [intact shape, children's body shapes, own chunk, children's chunks],
// so a parent collides whole until its first child breaks off, then as the union of what remains.

#include <cstdint>
#include <vector>

#include "core/String.h"
#include "core/Vec.h"
#include "physics/PhysicsObject.h"
#include "platform/physkit/PhysKit.h"

class CHavokRes;
class CPhysicsShapeRes;
class CPhysicsSystemController;
class CPhysicsWorld;

namespace physkit {
class Constraint;
class PhysicsSystem;
class Shape;
}  // namespace physkit

class CPhysicsSystem : public IPhysicsObjectSystem {
public:
    enum ERecordType { TypeNone = 0, TypeShootable = 1, TypeDestructible = 2 };
    enum ERecordState { StateNone = 0, StateNotActive = 1, StateActive = 2, StateDestroyed = 3 };

    struct CBodyRecord : SPhysicsBodyRecord {
        int type = TypeNone;
        int state = StateNone;
        bool isRoot = false;
        bool mFlag = false;
        int depth = 0;
        int childCount = 0;
        int firstChild = 0;
        int brokenChildren = 0;
        int firstConstraint = 0;
        int constraintCount = 0;
        physkit::Transform modelToBody;
        physkit::Shape* chunkShape = nullptr;     // one reference
        physkit::Shape* packfileShape = nullptr;  // not owned
        physkit::Shape* listShape = nullptr;      // one reference
    };

    struct SConstraint {
        physkit::Constraint* constraint = nullptr;
        int bodiesInWorld = 0;
    };

    explicit CPhysicsSystem(CPhysicsSystemController* owner);
    ~CPhysicsSystem() override;

    bool Load(const SPhysicsRotation& rotation, const Vec3& position, float massFactor, const String& name,
              bool highQuality);
    void Destroy();

    // IPhysicsObjectSystem
    SPhysicsBodyRecord* GetBodyRecord(int index) override;
    CPhysicsShapeRes* GetShapeResource() override { return shapeResource; }
    void AddBodyToWorld(int index, CPhysicsWorld* world) override;
    void RemoveBodyFromWorld(int index, CPhysicsWorld* world) override;

    // Breaks child slot off record i (see the controller's Break); true when the parent is used up.
    bool BreakRecord(int index, int childSlot);
    // Puts the child's body where it sits in its parent's current frame.
    void PlaceChild(int index, int childSlot);
    void SetRecordLayers(int index, uint32_t chunkLayerMask, uint32_t bodyLayerMask);
    int GetChildRecord(int index, int childSlot) const;
    int ChildSlotFromShapeKey(int shapeKey, int index) const;
    int GetObjectState(int shapeKey, int index) const;
    bool IsActive() const;
    // Deletes the objects of destroyed records (a replayed break history leaves them behind).
    void DeleteDestroyedOwners();

    // The records: roots are found from 0 by stepping over subtrees.
    int SubtreeSize(int index) const;
    template <typename F>
    void ForEachRoot(F&& visit) const {
        for (int i = 0; i < int(bodies.size()); i += SubtreeSize(i)) visit(i);
    }
    // The record of a body name's chunk, -1 when none.
    int FindRecordByBodyName(const char* name) const;
    // The record index of an object of this system, -1 when it is not one.
    int RecordOfObject(const CPhysicsObject* object) const;
    int ConstraintOfRecord(int index, int k) const {
        return constraintIndices[size_t(bodies[size_t(index)].firstConstraint + k)];
    }

    std::vector<CBodyRecord> bodies;
    std::vector<int> constraintIndices;
    std::vector<SConstraint> constraints;
    std::vector<int> childIndices;
    physkit::PhysicsSystem* physicsData = nullptr;
    CHavokRes* havokResource = nullptr;
    CPhysicsShapeRes* shapeResource = nullptr;
    CPhysicsSystemController* controller = nullptr;
    int systemGroup = 0;
    uint32_t chunkLayerMask = 0x10;
    uint32_t bodyLayerMask = 0x20;
    bool startInactive = false;
    bool highQuality = false;

    // The records that have just become separate pieces (from Load and BreakRecord); the caller empties it.
    static std::vector<int> newPieces;

private:
    void ReleaseResources();
    void BuildListShape(int index);
};

// The layer of a mask: the index of its lowest set bit (0 for an empty mask).
int PhysicsLayerOfMask(uint32_t mask);
// The type, mFlag and bone name (empty when none) a body name gives.
void ParsePhysicsBodyName(const char* name, int& type, bool& mFlag, String& boneName);
// The part of the debris test that needs no script: mass in (0, 300] and no constraints on the body.
bool PhysicsPieceMayAutodelete(CPhysicsObject* piece);
