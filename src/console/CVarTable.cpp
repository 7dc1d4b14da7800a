// The console variables of the engine, built as globals from the variable table before main.
#include "console/CVar.h"
#include "console/vars/CVarTableMacros.h"

#define IQ_CVAR(ident, name, type, def, flags, desc)
#define IQ_CVAR_RANGE(ident, name, type, def, min, max, flags, desc)
#define IQ_CVAR_ENUM(ident, name, def, flags, desc, options)
#define IQ_CVAR_OPTION(value, label)
#define IQ_CVAR_INDEXED_ENUM(ident, name, def, flags, desc, labels)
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
