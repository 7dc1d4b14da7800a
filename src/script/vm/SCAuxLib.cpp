// The call-stack dump and the two error printers, all through the shared state's print function.
#include "script/vm/SCAuxLib.h"

#include "script/vm/SCApi.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCString.h"
#include "script/vm/SCVM.h"
#include "script/vm/ScFormatFloat.h"

namespace {
// One line for a local whose value is on the top of the stack.
void PrintLocal(HSCRIPTVM v, SCPRINTFUNCTION print, const char* name, const SCObject& value) {
    // Null, numbers, bools and strings print their value, the other types just their kind. Name
    // and text go in as arguments, never as part of the format.
    switch (value.m_Type) {
        case SCTYPE_NULL:
            print(v, "[%s] NULL\n", name);
            break;
        case SCTYPE_INTEGER:
            print(v, "[%s] %d\n", name, value.Integer());
            break;
        case SCTYPE_FLOAT: {
            char text[64];
            // Turned into text here, from the float widened to double: 0.1f comes out as
            // 0.10000000149012 with these 14 digits.
            ScFormatFloat(text, sizeof(text), "%.14g", double(value.Float()));
            print(v, "[%s] %s\n", name, text);
            break;
        }
        case SCTYPE_BOOL:
            print(v, "[%s] %s\n", name, value.Bool() ? "true" : "false");
            break;
        case SCTYPE_STRING:
            print(v, "[%s] \"%s\"\n", name, value.String()->Text());
            break;
        case SCTYPE_TABLE:
            print(v, "[%s] TABLE\n", name);
            break;
        case SCTYPE_ARRAY:
            print(v, "[%s] ARRAY\n", name);
            break;
        case SCTYPE_CLOSURE:
            print(v, "[%s] CLOSURE\n", name);
            break;
        case SCTYPE_NATIVECLOSURE:
            print(v, "[%s] NATIVECLOSURE\n", name);
            break;
        case SCTYPE_GENERATOR:
            print(v, "[%s] GENERATOR\n", name);
            break;
        case SCTYPE_USERDATA:
            print(v, "[%s] USERDATA\n", name);
            break;
        case SCTYPE_USERPOINTER:
            print(v, "[%s] USERPOINTER\n", name);
            break;
        case SCTYPE_THREAD:
            print(v, "[%s] THREAD\n", name);
            break;
        case SCTYPE_CLASS:
            print(v, "[%s] CLASS\n", name);
            break;
        case SCTYPE_INSTANCE:
            print(v, "[%s] INSTANCE\n", name);
            break;
        case SCTYPE_WEAKREF:
            print(v, "[%s] WEAKREF\n", name);
            break;
        default:
            break;
    }
}
}  // namespace

void scstd_printcallstack(HSCRIPTVM v) {
    SCPRINTFUNCTION print = v->m_pSharedState->m_pPrintFunc;
    if (!print) return;
    print(v, "\nCALLSTACK\n");
    SCStackInfos si;
    // The depth is not known beforehand: the loop runs until sc_stackinfos refuses a level.
    for (int32_t level = 1; SC_SUCCEEDED(sc_stackinfos(v, level, &si)); ++level) {
        print(v, "*FUNCTION [%s()] %s line [%d]\n", si.funcname ? si.funcname : "unknown",
              si.source ? si.source : "unknown", si.line);
    }
    print(v, "\nLOCALS\n");
    // sc_getlocal leaves the value on the stack when it returns a name, hence one Pop for each
    // name and none before the break. A level without locals ends at seq 0, and the next level is
    // still tried.
    for (int32_t level = 0; level < 10; ++level) {
        for (int32_t seq = 0;; ++seq) {
            const char* name = sc_getlocal(v, level, seq);
            if (!name) break;
            SCObject value(v->Top());
            PrintLocal(v, print, name, value);
            v->Pop();
        }
    }
}

int32_t scstd_aux_printerror(HSCRIPTVM v) {
    SCPRINTFUNCTION print = v->m_pSharedState->m_pPrintFunc;
    if (!print) return 0;
    // Slot 1 is `this`, slot 2 the error. The count is tested first, so slot 2 is not read in a
    // frame of one value. An error that is not a string, such as the integer 5, is reported as
    // unknown.
    bool hasError = v->m_nTop - v->m_nStackBase >= 2 && v->StackGet(2).IsString();
    if (hasError)
        print(v, "\nAN ERROR HAS OCCURED [%s]\n", v->StackGet(2).String()->Text());
    else
        print(v, "\nAN ERROR HAS OCCURED [unknown]\n");
    scstd_printcallstack(v);
    return 0;
}

// Without a print function the message is dropped here. A null source gives a line such as
// "unknown line = (3) column = (7) : error" followed by desc.
void scstd_compiler_error(HSCRIPTVM v, const char* desc, const char* source, int32_t line, int32_t column) {
    if (SCPRINTFUNCTION print = v->m_pSharedState->m_pPrintFunc)
        print(v, "%s line = (%d) column = (%d) : error %s\n", source ? source : "unknown", line, column, desc);
}

void scstd_seterrorhandlers(HSCRIPTVM v) {
    // The closure travels on the stack: this call pushes it and sc_seterrorhandler takes it from
    // there, so nothing may be pushed between the two.
    sc_newclosure(v, scstd_aux_printerror, 0);
    sc_seterrorhandler(v);
    // Kept in the shared state and not in v, so it also serves other VMs that use the same state.
    v->m_pSharedState->m_pCompilerErrorHandler = scstd_compiler_error;
}
