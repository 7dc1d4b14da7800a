// CSaveSystem's profiles: the profile folders, profiles.cfg, creating, deleting and loading (switching to) a
// profile, and re-applying its settings to the running game.
#include <cstring>
#include <string>
#include <vector>

#include "console/CVar.h"
#include "console/Commands.h"
#include "console/Configuration.h"
#include "console/Console.h"
#include "core/FileDataSimpleXMLNode.h"
#include "core/FileSystem.h"
#include "core/KeyValueFile.h"
#include "core/ShellTrace.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/Directory.h"
#include "saves/SaveArchiveReader.h"
#include "saves/SaveArchiveWriter.h"
#include "saves/SaveServices.h"
#include "saves/SaveSystem.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"

namespace SaveSystemProfilesLocal {

using TNameArray = TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>>;

// How much of a profile archive the scripts can be given.
enum class EArchiveState { Missing, NoData, Damaged, Readable };

struct CProfileArchive {
    EArchiveState state = EArchiveState::Missing;
    std::vector<uint8_t> file;  // the whole archive, when it was read
    std::vector<uint8_t> bin;   // the "bin" entry with a NUL after it, when readable
};

String Join(const String& folder, const String& name) { return String::Format("%s\\%s", folder.c_str(), name.c_str()); }

void ReadProfileArchive(const String& path, CProfileArchive& archive) {
    archive.state = EArchiveState::Missing;
    archive.file.clear();
    archive.bin.clear();
    if (iq::os::GetFileSize(path.c_str()) < 0) return;
    archive.state = EArchiveState::Damaged;
    CSaveArchiveReader reader;
    if (!CSaveArchiveReader::LoadFile(path.c_str(), archive.file) ||
        !reader.Open(archive.file.data(), archive.file.size())) {
        return;
    }
    if (reader.GetEntrySize("bin") < 0) {
        archive.state = EArchiveState::NoData;
        return;
    }
    if (!reader.ReadEntry("bin", archive.bin)) return;
    archive.bin.push_back(0);
    archive.state = EArchiveState::Readable;
}

// Settings files are replaced whole, so a crash never leaves half of one.
bool WriteTextFile(const String& path, const String& text) {
    return iq::os::WriteFileAtomic(path.c_str(), text.c_str(), size_t(text.Length()));
}

// Moves an unreadable archive to "<path>.corrupt-<time>" (a further "-N" when that name is taken); the new
// name, empty when it could not be moved.
String MoveAside(const String& path) {
    const String base =
        String::Format("%s.corrupt-%lld", path.c_str(), static_cast<long long>(GetSaveServices().currentTime()));
    String target = base;
    for (int32_t n = 2; n < 100; ++n) {
        if (iq::os::RenameFile(path.c_str(), target.c_str())) return target;
        if (iq::os::GetFileSize(target.c_str()) < 0) return String();
        target = String::Format("%s-%d", base.c_str(), n);
    }
    return String();
}

void CallCheckAchievements() {
    ScriptObject world;
    GetScriptWorld(world);
    if (world.IsNull()) return;
    const ScriptObject user = world.GetValueByName("qm_User");
    if (user.IsNull()) return;
    CScriptCall().BeginMethodByName(user, "CheckAchievements").Finish();
}

// The name as an error line may quote it: control characters become "\xNN", so a name can neither break the
// line nor drive the terminal that echoes the console.
String EscapeControlCharacters(const String& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char* c = name.c_str(); *c; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        } else {
            out += *c;
        }
    }
    return String(out.c_str());
}

void ReportInvalidName(const String& name) {
    g_console.Print(nullptr, CConsole::kFailureColour,
                    "Error: \"%s\" is no valid profile name (1 to %d characters, not blank, no \"/\", \"\\\", \":\" "
                    "or control characters, not starting with \".\")\n",
                    EscapeControlCharacters(name).c_str(), CSaveSystem::kMaxProfileNameLength);
}

}  // namespace SaveSystemProfilesLocal

bool CSaveSystem::IsValidProfileName(const String& name) {
    const char* text = name.c_str();
    const int32_t length = name.Length();
    if (length < 1 || length > kMaxProfileNameLength || text[0] == '.') return false;
    bool visible = false;
    for (const char* c = text; *c; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (u < 0x20 || u == 0x7F || u == '/' || u == '\\' || u == ':') return false;
        visible = visible || u != ' ';
    }
    // A name of blanks only would show as nothing in the menus.
    return visible;
}

