// Names of the statistics records and the size-with-unit text.
#include "core/MemoryStats.h"

#include <cmath>

#include "core/CrtFormat.h"

namespace {

// Names are string literals built from the tag list, so they exist before anything runs.
const char* TagAllocationsName(uint32_t tag) {
    // Each entry of the tag list becomes one case, its prefix and name joined as adjacent
    // literals: tag 7 returns "#memory::allocations::zip". A tag number listed twice does not
    // compile.
    switch (tag) {
#define IQ_TAG_ALLOCATIONS_NAME(tag, id, name) \
    case tag:                                  \
        return "#memory::allocations::" name;
        IQ_MEMORY_TAGS(IQ_TAG_ALLOCATIONS_NAME)
#undef IQ_TAG_ALLOCATIONS_NAME
        case kMemoryTotalsTag:
            return "#memory::allocations::<total>";
        default:
            return nullptr;
    }
}

const char* TagAllocatedName(uint32_t tag) {
    switch (tag) {
#define IQ_TAG_ALLOCATED_NAME(tag, id, name) \
    case tag:                                \
        return "#memory::allocated::" name;
        IQ_MEMORY_TAGS(IQ_TAG_ALLOCATED_NAME)
#undef IQ_TAG_ALLOCATED_NAME
        case kMemoryTotalsTag:
            return "#memory::allocated::<total>";
        // Tags without an entry, such as 14 or 39, land here, so their records keep a null name;
        // code that prints records has to allow for that.
        default:
            return nullptr;
    }
}

}  // namespace

// The array must hold kMemoryStatCount records. They form 64 pairs, so the totals tag 48 names
// records 96 and 97.
void InitMemoryStatCounters(CMemoryStatCounter* records) {
    for (uint32_t tag = 0; tag < kMemoryStatCount / 2; ++tag) {
        records[2 * tag].name = TagAllocationsName(tag);
        records[2 * tag + 1].name = TagAllocatedName(tag);
    }
    // Zeroing discards whatever was counted before, so this belongs ahead of the first counted
    // allocation.
    for (uint32_t i = 0; i < kMemoryStatCount; ++i) {
        records[i].first.store(0, std::memory_order_relaxed);
        records[i].second.store(0, std::memory_order_relaxed);
    }
}

// Through the run-time's formatter, not the host's: its "%.2f" rounds exact halves up (12125 / 1000 reads 12.13).
char* FormatSizeWithUnit(int64_t value, float factor, char* buffer, size_t bufferSize) {
    // The unit is chosen by magnitude, so negative values scale like positive ones: -2048 with
    // factor 1024 passes the first test as 2048 and prints "-2.00K".
    const float a = std::fabs(float(value));
    const double f = factor;
    if (a < factor) {
        CrtSnprintfWhole(buffer, bufferSize, "%li", long(value));
    } else if (a < factor * factor) {
        CrtSnprintfWhole(buffer, bufferSize, "%.2fK", double(value) / f);
    } else if (a < factor * factor * factor) {
        // With factor 1024, 3670016 is past 1048576 and is divided by it, which gives "3.50M".
        CrtSnprintfWhole(buffer, bufferSize, "%.2fM", double(value) / (f * f));
    } else if (a < factor * factor * factor * factor) {
        CrtSnprintfWhole(buffer, bufferSize, "%.2fG", double(value) / (f * f * f));
    } else {
        CrtSnprintfWhole(buffer, bufferSize, "%.2fT", double(value) / (f * f * f * f));
    }
    return buffer;
}

char* FormatSizeDecimal(int64_t value, char* buffer, size_t bufferSize) {
    return FormatSizeWithUnit(value, 1000.0f, buffer, bufferSize);
}
