// The environment module's global state.
#include "world/Environment.h"

CEnvironment& GetEnvironment() {
    static CEnvironment s_environment;
    return s_environment;
}
