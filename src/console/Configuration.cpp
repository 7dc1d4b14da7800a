// Loading, seeding and writing the configuration files, and the baseline the writer compares against.
#include "console/Configuration.h"

#include <cstring>

#include "console/CVar.h"
#include "console/Commands.h"
#include "console/Console.h"
#include "core/FileAtomic.h"
#include "core/FileContainer.h"
#include "core/FileSystem.h"
#include "core/HeapSort.h"
#include "core/StringConstants.h"
#include "core/StringScratch.h"

namespace {

struct ConfigFileNames {
    String userVariables{"config.cfg"};
    String userBindings{"binds.cfg"};
    String defaultVariables{"data\\default.cfg"};
    String defaultBindings{"data\\binds.cfg"};
    String autoexec{"autoexec.cfg"};
};

const ConfigFileNames& Names() {
    static const ConfigFileNames names;
    return names;
}

String InFolder(const String& folder, const String& name) {
    const String withSeparator = CStringBuffer::Concat(folder, g_strBackslash.c_str(), 1);
    return CStringBuffer::Concat(withSeparator, name.c_str(), name.Length());
}

// A text as it may stand between double quotes on one line: every double quote gets a backslash (the
// command grammar takes it off again) and line breaks are dropped, since a line is one command text.
String QuoteSafe(const String& text) {
    const char* chars = text.c_str();
    if (!std::strpbrk(chars, "\"\r\n")) {
        return text;
    }
    int32_t length = 0;
    for (const char* p = chars; *p; ++p) {
        length += *p == '"' ? 2 : (*p == '\r' || *p == '\n') ? 0 : 1;
    }
    CStringScratch scratch(length);
    char* out = scratch.Chars();
    if (!out) {
        return g_emptyString;
    }
    for (const char* p = chars; *p; ++p) {
        if (*p == '"') {
            *out++ = '\\';
        } else if (*p == '\r' || *p == '\n') {
            continue;
        }
        *out++ = *p;
    }
    return scratch.Intern();
}

int CompareText(const String& a, const String& b) { return std::strcmp(a.c_str(), b.c_str()); }

// The file goes in place whole when its writer closes, so a crash never leaves half a configuration.
Ptr<CFileWriterContainer> OpenForWriting(const String& path) {
    IFile* file = new CFileAtomic();
    Ptr<CFileWriterContainer> writer(file ? new CFileWriterContainer(file) : nullptr);
    if (!writer) {
        delete file;
        return Ptr<CFileWriterContainer>();
    }
    if (!file->OpenWrite(path, false)) {
        return Ptr<CFileWriterContainer>();
    }
    return writer;
}

// The variable lines of config.cfg; false when a line was not written whole.
bool WriteVariables(const Ptr<CFileWriterContainer>& writer) {
    CConfigBaseline& baseline = GetConfigBaseline();
    TDynArray<CVar*> variables;
    for (TTreeIterator<CVar::Registry> it(CVar::GetRegistry()); !it.IsEnd(); it.Advance()) {
        if (!it->value->IsReadOnly()) {
            variables.Add(it->value);
        }
    }
    HeapSortAscending(variables.begin(), variables.end(),
                      [](const CVar* a, const CVar* b) { return CompareText(a->name, b->name); });

    bool ok = true;
    for (CVar* v : variables) {
        auto* entry = baseline.variables.FindOrInsert(v->name).element;
        if (!entry) {
            return false;
        }
        const TPair<String, String> was = entry->value;
        if (!v->ValueEquals(was.second)) {
            ok &= FilePrintf(writer, "%s \"%s\"\r\n", v->name.c_str(), QuoteSafe(v->value).c_str());
        }
        if (!v->DefaultEquals(was.first)) {
            ok &=
                FilePrintf(writer, "%s%s \"%s\"\r\n", "default:", v->name.c_str(), QuoteSafe(v->defaultValue).c_str());
        }
    }
    return ok;
}

// The binding lines of binds.cfg; false when a line was not written whole.
bool WriteBindings(const Ptr<CFileWriterContainer>& writer) {
    CConfigBaseline& baseline = GetConfigBaseline();
    TKeyBindingMap current;
    FormatInstalledKeyBindings(current);
    TDynArray<String> keys;
    for (TTreeIterator<TKeyBindingMap> it(current); !it.IsEnd(); it.Advance()) {
        keys.Add(it->key);
    }
    HeapSortAscending(keys.begin(), keys.end(), CompareText);

    bool ok = true;
    for (const String& key : keys) {
        // A backslash joins the next character in the command grammar, so no spelling of the "\\" key
        // reads back: its bindings last until the program ends rather than turning into wrong ones.
        if (std::strchr(key.c_str(), '\\')) {
            continue;
        }
        const CCommandBind& bind = *current.FindValue(key);
        auto* entry = baseline.bindings.FindOrInsert(key).element;
        if (!entry) {
            return false;
        }
        if (entry->value.command != bind.command || entry->value.flag != bind.flag) {
            // A bare "'" would open a quoted word, so such a key text goes between double quotes.
            const char* keyQuote = std::strchr(key.c_str(), '\'') ? "\"" : "";
            ok &= FilePrintf(writer, "bind %s%s%s \"%s\"%s\r\n", keyQuote, key.c_str(), keyQuote,
                             QuoteSafe(bind.command).c_str(), bind.flag ? "" : " \"0\"");
        }
    }
    return ok;
}

}  // namespace

