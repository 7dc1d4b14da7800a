// The packfile loader of the Havok resources over the engine's files and the physics stream adapter.
#include "physics/PhysicsPackfileLoader.h"

#include <string>

#include "console/Console.h"
#include "core/FileContainer.h"
#include "core/FileSystem.h"
#include "physics/PhysicsStream.h"
#include "platform/physkit/PhysKitPackfile.h"
#include "resources/HavokRes.h"

// Turns a resource name into a physkit packfile: the name gets its extension, the engine's file
// system opens it, and a stream over that file feeds the kit's reader. Without a file system or a
// readable file the result is null and nothing is printed; a failed read prints the reader's own
// error text.
physkit::Packfile* LoadHavokPackfile(const String& resourceName) {
    if (!g_fileSystem) {
        return nullptr;
    }
    const String fileName = String::Format("%s%s", resourceName.c_str(), ".hkx");
    Ptr<CFileReaderContainer> file = g_fileSystem->OpenFile(fileName);
    if (!CanPhysicsStreamRead(file)) {
        return nullptr;
    }
    CPhysicsStreamReader stream(file);
    std::string error;
    physkit::Packfile* packfile = physkit::ReadPackfile(stream, &error);
    if (!packfile) {
        g_console.Print(nullptr, 0xFFFF0000u, "Error: packfile \"%s\" cannot be read: %s\n", fileName.c_str(),
                        error.c_str());
    }
    return packfile;
}

void InstallHavokPackfileLoader() { SetHavokPackfileLoader(LoadHavokPackfile); }
