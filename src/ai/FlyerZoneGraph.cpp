// The flyer zone graph's stand-in: it reports the calls the level loading makes.
#include "ai/FlyerZoneGraph.h"

#include "core/Placeholder.h"
#include "core/ShellTrace.h"

void CFlyerZoneGraph::Build() {
    IQ_PLACEHOLDER();
    ShellTrace("CFlyerZoneGraph::Build");
}

void CFlyerZoneGraph::Clear() {
    IQ_PLACEHOLDER();
    ShellTrace("CFlyerZoneGraph::Clear");
}
