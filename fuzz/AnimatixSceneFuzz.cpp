// libFuzzer entry for ".aix" scene texts: read, write, read again; the two writings must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "animatix/AnimatixFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!Animatix::FuzzSceneText(data, size)) {
        std::abort();
    }
    return 0;
}
