// The frustum silhouette table and the static initialiser that fills it.
#include "render/scene/FrustumSilhouettes.h"

uint32_t FrustumSilhouetteFirst[64];
uint32_t FrustumSilhouetteCount[64];
uint32_t FrustumSilhouetteIndices[kFrustumSilhouetteIndexCount];

namespace FrustumSilhouettesLocal {

// Each frustum edge: the two planes that meet there and its corners, oriented u -> v for plane a.
struct FrustumEdge {
    uint8_t a, b, u, v;
};
constexpr FrustumEdge kEdges[12] = {{0, 5, 3, 2}, {0, 3, 2, 1}, {0, 4, 1, 0}, {0, 2, 0, 3}, {1, 5, 6, 7}, {1, 3, 5, 6},
                                    {1, 4, 4, 5}, {1, 2, 7, 4}, {3, 5, 2, 6}, {3, 4, 5, 1}, {2, 5, 7, 3}, {2, 4, 0, 4}};

// The outline loop of one mask into loop; returns its corner count (0 when there is no closed outline).
uint32_t BuildLoop(uint32_t mask, uint32_t loop[12]) {
    uint32_t start[12], end[12];
    uint32_t edges = 0;
    for (const FrustumEdge& e : kEdges) {
        const bool inA = (mask >> e.a) & 1u;
        const bool inB = (mask >> e.b) & 1u;
        if (inA == inB) {
            continue;
        }
        start[edges] = inA ? e.u : e.v;
        end[edges] = inA ? e.v : e.u;
        ++edges;
    }
    if (edges == 0 || edges > 6) {
        return 0;
    }
    uint32_t corners = 0;
    loop[corners++] = start[0];
    uint32_t current = end[0];
    while (corners < edges) {
        uint32_t k = 1;
        while (k < edges && start[k] != current) {
            ++k;
        }
        if (k == edges) {
            return 0;
        }
        loop[corners++] = start[k];
        current = end[k];
    }
    return corners;
}

// Fills the tables before any ordinary code runs.
struct FrustumTablesInit {
    FrustumTablesInit() { InitFrustumClipTables(); }
};
FrustumTablesInit g_frustumTablesInit;

}  // namespace FrustumSilhouettesLocal

void InitFrustumClipTables() {
    namespace L = FrustumSilhouettesLocal;
    uint32_t used = 0;
    for (uint32_t mask = 0; mask < 64; ++mask) {
        uint32_t loop[12];
        uint32_t n = L::BuildLoop(mask, loop);
        if (used + n > kFrustumSilhouetteIndexCount) {
            n = 0;
        }
        FrustumSilhouetteFirst[mask] = used;
        FrustumSilhouetteCount[mask] = n;
        for (uint32_t i = 0; i < n; ++i) {
            FrustumSilhouetteIndices[used++] = loop[i];
        }
    }
}
