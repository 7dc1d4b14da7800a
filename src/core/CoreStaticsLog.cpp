// The record of the order in which the core statics were built.
#include "core/CoreStaticsLog.h"

namespace {

// Room for every core slot with spare; later records are dropped rather than written past the end.
constexpr int kMaxRecords = 64;
constinit int s_slots[kMaxRecords] = {};
constinit int s_count = 0;

}  // namespace

void RecordCoreStatic(int slot) {
    if (s_count < kMaxRecords) {
        s_slots[s_count++] = slot;
    }
}

int GetCoreStaticCount() { return s_count; }

int GetCoreStaticSlot(int index) { return index >= 0 && index < s_count ? s_slots[index] : -1; }
