// SCVM: raising errors, printing values for messages and the error handler.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "script/vm/SCSharedState.h"
#include "script/vm/SCString.h"
#include "script/vm/SCVM.h"
#include "script/vm/ScFormatFloat.h"

// Formats script errors into a string kept in m_LastError and hands errors to the registered
// handler. The specialised raisers turn values or type ids into text, then go through Raise_Error.
// Raising only replaces the stored message: control returns normally, so the caller must itself
// report failure or jump to the exception path, from which Interpret may invoke the handler.
void SCVM::Raise_Error(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list measure;
    // Measuring consumes a va_list, so it works on a copy and leaves args intact for the real
    // formatting.
    va_copy(measure, args);
    int32_t length = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    if (length < 0) length = 0;
    // The scratch pad is sized for the whole message, however long.
    char* buffer = m_pSharedState->GetScratchPad(length + 1);
    std::vsnprintf(buffer, size_t(length) + 1, fmt, args);
    va_end(args);
    m_LastError = SCString::Create(m_pSharedState, buffer, length);
}

SCObject SCVM::PrintObjVal(const SCRawObject& o) {
    char buffer[64];
    switch (o.m_Type) {
        case SCTYPE_STRING:
            return SCObject(o);
        case SCTYPE_INTEGER:
            std::snprintf(buffer, sizeof(buffer), "%d", o.Integer());
            return SCObject(SCString::Create(m_pSharedState, buffer));
        case SCTYPE_FLOAT:
            ScFormatFloat(buffer, sizeof(buffer), "%.14g", double(o.Float()));
            return SCObject(SCString::Create(m_pSharedState, buffer));
        default:
            return SCObject(SCString::Create(m_pSharedState, IdType2Name(o.m_Type)));
    }
}

void SCVM::Raise_IdxError(const SCRawObject& key) {
    // The local holds the printed string while its text is formatted; the message shows at most 50
    // bytes of it.
    SCObject printed = PrintObjVal(key);
    Raise_Error("the index '%.50s' does not exist", printed.String()->Text());
}

void SCVM::Raise_CompareError(const SCRawObject& o1, const SCRawObject& o2) {
    SCObject p1 = PrintObjVal(o1), p2 = PrintObjVal(o2);
    Raise_Error("comparsion between '%.50s' and '%.50s'", p1.String()->Text(), p2.String()->Text());
}

void SCVM::Raise_ParamTypeError(int32_t nparam, int32_t typemask, uint32_t type) {
    std::string expected;
    for (uint32_t id = 0; id < 16; ++id) {
        // Each set bit names one accepted type id: mask 6 (bits 1 and 2) lists the names of ids 1
        // and 2, joined by '|'.
        if (typemask & (1 << id)) {
            if (!expected.empty()) expected += '|';
            expected += IdType2Name(id);
        }
    }
    Raise_Error("parameter %d has an invalid type '%s' ; expected: '%s'", nparam, IdType2Name(type), expected.c_str());
}

void SCVM::CallErrorHandler(const SCRawObject& error) {
    if (m_ErrorHandler.IsNull()) return;
    // Counted copies, since the handler is script that may replace m_ErrorHandler or m_LastError,
    // which error can refer to.
    SCObject handler(m_ErrorHandler), err(error), out;
    Push(m_RootTable);
    Push(err);
    Call(handler, 2, m_nTop - 2, out, false);
    Pop(2);
}
