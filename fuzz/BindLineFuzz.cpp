// libFuzzer entry for the "bind" lines of binds.cfg: each line of the bytes is parsed into commands as the
// configuration runner does, every "bind" among them binds its key on an input manager of its own, and the
// bindings are then listed as the configuration writer lists them. Nothing may fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/InputManager.h"
#include "console/Commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) {
        return 0;
    }
    CInputManager input;
    input.RegisterKeyNames();

    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (int lines = 0; start <= text.size() && lines < 64; ++lines) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        TParsedCommands parsed;
        CCommands::ParseCommands(String(text.substr(start, end - start).c_str()), parsed);
        for (int index = 0; index < 64; ++index) {
            const TCommandWords* words = parsed.FindValue(index);
            if (!words || words->Count() < 2 || (*words)[0] != String("bind")) {
                continue;
            }
            const String command = words->Count() > 2 ? (*words)[2] : String();
            const bool flag = !(words->Count() > 3 && (*words)[3] == String("0"));
            input.BindKey(flag, (*words)[1], command);
        }
        start = end + 1;
    }
    TKeyBindingMap bindings;
    input.FormatKeyBindings(bindings);
    return 0;
}
