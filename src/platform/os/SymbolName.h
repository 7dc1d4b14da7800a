// Undecorated symbol names for crash reports, without allocating.
#pragma once

#include <cstddef>

namespace iq::os {

// Writes the qualified name of a C++ mangled symbol ("_ZN5CFile4ReadEPvj" gives "CFile::Read"): scopes,
// class, constructor, destructor and operator names; template arguments and parameters are dropped, as
// crash reports print "name()". A C name is copied as it is, and so is a mangled name this reader cannot
// follow. The result is cut to fit the buffer. Safe in a signal handler. Returns false only for an empty
// buffer.
bool UndecorateSymbolName(const char* mangled, char* out, size_t outSize);

}  // namespace iq::os
