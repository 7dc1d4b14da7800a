// The game's version line, from the project version the build passes in and the compiler's build stamp.
#include "app/BuildVersion.h"

#ifndef IQ_VERSION_MAJOR
#error "IQ_VERSION_MAJOR and IQ_VERSION_MINOR come from the project version (src/app/CMakeLists.txt)"
#endif

String GetBuildVersionText() {
    // __DATE__ already has the month as three letters and the day space-padded: "Feb  2 2012".
    return String::Format("Final %d.%d (%s %s)", IQ_VERSION_MAJOR, IQ_VERSION_MINOR, __DATE__, __TIME__);
}
