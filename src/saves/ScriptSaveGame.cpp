// QSaveGameSystem: the script side of save requests and of the save system's binary block.
#include "saves/ScriptSaveGame.h"

#include <cstdio>
#include <cstring>

#include "anim/AnimTreeState.h"
#include "saves/SaveSystem.h"
#include "script/bind/ScriptApiRows.h"
#include "script/bind/ScriptBindTypes.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/vm/SCVM.h"
#include "script/vm/ScriptValueWriter.h"

namespace ScriptSaveGameLocal {

// The script-value stream into the save system's block.
class CSaveBlockValueWriter : public ScriptValueWriter {
public:
    explicit CSaveBlockValueWriter(HSCRIPTVM v) : ScriptValueWriter(v) {}

protected:
    // The base class turns a script value into bytes and hands each piece to this override, which
    // passes it straight on to the open block. Nothing is buffered here, so a write that fails
    // midway leaves the earlier pieces in the block.
    bool WriteBytes(const void* data, uint32_t size) override { return g_saveSystem.WriteBinary(data, size); }
};

// The registered world's GetDifficulty(): a float truncated, anything but a number 0.
int32_t WorldDifficulty() {
    ScriptObject world;
    GetScriptWorld(world);
    // Without a registered world there is nothing to call, and the save is recorded with
    // difficulty 0.
    if (world.IsNull()) return 0;
    ScriptObject result;
    CScriptCall().BeginMethodByName(world, "GetDifficulty").CallWithResult(result);
    return sc_objtointeger(result);
}

}  // namespace ScriptSaveGameLocal

// The first argument selects the kind of request: 0 here, 1 for the profile request and 2 for the
// combined ones. Level and last string stay empty.
bool QSaveGameSystem::SaveGameRequest(const char* checkpoint) {
    return g_saveSystem.RequestSave(0, false, false, false, String(), String(checkpoint), String());
}

// The immediate profile save: refused in benchmark mode, else after a running save the profile hook and the
// archive writer, whose result it returns.
bool QSaveGameSystem::SaveProfileRequest() {
    return g_saveSystem.RequestSave(1, true, false, false, String(), String(), String());
}

// The last string is "quicksave" for a quick save and empty otherwise; nothing else in the request
// tells the two apart.
bool QSaveGameSystem::SaveGameAndProfileRequest(const char* checkpoint, bool quick) {
    return g_saveSystem.RequestSave(2, false, false, false, String(), String(checkpoint),
                                    quick ? String("quicksave") : String());
}

// Unlike the other requests, this one passes a level and sets the third flag, with finalSave as
// the fourth.
bool QSaveGameSystem::InitialSaveGameAndProfileRequest(const char* level, const char* checkpoint, bool finalSave) {
    return g_saveSystem.RequestSave(2, false, true, finalSave, String(level), String(checkpoint), String());
}

bool QSaveGameSystem::IsOperating() { return g_saveSystem.IsOperating(); }

// The caller does not own the returned text and must copy it to keep it beyond a change of the
// profile name.
const char* QSaveGameSystem::GetActiveProfile() { return g_saveSystem.GetCurrentProfileName().c_str(); }

// Opens block 0 and describes it from the current request; only the level comes from the caller.
// When the block cannot be opened, no meta is set.
bool QSaveGameSystem::CreateSaveWriter(const char* level) {
    if (!g_saveSystem.BeginBinary(0)) return false;
    const CSaveRequest& request = g_saveSystem.GetRequest();
    g_saveSystem.SetMeta(String("area_initial"), String(request.areaInitial ? "true" : "false"));
    g_saveSystem.SetMeta(String("level"), String(level));
    g_saveSystem.SetMeta(String("checkpoint"), request.checkpoint);
    // Room for every int32_t: "-2147483648" takes 11 characters and the NUL.
    char difficulty[16];
    std::snprintf(difficulty, sizeof(difficulty), "%d", ScriptSaveGameLocal::WorldDifficulty());
    g_saveSystem.SetMeta(String("difficulty"), String(difficulty));
    // Written only when true, unlike "area_initial", so a missing "final_save" means false.
    if (request.finalSave) g_saveSystem.SetMeta(String("final_save"), String("true"));
    return true;
}

