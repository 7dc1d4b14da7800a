// The converters of the text-file bindings for numbers, vectors, boxes and quoted strings, and applying bindings.
#include "core/FileDataConvert.h"

#include <cassert>
#include <cstring>

#include "core/CrtNumbers.h"
#include "core/FileSystem.h"

void CFileDataConvert::ConvertInt(void* destination, const char* text) {
    *static_cast<int32_t*>(destination) = CrtAtoi(text);
}

void CFileDataConvert::ConvertFloat(void* destination, const char* text) {
    *static_cast<float*>(destination) = float(CrtAtof(text));
}

void CFileDataConvert::ConvertVec2(void* destination, const char* text) {
    float* f = static_cast<float*>(destination);
    float* const fields[] = {&f[0], &f[1]};
    CrtScanFloats(text, kVec2TextFormat, fields);
}

void CFileDataConvert::ConvertBoxAligned(void* destination, const char* text) {
    // Two 4-float vectors of which the text gives x, y and z: floats 3 and 7 stay as they were.
    float* f = static_cast<float*>(destination);
    float* const fields[] = {&f[0], &f[1], &f[2], &f[4], &f[5], &f[6]};
    CrtScanFloats(text, kVec3PairTextFormat, fields);
}

void CFileDataConvert::ConvertVec4Pair(void* destination, const char* text) {
    float* f = static_cast<float*>(destination);
    float* const fields[] = {&f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7]};
    CrtScanFloats(text, kVec4PairTextFormat, fields);
}

void CFileDataConvert::ConvertBox(void* destination, const char* text) {
    float* f = static_cast<float*>(destination);
    float* const fields[] = {&f[0], &f[1], &f[2], &f[3], &f[4], &f[5]};
    CrtScanFloats(text, kVec3PairTextFormat, fields);
}

void CFileDataConvert::ConvertQuotedString(void* destination, const char* text) {
    // The first and last characters are the quotes and are dropped whatever they are.
    String& out = *static_cast<String*>(destination);
    const size_t length = strlen(text);
    out = length < 2 ? String() : String(text).SubString(int32_t(length - 2), 1);
}

void CFileDataConvert::Apply(const TMap<String, String>& values, const TMap<String, CFileDataConvert>& bindings,
                             TMap<String, String>* unmatched) {
    // The walk follows the map's own order; the iterator needs a mutable tree for its holds only.
    auto& walked = const_cast<TMap<String, String>&>(values);
    for (TMapIterator<String, String> it(walked); !it.IsEnd(); it.Advance()) {
        if (const CFileDataConvert* binding = bindings.FindValue(it->key)) {
            Convert(*binding, it->value.c_str());
        } else if (unmatched) {
            unmatched->Set(it->key, it->value);
        }
    }
}

void CFileDataConvert::Convert(const CFileDataConvert& binding, const char* text) {
    const ConvertFunction function = g_fileSystem ? g_fileSystem->GetConverter(binding.type) : nullptr;
    assert(function && "a binding's type must have a registered converter");
    if (function) {
        function(binding.destination, text);
    }
}

void CFileDataConvert::RegisterConverter(EFileDataConvertType type, ConvertFunction function) {
    if (g_fileSystem) {
        g_fileSystem->SetConverter(type, function);
    }
}