void CSaveSystem::InitProfiles(const String& userFolder) {
    using namespace SaveSystemProfilesLocal;
    ShellTrace("CSaveSystem::InitProfiles");
    m_userFolder = userFolder;
    profileName = String();
    // Without a user folder the profiles folder would be the root of the file system.
    profilesBasePath = userFolder.IsEmpty() ? String() : Join(userFolder, String("profiles"));
    if (profilesBasePath.IsEmpty()) return;

    TProfileList list;
    EnumerateProfiles(list);
    String wanted;
    TMap<String, String> values;
    const String listPath = Join(m_userFolder, m_profilesListFileName);
    bool readable = false;
    if (LoadKeyValueFile(values, listPath)) {
        const String* value = values.FindValue(String("active_profile"));
        if (value) wanted = *value;
        readable = value != nullptr;
    }
    bool listed = false;
    for (const StringPairWithIndex& entry : list) {
        listed = listed || entry.second == wanted;
    }
    if (!listed) wanted = list.Count() ? list[0].second : String();
    profileName = wanted;
    // A list that cannot be read is written anew with the next profile change: the old one is kept beside it.
    if (!readable && iq::os::GetFileSize(listPath.c_str()) > 0) KeepUnreadableProfilesList(listPath);
}

void CSaveSystem::KeepUnreadableProfilesList(const String& listPath) const {
    String kept;
    for (int32_t number = 1; number < 100 && kept.IsEmpty(); ++number) {
        const String name = number == 1 ? String::Format("%s.damaged", listPath.c_str())
                                        : String::Format("%s.damaged%d", listPath.c_str(), int(number));
        if (iq::os::GetFileSize(name.c_str()) < 0) kept = name;
    }
    const bool moved = !kept.IsEmpty() && iq::os::RenameFile(listPath.c_str(), kept.c_str());
    const String active = profileName.IsEmpty() ? String("none") : String::Format("\"%s\"", profileName.c_str());
    if (moved) {
        const int32_t slash = kept.FindLastChar(-1, '\\');
        g_console.Print(nullptr, CConsole::kFailureColour,
                        "Error: \"%s\" could not be read and is kept as \"%s\"; the active profile is %s\n",
                        m_profilesListFileName.c_str(), slash < 0 ? kept.c_str() : kept.c_str() + slash + 1,
                        active.c_str());
    } else {
        g_console.Print(nullptr, CConsole::kFailureColour,
                        "Error: \"%s\" could not be read and will be replaced; the active profile is %s\n",
                        m_profilesListFileName.c_str(), active.c_str());
    }
}

void CSaveSystem::EnumerateProfiles(TProfileList& list) const {
    list.Clear();
    if (profilesBasePath.IsEmpty()) return;
    TFileNameArray folders;
    CFileSystem::ScanDirectory(folders, false, profilesBasePath);
    const String slash("/");
    const String backslash("\\");
    for (const String& path : folders) {
        String text = path.GetReplaced(slash, backslash);
        if (text.Length() > 0 && text.c_str()[text.Length() - 1] == '\\') text = text.SubString(text.Length() - 1, 0);
        const int32_t last = text.FindLastChar(-1, '\\');
        const String folderName = last < 0 ? text : text.SubString(-1, last + 1);
        // A folder whose name could not have been given to a profile (blank, control characters, too long) is
        // none: it can neither be listed nor become the active profile.
        if (!IsValidProfileName(folderName)) continue;
        StringPairWithIndex entry;
        entry.first = path;
        entry.second = CStringBuffer::MakeLower(folderName.c_str());
        list.Add(entry);
    }
}

bool CSaveSystem::WriteActiveProfile() {
    if (m_userFolder.IsEmpty()) return false;
    TMap<String, String> values;
    values.Set(String("active_profile"), profileName);
    return WriteKeyValueFile(values, SaveSystemProfilesLocal::Join(m_userFolder, m_profilesListFileName));
}

