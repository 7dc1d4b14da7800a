// CVarDesc: the descriptor constructor and the enumeration builders.
#include "console/CVar.h"

// Builds descriptors: the enumeration builders start from this constructor with type Enum and no
// range, then append their options in order. That order matters, because CVar::Validate falls back
// to the first option.
CVarDesc::CVarDesc(String description, int32_t type, float minValue, float maxValue)
    : description(description), type(type), minValue(minValue), maxValue(maxValue) {}

CVarDesc CVarDesc::CreateEnumFromList(String description, const TCVarEntries& entries) {
    CVarDesc d(description, int32_t(ECVarType::Enum), -1.0f, -1.0f);
    // An empty list or a failed Reserve yields a descriptor without options.
    if (entries.Count() > 0 && d.entries.Reserve(entries.Count())) {
        for (const TCVarEntry& e : entries) {
            d.entries.Add(e);
        }
    }
    return d;
}

CVarDesc CVarDesc::CreateEnum(String description, const TCVarEntry& e1, const TCVarEntry& e2, const TCVarEntry& e3,
                              const TCVarEntry& e4, const TCVarEntry& e5, const TCVarEntry& e6) {
    CVarDesc d(description, int32_t(ECVarType::Enum), -1.0f, -1.0f);
    d.entries.Add(e1);
    d.entries.Add(e2);
    for (const TCVarEntry* e : {&e3, &e4, &e5, &e6}) {
        // An empty slot is skipped and does not end the list: with e3 empty and e4 set, the result
        // has three options.
        if (!e->first.IsEmpty() || !e->second.IsEmpty()) {
            d.entries.Add(*e);
        }
    }
    return d;
}

CVarDesc CVarDesc::CreateIndexedEnum(String description) {
    CVarDesc d(description, int32_t(ECVarType::Enum), -1.0f, -1.0f);
    for (uint32_t i = 0; i < 14; ++i) {
        d.entries.Add(TCVarEntry(CStringBuffer::FromUInt(i), DebugRenderModeNames[i]));
    }
    return d;
}
