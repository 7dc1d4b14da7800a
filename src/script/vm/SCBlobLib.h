// The script blob library: the blob class, the number casts and byte swaps, and blobs for native code.
#pragma once

#include <cstdint>

#include "script/vm/SCObject.h"
#include "script/vm/SCSharedState.h"

// The rows that the host hands to declare_stream ("blob", 0x80000002, "std_blob", ...).
extern const SCRegFunction g_ScBlobMethods[];
extern const SCRegFunction g_ScBlobGlobals[];

// declare_stream of the blob class and its globals into the table on the stack top.
int32_t scstd_register_bloblib(HSCRIPTVM v);

// Makes an instance of the registry's std_blob of `size` bytes, leaves it on the stack and returns its buffer;
// null (nothing pushed, the error raised) when that fails.
uint8_t* scstd_createblob(HSCRIPTVM v, int32_t size);
// The length of the blob instance at idx, -1 (the error raised) when it is none.
int32_t scstd_getblobsize(HSCRIPTVM v, int32_t idx);
