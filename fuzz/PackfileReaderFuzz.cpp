// libFuzzer entry for packfiles: any bytes must read or be refused without a fault, and whatever reads must
// write bytes that read again and write back unchanged (a file may list its scene nodes in another order).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/physkit/PhysKitPackfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    physkit::Packfile* packfile = physkit::ReadPackfileBytes(data, size, &error);
    if (!packfile) {
        if (error.empty()) {
            __builtin_trap();
        }
        return 0;
    }
    std::vector<uint8_t> bytes;
    if (!physkit::WritePackfileBytes(*packfile, bytes, &error) || bytes.size() != size) {
        __builtin_trap();
    }
    packfile->RemoveReference();
    physkit::Packfile* again = physkit::ReadPackfileBytes(bytes.data(), bytes.size(), &error);
    std::vector<uint8_t> bytesAgain;
    if (!again || !physkit::WritePackfileBytes(*again, bytesAgain, &error) || bytesAgain != bytes) {
        __builtin_trap();
    }
    again->RemoveReference();
    return 0;
}
