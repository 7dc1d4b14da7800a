// The fixed script names: the keys, their table, interning and release.
#include "script/host/ScriptNames.h"

#include "script/host/ScriptObject.h"

namespace ScriptNames {
#define IQ_SCRIPT_NAME(ident, text) SCRawObject ident = {SCTYPE_NULL, 0};
#include "script/host/ScriptNameList.inc"
#undef IQ_SCRIPT_NAME
}  // namespace ScriptNames

const ScriptNameRecord g_scriptNameRecords[] = {
#define IQ_SCRIPT_NAME(ident, text) {&ScriptNames::ident, text},
#include "script/host/ScriptNameList.inc"
#undef IQ_SCRIPT_NAME
};
const size_t g_scriptNameRecordCount = sizeof(g_scriptNameRecords) / sizeof(g_scriptNameRecords[0]);

void InternScriptNames(const ScriptNameRecord* records, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        ScriptObject text = ScriptVM::CreateString(records[i].name);
        // The key takes over the handle's reference: hand the words across and leave the handle null.
        *records[i].object = text;
        static_cast<SCRawObject&>(text) = SCRawObject{SCTYPE_NULL, 0};
    }
}

void ReleaseScriptNames(const ScriptNameRecord* records, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // Adopting the key's reference into a handle releases it when the handle goes.
        ScriptObject adopted;
        static_cast<SCRawObject&>(adopted) = *records[i].object;
        *records[i].object = SCRawObject{SCTYPE_NULL, 0};
    }
}
