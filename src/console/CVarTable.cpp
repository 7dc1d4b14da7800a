// The console variables of the engine, built as globals from the variable table before main.
#include "console/CVarTable.h"

#include <initializer_list>

#include "console/vars/CVarTableMacros.h"

namespace {

// The declared options of an enumeration row (at most six) handed to CreateEnum; missing ones are empty.
CVarDesc EnumOf(const char* description, std::initializer_list<TCVarEntry> options) {
    TCVarEntry slots[6];
    int i = 0;
    for (const TCVarEntry& option : options) {
        slots[i++] = option;
    }
    return CVarDesc::CreateEnum(description, slots[0], slots[1], slots[2], slots[3], slots[4], slots[5]);
}

}  // namespace

// Everything below is built in the order of the table, in this one translation unit: the label table
// exists before the enumeration that reads it.
#define IQ_CVAR(ident, name, type, def, flags, desc) \
    CVar ident(IQ_CVAR_FLAG_BITS(flags), name, def,  \
               CVarDesc(desc, IQ_CVAR_TYPE_CODE(type), IQ_CVAR_NO_RANGE, IQ_CVAR_NO_RANGE));
#define IQ_CVAR_RANGE(ident, name, type, def, min, max, flags, desc) \
    CVar ident(IQ_CVAR_FLAG_BITS(flags), name, def,                  \
               CVarDesc(desc, IQ_CVAR_TYPE_CODE(type), static_cast<float>(min), static_cast<float>(max)));
#define IQ_CVAR_ENUM(ident, name, def, flags, desc, options) \
    CVar ident(IQ_CVAR_FLAG_BITS(flags), name, def, EnumOf(desc, {options}));
#define IQ_CVAR_OPTION(value, label) TCVarEntry(value, label),
#define IQ_CVAR_INDEXED_ENUM(ident, name, def, flags, desc, labels)                                      \
    static_assert(&labels[0] == &DebugRenderModeNames[0], "indexed enumerations read the render modes"); \
    CVar ident(IQ_CVAR_FLAG_BITS(flags), name, def, CVarDesc::CreateIndexedEnum(desc));
#define IQ_CVAR_LABEL_TABLE(ident, labels) const String ident[] = {labels};
#define IQ_CVAR_LABEL(text) String(text),

#include "console/vars/CVarTable.inc"

#undef IQ_CVAR
#undef IQ_CVAR_RANGE
#undef IQ_CVAR_ENUM
#undef IQ_CVAR_OPTION
#undef IQ_CVAR_INDEXED_ENUM
#undef IQ_CVAR_LABEL_TABLE
#undef IQ_CVAR_LABEL

static_assert(sizeof(DebugRenderModeNames) / sizeof(DebugRenderModeNames[0]) == 14,
              "CVarDesc::CreateIndexedEnum reads 14 labels");
