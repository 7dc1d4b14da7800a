// The light-volume meshes: vertex rings and their triangles, and their device buffers.
#include "render/LightVolumes.h"

#include <cmath>
#include <cstring>

#include "render/Renderer.h"

namespace LightVolumesLocal {

// Generates the meshes of four light shapes on the CPU and copies them into device buffers. The
// round shapes place a bottom vertex, then rings of 16, then a top vertex, an order the index code
// relies on; the box uses a fixed index table. CreateLightVolumes does this for each shape and
// keeps buffers, counts and enclosing scale in the record at that shape's index. It needs the
// renderer's device and does nothing without one.
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kSegments = 16;

// Sixteen steps of pi/8 close the circle, so the first vertex is not repeated and the triangles
// must wrap back to it. Segment 0 lies on +x, segment 4 on +z.
void AddRing(TLightVolumeVertices& vertices, float radius, float y, float w) {
    for (uint32_t s = 0; s < kSegments; ++s) {
        const double angle = double(s) * kPi / 8.0;
        vertices.Add(LightVolumeVertex{float(radius * std::cos(angle)), y, float(radius * std::sin(angle)), w});
    }
}

// Narrowing to 16 bits is lossless for these shapes: the largest, the sphere, has 1 + 7 * 16 + 1 =
// 114 vertices.
void AddTriangle(TLightVolumeIndices& indices, uint32_t a, uint32_t b, uint32_t c) {
    indices.Add(uint16_t(a));
    indices.Add(uint16_t(b));
    indices.Add(uint16_t(c));
}

// Triangles of a bottom vertex 0, `rings` rings from vertex 1 up, and a top vertex after them: the bottom fan,
// one band between each two consecutive rings, and the top fan.
void AddRingTriangles(TLightVolumeIndices& indices, uint32_t rings) {
    for (uint32_t i = 1; i <= kSegments; ++i) {
        AddTriangle(indices, 0, i, (i % kSegments) + 1);
    }
    // For k = 0 and j = 16, a is 16 and b wraps to 1, giving triangles 17, 1, 16 and 32, 17, 16.
    // Their winding matches that of the fans, so culling treats the whole mesh alike.
    for (uint32_t k = 0; k + 1 < rings; ++k) {
        for (uint32_t j = 1; j <= kSegments; ++j) {
            const uint32_t a = kSegments * k + j;
            const uint32_t b = kSegments * k + (j % kSegments) + 1;
            AddTriangle(indices, b + kSegments, b, a);
            AddTriangle(indices, a + kSegments, b + kSegments, a);
        }
    }
    // Needs at least one ring, since rings - 1 is unsigned. With 7 rings the last one starts at
    // vertex 97 and the top vertex is 113.
    const uint32_t first = 1 + kSegments * (rings - 1);
    const uint32_t top = first + kSegments;
    for (uint32_t i = first; i < first + kSegments; ++i) {
        AddTriangle(indices, top, first + ((i - first + 1) % kSegments), i);
    }
}

}  // namespace LightVolumesLocal

