// The converters of the text-file bindings for numbers, vectors, boxes and quoted strings.
#include "core/FileDataConvert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/String.h"

void CFileDataConvert::ConvertInt(void* destination, const char* text) {
    *static_cast<int32_t*>(destination) = atoi(text);
}

void CFileDataConvert::ConvertFloat(void* destination, const char* text) {
    *static_cast<float*>(destination) = float(atof(text));
}

void CFileDataConvert::ConvertVec2(void* destination, const char* text) {
    float* f = static_cast<float*>(destination);
    sscanf(text, "( %f, %f )", &f[0], &f[1]);
}

void CFileDataConvert::ConvertBoxAligned(void* destination, const char* text) {
    float* f = static_cast<float*>(destination);
    sscanf(text, "( %f, %f, %f ) ( %f, %f, %f )", &f[0], &f[1], &f[2], &f[4], &f[5], &f[6]);
}

void CFileDataConvert::ConvertVec4Pair(void* destination, const char* text) {
    float* f = static_cast<float*>(destination);
    sscanf(text, "( %f, %f, %f, %f ) ( %f, %f, %f, %f )", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6],
           &f[7]);
}

void CFileDataConvert::ConvertBox(void* destination, const char* text) {
    float* f = static_cast<float*>(destination);
    sscanf(text, "( %f, %f, %f ) ( %f, %f, %f )", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
}

void CFileDataConvert::ConvertQuotedString(void* destination, const char* text) {
    String& out = *static_cast<String*>(destination);
    const size_t length = strlen(text);
    if (length < 2) {
        out = String();
        return;
    }
    out = String(std::string(text + 1, length - 2).c_str());
}
