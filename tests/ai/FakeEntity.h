// CFakeEntity: a stand-in for a world entity in AI tests - a placement, a box and an owner, with what it is told.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/BoundingBox.h"
#include "core/Vec.h"
#include "entity/EntityBase.h"

class CFakeEntity : public CEntityBase {
public:
    Vec3 GetWorldPosition() const override { return position; }
    Vec4 GetWorldOrientation() const override { return orientation; }
    Vec3 GetPosition() const override { return position; }
    void SetLocalTransform(const Vec3& p, const Vec4& r) override {
        position = p;
        orientation = r;
    }
    void SetOrientation(const Vec4& r) override {
        orientation = r;
        Log("orientation " + std::to_string(r[0]).substr(0, 4));
    }
    BoundingBox GetBounds() const override { return bounds; }
    int32_t GetAgent() const override { return agent; }
    void SetAgent(int32_t id) override {
        agent = id;
        Log("owner " + std::to_string(id));
    }
    void LeaveWorld() override { Log("entity out"); }
    // A behaviour's placement is written down ("direct x y z" or "transform x y z"), not applied.
    void SetBehaviourTransform(const Vec3& p, const Vec4&, bool direct) override {
        placements.emplace_back(p, direct);
        char text[64];
        std::snprintf(text, sizeof text, "%g %g %g", p.x, p.y, p.z);
        Log(std::string(direct ? "direct " : "transform ") + text);
    }
    bool GetRootBoneRotation(Vec4& xyzw) const override {
        if (!rootBone) return false;
        xyzw = *rootBone;
        return true;
    }

    Vec3 position{0.0f, 0.0f, 0.0f};
    Vec4 orientation{1.0f, 0.0f, 0.0f, 0.0f};
    BoundingBox bounds{};
    int32_t agent = -1;
    // The placements behaviours wrote, with their direct flags.
    std::vector<std::pair<Vec3, bool>> placements;
    // The root bone's rotation (x, y, z, w) of a skinned body; none: not one.
    std::optional<Vec4> rootBone;
    // Where the calls are written as text; null: nowhere.
    std::vector<std::string>* log = nullptr;

private:
    void Log(const std::string& line) {
        if (log) log->push_back(line);
    }
};
