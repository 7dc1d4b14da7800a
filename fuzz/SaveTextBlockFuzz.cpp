// libFuzzer entry for the text form of a save's "bin" entry: the bytes run in the save system's sandbox (its
// own root table, an instruction budget and a memory budget) and its result must come back as a value, or be
// refused, without a fault and without taking more than the budgets allow.
#include <cstddef>
#include <cstdint>

#include "saves/SaveSystem.h"
#include "script/bind/ScriptApiRegistration.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptObject.h"
#include "script/vm/SCVM.h"
#include "script/vm/ScriptMemory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        InitScriptVM();
        ScriptBind::RegisterScriptClasses();
        return true;
    }();
    (void)started;
    if (size > 65536) {
        return 0;
    }
    {
        const ScriptObject value = g_saveSystem.DeserializeValue(data, uint32_t(size), String("fuzz/profile.bin"));
        volatile uint32_t type = value.m_Type;
        (void)type;
    }
    if (ScriptMemBudgetExceeded()) {
        __builtin_trap();  // the budget ends with the run
    }
    return 0;
}