bool QSaveGameSystem::CreateProfileWriter() { return g_saveSystem.BeginBinary(1); }

bool QSaveGameSystem::CanResumeGame() { return g_saveSystem.CanResumeGame(); }

bool QSaveGameSystem::CanLoadGame() { return g_saveSystem.CanLoadGame(); }

namespace ScriptSaveGameLocal {
// Stands in for both hooks until the real functions are installed, so a script calling early gets
// false instead of jumping through a null pointer.
bool NoCreatureAnimationState(int32_t) { return false; }
// Saving fills the pending states while loading reads the loaded ones, so the two directions use
// separate stores.
bool SaveCreatureState(int32_t agentId) { return AnimSaveCreatureState(*g_saveSystem.GetPendingAnimStates(), agentId); }
bool LoadCreatureState(int32_t agentId) { return AnimLoadCreatureState(g_saveSystem.GetLoadedAnimStates(), agentId); }
}  // namespace ScriptSaveGameLocal

bool (*QSaveGameSystem::s_saveCreatureAnimationState)(int32_t) = ScriptSaveGameLocal::NoCreatureAnimationState;
bool (*QSaveGameSystem::s_loadCreatureAnimationState)(int32_t) = ScriptSaveGameLocal::NoCreatureAnimationState;

bool QSaveGameSystem::SaveCreatureAnimationState(int32_t agentId) { return s_saveCreatureAnimationState(agentId); }

bool QSaveGameSystem::LoadCreatureAnimationState(int32_t agentId) { return s_loadCreatureAnimationState(agentId); }

// Replaces both hooks together; until this runs, saving and loading creature animation state both
// report false.
void InstallCreatureAnimStateFunctions() {
    QSaveGameSystem::s_saveCreatureAnimationState = ScriptSaveGameLocal::SaveCreatureState;
    QSaveGameSystem::s_loadCreatureAnimationState = ScriptSaveGameLocal::LoadCreatureState;
}

bool QSaveGameSystem::Write(const char* text) {
    // Without an open block there is nowhere to write.
    if (!g_saveSystem.HasBinary()) return false;
    // The terminating NUL is not written, nor is a length: "abc" adds exactly three bytes. The
    // text must not be null.
    return g_saveSystem.WriteBinary(text, uint32_t(std::strlen(text)));
}

bool QSaveGameSystem::WriteObject(ScriptObject value) {
    // The value writer is built on the script VM, so both the VM and an open block are needed.
    if (!g_saveSystem.HasBinary() || !g_pScriptVM) return false;
    ScriptSaveGameLocal::CSaveBlockValueWriter stream(g_pScriptVM);
    return stream.Write(value);
}

// Puts the three bytes "BIN", without a NUL, at the current position. With no open block it does
// nothing and the script is not told.
void QSaveGameSystem::WriteBinaryMarker() {
    if (g_saveSystem.HasBinary()) g_saveSystem.WriteBinary("BIN", 3);
}

IQ_SCRIPT_ENGINE_CLASS(QSaveGameSystem);

namespace ScriptBind {
// The QSaveGameSystem rows (ApiSaveGame.inc).
void VisitSaveGameApi(IScriptApiSink& sink) {
#include "saves/ApiSaveGame.inc"
}
}  // namespace ScriptBind

namespace ScriptSaveGameLocal {
// The rows join the binding's table before any script starts.
struct CSaveGameApiRegistrar {
    CSaveGameApiRegistrar() { ScriptBind::AddScriptApiFamily(&ScriptBind::VisitSaveGameApi); }
};
// Constructing this global is what registers the rows. It happens during static initialisation,
// whose order across source files is not fixed, so AddScriptApiFamily must not depend on another
// file's globals being constructed already.
CSaveGameApiRegistrar g_saveGameApiRegistrar;
}  // namespace ScriptSaveGameLocal
