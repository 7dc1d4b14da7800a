// Tests of the console variables built from the table: every row against the registry, and sample settings.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/CVarTable.h"
#include "console/Commands.h"
#include "console/vars/CVarTableMacros.h"

namespace {

struct Option {
    const char* value;
    const char* label;
};

// One table entry as its macro declares it, next to the address of the variable of the same
// identifier. The macros below expand CVarTable.inc into a list of these, and
// EveryRowIsRegisteredAsDeclared compares each with what the registry holds. indexed marks an
// enumeration whose options come from a label table, so its own options stay empty.
struct Row {
    const CVar* global;
    const char* name;
    int type;
    const char* def;
    float minValue;
    float maxValue;
    unsigned flags;
    const char* desc;
    std::vector<Option> options;
    bool indexed;
};

#define IQ_CVAR(id, name, type, def, flags, desc)                                                                    \
    Row{&id, name, IQ_CVAR_TYPE_CODE(type), def, IQ_CVAR_NO_RANGE, IQ_CVAR_NO_RANGE, IQ_CVAR_FLAG_BITS(flags), desc, \
        {},  false},
#define IQ_CVAR_RANGE(id, name, type, def, lo, hi, flags, desc) \
    Row{&id,                                                    \
        name,                                                   \
        IQ_CVAR_TYPE_CODE(type),                                \
        def,                                                    \
        static_cast<float>(lo),                                 \
        static_cast<float>(hi),                                 \
        IQ_CVAR_FLAG_BITS(flags),                               \
        desc,                                                   \
        {},                                                     \
        false},
// options arrives as a single argument, a run of IQ_CVAR_OPTION calls without commas between them.
// Each call supplies its own trailing comma, which turns the run into a valid initialiser list.
#define IQ_CVAR_ENUM(id, name, def, flags, desc, options) \
    Row{&id,                                              \
        name,                                             \
        IQ_CVAR_TYPE_CODE(Enum),                          \
        def,                                              \
        IQ_CVAR_NO_RANGE,                                 \
        IQ_CVAR_NO_RANGE,                                 \
        IQ_CVAR_FLAG_BITS(flags),                         \
        desc,                                             \
        {options},                                        \
        false},
#define IQ_CVAR_OPTION(value, label) Option{value, label},
#define IQ_CVAR_INDEXED_ENUM(id, name, def, flags, desc, labels)                                                     \
    Row{&id, name, IQ_CVAR_TYPE_CODE(Enum), def, IQ_CVAR_NO_RANGE, IQ_CVAR_NO_RANGE, IQ_CVAR_FLAG_BITS(flags), desc, \
        {},  true},
// Label tables yield no row; the indexed branch of the test reads DebugRenderModeNames itself.
#define IQ_CVAR_LABEL_TABLE(id, labels)
#define IQ_CVAR_LABEL(text)

const std::vector<Row>& Rows() {
    // Built on the first call and then shared. Each row takes just the variable's address, so the
    // list does not depend on which file's globals are constructed first.
    static const std::vector<Row> rows = {
#include "console/vars/CVarTable.inc"
    };
    return rows;
}

#undef IQ_CVAR
#undef IQ_CVAR_RANGE
#undef IQ_CVAR_ENUM
#undef IQ_CVAR_OPTION
#undef IQ_CVAR_INDEXED_ENUM
#undef IQ_CVAR_LABEL_TABLE
#undef IQ_CVAR_LABEL

constexpr int kBool = 8, kColor = 16, kColorAlpha = 32;

// What a fresh variable holds for its default, worked out here without the engine's parsers.
struct Expected {
    std::string value;
    int32_t intValue;
    float floatValue;
};

// A colour with a lowercase 0x prefix is read as 32 unsigned bits and taken as signed: 0xFF570000
// becomes -11075584, and the float is made from that signed number. A switch is reduced to 0 or 1,
// in its text as well. Other defaults keep their text and are read as far as they are numeric:
// 0.01 gives 0 and 0.01, data/scriptsbin/ gives 0 and 0.
Expected ExpectedFor(const Row& row) {
    const std::string def = row.def;
    if (def.empty()) {
        return {"", 0, 0.0f};
    }
    if ((row.type == kColor || row.type == kColorAlpha) && def.size() > 2 && def[0] == '0' && def[1] == 'x') {
        const auto bits = int32_t(uint32_t(std::strtoul(def.c_str() + 2, nullptr, 16)));
        return {def, bits, float(bits)};
    }
    if (row.type == kBool) {
        const bool on = std::atoi(def.c_str()) != 0;
        return {on ? "1" : "0", on ? 1 : 0, on ? 1.0f : 0.0f};
    }
    return {def, std::atoi(def.c_str()), float(std::strtod(def.c_str(), nullptr))};
}

// The registry must hold as many variables as the table, with values still at their defaults.
// SettingsNormaliseByType leaves its settings in place, r_shadows_res at 8192 for one, so this
// test has to run before it.
TEST(CVarGlobals, EveryRowIsRegisteredAsDeclared) {
    ASSERT_EQ(Rows().size(), 364u);
    EXPECT_EQ(CVar::GetRegistry().Count(), 364u);
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        CVar* v = CVar::Find(row.name);
        // The lookup must return the very object declared, not another of the same name.
        ASSERT_EQ(v, row.global);
        const Expected expected = ExpectedFor(row);
        EXPECT_STREQ(v->name.c_str(), row.name);
        EXPECT_STREQ(v->defaultValue.c_str(), row.def);
        EXPECT_EQ(v->value.c_str(), expected.value);
        EXPECT_EQ(int32_t(v->intValue), expected.intValue);
        EXPECT_EQ(float(v->floatValue), expected.floatValue);
        EXPECT_EQ(v->flags, row.flags);
        EXPECT_STREQ(v->desc.description.c_str(), row.desc);
        EXPECT_EQ(v->desc.type, row.type);
        EXPECT_EQ(v->desc.minValue, row.minValue);
        EXPECT_EQ(v->desc.maxValue, row.maxValue);
        EXPECT_TRUE(v->callbacks.IsEmpty());
        if (row.indexed) {
            // The values are the positions as text, "0" to "13", and the labels come from the
            // shared array at the same position.
            ASSERT_EQ(v->desc.entries.Count(), 14u);
            for (uint32_t i = 0; i < 14; ++i) {
                EXPECT_EQ(v->desc.entries[i].first.c_str(), std::to_string(i));
                EXPECT_EQ(v->desc.entries[i].second, DebugRenderModeNames[i]);
            }
        } else {
            ASSERT_EQ(v->desc.entries.Count(), row.options.size());
            for (uint32_t i = 0; i < row.options.size(); ++i) {
                EXPECT_STREQ(v->desc.entries[i].first.c_str(), row.options[i].value);
                EXPECT_STREQ(v->desc.entries[i].second.c_str(), row.options[i].label);
            }
        }
        // Both commands reach the variable.
        const auto* command = CCommands::GetRegistry().FindValue(row.name);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->handler, &CVar::HandleCommand);
        // For p_fps the two commands are p_fps and default:p_fps; the second is checked for
        // presence alone.
        const std::string defaultCommand = std::string("default:") + row.name;
        EXPECT_NE(CCommands::GetRegistry().FindValue(defaultCommand.c_str()), nullptr);
    }
}