namespace ConfigurationLocal {

// Files that run themselves through "exec" (directly or in a ring) would recurse until the stack runs out.
constexpr int kMaxExecDepth = 16;
int s_execDepth = 0;
// Set when a nested run was refused; the outermost run clears it. Until then every nested file is refused
// without a further line, so several "exec" lines in a ring cannot multiply the work or the messages.
bool s_execRefused = false;

// Runs one line of a file command by command, as the console runs a typed line: a failure ends the line and
// says which file and line it came from; with echo the line and every result are printed as typed lines are.
void RunConfigLine(const String& line, const String& path, int number, bool echo) {
    TParsedCommands commands;
    CCommands::ParseCommands(line, commands);
    if (echo) {
        g_console.Print(nullptr, CConsole::kEchoColour, "> %s\n", line.c_str());
    }
    for (TTreeIterator<TParsedCommands> it(commands); !it.IsEnd(); it.Advance()) {
        TConstKeyPair<String, String> result;
        if (!CCommands::Call(it->value, result)) {
            g_console.Print(nullptr, CConsole::kFailureColour, "Error: \"%s\", line %d: %s\n", path.c_str(), number,
                            result.value.IsEmpty() ? "Unknown error" : result.value.c_str());
            return;
        }
        if (echo && !result.value.IsEmpty()) {
            g_console.Print(nullptr, CConsole::kSuccessColour, "%s\n", result.value.c_str());
        }
    }
}

}  // namespace ConfigurationLocal

CConfigBaseline& GetConfigBaseline() {
    static CConfigBaseline baseline;
    return baseline;
}

void GetUserConfigFileNames(TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>>& out) {
    out.Add(Names().userVariables);
    out.Add(Names().userBindings);
}

String GetDefaultConfigFileName(String name) {
    if (name == Names().userVariables) {
        return Names().defaultVariables;
    }
    if (name == Names().userBindings) {
        return Names().defaultBindings;
    }
    return g_emptyString;
}

bool ExecConfigFile(String path, bool echo) {
    using namespace ConfigurationLocal;
    if (!g_fileSystem) {
        return false;
    }
    if (s_execDepth >= kMaxExecDepth || (s_execDepth > 0 && s_execRefused)) {
        if (!s_execRefused) {
            g_console.Print(nullptr, CConsole::kFailureColour,
                            "Error: \"%s\" is not run: config files nest deeper than %d levels\n", path.c_str(),
                            kMaxExecDepth);
            s_execRefused = true;
        }
        return false;
    }
    const String text = g_fileSystem->LoadTextFile(path);
    if (text.IsEmpty()) {
        return false;
    }
    TDynArray<String> lines;
    String::Split(text, lines, g_strNewline);
    ++s_execDepth;
    int number = 0;
    for (const String& piece : lines) {
        ++number;
        const String line = piece.Trim();
        if (!line.IsEmpty() && line.c_str()[0] != '#') {
            RunConfigLine(line, path, number, echo);
        }
    }
    if (--s_execDepth == 0) {
        s_execRefused = false;
    }
    return true;
}

void CaptureConfigBaseline() {
    CConfigBaseline& baseline = GetConfigBaseline();
    for (TTreeIterator<CVar::Registry> it(CVar::GetRegistry()); !it.IsEnd(); it.Advance()) {
        const CVar* v = it->value;
        if (!v->IsReadOnly()) {
            baseline.variables.Set(v->name, TPair<String, String>(v->defaultValue, v->value));
        }
    }
    FormatInstalledKeyBindings(baseline.bindings);
}

ProfileFolderQueryFunc ProfileFolderQuery = nullptr;

String GetActiveProfileFolder() { return ProfileFolderQuery ? ProfileFolderQuery() : String(); }

bool LoadConfiguration() {
    ExecConfigFile(Names().defaultVariables);
    CaptureConfigBaseline();
    const String folder = GetActiveProfileFolder();
    if (folder.IsEmpty() || !g_fileSystem) {
        return true;
    }
    TDynArray<String> names;
    GetUserConfigFileNames(names);
    for (const String& name : names) {
        const String path = InFolder(folder, name);
        if (!g_fileSystem->FileExists(path)) {
            g_fileSystem->SaveTextFile(path, g_fileSystem->LoadTextFile(GetDefaultConfigFileName(name)));
        }
        ExecConfigFile(path);
    }
    return true;
}

bool WriteConfigFile(String folder) {
    if (folder.IsEmpty()) {
        folder = GetActiveProfileFolder();
    }
    if (folder.IsEmpty() || !g_fileSystem) {
        return false;
    }
    const Ptr<CFileWriterContainer> variables = OpenForWriting(InFolder(folder, Names().userVariables));
    if (!variables) {
        return false;
    }
    bool ok = WriteVariables(variables);
    ok = variables->file->Close() && ok;
    const Ptr<CFileWriterContainer> bindings = OpenForWriting(InFolder(folder, Names().userBindings));
    if (!bindings) {
        return false;
    }
    ok &= WriteBindings(bindings);
    ok = bindings->file->Close() && ok;
    return ok;
}
