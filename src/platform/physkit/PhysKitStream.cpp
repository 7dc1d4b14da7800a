// physkit stream defaults.
#include "platform/physkit/PhysKitStream.h"

namespace physkit {

int StreamReader::Skip(int n) {
    char scratch[256];
    int skipped = 0;
    while (skipped < n) {
        // Never asks for bytes past n: 600 goes as 256, 256, 88 when reads come back full.
        const int chunk = n - skipped < int(sizeof(scratch)) ? n - skipped : int(sizeof(scratch));
        const int got = Read(scratch, chunk);
        // Without this stop, a stream that runs out early would loop forever.
        if (got <= 0) {
            break;
        }
        skipped += got;
    }
    return skipped;
}

}  // namespace physkit
