// The interned String constants, built in their start-up slots.
#include "core/StringConstants.h"

#include "core/CoreStaticsLog.h"
#include "core/InitPriority.h"

namespace {
CCoreStaticRecord g_constantsRecord IQ_INIT_PRIORITY(IQ_INIT_STRING_CONSTANTS){IQ_INIT_STRING_CONSTANTS};
CCoreStaticRecord g_materialNamesRecord IQ_INIT_PRIORITY(IQ_INIT_MATERIAL_NAMES){IQ_INIT_MATERIAL_NAMES};
}  // namespace

// Within one slot of one file the definitions are built in order and released in reverse, after every
// ordinary global has let go of its copies and before the empty String.
#define IQ_DEFINE_STRING_CONSTANT(name, text) const String name IQ_INIT_PRIORITY(IQ_INIT_STRING_CONSTANTS){text};
IQ_STRING_CONSTANTS(IQ_DEFINE_STRING_CONSTANT)
#undef IQ_DEFINE_STRING_CONSTANT

#define IQ_DEFINE_MATERIAL_NAME(name, text) const String name IQ_INIT_PRIORITY(IQ_INIT_MATERIAL_NAMES){text};
IQ_MATERIAL_NAME_CONSTANTS(IQ_DEFINE_MATERIAL_NAME)
#undef IQ_DEFINE_MATERIAL_NAME
