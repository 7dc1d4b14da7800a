// The transform tree: ids, links, dirty propagation and the world-matrix update.
#include "core/TransformHierarchy.h"

#include <algorithm>

CTransformHierarchy::CRecord CTransformHierarchy::IdentityRecord() {
    CRecord r{};
    for (int i = 0; i < 4; ++i) {
        r.world[i * 5] = 1.0f;
        r.inverseWorld[i * 5] = 1.0f;
    }
    r.localPosition = Vec3{0.0f, 0.0f, 0.0f};
    // The scalar is stored first, so this 1 in x is the quaternion's w: no rotation.
    r.localRotation = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    return r;
}

int32_t CTransformHierarchy::CreateId(CEntityBase* entity) {
    int32_t id;
    if (!m_freeIds.empty()) {
        id = m_freeIds.back();
        m_freeIds.pop_back();
    } else {
        id = int32_t(m_records.size());
        m_records.push_back(IdentityRecord());
        m_links.push_back(CLinks{});
        m_entities.push_back(nullptr);
        m_lastChanged.push_back(0);
        m_dirty.push_back(0);
    }
    // One behind the counter, so the id's first change in the current pass is reported.
    m_lastChanged[size_t(id)] = uint16_t(m_frame - 1);
    m_entities[size_t(id)] = entity;
    return id;
}

void CTransformHierarchy::ReleaseId(int32_t id) {
    m_freeIds.push_back(id);
    // Only the id's own slots are reset. A parent or child still linked to it would then point at
    // whatever entity CreateId gives the index to next.
    m_records[size_t(id)] = IdentityRecord();
    m_links[size_t(id)] = CLinks{};
    m_dirty[size_t(id)] = 0;
    m_entities[size_t(id)] = nullptr;
}

void CTransformHierarchy::Link(int32_t child, int32_t parent) {
    m_links[size_t(child)].parent = parent;
    // Puts the child at the head of the list without a walk: linking 5 and then 7 gives the order
    // 7, 5. The old head must be read before the next line overwrites it.
    m_links[size_t(child)].nextSibling = m_links[size_t(parent)].firstChild;
    m_links[size_t(parent)].firstChild = child;
}

void CTransformHierarchy::Unlink(int32_t id, int32_t parent) {
    m_links[size_t(id)].parent = TRANSFORM_INVALID_ID;
    if (parent == TRANSFORM_INVALID_ID) {
        return;
    }
    // link points at the field that names the current child, so removing the first child or a
    // later one is the same single write.
    int32_t* link = &m_links[size_t(parent)].firstChild;
    while (*link != TRANSFORM_INVALID_ID && *link != id) {
        link = &m_links[size_t(*link)].nextSibling;
    }
    if (*link == id) {
        *link = m_links[size_t(id)].nextSibling;
        m_links[size_t(id)].nextSibling = TRANSFORM_INVALID_ID;
    }
}

void CTransformHierarchy::SetParent(int32_t id, int32_t parent) {
    if (m_links[size_t(id)].parent != TRANSFORM_INVALID_ID) {
        Unlink(id);
    }
    if (parent != TRANSFORM_INVALID_ID) {
        Link(id, parent);
    }
    // SetDirty returns at once for a dirty id; clearing the flag first makes it visit the children
    // in either case.
    m_dirty[size_t(id)] = 0;
    SetDirty(id);
}

void CTransformHierarchy::SetDirty(int32_t id) {
    if (m_dirty[size_t(id)]) {
        return;  // its subtree is dirty already
    }
    m_dirty[size_t(id)] = 1;
    for (int32_t child = m_links[size_t(id)].firstChild; child != TRANSFORM_INVALID_ID;
         child = m_links[size_t(child)].nextSibling) {
        SetDirty(child);
    }
}

void CTransformHierarchy::SetLocalTransform(int32_t id, const Vec3& position, const Vec4& rotation) {
    m_records[size_t(id)].localPosition = position;
    m_records[size_t(id)].localRotation = rotation;
    SetDirty(id);
}

void CTransformHierarchy::UpdateTransform(int32_t id) {
    if (!m_dirty[size_t(id)]) {
        return;
    }
    m_dirty[size_t(id)] = 0;
    // This reference survives the recursion below, because UpdateTransform adds to m_changed but
    // not to m_records.
    CRecord& r = m_records[size_t(id)];
    const float w = r.localRotation.x, x = r.localRotation.y, y = r.localRotation.z, z = r.localRotation.w;
    const float local[16] = {
        1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),     0,
        2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),     0,
        2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y), 0,
        r.localPosition.x,       r.localPosition.y,       r.localPosition.z,       1,
    };
    const int32_t parent = m_links[size_t(id)].parent;
    if (parent == TRANSFORM_INVALID_ID) {
        std::copy(local, local + 16, r.world);
    } else {
        // Must come before the parent's matrix is used; for a clean parent it returns at once. It
        // also puts a changed parent into m_changed ahead of its child.
        UpdateTransform(parent);
        const float* p = m_records[size_t(parent)].world;
        for (int row = 0; row < 4; ++row) {
            for (int col = 0; col < 4; ++col) {
                float v =
                    local[row * 4 + 0] * p[col] + local[row * 4 + 1] * p[4 + col] + local[row * 4 + 2] * p[8 + col];
                // The fourth column of local is 0 in rows 0 to 2 and 1 in row 3, so only row 3
                // takes the parent's translation: a child at x = 1 under an unrotated parent at x
                // = 5 gets 1 + 5 = 6.
                if (row == 3) {
                    v += p[12 + col];
                }
                r.world[row * 4 + col] = v;
            }
        }
    }
    MatrixInverseRigid(r.world, r.inverseWorld);
    // The stamp keeps an id that is dirtied and updated again in the same pass from being listed
    // twice.
    if (m_entities[size_t(id)] && m_lastChanged[size_t(id)] != m_frame) {
        m_lastChanged[size_t(id)] = m_frame;
        m_changed.push_back(id);
    }
}

void CTransformHierarchy::UpdateAll() {
    for (int32_t id = 0; id < int32_t(m_records.size()); ++id) {
        // Index order need not follow the tree: a parent already updated for a child with a lower
        // id is clean when its own turn comes.
        if (m_dirty[size_t(id)]) {
            UpdateTransform(id);
        }
    }
    ++m_frame;
}

void Matrix3Multiply(const float a[9], const float b[9], float out[9]) {
    float r[9];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
        }
    }
    std::copy(r, r + 9, out);  // out may alias a or b
}

void MatrixInverseRigid(const float m[16], float out[16]) {
    float r[16];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // The inverse of a pure rotation is its transpose, so m must carry no scale.
            r[i * 4 + j] = m[j * 4 + i];
        }
        r[i * 4 + 3] = 0.0f;
    }
    // Translation row: -(t x R transposed), R transposed being r's 3 x 3 part.
    for (int j = 0; j < 3; ++j) {
        r[12 + j] = -(m[12] * r[j] + m[13] * r[4 + j] + m[14] * r[8 + j]);
    }
    r[15] = 1.0f;
    // Written only after the last read of m, so out may be m itself.
    std::copy(r, r + 16, out);
}