bool BuildLightVolume(uint32_t shape, TLightVolumeVertices& vertices, TLightVolumeIndices& indices,
                      float* enclosingScale) {
    using namespace LightVolumesLocal;
    vertices.Clear();
    indices.Clear();
    *enclosingScale = 0.0f;
    // The flat sides of a 16-sided ring come in to cos(pi/16), about 0.981, of its radius.
    // Dividing a radius by this moves the sides back out to the intended circle.
    const double cos16 = std::cos(kPi / 16.0);
    switch (shape) {
        case LIGHT_VOLUME_SPHERE: {
            // Radius past 1 so the flat-sided rings still enclose the unit sphere.
            const float r = float(1.0 / (cos16 * cos16));
            *enclosingScale = r;
            // The cosine is divided out twice, giving about 1.04, because the outline from pole to
            // pole is cut into steps of pi/8 as well.
            vertices.Add(LightVolumeVertex{0.0f, -r, 0.0f, 0.0f});
            for (uint32_t k = 0; k < 7; ++k) {
                const double a = double(k + 1) * kPi / 8.0 - kPi / 2.0;
                AddRing(vertices, float(r * std::cos(a)), float(r * std::sin(a)), 0.0f);
            }
            vertices.Add(LightVolumeVertex{0.0f, r, 0.0f, 0.0f});
            AddRingTriangles(indices, 7);
            return true;
        }
        case LIGHT_VOLUME_CONE: {
            const float r = float(1.05 / cos16);
            *enclosingScale = 1.12f * r;
            vertices.Add(LightVolumeVertex{0.0f, 0.0f, 0.0f, 0.0f});
            // All three rings lie at y = 1. The horizontal radius and w are the cosine and sine of
            // one angle, so their squares add up to r squared: the first ring has w = 0, and the
            // closing vertex on the axis has w = r.
            for (uint32_t k = 0; k < 3; ++k) {
                const double a = double(k) * kPi / 8.0;
                AddRing(vertices, float(r * std::cos(a)), 1.0f, float(r * std::sin(a)));
            }
            vertices.Add(LightVolumeVertex{0.0f, 1.0f, 0.0f, r});
            AddRingTriangles(indices, 3);
            return true;
        }
        case LIGHT_VOLUME_CAPSULE: {
            const float r = float(1.1 / cos16);
            *enclosingScale = r;
            vertices.Add(LightVolumeVertex{0.0f, -r, 0.0f, -1.0f});
            // Each half has its own ring at y = 0, so the equator exists once with w = -1 and once
            // with w = 1.
            for (uint32_t h = 0; h < 2; ++h) {
                const float side = h == 0 ? -1.0f : 1.0f;
                for (uint32_t i = 1; i <= 3; ++i) {
                    const double a = double(i) * kPi / 6.0 - kPi / 2.0;
                    AddRing(vertices, float(r * std::cos(a)), float(-side * r * std::sin(a)), side);
                }
            }
            vertices.Add(LightVolumeVertex{0.0f, r, 0.0f, 1.0f});
            AddRingTriangles(indices, 6);
            return true;
        }
        case LIGHT_VOLUME_BOX: {
            // Bits 0, 1 and 2 of the index pick the signs of x, y and z: corner 5 is (1, -1, 1).
            // The box keeps an enclosing scale of 0.
            for (uint32_t i = 0; i < 8; ++i) {
                vertices.Add(
                    LightVolumeVertex{(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f, 0.0f});
            }
            static const uint16_t kBoxTriangles[36] = {0, 3, 1, 3, 0, 2, 3, 2, 6, 3, 6, 7, 7, 5, 1, 7, 1, 3,
                                                       1, 4, 0, 4, 1, 5, 0, 4, 6, 0, 6, 2, 7, 4, 5, 4, 7, 6};
            for (uint16_t index : kBoxTriangles) {
                indices.Add(index);
            }
            return true;
        }
        default:
            return false;
    }
}

namespace LightVolumesLocal {

// Builds the shape and writes it into the record's device buffers; buffers the record already has are kept.
void CreateVolume(gfx::IDevice* device, uint32_t shape, LightVolumeMesh& mesh) {
    TLightVolumeVertices vertices;
    TLightVolumeIndices indices;
    if (!device || !BuildLightVolume(shape, vertices, indices, &mesh.enclosingScale)) {
        return;
    }
    mesh.vertexCount = vertices.Count();
    mesh.triangleCount = indices.Count() / 3;
    const uint32_t vertexBytes = vertices.Count() * uint32_t(sizeof(LightVolumeVertex));
    const uint32_t indexBytes = indices.Count() * 2;
    void* bits = nullptr;
    if (!mesh.vertexBuffer && gfx::Succeeded(device->CreateVertexBuffer(vertexBytes, gfx::USAGE_WRITEONLY,
                                                                        gfx::POOL_DEFAULT, &mesh.vertexBuffer))) {
        if (gfx::Succeeded(mesh.vertexBuffer->Lock(0, vertexBytes, &bits, 0)) && bits) {
            std::memcpy(bits, vertices.Data(), vertexBytes);
            mesh.vertexBuffer->Unlock();
        }
    }
    // Without this reset the address from the vertex lock could pass the null test below.
    bits = nullptr;
    if (!mesh.indexBuffer &&
        gfx::Succeeded(device->CreateIndexBuffer(indexBytes, gfx::USAGE_WRITEONLY, gfx::FMT_INDEX16, gfx::POOL_DEFAULT,
                                                 &mesh.indexBuffer))) {
        if (gfx::Succeeded(mesh.indexBuffer->Lock(0, indexBytes, &bits, 0)) && bits) {
            std::memcpy(bits, indices.Data(), indexBytes);
            mesh.indexBuffer->Unlock();
        }
    }
}

}  // namespace LightVolumesLocal

void CRenderer::CreateSphereVolume(gfx::IDevice* dev, LightVolumeMesh& record) {
    LightVolumesLocal::CreateVolume(dev, LIGHT_VOLUME_SPHERE, record);
}

void CRenderer::CreateConeVolume(gfx::IDevice* dev, LightVolumeMesh& record) {
    LightVolumesLocal::CreateVolume(dev, LIGHT_VOLUME_CONE, record);
}

void CRenderer::CreateCapsuleVolume(gfx::IDevice* dev, LightVolumeMesh& record) {
    LightVolumesLocal::CreateVolume(dev, LIGHT_VOLUME_CAPSULE, record);
}

void CRenderer::CreateBoxVolume(gfx::IDevice* dev, LightVolumeMesh& record) {
    LightVolumesLocal::CreateVolume(dev, LIGHT_VOLUME_BOX, record);
}

void CRenderer::CreateLightVolumes() {
    if (!device) {
        return;
    }
    CreateSphereVolume(device, lightVolumes[LIGHT_VOLUME_SPHERE]);
    CreateConeVolume(device, lightVolumes[LIGHT_VOLUME_CONE]);
    CreateCapsuleVolume(device, lightVolumes[LIGHT_VOLUME_CAPSULE]);
    CreateBoxVolume(device, lightVolumes[LIGHT_VOLUME_BOX]);
}
