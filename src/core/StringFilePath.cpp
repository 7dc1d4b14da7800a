// The path helpers of the file layer held in Strings: trailing separators, folder parts and extensions.
#include "core/FileSystemNames.h"
#include "core/String.h"
#include "platform/os/Path.h"

String String::AddTrailingSeparator(String path) { return String(iq::os::AddTrailingSeparator(path.c_str()).c_str()); }

String String::GetDirectoryWithSeparator(String path) {
    return FileNames::ToString(FileNames::DirectoryWithSeparator(path.c_str()));
}

String String::GetExtension(String path) { return FileNames::ToString(FileNames::Extension(path.c_str())); }
