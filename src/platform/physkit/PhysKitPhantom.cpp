// physkit::Phantom over a library collision object without contact response.
#include "platform/physkit/PhysKitLocal.h"

namespace physkit {

// Wraps a library collision object that gives no contact response and ties its lifetime to a
// counted shape. Creation takes a reference on the shape, and the destructor gives it back only
// after the library object pointing at that shape is gone. The user pointer and index lead from
// the library object back to the phantom.
Phantom* Phantom::Create(Shape* shape, const Transform& transform, uint32_t filterInfo) {
    if (!shape) {
        return nullptr;
    }
    Phantom* phantom = new Phantom();
    shape->AddReference();
    phantom->m_shape = shape;
    phantom->m_filterInfo = filterInfo;
    phantom->m_native = new Native();
    btCollisionObject* object = new btCollisionObject();
    object->setCollisionShape(shape->GetNative()->shape);
    object->setWorldTransform(ToBt(transform));
    object->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE | btCollisionObject::CF_STATIC_OBJECT);
    object->setUserPointer(phantom);
    object->setUserIndex(kKitObjectPhantom);
    phantom->m_native->object = object;
    return phantom;
}

Phantom::~Phantom() {
    delete m_native->object;
    delete m_native;
    m_shape->RemoveReference();
}

int Phantom::GetOverlapCount() const { return int(m_native->overlapping.size()); }

Body* Phantom::GetOverlap(int index) const { return m_native->overlapping[size_t(index)]; }

Transform Phantom::GetTransform() const { return FromBt(m_native->object->getWorldTransform()); }

void Phantom::SetTransform(const Transform& transform) {
    m_native->object->setWorldTransform(ToBt(transform));
    // Outside a world there is no broadphase box to move; inside one, a stale box would keep
    // pairing the phantom at its old place.
    if (m_world) {
        m_world->GetNative()->dynamics->updateSingleAabb(m_native->object);
    }
}

}  // namespace physkit
