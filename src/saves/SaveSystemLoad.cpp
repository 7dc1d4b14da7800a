// CSaveSystem's loading: a save archive back into the scripts, resuming the last save, and the value decoding
// that saves and profiles share, with text blocks run in a sandbox.
#include <cstring>
#include <vector>

#include "anim/AnimTreeState.h"
#include "console/CVarTable.h"
#include "console/Console.h"
#include "core/FileDataSimpleXMLNode.h"
#include "core/StringConstants.h"
#include "platform/os/Directory.h"
#include "saves/SaveArchiveReader.h"
#include "saves/SaveSystem.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptStackGuard.h"
#include "script/vm/SCApi.h"
#include "script/vm/SCApiCompile.h"
#include "script/vm/SCCollector.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCVM.h"
#include "script/vm/ScriptMemory.h"
#include "script/vm/ScriptValueReader.h"
#include "script/vm/ScriptValueWriter.h"

namespace SaveSystemLoadLocal {

// A save name reaches a path: no separators, no drive, no "..", nothing unprintable.
bool IsSafeFileName(const String& name) {
    const char* text = name.c_str();
    if (!text[0] || std::strstr(text, "..")) return false;
    for (const char* c = text; *c; ++c) {
        if (*c == '/' || *c == '\\' || *c == ':' || static_cast<unsigned char>(*c) < 0x20) return false;
    }
    return true;
}

// Feeds an archive entry held in memory to the animation-state reader.
class CMemoryArchiveReader : public IArchiveReader {
public:
    explicit CMemoryArchiveReader(const std::vector<uint8_t>& source) : bytes(source) {}
    bool Read(void* buffer, uint32_t count) override {
        if (bytes.size() - position < count) return false;
        std::memcpy(buffer, bytes.data() + position, count);
        position += count;
        return true;
    }

private:
    const std::vector<uint8_t>& bytes;
    size_t position = 0;
};

bool AnsweredTrue(const ScriptObject& result) { return !result.IsNull() && result.m_Payload != 0; }

ScriptObject FalseValue() {
    ScriptObject value;
    value = false;
    return value;
}

// The classes a text block may name; nothing else of the game's root is visible to it.
const char* const kSandboxClasses[] = {"CString", "CPPVec", "CPPQuat"};

// Pushes a new table holding only the sandbox classes onto the thread's stack.
void PushSandboxRoot(HSCRIPTVM thread, const ScriptObject& gameRoot) {
    sc_pushobject(thread, SCObject(SCTable::Create(thread->m_pSharedState, 4)));
    for (const char* name : kSandboxClasses) {
        const ScriptObject cls = gameRoot.GetValueByName(name);
        if (cls.IsNull()) continue;
        sc_pushstring(thread, name, -1);
        sc_pushobject(thread, cls);
        sc_newslot(thread, -3);
    }
}

// Runs the text on a script thread of its own and hands its result over only as what the script-value stream
// carries. A script thread shares the game's heap but looks names up in its own root table, so the block sees
// the three classes and nothing else; what it sets as globals dies with its table.
bool RunSandboxed(const uint8_t* bytes, uint32_t length, const String& fileName, ScriptObject& out) {
    HSCRIPTVM vm = g_pScriptVM;
    if (!vm) return false;
    ScriptStackGuard mainGuard(vm);
    ScriptObject gameRoot(vm->m_RootTable);
    HSCRIPTVM thread = sc_newthread(vm, 256);
    if (!thread) return false;
    ScriptObject threadHandle(vm->Top());  // keeps the thread alive while it runs
    PushSandboxRoot(thread, gameRoot);
    if (SC_FAILED(sc_setroottable(thread))) return false;

    SCBufState source{reinterpret_cast<const char*>(bytes), 0, int32_t(length)};
    if (SC_FAILED(sc_compile(thread, SCBufReader, &source, "unnamed c++ buffer", true))) return false;
    sc_pushroottable(thread);
    thread->SetInstructionBudget(CSaveSystem::kSandboxInstructionBudget);
    ScriptMemSetBudget(CSaveSystem::kSandboxMemoryBudget);
    bool ran = SC_SUCCEEDED(sc_call(thread, 1, true, true));
    const bool memoryExceeded = ScriptMemBudgetExceeded();
    ScriptMemSetBudget(0);
    const char* file = fileName.IsEmpty() ? "save data" : fileName.c_str();
    // Caught or not, a block that ran out of steps or memory is refused.
    if (thread->IsBudgetExhausted()) {
        g_console.Print(nullptr, 0xFFFF0000u,
                        "Error: %s: a save's text block ran past its instruction budget (%u steps)\n", file,
                        CSaveSystem::kSandboxInstructionBudget);
        ran = false;
    } else if (memoryExceeded) {
        g_console.Print(nullptr, 0xFFFF0000u, "Error: %s: a save's text block ran past its memory budget (%u MB)\n",
                        file, CSaveSystem::kSandboxMemoryBudget >> 20);
        ran = false;
    }
    thread->SetInstructionBudget(0);
    if (!ran) {
        sc_settop(thread, 0);
        return false;
    }
    ScriptObject result(thread->Top());
    sc_settop(thread, 0);

    // Classes the block made for itself stay behind: the value is read back where only the three exist.
    ScriptValueBufferWriter writer(thread);
    const bool written = writer.Write(result);
    PushSandboxRoot(thread, gameRoot);
    sc_setroottable(thread);
    SCObject value;
    const bool read = written && ReadScriptValueFromBuffer(thread, writer.Data(), writer.Size(), value);
    sc_settop(thread, 0);
    if (!read) return false;
    out = value;
    return true;
}

}  // namespace SaveSystemLoadLocal

