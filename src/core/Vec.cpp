// Colour packing of Vec4.
#include "core/Vec.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#else
#include <cmath>
#endif

uint32_t Vec4::ToARGB() const {
#if defined(__SSE2__)
    // One clamp, multiply and conversion for all four components. minps returns its second operand when
    // the first is NaN, which is what turns a NaN component into 1.0.
    __m128 v = _mm_loadu_ps(&x);
    v = _mm_min_ps(v, _mm_set1_ps(1.0f));
    v = _mm_max_ps(v, _mm_setzero_ps());
    v = _mm_mul_ps(v, _mm_set1_ps(255.0f));
    alignas(16) int32_t c[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(c), _mm_cvtps_epi32(v));
#else
    int32_t c[4];
    for (int i = 0; i < 4; ++i) {
        float f = (&x)[i];
        f = (f < 1.0f) ? f : 1.0f;  // NaN fails the test and becomes 1
        f = (f > 0.0f) ? f : 0.0f;
        c[i] = static_cast<int32_t>(std::nearbyint(f * 255.0f));
    }
#endif
    return (static_cast<uint32_t>(c[3]) << 24) | (static_cast<uint32_t>(c[0]) << 16) |
           (static_cast<uint32_t>(c[1]) << 8) | static_cast<uint32_t>(c[2]);
}
