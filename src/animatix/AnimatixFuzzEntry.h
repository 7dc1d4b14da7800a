// Whole-input checks of the Animatix readers, run by the fuzz targets and by the corpus test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Animatix {

// Reads the bytes as ".aix" text; what reads is written, read and written again. False when the two writings
// differ or the written text does not read back.
bool FuzzSceneText(const uint8_t* data, size_t size);
// Loads the bytes as a "tai" and as a "qat" atlas description through in-memory files of g_fileSystem.
void FuzzAtlasText(const uint8_t* data, size_t size);

}  // namespace Animatix
