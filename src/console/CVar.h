// CVar and CVarDesc: the console variables, their descriptors and the registry that finds them by name.
#pragma once

#include <cstdint>

#include "console/Commands.h"
#include "core/DynArray.h"
#include "core/Map.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/RelaxedAtomic.h"
#include "core/ScriptHandle.h"
#include "core/String.h"
#include "core/TPair.h"

// Every tunable setting is a global CVar: a text value with its integer and float readings, a default, a
// descriptor, flags and change callbacks. Each variable is also two console commands, its name and
// "default:" + its name. Variables are globals that register themselves while they are constructed (the
// registry is built on first use), so any static initialiser may declare one.
//
// Writers go through the setters, which keep the text and both readings consistent and then notify the
// callbacks; no setter refuses a text or clamps it to the range (the range only describes). One thread at a
// time sets a given variable. Hot code on any thread may read `intValue` and `floatValue` while it is being
// set; the text is read through GetValue from other threads, since text changes happen under a lock.

// Descriptor type codes.
enum class ECVarType : int32_t {
    Text = 1,
    Int = 2,
    Float = 4,
    Bool = 8,
    Color = 16,
    ColorAlpha = 32,
    Enum = 64,
};

// Flag bits.
enum class ECVarFlag : uint32_t {
    ReadOnly = 1,      // consoles, configuration files and the Try setters leave it alone
    VideoRestart = 2,  // a profile load that changes it re-applies the video mode
    AppRestart = 4,    // a profile load that changes it shows the restart notice
};

class CVar;
class CUIControl;

// Called after every change with a copy of the variable's name and the variable itself.
using CVarChangeCallback = void (*)(String name, CVar* variable);

using TCVarEntry = TPair<String, String>;  // an option: (value text, label)
using TCVarEntries = TDynArray<TCVarEntry, TaggedAllocator<MEMTAG_DYNARRAY>>;

class CVarDesc {
public:
    CVarDesc() = default;
    // A descriptor without options; minValue and maxValue -1.0 mean "no range".
    CVarDesc(String description, int32_t type, float minValue, float maxValue);

    // An enumeration of two to six options: the first two always, each later one unless both of its
    // texts are empty. Range -1.0/-1.0.
    static CVarDesc CreateEnum(String description, const TCVarEntry& e1, const TCVarEntry& e2,
                               const TCVarEntry& e3 = {}, const TCVarEntry& e4 = {}, const TCVarEntry& e5 = {},
                               const TCVarEntry& e6 = {});
    // An enumeration of any number of options (the option lists built at run time). Range -1.0/-1.0; the
    // options are copied into an array of exactly their count.
    static CVarDesc CreateEnumFromList(String description, const TCVarEntries& entries);
    // The enumeration of the debug render modes: values "0" to "13" labelled by DebugRenderModeNames.
    static CVarDesc CreateIndexedEnum(String description);

    String description;
    int32_t type = int32_t(ECVarType::Text);
    float minValue = -1.0f;
    float maxValue = -1.0f;
    TCVarEntries entries;
};

// The 14 labels of the debug render modes, built among the variables just before r_debug_render_mode.
extern const String DebugRenderModeNames[14];

// Scripts reach a variable through a handle (CVar.GetVar), which dies with the variable.
class CVar : public CScriptHandleTarget {
public:
    using Registry = TMap<String, CVar*, TaggedAllocator<MEMTAG_MAP>>;

    // Sets the default as the value (parsed and validated), takes the registry entry of the name (a later
    // variable of the same name takes it over) and registers the two commands.
    CVar(uint32_t flags, String name, String defaultValue, const CVarDesc& desc);
    // Removes the registry entry of the name.
    virtual ~CVar();
    CVar(const CVar&) = delete;
    CVar& operator=(const CVar&) = delete;

    // The variable registered under the name; null when there is none.
    static CVar* Find(String name);
    static CVar* FindOrNull(String name);
    // The registry, built on first use. Ordered by the names' container addresses.
    static Registry& GetRegistry();

