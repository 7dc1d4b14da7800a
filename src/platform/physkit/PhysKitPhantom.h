// physkit::Phantom: a shape in the world that pushes nothing and is found by rays and overlaps.
#pragma once

// A phantom sits where it is put; bodies pass through it. Its filter information decides what it meets
// (rays test it like a body's). Phantoms never meet fixed bodies or other phantoms.

#include <cstdint>

#include "platform/physkit/PhysKit.h"

namespace physkit {

class Shape;
class World;

class Phantom : public ReferencedObject {
public:
    struct Native;

    // A phantom of the shape (which gains a reference) at the transform, with one reference; null without a shape.
    static Phantom* Create(Shape* shape, const Transform& transform, uint32_t filterInfo);

    Shape* GetShape() const { return shape_; }
    World* GetWorld() const { return world_; }
    uint32_t GetFilterInfo() const { return filterInfo_; }
    void* GetUserData() const { return userData_; }
    void SetUserData(void* data) { userData_ = data; }
    Transform GetTransform() const;
    void SetTransform(const Transform& transform);
    Native* GetNative() const { return native_; }

private:
    friend class World;
    Phantom() = default;
    ~Phantom() override;

    Shape* shape_ = nullptr;
    World* world_ = nullptr;
    uint32_t filterInfo_ = 0;
    void* userData_ = nullptr;
    Native* native_ = nullptr;
};

}  // namespace physkit
