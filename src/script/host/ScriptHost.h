// CScriptHost's global set-up among the core statics.
#pragma once

// Runs in its core slot, after the path-search manager's globals and before the material parameter names:
// sets the host's size fields, empties its handles and maps and builds its file table; no script runs.
// Linked whole into every program (nothing refers to it).
struct CScriptHostStatic {
    CScriptHostStatic();
};
