// What this build of the engine was compiled with, asked at run time.
#pragma once

// Code compiled once and linked into several builds (the test programs' own sources serve the optimised and the
// sanitizer build alike) cannot read these from its own compile flags: it asks the engine's core, which every
// build compiles with its own.

// Assertions and the debug-only checks are compiled in (no NDEBUG).
bool BuiltWithAssertions();
// The tagged allocator hands every block to malloc (sanitizer runs), so no pool or arena sits between.
bool BuiltWithSystemMalloc();
