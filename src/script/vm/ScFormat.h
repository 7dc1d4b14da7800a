// The engine of the script `format` function: printf-style formatting of script values, independent of the VM.
#pragma once

// format(text, ...) copies the text, turns "%%" into "%" and prints each other conversion with the next
// argument, in the Windows C run-time's forms (see ScFormatFloat.h). A conversion is '%', flags from "-+ #0",
// a width of at most two digits, optionally '.' and a precision of at most two digits, and one of
// d i c o u x X (a number, a float truncated), f g G e E (a number, an integer converted) or s (a string).
// Failures give fixed message texts, spelled as scripts have always seen them ("paramters").
//
// The VM binds it by implementing IScFormatHost over its stack and its scratch pad; the result is the first
// outLength bytes of the pad, zero bytes included.

enum ScFormatArgumentType {
    SCFORMAT_INTEGER,
    SCFORMAT_FLOAT,
    SCFORMAT_STRING,
    SCFORMAT_OTHER,  // any other script value
};

struct ScFormatArgument {
    ScFormatArgumentType type = SCFORMAT_OTHER;
    int integer = 0;
    float real = 0.0f;
    const char* text = nullptr;  // SCFORMAT_STRING: the characters and their length
    int length = 0;
};

class IScFormatHost {
public:
    virtual ~IScFormatHost() = default;
    // Number of arguments after the format text.
    virtual int GetArgumentCount() = 0;
    // Argument `index`, 0 being the first after the format text.
    virtual ScFormatArgument GetArgument(int index) = 0;
    // A buffer of at least size bytes that keeps what was written to it before (the scratch pad); it may
    // move when it grows, so the engine fetches it again after every request. Null when the memory is not
    // there (the format then fails with "not enough memory").
    virtual char* GetScratchPad(int size) = 0;
};

// Room for the conversion text that ValidateFormat writes: '%', at most 20 characters, the conversion and a zero.
constexpr int SCFORMAT_SPEC_SIZE = 24;

// Reads the conversion text that starts after a '%' at format[n] (format has `length` bytes). On success writes it
// (with its '%') into spec, sets *width to the width plus the precision as numbers (0 when absent) and
// returns the index of the conversion character; otherwise returns -1 with the message in *error.
int ValidateFormat(const char* format, int length, int n, char* spec, int* width, const char** error);

// Formats `length` bytes of format text with the host's arguments. On success the text is the first
// *outLength bytes of *outText (the scratch pad); on failure *error holds the message.
bool ScFormat(const char* format, int length, IScFormatHost& host, const char** outText, int* outLength,
              const char** error);
