// The save system's services table and its neutral defaults.
#include "saves/SaveServices.h"

#include <ctime>

#include "platform/os/Clock.h"

namespace SaveServicesLocal {

int64_t CurrentTime() { return int64_t(std::time(nullptr)); }
bool NoThumbnail(const uint8_t**, uint32_t*) { return false; }
void Nothing() {}
bool No() { return false; }
double RealTime() { return double(iq::os::PerformanceCounter()) / double(iq::os::PerformanceFrequency()); }
uint32_t NoFlags() { return 0; }
int32_t NoIndicator() { return -1; }
void StopNothing(int32_t, float) {}
void NoNotice(const char*) {}

SSaveServices Defaults() {
    // The initialisers are positional and must follow the field order of SSaveServices; several
    // entries share a signature, so a swapped pair would still compile.
    return SSaveServices{CurrentTime, NoThumbnail, Nothing,     Nothing, No,      RealTime, NoFlags, Nothing, Nothing,
                         No,          NoIndicator, StopNothing, Nothing, Nothing, Nothing,  Nothing, NoNotice};
}

}  // namespace SaveServicesLocal

SSaveServices& GetSaveServices() {
    // Built on the first call, so it does not depend on the order in which other files' globals
    // are constructed.
    static SSaveServices services = SaveServicesLocal::Defaults();
    return services;
}

// Assigns in place, so references already obtained see the defaults too.
void ResetSaveServices() { GetSaveServices() = SaveServicesLocal::Defaults(); }
