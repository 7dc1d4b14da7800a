// The animation's entity hooks (installed by the world).
#include "anim/AnimEntityHooks.h"

SAnimEntityHooks g_animEntityHooks;
