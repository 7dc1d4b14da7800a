// The script string library: format, strip, lstrip, rstrip and split over the VM's stack.
#include "script/vm/SCStringLib.h"

#include "script/vm/SCArray.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCStdRegister.h"
#include "script/vm/SCString.h"
#include "script/vm/SCVM.h"
#include "script/vm/ScFormat.h"
#include "script/vm/ScSplit.h"
#include "script/vm/ScStrip.h"

namespace {

// The format engine's view of a native frame: the arguments follow the format text (slot 2).
class SCFormatStackHost : public IScFormatHost {
public:
    // Connects the script string functions to the format, strip and split engines, which work on
    // plain characters and know nothing of the VM. Each native function takes its strings from the
    // stack, starting at slot 2 since slot 1 is `this`, runs the engine and turns the outcome into
    // script strings or a raised error. Formatting pulls its arguments through this host object,
    // while splitting pushes its pieces out through a callback.
    explicit SCFormatStackHost(HSCRIPTVM v) : m_v(v) {}

    // `this` and the format text are not arguments: format("%d %s", 5, "a") fills four slots,
    // which gives 2 here, and index 0 is slot 3.
    int GetArgumentCount() override { return ScStdArgCount(m_v) - 2; }

    ScFormatArgument GetArgument(int index) override {
        const SCObject& o = m_v->StackGet(3 + index);
        ScFormatArgument arg;
        switch (o.m_Type) {
            case SCTYPE_INTEGER:
                arg.type = SCFORMAT_INTEGER;
                arg.integer = o.Integer();
                break;
            case SCTYPE_FLOAT:
                arg.type = SCFORMAT_FLOAT;
                arg.real = o.Float();
                break;
            case SCTYPE_STRING:
                arg.type = SCFORMAT_STRING;
                // The text is borrowed from the string, which the argument's stack slot keeps
                // alive during the call.
                arg.text = o.String()->Text();
                arg.length = o.String()->Length();
                break;
            // Other types keep whatever type a fresh ScFormatArgument has, and the format engine
            // decides what to do with them.
            default:
                break;
        }
        return arg;
    }

    char* GetScratchPad(int size) override { return m_v->m_pSharedState->TryGetScratchPad(size); }

private:
    HSCRIPTVM m_v;
};

// There is no type check here: the 's' in the type masks of kStringRows has to guarantee a string
// in the slot.
const SCString* StringArg(HSCRIPTVM v, int32_t idx) { return v->StackGet(idx).String(); }

int32_t string_format(HSCRIPTVM v) {
    const SCString* format = StringArg(v, 2);
    SCFormatStackHost host(v);
    const char* text = nullptr;
    int length = 0;
    const char* error = nullptr;
    if (!ScFormat(format->Text(), format->Length(), host, &text, &length, &error)) return ScStdThrow(v, error);
    return ScStdReturn(v, ScStdString(v, text, length));
}

int32_t ReturnSpan(HSCRIPTVM v, const SCString* s, ScSpan span) {
    // The length must be passed, because a span may end before the string's zero byte. "  ab "
    // stripped on both sides is begin 2, length 2.
    return ScStdReturn(v, ScStdString(v, s->Text() + span.begin, span.length));
}

int32_t string_strip(HSCRIPTVM v) {
    const SCString* s = StringArg(v, 2);
    return ReturnSpan(v, s, ScStrip(s->Text(), s->Length()));
}

int32_t string_lstrip(HSCRIPTVM v) {
    const SCString* s = StringArg(v, 2);
    return ReturnSpan(v, s, ScLeftStrip(s->Text(), s->Length()));
}

int32_t string_rstrip(HSCRIPTVM v) {
    const SCString* s = StringArg(v, 2);
    return ReturnSpan(v, s, ScRightStrip(s->Text(), s->Length()));
}

struct SplitTarget {
    HSCRIPTVM v;
    // Not counted here; the result object in string_split keeps the array alive.
    SCArray* pieces;
};

void AppendPiece(void* context, const char* begin, int length) {
    SplitTarget* target = static_cast<SplitTarget*>(context);
    target->pieces->Append(ScStdString(target->v, begin, length));
}

// The splitter keeps no state between calls and works on the strings themselves, so a split never disturbs
// (nor is disturbed by) anyone else's tokenising.
int32_t string_split(HSCRIPTVM v) {
    const SCString* text = StringArg(v, 2);
    const SCString* separators = StringArg(v, 3);
    SCObject result(SCArray::Create(v->m_pSharedState, 0));
    SplitTarget target{v, result.Array()};
    const char* error = nullptr;
    // On an error the pieces gathered so far go away with the result object, so the script never
    // sees a partial array.
    if (!ScSplit(text->Text(), text->Length(), separators->Text(), separators->Length(), AppendPiece, &target, &error))
        return ScStdThrow(v, error);
    return ScStdReturn(v, result);
}

// A new function that calls StringArg needs an 's' at that slot's place in its mask.
const SCRegFunction kStringRows[] = {{"format", string_format, -2, ".s"}, {"strip", string_strip, 2, ".s"},
                                     {"lstrip", string_lstrip, 2, ".s"},  {"rstrip", string_rstrip, 2, ".s"},
                                     {"split", string_split, 3, ".ss"},   {nullptr, nullptr, 0, nullptr}};

}  // namespace

int32_t scstd_register_stringlib(HSCRIPTVM v) {
    // The table is read from the stack top again afterwards, so this call must leave the stack as
    // it found it.
    scstd_register_regexpclass(v);
    ScStdRegisterRows(v, SCObject(v->Top()), kStringRows, true);
    return 1;
}
