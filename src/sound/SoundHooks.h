// The hooks through which the event system allocates memory (tag 3) and reads files (the engine's file system).
#pragma once

#include <cstdint>

#include "platform/audio/AudioTypes.h"

// Memory under tag 3 ("fmod"); the type and source texts are the event system's and are not used.
void* SoundMemAlloc(uint32_t size, uint32_t type, const char* source);
void* SoundMemRealloc(void* block, uint32_t size, uint32_t type, const char* source);
void SoundMemFree(void* block, uint32_t type, const char* source);

// Files through g_fileSystem: loose files first, then the packages. Results are the layer's codes
// (23 not found, 37 a null handle, 22 a short read or a failed seek).
audio::Result SoundFileOpen(const char* name, int unicode, uint32_t* fileSize, void** handle, void** userData);
audio::Result SoundFileClose(void* handle, void* userData);
audio::Result SoundFileRead(void* handle, void* buffer, uint32_t bytes, uint32_t* bytesRead, void* userData);
audio::Result SoundFileSeek(void* handle, uint32_t position, void* userData);

// The file hooks as one record, for SoundSystem::SetFileSystem.
audio::FileHooks SoundFileHooks();
