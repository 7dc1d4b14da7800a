// The input layer's hooks into the console: empty until the application installs them.
#include "console/InputHooks.h"

KeyBindingFormatterFunc KeyBindingFormatter = nullptr;
KeyHeldQueryFunc KeyHeldQuery = nullptr;
CommandHandler BindCommandHandler = nullptr;

void FormatInstalledKeyBindings(TKeyBindingMap& out) {
    if (KeyBindingFormatter) {
        KeyBindingFormatter(out);
    }
}

bool IsInputKeyHeld(int code) {
    return KeyHeldQuery && KeyHeldQuery(code);
}