bool CSaveSystem::CreateProfile(const String& name, bool steam) {
    using namespace SaveSystemProfilesLocal;
    if (!IsValidProfileName(name)) {
        ReportInvalidName(name);
        return false;
    }
    if (profilesBasePath.IsEmpty()) return false;
    const String folder = Join(profilesBasePath, CStringBuffer::MakeLower(name.c_str()));
    // Lookups ignore letter case, so this also finds "Bob" for "bob": making it again would reset it.
    if (iq::os::GetFileSize(folder.c_str()) >= 0) {
        g_console.Print(nullptr, CConsole::kFailureColour, "Error: a profile named \"%s\" exists already\n",
                        name.c_str());
        return false;
    }
    iq::os::CreateDirectoryTree(folder.c_str());

    // The archive holds only its meta; the first load makes the scripts' data.
    CFileDataSimpleXMLNode::NodePtr node(new CFileDataSimpleXMLNode(String("meta")));
    if (!node) return false;
    node->SetAttribute(String("steam"), String(steam ? "1" : "0"));
    node->SetAttribute(String("timestamp"),
                       String::Format("%lld", static_cast<long long>(GetSaveServices().currentTime())));
    TDynArray<char, TaggedAllocator<MEMTAG_XML>> meta;
    CSaveArchiveWriter archive;
    if (!node->Write(meta) || !archive.WriteEntry("meta", meta.Data(), meta.Count()) || !archive.Finish()) return false;
    const String archivePath = Join(folder, m_profileFileName);
    if (!iq::os::WriteFileAtomic(archivePath.c_str(), archive.Bytes().data(), archive.Bytes().size())) return false;

    TNameArray names;
    GetUserConfigFileNames(names);
    // The new player starts with the active player's settings, written out first so they are current. A
    // file the writer left empty (nothing differs from the defaults) is copied as it is.
    bool copied = false;
    if (!profileName.IsEmpty() && g_fileSystem) {
        WriteConfigFile(String());
        const String active = GetProfileFolder();
        copied = true;
        for (const String& file : names) {
            const String source = Join(active, file);
            const int64_t size = iq::os::GetFileSize(source.c_str());
            const String text = size > 0 ? g_fileSystem->LoadTextFile(source) : String();
            if (size < 0 || (size > 0 && text.IsEmpty()) || !WriteTextFile(Join(folder, file), text)) {
                copied = false;
                break;
            }
        }
    }
    if (!copied) {
        for (const String& file : names) {
            const String defaults = GetDefaultConfigFileName(file);
            if (!ExecConfigFile(defaults)) continue;
            const String text = g_fileSystem ? g_fileSystem->LoadTextFile(defaults) : String();
            if (text.IsEmpty() || !WriteTextFile(Join(folder, file), text)) return false;
        }
        WriteConfigFile(folder);
        // Only the executed defaults may bring an automatic texture quality: a copy keeps the active player's.
        GetSaveServices().applyAutoTextureQuality();
    }
    return true;
}

bool CSaveSystem::DeleteProfile(const String& name) {
    using namespace SaveSystemProfilesLocal;
    if (!IsValidProfileName(name)) {
        ReportInvalidName(name);
        return false;
    }
    // Folder lookups ignore letter case, so "Bob" names the active "bob" as well.
    if (profilesBasePath.IsEmpty() || CStringBuffer::MakeLower(name.c_str()) == profileName) return false;
    return CFileSystem::RemoveDirectory(Join(profilesBasePath, name));
}

bool CSaveSystem::LoadProfile(const String& name, bool reapplySettings) {
    using namespace SaveSystemProfilesLocal;
    if (name.IsEmpty()) return false;
    if (!IsValidProfileName(name)) {
        ReportInvalidName(name);
        return false;
    }
    if (profilesBasePath.IsEmpty()) return false;
    const String lower = CStringBuffer::MakeLower(name.c_str());
    const String previous = profileName;
    m_normalSaveCount = -1;
    m_finalSaveCount = -1;
    profileName = lower;
    bool result = LoadProfileData(lower);
    if (!result) {
        profileName = previous;
    } else {
        CallCheckAchievements();
        if (reapplySettings) result = ReapplySettings();
    }
    WriteActiveProfile();
    GetSaveServices().applyAutoTextureQuality();
    return result;
}

