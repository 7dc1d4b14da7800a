// The console command names, interned in their own start-up slot.
#include "console/CommandNames.h"

#include "core/InitPriority.h"

// A slot of their own puts them after the intern table and ahead of every ordinary global, so the command
// registrations made among those find them built; they are released after those globals let go.
#define IQ_DEFINE_COMMAND_NAME(name, text) const String name IQ_INIT_PRIORITY(IQ_INIT_COMMAND_NAMES){text};
IQ_BUILTIN_COMMAND_NAMES(IQ_DEFINE_COMMAND_NAME)
IQ_INPUT_COMMAND_NAMES(IQ_DEFINE_COMMAND_NAME)
IQ_COMMAND_PREFIX_NAMES(IQ_DEFINE_COMMAND_NAME)
#undef IQ_DEFINE_COMMAND_NAME
