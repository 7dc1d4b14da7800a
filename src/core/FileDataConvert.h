// CFileDataConvert: the value types of the text-file bindings and the converters the file system registers.
#pragma once

#include <cstdint>

// A converter writes the value of a text into a typed destination. The file system's constructor enters
// types 1 to 7 into its converter table; the application object adds the resource types 8 and 9.
class CFileDataConvert {
public:
    enum EFileDataConvertType : int32_t {
        FDC_NONE = 0,
        FDC_INT = 1,            // int32: atoi
        FDC_FLOAT = 2,          // float: atof
        FDC_VEC2 = 3,           // 2 floats: "( %f, %f )"
        FDC_BOX_ALIGNED = 4,    // floats 0-2 and 4-6 of 8: "( %f, %f, %f ) ( %f, %f, %f )"
        FDC_VEC4_PAIR = 5,      // 8 floats: "( %f, %f, %f, %f ) ( %f, %f, %f, %f )"
        FDC_BOX = 6,            // 6 floats: "( %f, %f, %f ) ( %f, %f, %f )"
        FDC_QUOTED_STRING = 7,  // String: the text without its first and last character
        FDC_TEXTURE = 8,
        FDC_SHADER = 9,
    };

    using ConvertFunction = void (*)(void* destination, const char* text);

    // The converters of types 1 to 7. Fields sscanf does not match are left as they were.
    static void ConvertInt(void* destination, const char* text);
    static void ConvertFloat(void* destination, const char* text);
    static void ConvertVec2(void* destination, const char* text);
    static void ConvertBoxAligned(void* destination, const char* text);
    static void ConvertVec4Pair(void* destination, const char* text);
    static void ConvertBox(void* destination, const char* text);
    static void ConvertQuotedString(void* destination, const char* text);

    EFileDataConvertType type = FDC_NONE;
    void* destination = nullptr;
};
