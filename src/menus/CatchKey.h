// ICatchKey: a page that waits for the next key, to bind it.
#pragma once

#include <cstdint>

// The keys options page sets itself as the input manager's key catcher while it waits for a key and
// clears it once it has bound one. The key dispatch offers presses to it before anyone else.
class ICatchKey {
public:
    virtual ~ICatchKey() = default;
    // A key went down (code, and the virtual key, -1 for the pad). True when the page consumed it.
    virtual bool OnKeyCaught(int32_t code, int32_t extra) = 0;
};
