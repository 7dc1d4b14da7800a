// Stand-in key bindings: a table of key texts that the bind command fills and the writer lists.
#include "app/KeyBindings.h"

#include "core/Placeholder.h"

namespace {

TKeyBindingMap& Bindings() {
    static TKeyBindingMap bindings;
    return bindings;
}

}  // namespace

bool HandleBindCommand(int mode, const TCommandWords* words, TConstKeyPair<String, String>* result) {
    IQ_PLACEHOLDER();
    (void)result;
    if (mode != int(ECommandMode::Execute) || !words || words->Count() < 3) {
        return true;
    }
    CCommandBind bind;
    bind.command = (*words)[2];
    bind.flag = words->Count() > 3 && (*words)[3] == String("0") ? 0 : 1;
    return Bindings().Set((*words)[1], bind);
}

void FormatKeyBinding(TKeyBindingMap& out) {
    IQ_PLACEHOLDER();
    for (TTreeIterator<TKeyBindingMap> it(Bindings()); !it.IsEnd(); it.Advance()) {
        if (!it->value.command.IsEmpty()) {
            out.Set(it->key, it->value);
        }
    }
}

void ClearKeyBindings() {
    IQ_PLACEHOLDER();
    Bindings().Clear();
}
