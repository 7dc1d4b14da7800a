// The animation events' calls into other subsystems: node IK data and GetScriptObjectById.
#include "anim/AnimEventsNeighbours.h"

#include "anim/AnimNodes.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptNames.h"
#include "script/vm/SCVM.h"

CAnimAnimatedSkeleton::CIKData* AnimNodeFindIKData(CAnimNode* node) {
    CAnimAnimatedSkeleton* skeleton = node ? node->GetOwner() : nullptr;
    return skeleton ? skeleton->GetIKData() : nullptr;
}

ScriptObject GetScriptObjectById(int32_t id) {
    ScriptObject out;
    if (!g_pScriptVM) {
        return out;
    }
    ScriptObject root;
    GetScriptRootTable(root);
    if (root.IsNull()) {
        root = g_pScriptVM->m_RootTable;  // before the initial script took its handle
    }
    CScriptCall().BeginMethod(root, ScriptNames::GetById).PushInt(id).CallWithResult(out);
    return out;
}