    String GetName() const { return name; }
    String GetDefault() const;
    // A copy of the current text; safe from any thread.
    String GetValue() const;
    int32_t GetInt() const { return intValue; }
    float GetFloat() const { return floatValue; }
    // The current text as the scripts read it: valid until the variable changes. Main thread.
    const char* GetPChar() const { return value.c_str(); }
    bool HasFlag(ECVarFlag flag) const { return (flags & uint32_t(flag)) != 0; }
    bool IsReadOnly() const { return HasFlag(ECVarFlag::ReadOnly); }

    // Stores a text, derives the readings, validates (enumerations accept any text here) and notifies.
    // Setting the identical text does nothing.
    void Set(String text);
    // The number setters do nothing when the reading is unchanged.
    void SetInt(int32_t n);
    void SetFloat(float f);
    // Set with a C text (the scripts' setter; writes read-only variables too).
    void SetString(const char* text) { Set(String(text ? text : "")); }
    // The same, refused (false, nothing changed) on a read-only variable.
    bool TrySet(String text);
    bool TrySetInt(int32_t n);
    bool TrySetFloat(float f);
    // Replaces the default only: the value stays, nothing is validated or notified.
    void SetDefault(String text);
    // Replaces the descriptor, validates with the enumeration check and notifies; always true.
    bool SetDescriptor(const CVarDesc& d);
    // Bool: value becomes "0" or "1". Enum with checkEnum: a value that is no option's value becomes the
    // first option's (the empty text without options), through Set.
    void Validate(bool checkEnum);

    // By the type: Float within 0.0001, Int by atoi, everything else by identical text.
    bool ValueEquals(String text) const;
    bool DefaultEquals(String text) const;
    // Every writable variable back to its default.
    static void RestoreAllDefaults();

    // False when the function is already in the list.
    bool AddChangeCallback(CVarChangeCallback f);
    // Keeps the order of the others; false when absent.
    bool RemoveChangeCallback(CVarChangeCallback f);
    // Calls them in order. The count is read again after each call, so a callback that removes itself
    // makes the one after it skip this round.
    void CallChangeCallbacks();

    // Name completion (CVarCompletion.cpp). The writable variables whose names begin with typed, sorted
    // without regard to case, in the shared completion list; count is their number (at most 1000) and
    // prefix their longest common beginning.
    static String* CompleteName(int& count, String& prefix, String typed);
    // Appends the names as one line of columns 20, 40, ... characters wide (every name followed by at
    // least one blank), then a zero character.
    static void FormatNameColumns(const String* names, int count,
                                  TDynArray<char, TaggedAllocator<MEMTAG_DYNARRAY>>& out);
    // The same into a buffer the caller sized for the text.
    static void FormatNameColumnsFixed(const String* names, int count, char* out);

    // Controls that edit variables (defined with the UI controls, so this library does not link the UI).
    // None checks that the control was made for the variable. The control for the variable's type; the
    // flag shows a ranged float as a percentage. Null when the variable is null or memory runs out.
    static Ptr<CUIControl> CreateControl(CVar* variable, bool flag);
    // An enumeration's options into its combo box; any other pair is left alone.
    static void FillEnumControl(CVar* variable, const Ptr<CUIControl>& control);
    // The variable's current value into the control, also into a read-only one.
    static void UpdateControl(CVar* variable, const Ptr<CUIControl>& control);
    // The control's value as the text the variable takes.
    static String GetControlValueText(CVar* variable, const Ptr<CUIControl>& control);

    // The command handler of both commands of every variable.
    static bool HandleCommand(int mode, const TCommandWords* words, TConstKeyPair<String, String>* result);
    // The type line of the help text.
    static String GetTypeText(const CVarDesc& d);

    String name;
    uint32_t flags;
    String defaultValue;
    CVarDesc desc;
    // Written under the global reference lock so that GetValue can copy it from any thread.
    String value;
    TRelaxedAtomic<int32_t> intValue{0};
    TRelaxedAtomic<float> floatValue{0.0f};
    TDynArray<CVarChangeCallback, TaggedAllocator<MEMTAG_DYNARRAY>> callbacks;

private:
    void StoreValue(const String& text);
};
