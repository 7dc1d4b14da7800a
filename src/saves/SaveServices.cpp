// The save system's services table and its neutral defaults.
#include "saves/SaveServices.h"

#include <ctime>

namespace SaveServicesLocal {

int64_t CurrentTime() { return int64_t(std::time(nullptr)); }
bool NoThumbnail(const uint8_t**, uint32_t*) { return false; }
void ReleaseNothing() {}

SSaveServices Defaults() { return SSaveServices{CurrentTime, NoThumbnail, ReleaseNothing}; }

}  // namespace SaveServicesLocal

SSaveServices& GetSaveServices() {
    static SSaveServices services = SaveServicesLocal::Defaults();
    return services;
}

void ResetSaveServices() { GetSaveServices() = SaveServicesLocal::Defaults(); }