bool CSaveSystem::Load(const String& name, bool setDifficulty) {
    using namespace SaveSystemLoadLocal;
    // A refused load says why in one console line: a player who pressed a key sees nothing else happen.
    const auto refuse = [&name](const char* why) {
        g_console.Print(nullptr, CConsole::kFailureColour, "Error: the save \"%s\" is not loaded: %s\n", name.c_str(),
                        why);
        return false;
    };
    const String folder = GetProfileFolder();
    if (folder.IsEmpty()) return refuse("no profile is active");
    if (!IsSafeFileName(name)) return refuse("that is not a save's name");
    const String path = String::Format("%s\\%s.%s", folder.c_str(), name.c_str(), m_binaryExtension.c_str());
    std::vector<uint8_t> file;
    CSaveArchiveReader archive;
    if (!CSaveArchiveReader::LoadFile(path.c_str(), file)) return refuse("there is no such save, or it cannot be read");
    if (!archive.Open(file.data(), file.size())) return refuse("the file is damaged");

    bool areaInitial = false;
    std::vector<uint8_t> meta;
    if (archive.ReadEntry("meta", meta, kLoadMetaBytes - 1) && !meta.empty()) {
        const String text(std::string(meta.begin(), meta.end()).c_str());
        CFileDataSimpleXMLNode::NodePtr node = CFileDataSimpleXMLNode::Parse(text);
        if (node) {
            areaInitial = node->GetAttribute(String("area_initial"), String("false")).ToBool();
            const bool accepted =
                areaInitial || std::strcmp(node->GetAttribute(String("final_save"), String()).c_str(), "true") == 0 ||
                std::strcmp(node->GetAttribute(String("version"), String()).c_str(), "1.5") == 0;
            if (!accepted) return refuse("it was made by another version of the game");
            if (setDifficulty) {
                const int32_t difficulty = std::atoi(node->GetAttribute(String("difficulty"), String()).c_str());
                ScriptObject world;
                GetScriptWorld(world);
                if (!world.IsNull())
                    CScriptCall().BeginMethodByName(world, "SetDifficulty").PushInt(difficulty).Finish();
                g_difficulty.SetInt(difficulty);
            }
        }
    }

    // A save without creature states drops those of an earlier load: scripts must not restore them from it.
    std::vector<uint8_t> data;
    DestroyLoadedAnimStates(m_loadedAnimStates);
    m_loadedAnimStates = nullptr;
    if (archive.ReadEntry("data", data)) {
        m_loadedAnimStates = new CCreatureAnimStateStore();
        CMemoryArchiveReader reader(data);
        ReadAnimationStates(*m_loadedAnimStates, reader);
    }

    // The reader checks the declared size and the CRC: a missing, short or damaged entry fails the load.
    std::vector<uint8_t> bin;
    if (!archive.ReadEntry("bin", bin)) {
        DestroyLoadedAnimStates(m_loadedAnimStates);
        m_loadedAnimStates = nullptr;
        return refuse("its game state is missing or damaged");
    }
    bin.push_back(0);
    const bool result = ScriptLoadWorld(bin.data(), uint32_t(bin.size() - 1), areaInitial, path);
    if (!result) return refuse("the game refused its state");
    g_last_savegame.TrySet(name.GetReplaced(m_savePrefix, String()));
    return result;
}

