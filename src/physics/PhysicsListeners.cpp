// The physics world's listeners: the border, collision records, rotation watches and their flushes.
#include "physics/PhysicsListeners.h"

#include <cmath>

#include "entity/EntityBase.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsUserData.h"
#include "platform/physkit/PhysKitBody.h"

namespace PhysicsListenersLocal {

// Turns the physics world's callbacks into events for the agents that own the bodies. Collisions
// and stops are queued as ids and plain values while callbacks run, and the Flush methods send
// them later; a body leaving the broad phase is reported at once. The rotation and constraint
// listeners each keep a list of what is watched and a shorter list of what is active, and their
// Flush measures only the active entries. The link from a body to its entity, agent and watch
// state is the entity info in its user data.
CPhysicsEntityInfo* InfoOf(const physkit::Body* body) { return body ? AsEntityInfo(body->GetUserData()) : nullptr; }

int32_t ObjectIdOf(const CPhysicsEntityInfo* info) { return info ? EntityAgentOf(info->entity) : -1; }

// The inner call passes the entity and not the info, so it picks another overload and does not
// recurse. Without an info the id is 0.
int32_t EntityIdOf(const CPhysicsEntityInfo* info) { return info ? EntityIdOf(info->entity) : 0; }

float Length(const physkit::Vector4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace PhysicsListenersLocal

void CPhysicsBroadPhase::OnBodyLeftBroadPhase(physkit::Body* body) {
    const CPhysicsEntityInfo* info = PhysicsListenersLocal::InfoOf(body);
    const int32_t objectId = PhysicsListenersLocal::ObjectIdOf(info);
    // A body without an info, or whose entity has no agent, gives -1 and is not reported.
    if (objectId != -1) {
        GetPhysicsServices().objectLeavesPlayspace(objectId, PhysicsListenersLocal::EntityIdOf(info));
    }
}

void CPhysicsCollisionListener::OnContactPointAdded(const physkit::ContactPointEvent& event) {
    CPhysicsEntityInfo* a = PhysicsListenersLocal::InfoOf(event.bodyA);
    CPhysicsEntityInfo* b = PhysicsListenersLocal::InfoOf(event.bodyB);
    // Both bodies need an entity info, since each side's filter reads the other's category. The
    // callback counter below also counts the contacts that are passed over here.
    if (a && b) {
        RecordPair(a, b, event.projectedVelocity, Vec3{event.position.x, event.position.y, event.position.z},
                   Vec3{event.normal.x, event.normal.y, event.normal.z});
    }
    ++contactCallbacks;
}

void CPhysicsCollisionListener::RecordPair(CPhysicsEntityInfo* a, CPhysicsEntityInfo* b, float speed,
                                           const Vec3& position, const Vec3& normal) {
    CPhysicsEntityInfo* sides[2] = {a, b};
    const float now = GetPhysicsServices().gameTime();
    // Each side is judged by its own mask, minimum speed and interval, so one contact can give two
    // records, one or none.
    for (int i = 0; i < 2; ++i) {
        CPhysicsEntityInfo* self = sides[i];
        const CPhysicsEntityInfo* other = sides[1 - i];
        if ((self->collisionReportMask & other->collisionCategory) == 0 || std::fabs(speed) < self->collisionMinSpeed ||
            now - self->lastCollisionReport < self->collisionReportInterval) {
            continue;
        }
        // Stamped when the record is made, not when it is sent, so with a positive interval
        // further contacts at the same game time are rejected for this side.
        self->lastCollisionReport = now;
        // The second side gets the normal reversed: (0, 1, 0) for a becomes (0, -1, 0) for b. The
        // speed is stored with its sign and made absolute in Flush.
        const float sign = i == 0 ? 1.0f : -1.0f;
        SRecord record{PhysicsListenersLocal::EntityIdOf(self),
                       self->bone,
                       PhysicsListenersLocal::EntityIdOf(other),
                       other->bone,
                       speed,
                       position,
                       Vec3{sign * normal.x, sign * normal.y, sign * normal.z}};
        events.Add(record);
    }
}

void CPhysicsCollisionListener::Flush() {
    const SPhysicsServices& services = GetPhysicsServices();
    for (const SRecord& record : events) {
        // Records hold ids instead of pointers, so an entity that can no longer be found by the
        // time of the flush just drops its record.
        CEntityBase* entity = services.findEntity(record.entityId);
        CEntityBase* other = services.findEntity(record.otherEntityId);
        if (!entity || !other) {
            continue;
        }
        const int32_t objectId = EntityAgentOf(entity);
        // The test for -1 comes first, so debugCollision is asked only about entities with an
        // agent. When it returns true, the event is not sent.
        if (objectId == -1 || services.debugCollision(objectId, EntityAgentOf(other), record.position)) {
            continue;
        }
        PhysicsAgentEvent(
            objectId, PHYSICS_COLLISION,
            {SPhysicsEventArg::FromFloat(std::fabs(record.speed)), SPhysicsEventArg::FromInt(record.otherEntityId),
             SPhysicsEventArg::FromFloat(record.position.x), SPhysicsEventArg::FromFloat(record.position.y),
             SPhysicsEventArg::FromFloat(record.position.z), SPhysicsEventArg::FromInt(record.otherBone),
             SPhysicsEventArg::FromFloat(record.normal.x), SPhysicsEventArg::FromFloat(record.normal.y),
             SPhysicsEventArg::FromFloat(record.normal.z), SPhysicsEventArg::FromInt(record.entityId)});
    }
    events.Clear();
    contactCallbacks = 0;
}

void CPhysicsContactEventListener::WatchEntity(physkit::Body* body, float reportInterval, float minLinearSpeed,
                                               float minAngularSpeed, float minDuration, const Vec3& axis) {
    CPhysicsEntityInfo* info = PhysicsListenersLocal::InfoOf(body);
    // A body that is already watched keeps its settings; to change them, unwatch it first.
    if (!info || IsWatched(body)) {
        return;
    }
    const double now = GetPhysicsServices().realTime();
    info->watchFlags = 1;
    info->rotationState = 0;
    info->rotationReportInterval = reportInterval;
    // Dates the last report far enough back that the interval cannot hold up the first one. At
    // time 10 with interval 2 this is 7, and 10 - 7 = 3 exceeds 2.
    info->lastRotationReport = float(now) - reportInterval - 1.0f;
    // Limits are stored squared, so Flush can compare them with squared speeds and needs no square
    // root for the test.
    info->rotationMinLinearSpeedSq = minLinearSpeed * minLinearSpeed;
    info->rotationMinAngularSpeedSq = minAngularSpeed * minAngularSpeed;
    info->rotationMinDuration = minDuration;
    info->rotationTime = 0.0f;
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    // An axis too short to normalise becomes exactly zero, which Flush reads as "rotation about
    // any axis counts".
    info->rotationAxis = length > 1e-7f ? Vec3{axis.x / length, axis.y / length, axis.z / length} : Vec3{0, 0, 0};
    info->requiredContacts = 2;
    // Must be set before AddActive, which returns early for any index other than -1.
    info->activeIndex = -1;
    watched.Add(body);
    if (body->IsActive()) {
        AddActive(body, info);
    }
}

void CPhysicsContactEventListener::UnwatchEntity(physkit::Body* body) {
    for (uint32_t i = 0; i < watched.Count(); ++i) {
        if (watched[i] == body) {
            // Later entries move down one slot, so the watched list keeps its order, unlike the
            // active list, where removal moves the last entry into the gap.
            for (uint32_t j = i + 1; j < watched.Count(); ++j) {
                watched[j - 1] = watched[j];
            }
            watched.Resize(watched.Count() - 1);
            CPhysicsEntityInfo* info = PhysicsListenersLocal::InfoOf(body);
            if (info) {
                info->watchFlags = 0;
                // An active body that was rotating for long enough still gets its stop event
                // queued here.
                RemoveActive(info);
            }
            return;
        }
    }
}

bool CPhysicsContactEventListener::IsWatched(const physkit::Body* body) const {
    for (physkit::Body* entry : watched) {
        if (entry == body) {
            return true;
        }
    }
    return false;
}

// While a body is in the active list, activeIndex is its slot there; otherwise it is -1. That lets
// RemoveActive work without a search and makes a second add harmless.
void CPhysicsContactEventListener::AddActive(physkit::Body* body, CPhysicsEntityInfo* info) {
    if (info->activeIndex != -1) {
        return;
    }
    info->activeIndex = int32_t(active.Count());
    active.Add(body);
}

void CPhysicsContactEventListener::RemoveActive(CPhysicsEntityInfo* info) {
    if (info->activeIndex == -1) {
        return;
    }
    const uint32_t index = uint32_t(info->activeIndex);
    const uint32_t last = active.Count() - 1;
    // The last entry fills the gap and its index is corrected. Removing slot 1 of 4 moves slot 3
    // into slot 1 and shortens the list to 3.
    if (index != last) {
        active[index] = active[last];
        PhysicsListenersLocal::InfoOf(active[index])->activeIndex = int32_t(index);
    }
    active.Resize(last);
    info->activeIndex = -1;
    const int32_t objectId = PhysicsListenersLocal::ObjectIdOf(info);
    // A body that leaves the active list is no longer measured by Flush, so the end of its
    // rotation has to be noted here. It is queued with its duration, and the next Flush sends it.
    if ((info->rotationState & 1) && info->rotationTime >= info->rotationMinDuration && objectId != -1) {
        pending.Add(SPending{objectId, EVENT_PHYSICS_ROTATION, 0, info->rotationTime});
    }
    info->rotationTime = 0.0f;
    info->rotationState = 0;
    // Starts far above the 0.1 limit in Flush, so a body that becomes active again does not count
    // as rolling until it has enough contacts, which resets the time to 0.
    info->lowContactTime = 100.0f;
}

void CPhysicsContactEventListener::OnContactPointAdded(const physkit::ContactPointEvent& event) {
    for (physkit::Body* body : {event.bodyA, event.bodyB}) {
        CPhysicsEntityInfo* info = PhysicsListenersLocal::InfoOf(body);
        // Contacts are counted only while the body is watched. The cap here and the test for 0 on
        // removal keep the count from wrapping round.
        if (info && info->watchFlags != 0 && info->contactCount < 255) {
            ++info->contactCount;
        }
    }
}

void CPhysicsContactEventListener::OnContactPointRemoved(physkit::Body* bodyA, physkit::Body* bodyB) {
    for (physkit::Body* body : {bodyA, bodyB}) {
        CPhysicsEntityInfo* info = PhysicsListenersLocal::InfoOf(body);
        if (info && info->watchFlags != 0 && info->contactCount > 0) {
            --info->contactCount;
        }
    }
}

void CPhysicsContactEventListener::OnBodyActivated(physkit::Body* body) {
    CPhysicsEntityInfo* info = PhysicsListenersLocal::InfoOf(body);
    if (info && info->watchFlags != 0 && IsWatched(body)) {
        AddActive(body, info);
    }
}

void CPhysicsContactEventListener::OnBodyDeactivated(physkit::Body* body) {
    CPhysicsEntityInfo* info = PhysicsListenersLocal::InfoOf(body);
    if (info && IsWatched(body)) {
        RemoveActive(info);
    }
}

void CPhysicsContactEventListener::OnBodyRemoved(physkit::Body* body) {
    // The body may be destroyed once it is out of the world: no list may keep it.
    if (IsWatched(body)) {
        UnwatchEntity(body);
    }
}

// Durations grow by the simulated time passed in, while the interval between reports is measured
// on the real-time clock. Queued stops go out before the active bodies are measured.
void CPhysicsContactEventListener::Flush(float simulatedTime) {
    const SPhysicsServices& services = GetPhysicsServices();
    for (const SPending& event : pending) {
        PhysicsAgentEvent(event.objectId, event.code,
                          {SPhysicsEventArg::FromBool(event.flag != 0), SPhysicsEventArg::FromFloat(event.value)});
    }
    pending.Clear();
    const float now = float(services.realTime());
    const float dt = simulatedTime;
    for (physkit::Body* body : active) {
        CPhysicsEntityInfo* r = PhysicsListenersLocal::InfoOf(body);
        const int32_t objectId = PhysicsListenersLocal::ObjectIdOf(r);
        const physkit::Vector4 v = body->GetLinearVelocity();
        const physkit::Vector4 w = body->GetAngularVelocity();
        // Bridges short losses of contact, as when a rolling body bounces. With dt 0.03, three
        // flushes below the required contacts give 0.09 and still pass the 0.1 test; the fourth
        // gives 0.12 and fails.
        r->lowContactTime = r->contactCount < r->requiredContacts ? r->lowContactTime + dt : 0.0f;
        const float speedSq = v.x * v.x + v.y * v.y + v.z * v.z;
        const float spinSq = w.x * w.x + w.y * w.y + w.z * w.z;
        uint8_t state = 0;
        if (speedSq >= r->rotationMinLinearSpeedSq && r->lowContactTime < 0.1f) {
            if ((r->watchFlags & 1) && spinSq > r->rotationMinAngularSpeedSq) {
                const Vec3& axis = r->rotationAxis;
                if (axis.x == 0.0f && axis.y == 0.0f && axis.z == 0.0f) {
                    state |= 1;
                } else {
                    // The stored axis is relative to the entity, so it is turned into world space
                    // on each flush to compare with the world angular velocity.
                    const Vec3 worldAxis = services.entityDirectionToWorld(r->entity, axis);
                    const float spin = std::sqrt(spinSq);
                    const float scale = spin > 1e-7f ? 1.0f / spin : 1.0f;
                    // Cosine of the angle between spin and axis, made absolute so that both
                    // directions of rotation count. A spin of (0, 0, 4) about the world axis (0,
                    // 0, 1) gives 4 * 0.25 = 1. The lower limit 0.935 allows about 21 degrees of
                    // tilt, and the upper one leaves room for rounding above 1.
                    const float cosine = std::fabs((w.x * worldAxis.x + w.y * worldAxis.y + w.z * worldAxis.z) * scale);
                    if (cosine >= 0.935f && cosine <= 1.065f) {
                        state |= 1;
                    }
                }
            }
            if (r->watchFlags & 2) {
                state |= 2;
            }
        }
        // Rotation that lasted long enough has just ended. This must run before the time is reset
        // further down, because the event carries the full duration.
        if (r->rotationTime >= r->rotationMinDuration && !(state & 1) && (r->rotationState & 1)) {
            PhysicsAgentEvent(objectId, EVENT_PHYSICS_ROTATION,
                              {SPhysicsEventArg::FromBool(false), SPhysicsEventArg::FromFloat(r->rotationTime)});
        }
        // Time counts only when the same state held on the previous flush too. With dt 0.25 and a
        // minimum of 0.5, the first rotating flush leaves the time at 0, the second makes it 0.25
        // and the third 0.5, which may be reported.
        const uint8_t both = r->rotationState & state;
        if (both == 1 || both == 2) {
            r->rotationTime += dt;
            if (r->rotationTime >= r->rotationMinDuration && now - r->lastRotationReport > r->rotationReportInterval) {
                if (both == 1) {
                    PhysicsAgentEvent(objectId, EVENT_PHYSICS_ROTATION,
                                      {SPhysicsEventArg::FromBool(true), SPhysicsEventArg::FromFloat(r->rotationTime),
                                       SPhysicsEventArg::FromFloat(std::sqrt(speedSq)),
                                       SPhysicsEventArg::FromFloat(std::sqrt(spinSq))});
                }
                r->lastRotationReport = now;
            }
        } else {
            r->rotationTime = 0.0f;
        }
        r->rotationState = state;
    }
}

namespace PhysicsListenersLocal {

CPhysicsConstraintListener::SRecord* RecordOf(const physkit::Constraint* constraint) {
    return static_cast<CPhysicsConstraintListener::SRecord*>(constraint->GetUserData());
}

Vec3 PositionOf(const physkit::Body* body) {
    const physkit::Vector4 p = body->GetPosition();
    return Vec3{p.x, p.y, p.z};
}

Vec3 Normalised(const Vec3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A vector too short to normalise is returned as it is, so a zero vector gives a dot product
    // of 0 and cannot pass for a reversal.
    return length > 1e-7f ? Vec3{v.x / length, v.y / length, v.z / length} : v;
}

}  // namespace PhysicsListenersLocal

CPhysicsConstraintListener::~CPhysicsConstraintListener() {
    // The world is going: nothing is reported any more, the bodies' user data may be gone already.
    for (physkit::Constraint* constraint : tracked) {
        delete PhysicsListenersLocal::RecordOf(constraint);
        constraint->SetUserData(nullptr);
        // Gives back the reference taken in TrackConstraint. It comes last, since the constraint
        // may be destroyed by it.
        constraint->RemoveReference();
    }
}

bool CPhysicsConstraintListener::IsTracked(const physkit::Constraint* constraint) const {
    for (physkit::Constraint* entry : tracked) {
        if (entry == constraint) {
            return true;
        }
    }
    return false;
}

void CPhysicsConstraintListener::TrackConstraint(physkit::Constraint* constraint, float reportInterval, float minSpeed,
                                                 bool reportReversals, bool angular) {
    if (!constraint || IsTracked(constraint)) {
        return;
    }
    SRecord* record = new SRecord();
    record->reportInterval = reportInterval;
    record->minSpeed = minSpeed;
    record->lastReport = float(GetPhysicsServices().realTime()) - reportInterval - 1.0f;
    // Flag bits: 1 is broken, 2 is in the world, 4 is report reversals and 8 is compare angular
    // instead of linear velocity.
    record->flags = uint8_t((reportReversals ? 4 : 0) | (angular ? 8 : 0));
    // A constraint already in the world was added before it was tracked, so what OnConstraintAdded
    // would have recorded is filled in here.
    if (constraint->GetWorld()) {
        record->flags |= 2;
        record->lastPosition = PhysicsListenersLocal::PositionOf(constraint->GetBodyA());
    }
    // The record must be attached before AddActive, which reads it back through the user data.
    constraint->SetUserData(record);
    constraint->AddReference();
    tracked.Add(constraint);
    if (constraint->GetBodyA()->IsActive() || constraint->GetBodyB()->IsActive()) {
        AddActive(constraint);
    }
}

void CPhysicsConstraintListener::UntrackConstraint(physkit::Constraint* constraint) {
    for (uint32_t i = 0; i < tracked.Count(); ++i) {
        if (tracked[i] != constraint) {
            continue;
        }
        for (uint32_t j = i + 1; j < tracked.Count(); ++j) {
            tracked[j - 1] = tracked[j];
        }
        tracked.Resize(tracked.Count() - 1);
        // Has to run before the record is deleted, because it needs the record's index and flags.
        // If the constraint was active and in the world, this also queues a stopped event.
        RemoveActive(constraint);
        delete PhysicsListenersLocal::RecordOf(constraint);
        constraint->SetUserData(nullptr);
        constraint->RemoveReference();
        return;
    }
}

void CPhysicsConstraintListener::AddActive(physkit::Constraint* constraint) {
    SRecord* record = PhysicsListenersLocal::RecordOf(constraint);
    if (record->activeIndex != -1) {
        return;
    }
    record->activeIndex = int32_t(active.Count());
    active.Add(constraint);
}

// Fills the gap with the last entry, as the rotation listener does. The queued event holds only
// the agent id and the code, so it stays valid after the constraint and its record are gone.
void CPhysicsConstraintListener::RemoveActive(physkit::Constraint* constraint) {
    SRecord* record = PhysicsListenersLocal::RecordOf(constraint);
    if (!record || record->activeIndex == -1) {
        return;
    }
    const uint32_t index = uint32_t(record->activeIndex);
    const uint32_t last = active.Count() - 1;
    if (index != last) {
        active[index] = active[last];
        PhysicsListenersLocal::RecordOf(active[index])->activeIndex = int32_t(index);
    }
    active.Resize(last);
    record->activeIndex = -1;
    if (record->flags & 2) {
        pending.Add(SPending{PhysicsListenersLocal::ObjectIdOf(PhysicsListenersLocal::InfoOf(constraint->GetBodyB())),
                             EVENT_PHYSICS_CONSTRAINT_STOPPED});
    }
}

void CPhysicsConstraintListener::OnConstraintAdded(physkit::Constraint* constraint) {
    // IsTracked is asked first because only a tracked constraint's user data is known to be an
    // SRecord.
    if (SRecord* record = IsTracked(constraint) ? PhysicsListenersLocal::RecordOf(constraint) : nullptr) {
        record->flags |= 2;
        record->lastPosition = PhysicsListenersLocal::PositionOf(constraint->GetBodyA());
    }
}

void CPhysicsConstraintListener::OnConstraintRemoved(physkit::Constraint* constraint) {
    if (SRecord* record = IsTracked(constraint) ? PhysicsListenersLocal::RecordOf(constraint) : nullptr) {
        record->flags &= uint8_t(~2);
    }
}

void CPhysicsConstraintListener::OnConstraintBroken(physkit::Constraint* constraint) {
    if (SRecord* record = IsTracked(constraint) ? PhysicsListenersLocal::RecordOf(constraint) : nullptr) {
        // A broken constraint stays in the active list, but Flush passes over it while this bit is
        // set; OnConstraintRepaired clears the bit and measuring resumes.
        record->flags |= 1;
        if (record->flags & 2) {
            pending.Add(
                SPending{PhysicsListenersLocal::ObjectIdOf(PhysicsListenersLocal::InfoOf(constraint->GetBodyB())),
                         EVENT_PHYSICS_CONSTRAINT_STOPPED});
        }
    }
}

void CPhysicsConstraintListener::OnConstraintRepaired(physkit::Constraint* constraint) {
    if (SRecord* record = IsTracked(constraint) ? PhysicsListenersLocal::RecordOf(constraint) : nullptr) {
        record->flags &= uint8_t(~1);
    }
}

void CPhysicsConstraintListener::OnBodyActivated(physkit::Body* body) {
    for (physkit::Constraint* constraint : tracked) {
        if (constraint->GetBodyA() == body || constraint->GetBodyB() == body) {
            // A constraint whose other body was already active is in the list by now, and
            // AddActive ignores the repeat.
            AddActive(constraint);
        }
    }
}

void CPhysicsConstraintListener::OnBodyDeactivated(physkit::Body* body) {
    for (physkit::Constraint* constraint : tracked) {
        const bool isA = constraint->GetBodyA() == body;
        if (!isA && constraint->GetBodyB() != body) {
            continue;
        }
        const physkit::Body* other = isA ? constraint->GetBodyB() : constraint->GetBodyA();
        // One active body is enough to keep a constraint active, so it leaves the list only when
        // the other body is at rest too.
        if (!other->IsActive()) {
            RemoveActive(constraint);
        }
    }
}

void CPhysicsConstraintListener::OnBodyRemoved(physkit::Body* body) {
    // The body may be destroyed once it is out of the world: its constraints are no longer tracked.
    for (uint32_t i = tracked.Count(); i-- > 0;) {
        if (tracked[i]->GetBodyA() == body || tracked[i]->GetBodyB() == body) {
            UntrackConstraint(tracked[i]);
        }
    }
}

void CPhysicsConstraintListener::Flush() {
    for (const SPending& event : pending) {
        PhysicsAgentEvent(event.objectId, event.code, {});
    }
    pending.Clear();
    const float now = float(GetPhysicsServices().realTime());
    for (physkit::Constraint* constraint : active) {
        const physkit::Body* a = constraint->GetBodyA();
        const physkit::Body* b = constraint->GetBodyB();
        SRecord* s = PhysicsListenersLocal::RecordOf(constraint);
        if (!constraint->IsEnabled() || (!a->IsActive() && !b->IsActive())) {
            continue;
        }
        // Passes over constraints that are broken, out of the world or still within their report
        // interval.
        if ((s->flags & 1) || !(s->flags & 2) || now - s->lastReport < s->reportInterval) {
            continue;
        }
        const bool angular = (s->flags & 8) != 0;
        const physkit::Vector4 va = angular ? a->GetAngularVelocity() : a->GetLinearVelocity();
        const physkit::Vector4 vb = angular ? b->GetAngularVelocity() : b->GetLinearVelocity();
        const Vec3 rel{vb.x - va.x, vb.y - va.y, vb.z - va.z};
        const float speed = std::sqrt(rel.x * rel.x + rel.y * rel.y + rel.z * rel.z);
        // This is the velocity from the last flush that passed the speed or reversal test below,
        // not necessarily from the previous flush.
        const Vec3& last = s->lastRelativeVelocity;
        const float lastSpeed = std::sqrt(last.x * last.x + last.y * last.y + last.z * last.z);
        bool reversal = false;
        if (s->flags & 4) {
            const Vec3 n = PhysicsListenersLocal::Normalised(rel);
            const Vec3 m = PhysicsListenersLocal::Normalised(last);
            // A negative dot product means the direction turned by more than 90 degrees. From (-1,
            // 0, 0) to (0.2, 0, 0) it is -1 with an earlier speed of 1, so this is a reversal even
            // when 0.2 is below the minimum speed.
            reversal = (n.x * m.x + n.y * m.y + n.z * m.z) < 0.0f && lastSpeed > 0.5f;
        }
        if (speed >= s->minSpeed || reversal) {
            const int32_t objectId = PhysicsListenersLocal::ObjectIdOf(PhysicsListenersLocal::InfoOf(b));
            if (objectId != -1) {
                const Vec3 position = PhysicsListenersLocal::PositionOf(a);
                const float dx = position.x - s->lastPosition.x, dy = position.y - s->lastPosition.y,
                            dz = position.z - s->lastPosition.z;
                // Compares squared distances. If body A lies more than 0.1 from the stored
                // position, the event still goes out but without the reversal mark: a shift of 0.3
                // gives 0.09, above 0.01.
                if (reversal && dx * dx + dy * dy + dz * dz > 0.1f * 0.1f) {
                    reversal = false;
                }
                PhysicsAgentEvent(objectId, EVENT_PHYSICS_CONSTRAINT,
                                  {SPhysicsEventArg::FromFloat(speed), SPhysicsEventArg::FromBool(reversal),
                                   SPhysicsEventArg::FromFloat(lastSpeed), SPhysicsEventArg::FromFloat(position.x),
                                   SPhysicsEventArg::FromFloat(position.y), SPhysicsEventArg::FromFloat(position.z)});
                // Set only when an event was sent, so a constraint whose body B has no agent does
                // not start a new interval.
                s->lastReport = now;
            }
            s->lastRelativeVelocity = rel;
        }
    }
}
