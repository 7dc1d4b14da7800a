// Fuzz target: arbitrary bytes given to the compiled-script reader, which must fail cleanly or accept them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "script/vm/SCApi.h"
#include "script/vm/SCClosureStream.h"

namespace ClosureStreamFuzzLocal {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

int32_t ReadInput(void* up, void* buffer, int32_t size) {
    Input* in = static_cast<Input*>(up);
    size_t n = in->size - in->pos < size_t(size) ? in->size - in->pos : size_t(size);
    if (n) std::memcpy(buffer, in->data + in->pos, n);
    in->pos += n;
    return int32_t(n);
}

int32_t Discard(void*, const void*, int32_t size) { return size; }

}  // namespace ClosureStreamFuzzLocal

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ClosureStreamFuzzLocal;
    HSCRIPTVM v = sc_open(64);
    Input in{data, size, 0};
    if (SC_SUCCEEDED(sc_readclosure(v, ReadInput, &in))) {
        // Whatever the reader accepts, the writer takes back.
        if (SC_FAILED(sc_writeclosure(v, Discard, nullptr))) __builtin_trap();
        sc_pop(v, 1);
    }
    sc_close(v);
    return 0;
}
