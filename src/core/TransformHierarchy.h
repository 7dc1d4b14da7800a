// CTransformHierarchy: a parent/child tree of transforms (the world's), with lazily recomputed world matrices.
#pragma once

// Everything that can be parented (entities in the world, the attachment nodes of skinned meshes) holds a
// transform id: an index into fixed-size records with the local position and rotation and the cached world
// matrix and its inverse. Changing a local transform or a parent only sets dirty bits down the subtree; a
// world matrix is recomputed by UpdateTransform (parents first) or by the per-frame UpdateAll. Matrices are
// row-major in the row-vector convention (p' = p x M), rows 0-2 the rotated axes, row 3 the translation.
// Quaternions are Vec4 (w, x, y, z). Ids are trusted: callers pass ids that are in use. Main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Vec.h"

class CEntityBase;

constexpr int32_t TRANSFORM_INVALID_ID = -1;

class CTransformHierarchy {
public:
    struct CRecord {
        float world[16];
        float inverseWorld[16];
        Vec3 localPosition;
        Vec4 localRotation;
    };
    struct CLinks {
        int32_t parent = TRANSFORM_INVALID_ID;
        int32_t nextSibling = TRANSFORM_INVALID_ID;
        int32_t firstChild = TRANSFORM_INVALID_ID;
    };

    // A clean identity id with no links, held by the entity (or by nothing); released ids come back first.
    int32_t CreateId(CEntityBase* entity);
    // Resets the id to identity and frees it. Callers unlink it and its children first.
    void ReleaseId(int32_t id);
    // Moves the id under the parent (-1: makes it a root) and dirties its subtree; the local transform stays.
    void SetParent(int32_t id, int32_t parent);
    // Takes the id out of the parent's child list and clears its parent.
    void Unlink(int32_t id, int32_t parent);
    void Unlink(int32_t id) { Unlink(id, m_links[size_t(id)].parent); }
    // The linking half of SetParent, without dirtying.
    void Link(int32_t child, int32_t parent);
    // Dirties the id and its subtree (stops at ids already dirty).
    void SetDirty(int32_t id);
    void SetLocalTransform(int32_t id, const Vec3& position, const Vec4& rotation);
    // Recomputes a dirty id's world matrix (dirty ancestors first); nothing for a clean id.
    void UpdateTransform(int32_t id);
    void EnsureUpToDate(int32_t id) { UpdateTransform(id); }
    // Every dirty id, then the frame counter moves on.
    void UpdateAll();
    // The frame counter moves on (the world's own update pass ends with it).
    void AdvanceFrame() { ++m_frame; }

    bool IsDirty(int32_t id) const { return m_dirty[size_t(id)] != 0; }
    const CRecord& GetRecord(int32_t id) const { return m_records[size_t(id)]; }
    const CLinks& GetLinks(int32_t id) const { return m_links[size_t(id)]; }
    CEntityBase* GetEntity(int32_t id) const { return m_entities[size_t(id)]; }
    int32_t GetCount() const { return int32_t(m_records.size()); }
    uint16_t GetFrame() const { return m_frame; }
    // Ids held by entities whose world matrix changed since the list was last cleared, each once per pass.
    const std::vector<int32_t>& GetChangedThisFrame() const { return m_changed; }
    void ClearChangedThisFrame() { m_changed.clear(); }

private:
    static CRecord IdentityRecord();

    uint16_t m_frame = 0xffff;
    std::vector<CRecord> m_records;
    std::vector<CLinks> m_links;
    std::vector<uint8_t> m_dirty;
    std::vector<CEntityBase*> m_entities;
    std::vector<uint16_t> m_lastChanged;
    std::vector<int32_t> m_changed;
    std::vector<int32_t> m_freeIds;
};

// a x b for 3 x 3 row-major matrices.
void Matrix3Multiply(const float a[9], const float b[9], float out[9]);
// The inverse of a rotation-plus-translation matrix (row-vector layout above).
void MatrixInverseRigid(const float m[16], float out[16]);
