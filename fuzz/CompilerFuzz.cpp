// Fuzz target: arbitrary bytes compiled as script source, which must compile or fail with a compile error.
#include <cstddef>
#include <cstdint>

#include "script/vm/SCApi.h"
#include "script/vm/SCApiCompile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    HSCRIPTVM v = sc_open(64);
    SCBufState buf = {reinterpret_cast<const char*>(data), 0, int32_t(size)};
    if (SC_SUCCEEDED(sc_compile(v, SCBufReader, &buf, "fuzz", false))) sc_pop(v, 1);
    sc_close(v);
    return 0;
}
