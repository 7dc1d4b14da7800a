// A recorder of the physics layer's services: script events, entities by id, clocks that tests set.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "physics/PhysicsServices.h"
#include "world/entities/Entity.h"

namespace PhysicsServicesRecorderLocal {

// Lets a test see what the physics layer asks of its services and choose the answers.
// ScopedRecorder fills the global service table with lambdas that capture nothing, so they reach
// the test's Recorder through the ActiveRecorder() pointer. Notifications append to the Recorder's
// lists, while queries read its maps and clock values at the moment of the call, so a test can
// change them midway. The Recorder must outlive the ScopedRecorder.
struct RecordedEvent {
    int32_t objectId;
    int32_t code;
    std::vector<SPhysicsEventArg> args;
};

class TestEntity : public CEntity {
public:
    // m_id is inherited, so it is set in the body and cannot go in the initializer list.
    TestEntity(int32_t id, int32_t objectId) : m_objectId(objectId) { m_id = id; }
    int32_t GetAgent() const override { return m_objectId; }

private:
    int32_t m_objectId;
};

struct Recorder {
    std::vector<RecordedEvent> events;
    std::vector<std::pair<int32_t, int32_t>> leftPlayspace;
    // Borrowed pointers: the recorder deletes none of them, so the test keeps the entities alive.
    std::map<int32_t, CEntity*> entities;
    std::vector<std::pair<int32_t, int32_t>> debugCollisions;
    bool debugDisplay = false;
    std::map<std::pair<int32_t, int32_t>, std::pair<std::string, std::string>> materials;  // (part, id)
    int materialLookups = 0;
    float gameTime = 0.0f;
    float gameDelta = 0.0f;
    float bulletTime = 1.0f;
    std::vector<float> userLandings;
    std::map<CEntityBase*, CPhysicsObjectDynamic*> dynamicObjects;
    double realTime = 1000.0;
};

// Returns a reference so that ScopedRecorder can assign the pointer. As the static of an inline
// function, it is one pointer for all translation units.
inline Recorder*& ActiveRecorder() {
    static Recorder* recorder = nullptr;
    return recorder;
}

// Installs the recorder as the physics services for the life of this object.
class ScopedRecorder {
public:
    explicit ScopedRecorder(Recorder& recorder) {
        ActiveRecorder() = &recorder;
        SPhysicsServices& s = GetPhysicsServices();
        s.agentEvent = [](int32_t objectId, int32_t code, const SPhysicsEventArg* args, int32_t count) {
            // Copies the arguments, so the record does not depend on the caller's array after the
            // call.
            ActiveRecorder()->events.push_back({objectId, code, std::vector<SPhysicsEventArg>(args, args + count)});
        };
        s.objectLeavesPlayspace = [](int32_t objectId, int32_t entityId) {
            ActiveRecorder()->leftPlayspace.push_back({objectId, entityId});
        };
        s.findEntity = [](int32_t id) -> CEntityBase* {
            auto found = ActiveRecorder()->entities.find(id);
            return found == ActiveRecorder()->entities.end() ? nullptr : found->second;
        };
        s.debugCollision = [](int32_t a, int32_t b, const Vec3&) {
            if (!ActiveRecorder()->debugDisplay) {
                return false;
            }
            ActiveRecorder()->debugCollisions.push_back({a, b});
            return true;
        };
        s.entityMaterial = [](CEntityBase*, int32_t part, int32_t materialId, String& material, String& diffuse) {
            // Counted before the search, so misses count too; a miss sets both strings to empty.
            ++ActiveRecorder()->materialLookups;
            auto found = ActiveRecorder()->materials.find({part, materialId});
            material = String(found == ActiveRecorder()->materials.end() ? "" : found->second.first.c_str());
            diffuse = String(found == ActiveRecorder()->materials.end() ? "" : found->second.second.c_str());
        };
        s.gameTime = [] { return ActiveRecorder()->gameTime; };
        s.gameDelta = [] { return ActiveRecorder()->gameDelta; };
        s.bulletTime = [] { return ActiveRecorder()->bulletTime; };
        s.userOnLand = [](float r) { ActiveRecorder()->userLandings.push_back(r); };
        s.entityDynamicObject = [](CEntityBase* entity) -> CPhysicsObjectDynamic* {
            auto found = ActiveRecorder()->dynamicObjects.find(entity);
            return found == ActiveRecorder()->dynamicObjects.end() ? nullptr : found->second;
        };
        s.realTime = [] { return ActiveRecorder()->realTime; };
    }
    // Clears the pointer instead of restoring an earlier one, so scopes must not be nested. The
    // services are reset first because the lambdas dereference the pointer unchecked.
    ~ScopedRecorder() {
        ResetPhysicsServices();
        ActiveRecorder() = nullptr;
    }
};

}  // namespace PhysicsServicesRecorderLocal
