// The bounds the script runtime puts on script text and script data, so hostile input fails with an error.
#pragma once

// Every recursion of the runtime over something a script controls (nesting in the source text, native-to-script
// re-entry, deep copies) is bounded here, and every size a script asks for is checked against a bound here
// before anything is allocated. Hitting a bound is an ordinary script or compile error, never a crash.

#include <cstddef>
#include <cstdint>

// Nested native calls and interpreter runs of one VM family (all threads of one shared state together): a
// script that re-enters itself through natives, metamethods, sort comparators or other threads stops here with
// "Native stack overflow".
inline constexpr int32_t SC_MAX_NATIVE_CALLS = 100;

// Value-stack slots in use by one thread; past it a call fails with "stack overflow" instead of exhausting memory.
// Variable arguments pending in a thread's frames came from its stack, so this bounds them too.
inline constexpr int32_t SC_MAX_STACK_SLOTS = 1000000;

// Call frames of one thread. Script-to-script calls take no native stack, so this bound and the two above are
// what stop a runaway recursion, with "stack overflow".
inline constexpr int32_t SC_MAX_CALL_FRAMES = 100000;

// Nesting levels of one compilation (brackets, unary operators, blocks, statements, function and table
// literals): each level is a few frames of the recursive-descent compiler. 200 levels of anything compile.
inline constexpr int32_t SC_MAX_COMPILE_NESTING = 1000;

// Containers that deep copy and deep equality descend into before giving up with "structure too deep".
inline constexpr uint32_t SC_MAX_DEEP_LEVELS = 1000;

// Nested prototypes in one compiled-script stream (the compiler's own nesting bound keeps real scripts far below).
inline constexpr int32_t SC_MAX_PROTO_DEPTH = 200;

// Native stack that must remain free before the runtime recurses once more (a nested interpreter run, a
// native call, a compiler level, a deep copy level). It covers the deepest single step with room to spare
// and lets a VM run on a small thread stack: it fails with a script error instead of overflowing.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr size_t SC_NATIVE_STACK_RESERVE = 96 * 1024;  // sanitized frames are several times larger
#else
inline constexpr size_t SC_NATIVE_STACK_RESERVE = 32 * 1024;
#endif

// Longest string, in bytes: string lengths are signed 32-bit. Longer results fail with "string too long".
inline constexpr int64_t SC_MAX_STRING_LENGTH = 0x7FFFFFFF;

// Most elements one array may be sized to at once (1 GiB of value records): `array(n)` and `resize` beyond it
// fail with "not enough memory" before allocating anything.
inline constexpr int64_t SC_MAX_ARRAY_SIZE = int64_t(1) << 26;

// Largest blob, in bytes (1 GiB); larger requests fail with "not enough memory".
inline constexpr int64_t SC_MAX_BLOB_SIZE = int64_t(1) << 30;
