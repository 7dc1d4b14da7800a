// The compiled-script stream entry points; the stream format itself is not built yet.
#include "script/vm/SCClosureStream.h"

#include "core/Placeholder.h"
#include "script/vm/SCVM.h"

SCRESULT sc_writeclosure(HSCRIPTVM v, SCWRITEFUNC /*write*/, void* /*user*/) {
    IQ_PLACEHOLDER();
    v->Raise_Error("io error");
    return SC_ERROR;
}

SCRESULT sc_readclosure(HSCRIPTVM v, SCREADFUNC /*read*/, void* /*user*/) {
    IQ_PLACEHOLDER();
    v->Raise_Error("io error");
    return SC_ERROR;
}
