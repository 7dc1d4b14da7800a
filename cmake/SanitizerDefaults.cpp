// The AddressSanitizer runtime's defaults, linked into every program of an instrumented build (IQ_SANITIZE).
//
// Compiled into the programs themselves rather than set in the test command's environment, so a program started
// any other way (the game runs the tests start as child processes, a developer's own run) starts with them too. The
// runtime reads them before ASAN_OPTIONS and LSAN_OPTIONS, so whatever a user sets there still wins.

// intercept_tls_get_addr=0: the runtime's __tls_get_addr interceptor can take a dynamically loaded library's
// thread-local block (the OpenGL driver's) for an older C library's layout when the block lands on one offset;
// the leak checker's tracer then reads a wild address at exit and the process ends with an error after its run
// passed.
extern "C" __attribute__((visibility("default"), used, no_sanitize("address", "undefined"))) const char*
__asan_default_options() {
    return "intercept_tls_get_addr=0";
}
