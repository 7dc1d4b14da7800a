// The engine's console variables as globals, one per row of the variable table (CVarTable.cpp builds them).
#pragma once

#include "console/CVar.h"

// Engine code reads a variable through its global (`r_shadows_res.intValue`) rather than by a name lookup.
// Identifiers are the variables' names, except that a leading underscore is dropped.
#define IQ_CVAR(ident, name, type, def, flags, desc) extern CVar ident;
#define IQ_CVAR_RANGE(ident, name, type, def, min, max, flags, desc) extern CVar ident;
#define IQ_CVAR_ENUM(ident, name, def, flags, desc, options) extern CVar ident;
#define IQ_CVAR_OPTION(value, label)
#define IQ_CVAR_INDEXED_ENUM(ident, name, def, flags, desc, labels) extern CVar ident;
#define IQ_CVAR_LABEL_TABLE(ident, labels)
#define IQ_CVAR_LABEL(text)

#include "console/vars/CVarTable.inc"

#undef IQ_CVAR
#undef IQ_CVAR_RANGE
#undef IQ_CVAR_ENUM
#undef IQ_CVAR_OPTION
#undef IQ_CVAR_INDEXED_ENUM
#undef IQ_CVAR_LABEL_TABLE
#undef IQ_CVAR_LABEL
