// CFileDataConvert: the value types of the text-file bindings and the converters the file system registers.
#pragma once

#include <cstdint>

#include "core/Map.h"
#include "core/String.h"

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

    // Fills the bound destinations from a section's values: a key with a binding goes through the converter
    // of the binding's type; a key without one is copied into unmatched when given, else ignored. Bindings
    // whose key is absent keep the value the caller put in their destination (its default).
    static void Apply(const TMap<String, String>& values, const TMap<String, CFileDataConvert>& bindings,
                      TMap<String, String>* unmatched);
    // Calls the converter of the binding's type on its destination. A type without a converter is a
    // programming error: it asserts, and in release builds the destination is left alone.
    static void Convert(const CFileDataConvert& binding, const char* text);
    // Sets the global file system's converter of a type, replacing an earlier one (start-up only).
    static void RegisterConverter(EFileDataConvertType type, ConvertFunction function);

    // The converters of types 1 to 7: numbers are read as the C run-time reads them (CrtNumbers.h), and
    // fields after the first mismatch of a vector format are left as they were.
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
