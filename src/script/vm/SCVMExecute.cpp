// SCVM::Execute: the interpreter loop.
#include "core/Placeholder.h"
#include "script/vm/SCVM.h"

bool SCVM::Execute(const SCRawObject& /*closure*/, int32_t /*target*/, int32_t /*nargs*/, int32_t /*stackbase*/,
                   SCObject& /*outres*/, bool /*raiseerror*/, int32_t /*et*/) {
    IQ_PLACEHOLDER();
    return false;
}
