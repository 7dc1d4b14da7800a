// physkit::Phantom: a shape in the world that pushes nothing and is found by rays and overlaps.
#pragma once

// A phantom sits where it is put; bodies pass through it. Its filter information decides what it meets
// (rays test it like a body's). Phantoms never meet fixed bodies or other phantoms.

#include <cstdint>

#include "platform/physkit/PhysKit.h"

namespace physkit {

class Body;
class Phantom;
class Shape;
class World;

// Told, on the stepping thread after collision detection, of each body that starts or stops overlapping a
// phantom. A body leaving the world ends its overlaps.
class PhantomListener {
public:
    virtual ~PhantomListener() = default;
    virtual void OnPhantomOverlapBegin(Phantom* phantom, Body* body) = 0;
    virtual void OnPhantomOverlapEnd(Phantom* phantom, Body* body) {
        (void)phantom;
        (void)body;
    }
};

class Phantom : public ReferencedObject {
public:
    struct Native;

    // A phantom of the shape (which gains a reference) at the transform, with one reference; null without a shape.
    static Phantom* Create(Shape* shape, const Transform& transform, uint32_t filterInfo);

    Shape* GetShape() const { return m_shape; }
    World* GetWorld() const { return m_world; }
    uint32_t GetFilterInfo() const { return m_filterInfo; }
    void* GetUserData() const { return m_userData; }
    void SetUserData(void* data) { m_userData = data; }
    // One listener of the phantom's overlaps, or null; the caller keeps it alive while set.
    void SetListener(PhantomListener* listener) { m_listener = listener; }
    PhantomListener* GetListener() const { return m_listener; }
    // The bodies overlapping the phantom after the last collision detection (kept while it has a listener).
    int GetOverlapCount() const;
    Body* GetOverlap(int index) const;
    Transform GetTransform() const;
    void SetTransform(const Transform& transform);
    Native* GetNative() const { return m_native; }

private:
    friend class World;
    Phantom() = default;
    ~Phantom() override;

    Shape* m_shape = nullptr;
    World* m_world = nullptr;
    uint32_t m_filterInfo = 0;
    void* m_userData = nullptr;
    PhantomListener* m_listener = nullptr;
    Native* m_native = nullptr;
};

}  // namespace physkit