// The archive, else its backup, to the scripts. Fresh data are made only for a profile that has none yet (no
// archive and no backup, or an archive without "bin") or once every unreadable archive is moved aside. A
// refusal by the scripts keeps both files: the data may be good for other scripts.
bool CSaveSystem::LoadProfileData(const String& name) {
    using namespace SaveSystemProfilesLocal;
    const String path = Join(Join(profilesBasePath, name), m_profileFileName);
    const String backupPath = String::Format("%sb", path.c_str());
    CProfileArchive primary;
    ReadProfileArchive(path, primary);
    const bool backupExists = iq::os::GetFileSize(backupPath.c_str()) >= 0;
    if (primary.state == EArchiveState::NoData || (primary.state == EArchiveState::Missing && !backupExists)) {
        return ScriptLoadProfile(nullptr, 0, name);
    }
    bool refused = false;
    if (primary.state == EArchiveState::Readable) {
        if (ScriptLoadProfile(primary.bin.data(), uint32_t(primary.bin.size() - 1), name, path)) return true;
        refused = true;
    }
    CProfileArchive backup;
    ReadProfileArchive(backupPath, backup);
    if (backup.state == EArchiveState::Readable) {
        if (ScriptLoadProfile(backup.bin.data(), uint32_t(backup.bin.size() - 1), name, backupPath)) {
            // The copy goes only once the archive holds it.
            if (iq::os::WriteFileAtomic(path.c_str(), backup.file.data(), backup.file.size())) {
                iq::os::DeleteFile(backupPath.c_str());
            }
            return true;
        }
        refused = true;
    }
    if (refused) {
        g_console.Print(nullptr, CConsole::kFailureColour, "Error: the scripts refused the data of profile \"%s\"\n",
                        name.c_str());
        return false;
    }

    String moved;
    const struct {
        const CProfileArchive& archive;
        const String& path;
    } archives[] = {{primary, path}, {backup, backupPath}};
    for (const auto& entry : archives) {
        if (entry.archive.state != EArchiveState::Damaged) continue;
        const String target = MoveAside(entry.path);
        if (target.IsEmpty()) {
            g_console.Print(nullptr, CConsole::kFailureColour,
                            "Error: profile \"%s\": the unreadable \"%s\" could not be moved aside\n", name.c_str(),
                            entry.path.c_str());
            return false;
        }
        moved = moved.IsEmpty() ? target : String::Format("%s, %s", moved.c_str(), target.c_str());
    }
    if (!moved.IsEmpty()) {
        g_console.Print(nullptr, CConsole::kFailureColour,
                        "Error: profile \"%s\" could not be read; its archives were moved to %s and it starts anew\n",
                        name.c_str(), moved.c_str());
    }
    return ScriptLoadProfile(nullptr, 0, name);
}

// Switches the running game to the active profile's settings files.
bool CSaveSystem::ReapplySettings() {
    using namespace SaveSystemProfilesLocal;
    SSaveServices& services = GetSaveServices();
    TMap<String, String> snapshot;
    for (TTreeIterator<CVar::Registry> it(CVar::GetRegistry()); !it.IsEnd(); it.Advance()) {
        snapshot.Set(it->value->name, it->value->GetValue());
    }
    services.clearKeyBindings();
    CVar::RestoreAllDefaults();
    const bool result = ExecConfigFile(String("data\\default.cfg"));
    TNameArray names;
    GetUserConfigFileNames(names);
    const String folder = GetProfileFolder();
    for (const String& file : names) {
        const String path = Join(folder, file);
        if (g_fileSystem && !g_fileSystem->FileExists(path)) {
            WriteTextFile(path, g_fileSystem->LoadTextFile(GetDefaultConfigFileName(file)));
        }
        ExecConfigFile(path);
    }
    if (!result) return false;

    const String forceStereo("s_sound_forcestereo");
    bool restartSound = false;
    bool restartVideo = false;
    bool restartGame = false;
    for (TTreeIterator<CVar::Registry> it(CVar::GetRegistry()); !it.IsEnd(); it.Advance()) {
        const CVar* variable = it->value;
        const String* was = snapshot.FindValue(variable->name);
        if (variable->ValueEquals(was ? *was : String())) continue;
        restartSound = restartSound || variable->name == forceStereo;
        restartVideo = restartVideo || variable->HasFlag(ECVarFlag::VideoRestart);
        restartGame = restartGame || variable->HasFlag(ECVarFlag::AppRestart);
    }
    if (restartSound) services.restartSound();
    if (restartVideo) {
        CCommands::ExecuteString(String("vid_restart"));
        services.reapplyMouseCapture();
    }
    if (restartGame) services.queueMenuNotice("UI_info_changes_requires_restart");
    return true;
}

void CSaveSystem::LoadActiveProfile() {
    ShellTrace("CSaveSystem::LoadActiveProfile");
    const String name = profileName;
    profileName = String();
    if (!name.IsEmpty() && !LoadProfile(name, false)) profileName = String();
}
