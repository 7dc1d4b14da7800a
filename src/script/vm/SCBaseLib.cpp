// The base library's native function tables.
#include "script/vm/SCBaseLib.h"

#include "core/Placeholder.h"

const SCRegFunction* SCDefaultDelegateRows(SCDefaultDelegate /*which*/) {
    IQ_PLACEHOLDER();
    static const SCRegFunction kEnd[] = {{nullptr, nullptr, 0, nullptr}};
    return kEnd;
}

void sc_base_register(HSCRIPTVM /*v*/) { IQ_PLACEHOLDER(); }
