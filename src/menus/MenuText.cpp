// FormatMenuText: a checked printf over localised texts, conversion by conversion.
#include "menus/MenuText.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace MenuTextLocal {

// One conversion at `at` (just past the '%'): its directive without length letters, its kind and its end.
struct CConversion {
    std::string directive;
    bool isText = false;
    const char* end = nullptr;
};

// Reads flags, width, precision, length letters and the conversion letter in printf's order. For
// "05.2ld" it builds the directive "%05.2d" and sets end just past the 'd'. On false, out may be
// half filled and must not be used.
bool ParseConversion(const char* at, CConversion& out) {
    out.directive.clear();
    out.directive.push_back('%');
    // strchr also finds the terminating zero of its list, so without the test of *at the loop
    // would run past the end of the text.
    while (*at && std::strchr("-+ #0", *at)) {
        out.directive += *at++;
    }
    while (*at >= '0' && *at <= '9') {
        out.directive += *at++;
    }
    if (*at == '.') {
        out.directive += *at++;
        while (*at >= '0' && *at <= '9') {
            out.directive += *at++;
        }
    }
    // Length letters are skipped because every number is passed to snprintf as a plain int; a kept
    // "l" would make it read the wrong type.
    while (*at && std::strchr("hljzt", *at)) {
        ++at;
    }
    if (*at == '\0') {
        return false;
    }
    const char conversion = *at;
    if (conversion == 's') {
        out.isText = true;
    } else if (std::strchr("diuxXoc", conversion)) {
        // The zero character was refused above, so strchr can't match its list's terminator here.
        out.isText = false;
    } else {
        return false;
    }
    out.directive += conversion;
    out.end = at + 1;
    return true;
}

}  // namespace MenuTextLocal

// Copies plain characters and formats one argument per conversion. Any mismatch returns the
// untouched format, never a half-filled text, so "%%" then stays doubled as well.
String FormatMenuText(const String& format, std::initializer_list<CMenuTextArg> args) {
    using MenuTextLocal::CConversion;
    const char* text = format.c_str();
    std::string result;
    const CMenuTextArg* next = args.begin();
    for (const char* at = text; *at;) {
        if (*at != '%') {
            result += *at++;
            continue;
        }
        // Handled before the parser so that it uses up no argument. Reading at[1] is fine at the
        // end of the text, where it is the terminating zero; the parser then refuses the lone '%'.
        if (at[1] == '%') {
            result += '%';
            at += 2;
            continue;
        }
        CConversion conversion;
        if (!MenuTextLocal::ParseConversion(at + 1, conversion) || next == args.end() ||
            next->isText != conversion.isText) {
            return format;
        }
        const char* directive = conversion.directive.c_str();
        // The first pass only measures. "%5d" with 42 gives length 5, so piece gets 6 bytes, the
        // second pass writes three spaces, "42" and a zero, and the resize drops that zero.
        const int length = conversion.isText ? std::snprintf(nullptr, 0, directive, next->text)
                                             : std::snprintf(nullptr, 0, directive, int(next->number));
        if (length < 0) {
            return format;
        }
        std::string piece(size_t(length) + 1, '\0');
        if (conversion.isText) {
            std::snprintf(piece.data(), piece.size(), directive, next->text);
        } else {
            std::snprintf(piece.data(), piece.size(), directive, int(next->number));
        }
        piece.resize(size_t(length));
        result += piece;
        ++next;
        at = conversion.end;
    }
    // Arguments left over mean that the text has too few conversions.
    if (next != args.end()) {
        return format;
    }
    return String(result.c_str());
}
