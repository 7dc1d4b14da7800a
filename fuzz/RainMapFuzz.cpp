// libFuzzer entry for .rainmap files: any bytes must be taken as a map or refused by the loader's checks without
// a fault, and a map taken must answer the rain queries over its whole grid.
#include <cstddef>
#include <cstdint>

#include "render/RainSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The settings the seed files were written for: straight-down rain over the unit box.
    static CRainSystem* s_rain = new CRainSystem();
    CRainSystem& rain = *s_rain;
    rain.Clear();
    rain.enabled = 1;
    rain.pitch = rain.yaw = 0.0f;
    rain.UpdateDirection();
    rain.mapBoxMin = Vec3{0.0f, 0.0f, 0.0f};
    rain.mapBoxMax = Vec3{1.0f, 1.0f, 1.0f};
    if (!rain.ReadRainMap(data, size)) {
        return 0;
    }
    if (uint64_t(rain.width) * rain.height != rain.cells.Count() || rain.width < 2 || rain.height < 2) {
        __builtin_trap();
    }
    Vec3 direction, offset;
    float fall = 0.0f;
    for (float x = -0.5f; x <= 1.5f; x += 0.25f) {
        for (float y = -0.5f; y <= 1.5f; y += 0.25f) {
            volatile bool raining = rain.IsRaining(Vec3{x, y, 0.5f});
            (void)raining;
            volatile bool drop =
                rain.SpawnDrop(0.0f, 0.1f, Vec3{x, y, 2.0f}, (int(x * 4) & 1) != 0, 0.0f, direction, offset, fall);
            (void)drop;
        }
    }
    return 0;
}
