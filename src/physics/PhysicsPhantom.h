// IPhantom: the owner of a phantom (a trigger or a water volume), found through the phantom's user data.
#pragma once

#include <cstdint>

class IPhantom {
public:
    virtual ~IPhantom() = default;
    // True for a trigger, false for a water volume.
    virtual bool IsTrigger() const = 0;
    // The owner's identifying value: a trigger's object id.
    virtual int32_t GetOwner() const = 0;
};
