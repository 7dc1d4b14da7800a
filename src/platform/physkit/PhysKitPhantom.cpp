// physkit::Phantom over a library collision object without contact response.
#include "platform/physkit/PhysKitLocal.h"

namespace physkit {

Phantom* Phantom::Create(Shape* shape, const Transform& transform, uint32_t filterInfo) {
    if (!shape) {
        return nullptr;
    }
    Phantom* phantom = new Phantom();
    shape->AddReference();
    phantom->shape_ = shape;
    phantom->filterInfo_ = filterInfo;
    phantom->native_ = new Native();
    btCollisionObject* object = new btCollisionObject();
    object->setCollisionShape(shape->GetNative()->shape);
    object->setWorldTransform(ToBt(transform));
    object->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE | btCollisionObject::CF_STATIC_OBJECT);
    object->setUserPointer(phantom);
    object->setUserIndex(kKitObjectPhantom);
    phantom->native_->object = object;
    return phantom;
}

Phantom::~Phantom() {
    delete native_->object;
    delete native_;
    shape_->RemoveReference();
}

int Phantom::GetOverlapCount() const { return int(native_->overlapping.size()); }

Body* Phantom::GetOverlap(int index) const { return native_->overlapping[size_t(index)]; }

Transform Phantom::GetTransform() const { return FromBt(native_->object->getWorldTransform()); }

void Phantom::SetTransform(const Transform& transform) {
    native_->object->setWorldTransform(ToBt(transform));
    if (world_) {
        world_->GetNative()->dynamics->updateSingleAabb(native_->object);
    }
}

}  // namespace physkit