// The labels are spelled out here because the test above compares the entries with
// DebugRenderModeNames itself and would still pass if both changed together.
TEST(CVarGlobals, DebugRenderModesAreLabelledInOrder) {
    const char* labels[] = {"standard",          "texture density",
                            "diffuse lighting",  "specular lighting",
                            "ambient occlusion", "emissive",
                            "normals",           "tangents",
                            "vertex color",      "diffuse mask",
                            "specular mask",     "specular exponent",
                            "light overdraw",    "depth"};
    ASSERT_EQ(r_debug_render_mode.desc.entries.Count(), 14u);
    for (uint32_t i = 0; i < 14; ++i) {
        EXPECT_STREQ(r_debug_render_mode.desc.entries[i].second.c_str(), labels[i]);
    }
}

// words[0] is the command and the rest are its arguments. The text returned is the value half of
// the answer, and ok, which must not be null, receives whether the call succeeded.
std::string CallLine(std::vector<const char*> words, bool* ok) {
    TCommandWords list;
    for (const char* word : words) {
        list.Add(word);
    }
    TConstKeyPair<String, String> result;
    *ok = CCommands::Call(list, result);
    return result.value.c_str();
}

// Tries three ways in, the name as a command, TrySetInt and the default: command. Each must report
// failure and leave the stored texts as they were.
TEST(CVarGlobals, ReadOnlyVariablesRefuseTheConsole) {
    for (const char* name : {"r_draw_fog_volumes", "p_fps", "ui_enabled"}) {
        CVar* v = CVar::Find(name);
        ASSERT_NE(v, nullptr);
        const std::string before = v->value.c_str();
        bool ok = true;
        EXPECT_EQ(CallLine({name, "7"}, &ok), std::string(name) + " is readonly");
        EXPECT_FALSE(ok);
        EXPECT_EQ(v->value.c_str(), before);
        EXPECT_FALSE(v->TrySetInt(7));
        EXPECT_FALSE(CCommands::ExecuteString((std::string("default:") + name + " 7").c_str()));
        // Comparing the default with the earlier value works because these variables still hold
        // their defaults.
        EXPECT_EQ(v->defaultValue.c_str(), before);
    }
}

TEST(CVarGlobals, SettingsNormaliseByType) {
    struct Case {
        CVar* variable;
        const char* text;
        const char* value;
        int32_t intValue;
    };
    // d_show_hints passes through two cases in order: "2" switches it on, then "true", which has
    // no leading digits, reads as 0 and switches it off. "0X10" keeps its text but counts as 0,
    // since the uppercase prefix is not read as hexadecimal. 8192 is stored although the row's
    // upper bound is 4096, so a console setting is not held to the range.
    const Case cases[] = {
        {&d_show_hints, "2", "1", 1},
        {&d_show_hints, "true", "0", 0},
        {&r_dissolve_border_color, "0xFF38384D", "0xFF38384D", int32_t(0xFF38384Du)},
        {&e_selection_color, "0x5500ff00", "0x5500ff00", 0x5500ff00},
        {&ui_color_focus, "0X10", "0X10", 0},
        {&r_shadows_res, "8192", "8192", 8192},
    };
    for (const Case& c : cases) {
        const std::string line = std::string(c.variable->name.c_str()) + " " + c.text;
        EXPECT_TRUE(CCommands::ExecuteString(line.c_str())) << line;
        EXPECT_STREQ(c.variable->value.c_str(), c.value) << line;
        EXPECT_EQ(int32_t(c.variable->intValue), c.intValue) << line;
        EXPECT_EQ(float(c.variable->floatValue), float(c.intValue)) << line;
    }
}

}  // namespace