bool CSaveSystem::ResumeGame() {
    return Load(String::Format("%s%s", m_savePrefix.c_str(), g_last_savegame.GetValue().c_str()), true);
}

bool CSaveSystem::CanResumeGame() const {
    const String last = g_last_savegame.GetValue();
    const String folder = GetProfileFolder();
    if (last.IsEmpty() || folder.IsEmpty()) return false;
    const String name = String::Format("%s%s", m_savePrefix.c_str(), last.c_str());
    if (!SaveSystemLoadLocal::IsSafeFileName(name)) return false;
    const String path = String::Format("%s\\%s.%s", folder.c_str(), name.c_str(), m_binaryExtension.c_str());
    return iq::os::GetFileSize(path.c_str()) >= 0;
}

ScriptObject CSaveSystem::DeserializeValue(const uint8_t* bytes, uint32_t length, const String& source) {
    using namespace SaveSystemLoadLocal;
    if (!g_pScriptVM || !bytes) return FalseValue();
    IQ_SCRIPT_VM_ENTRY();
    const uint8_t* rest = bytes;
    ScriptObject value;
    if (length > 3 && HasBinaryMarker(3, bytes, rest)) {
        SCObject read;
        if (!ReadScriptValueFromBuffer(g_pScriptVM, rest, length - 3, read)) return FalseValue();
        value = read;
        return value;
    }
    bool ran;
    {
        // Whatever the block left in cycles is released when its run is over; the value read back is held.
        SCReleaseScope scope(g_pScriptVM->m_pSharedState);
        ran = RunSandboxed(bytes, length, source, value);
    }
    if (!ran) return FalseValue();
    return value;
}

bool CSaveSystem::ScriptLoadWorld(const uint8_t* bytes, uint32_t length, bool areaInitial, const String& source) {
    const ScriptObject value = DeserializeValue(bytes, length, source);
    ScriptObject world;
    GetScriptWorld(world);
    if (world.IsNull()) return false;
    ScriptObject result;
    CScriptCall().BeginMethodByName(world, "LoadWorld").PushObject(value).PushBool(areaInitial).CallWithResult(result);
    return SaveSystemLoadLocal::AnsweredTrue(result);
}

bool CSaveSystem::ScriptLoadProfile(const uint8_t* bytes, uint32_t length, const String& name, const String& source) {
    ScriptObject world;
    GetScriptWorld(world);
    if (world.IsNull()) return false;
    const ScriptObject user = world.GetValueByName("qm_User");
    const ScriptObject profile = user.IsNull() ? user : user.GetValueByName("qm_Profile");
    if (!bytes) {
        CScriptCall().BeginMethodByName(profile, "CreateProfile").PushString(name.c_str()).Finish();
        return true;
    }
    const ScriptObject value = DeserializeValue(bytes, length, source);
    ScriptObject result;
    CScriptCall().BeginMethodByName(profile, "Load").PushObject(value).CallWithResult(result);
    return SaveSystemLoadLocal::AnsweredTrue(result);
}
