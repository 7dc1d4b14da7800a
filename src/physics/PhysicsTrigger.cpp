// CPhysicsTrigger: the trigger phantom, its lock-free event list and the delivery to the scripts.
#include "physics/PhysicsTrigger.h"

#include "entity/EntityBase.h"
#include "physics/PhysicsCharacter.h"
#include "physics/PhysicsLayers.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsWorld.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"

// Runs a box phantom that collects entering bodies and later reports them to a script object.
// OnPhantomOverlapBegin filters each body, resolves it to ids and pushes an event onto an atomic
// list; DispatchEvents takes the whole list and sends the events one by one. The two meet only in
// m_events, so queuing needs no lock. The constructor and destructor keep a global count of
// triggers that hold a kit world.
void (*g_pfnDestroyAllPhysicsTriggers)() = nullptr;

namespace PhysicsTriggerLocal {
std::atomic<int32_t> g_inWorld{0};
}

int32_t CPhysicsTrigger::CountInWorld() { return PhysicsTriggerLocal::g_inWorld.load(std::memory_order_relaxed); }

CPhysicsTrigger::CPhysicsTrigger(int32_t id, int32_t owner, const Vec3& position, const SPhysicsRotation& rotation,
                                 const Vec3& size)
    : triggerId(id), objectId(owner) {
    physkit::Shape* box =
        physkit::CreateBoxShape(physkit::Vector4{size.x * 0.5f, size.y * 0.5f, size.z * 0.5f, 0.0f}, 0.0f);
    // On failure here or below, phantom stays null and the trigger exists but reports nothing.
    if (!box) {
        return;
    }
    physkit::Transform placed;
    placed.rotation = PhysicsRotationToKit(rotation);
    placed.position = physkit::Vector4{position.x, position.y, position.z, 0.0f};
    phantom = physkit::Phantom::Create(box, placed, uint32_t(g_nPhantomLayer));
    box->RemoveReference();
    if (!phantom) {
        return;
    }
    // The class has two bases, so the cast fixes which pointer is stored; it must be read back as
    // an IPhantom.
    phantom->SetUserData(static_cast<IPhantom*>(this));
    phantom->SetListener(this);
    if (g_pPhysicsWorld && g_pPhysicsWorld->world) {
        m_world = g_pPhysicsWorld->world;
        m_world->AddPhantom(phantom);
        PhysicsTriggerLocal::g_inWorld.fetch_add(1, std::memory_order_relaxed);
    }
}

CPhysicsTrigger::~CPhysicsTrigger() {
    if (phantom) {
        // The listener goes first, so removing the phantom cannot call back into a trigger being
        // destroyed.
        phantom->SetListener(nullptr);
        if (m_world) {
            m_world->RemovePhantom(phantom);
            PhysicsTriggerLocal::g_inWorld.fetch_sub(1, std::memory_order_relaxed);
        }
        phantom->RemoveReference();
    }
    // Events not yet delivered are freed without reaching the script.
    SEvent* node = m_events.exchange(nullptr);
    while (node) {
        SEvent* next = node->next;
        delete node;
        node = next;
    }
}

void CPhysicsTrigger::OnPhantomOverlapBegin(physkit::Phantom* source, physkit::Body* body) {
    (void)source;
    const physkit::MotionType motion = body->GetMotionType();
    if (motion == physkit::MOTION_KEYFRAMED || motion == physkit::MOTION_FIXED) {
        return;
    }
    CPhysicsUserData* data = static_cast<CPhysicsUserData*>(body->GetUserData());
    if (!data) {
        return;
    }
    SEvent event{nullptr, -1, 0, -1};
    if (CPhysicsEntityInfo* info = AsEntityInfo(data)) {
        event.bodyObjectId = EntityAgentOf(info->entity);
        event.bodyEntityId = EntityIdOf(info->entity);
        event.bodyBone = info->bone;
    } else if (data->type & 4) {
        CPhysicsCharacter* character = static_cast<CPhysicsCharacter*>(data);
        // A character is identified through its owner's agent record; without one there is nobody
        // to report and the event is dropped.
        CPhysicsCharacter::SAgentRecord* record = character->owner ? character->owner->GetAgentRecord() : nullptr;
        if (!record) {
            return;
        }
        event.bodyObjectId = record->objectId;
        event.bodyEntityId = EntityIdOf(record->entity);
        event.bodyBone = -1;
    } else {
        return;
    }
    SEvent* node = new SEvent(event);
    node->next = m_events.load(std::memory_order_relaxed);
    // A failed exchange writes the current head into node->next, so the loop simply tries again.
    // The release order pairs with the acquire in DispatchEvents and makes the node's fields
    // visible there.
    while (!m_events.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_relaxed)) {}
}

void CPhysicsTrigger::DispatchEvents() {
    // The whole list at once: its head is the last event queued.
    SEvent* node = m_events.exchange(nullptr, std::memory_order_acquire);
    while (node) {
        SEvent* next = node->next;
        // Copied and freed before the script runs. Events queued meanwhile go on a new list and
        // wait for the next call.
        const SEvent event = *node;
        delete node;
        PhysicsAgentEvent(objectId, EVENT_PHYSICS_TRIGGER_ENTER,
                          {SPhysicsEventArg::FromInt(triggerId), SPhysicsEventArg::FromInt(event.bodyObjectId),
                           SPhysicsEventArg::FromInt(event.bodyEntityId), SPhysicsEventArg::FromInt(event.bodyBone)});
        node = next;
    }
}
