// What every resource manager shares: the lookup key of a name and the warning for a request during creation.
#include "resources/ResourceManager.h"

#include "console/Console.h"

String NormaliseResourceName(const String& name) { return name.GetReplaced(String("/"), String("\\")); }

void WarnResourceRequestedDuringCreate(const String& name) {
    g_console.Print(nullptr, 0xFFFFFF00u, "Warning: resource \"%s\" requested while it is being created\n",
                    name.c_str());
}
