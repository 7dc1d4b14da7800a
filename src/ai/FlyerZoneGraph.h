// CFlyerZoneGraph: the flyers' zone groups and their link and distance tables.
#pragma once

// A stand-in until the flyers' zones are built: building and clearing are traced. Main thread only.

class CFlyerZoneGraph {
public:
    // The link and distance tables of every flyer zone group (once the level is complete).
    static void Build();
    // Every flyer zone group is dropped (shutdown).
    static void Clear();
};
