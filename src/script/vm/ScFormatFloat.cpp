// Float-to-text of the script runtime in the Windows C run-time's forms.
#include "script/vm/ScFormatFloat.h"

#include <cstring>

// Formats one float by handing a parsed conversion to the shared run-time printer; the text
// overload parses first.
int ScFormatFloat(char* buffer, int size, const ScConversionSpec& spec, double value) {
    return ScPrintConversion(buffer, size, spec, value);
}

int ScFormatFloat(char* buffer, int size, const char* spec, double value) {
    ScConversionSpec parsed;
    // The first conversion letter must end the text, so "%gx" is refused.
    if (!ScParseConversion(spec, parsed) || !std::strchr("feEgG", parsed.conversion) ||
        spec[std::strcspn(spec, "feEgG") + 1] != '\0') {
        if (size > 0) buffer[0] = '\0';
        return -1;
    }
    return ScFormatFloat(buffer, size, parsed, value);
}
