// Name completion for the console: variable names that begin with a typed text, laid out in columns.
#pragma once

#include <cstdint>

#include "console/CVar.h"
#include "core/DynArray.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/String.h"

// Completions land in one shared list of 1024 Strings, valid until the next completion. Main thread only.

// The key-binding side of completion: no binding name is ever offered.
String* CompleteBindingName(int& count, String typed);
