// IQ_PLACEHOLDER(): marks the stand-in body of a function whose subsystem is not built yet.
#pragma once

// A placeholder returns the neutral result its caller expects and nothing more. Every use is found with
// `grep -rn IQ_PLACEHOLDER src` and disappears when the owning subsystem is built.
#define IQ_PLACEHOLDER() \
    do {                 \
    } while (0)
