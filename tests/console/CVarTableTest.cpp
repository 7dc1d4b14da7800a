// Checks of the console-variable table files: group counts, declaration order, names, defaults and sample rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/vars/CVarTableMacros.h"

namespace CVarTableTestLocal {

// The table files are read as data: each pass defines the row macros differently, includes the
// .inc files and undefines the macros again, which gives constexpr arrays of rows, label tables
// and names. The tests compare the single groups, the full table and hand-written expectations
// with one another, using Find, OptionsOf and LabelsOf as lookups. Identifiers are kept as text,
// so no console variable has to exist.
struct Option {
    std::string_view value;
    std::string_view label;
};

// Records which macro wrote the row. The type alone cannot tell, since a plain IQ_CVAR row may
// carry the enum code too, with its options filled at run time.
enum class Shape { Plain, Ranged, Enum, IndexedEnum };

// One row as the macros hand it over. Options end at the first slot whose value has no data.
struct Row {
    std::string_view ident;
    std::string_view name;
    int type;
    std::string_view def;
    float minValue;
    float maxValue;
    unsigned flags;
    std::string_view desc;
    Shape shape;
    // An option whose value is "" would not end the list, because an empty literal still has a
    // data pointer; an untouched slot has a null one.
    std::array<Option, 6> options;
    // Identifier of the label table an indexed enumeration uses, looked up with FindLabelTable;
    // empty for the other shapes.
    std::string_view labelTable;
};

// One list of labels under its identifier. Unused slots keep null data, which is where LabelsOf
// stops; a seventeenth label would not compile.
struct LabelTable {
    std::string_view ident;
    std::array<std::string_view, 16> labels;
};

// First pass: the rows. Options go into a fixed array, so a row with more than six fails to compile.
#define IQ_CVAR(id, name, type, def, flags, desc) \
    Row{#id,                                      \
        name,                                     \
        IQ_CVAR_TYPE_CODE(type),                  \
        def,                                      \
        IQ_CVAR_NO_RANGE,                         \
        IQ_CVAR_NO_RANGE,                         \
        IQ_CVAR_FLAG_BITS(flags),                 \
        desc,                                     \
        Shape::Plain,                             \
        {},                                       \
        {}},
#define IQ_CVAR_RANGE(id, name, type, def, lo, hi, flags, desc) \
    Row{#id,                                                    \
        name,                                                   \
        IQ_CVAR_TYPE_CODE(type),                                \
        def,                                                    \
        static_cast<float>(lo),                                 \
        static_cast<float>(hi),                                 \
        IQ_CVAR_FLAG_BITS(flags),                               \
        desc,                                                   \
        Shape::Ranged,                                          \
        {},                                                     \
        {}},
// options is a run of IQ_CVAR_OPTION calls, each ending in its own comma. The outer braces open
// the std::array and the inner ones the C array within it, so the run fills the first slots and
// the rest stay empty.
#define IQ_CVAR_ENUM(id, name, def, flags, desc, options) \
    Row{#id,                                              \
        name,                                             \
        IQ_CVAR_TYPE_CODE(Enum),                          \
        def,                                              \
        IQ_CVAR_NO_RANGE,                                 \
        IQ_CVAR_NO_RANGE,                                 \
        IQ_CVAR_FLAG_BITS(flags),                         \
        desc,                                             \
        Shape::Enum,                                      \
        {{options}},                                      \
        {}},
#define IQ_CVAR_OPTION(value, label) Option{value, label},
// Keeps the label table's identifier as text, since the labels themselves are collected in the
// second pass.
#define IQ_CVAR_INDEXED_ENUM(id, name, def, flags, desc, labels) \
    Row{#id,                                                     \
        name,                                                    \
        IQ_CVAR_TYPE_CODE(Enum),                                 \
        def,                                                     \
        IQ_CVAR_NO_RANGE,                                        \
        IQ_CVAR_NO_RANGE,                                        \
        IQ_CVAR_FLAG_BITS(flags),                                \
        desc,                                                    \
        Shape::IndexedEnum,                                      \
        {},                                                      \
        #labels},
#define IQ_CVAR_LABEL_TABLE(id, labels)
#define IQ_CVAR_LABEL(text)

constexpr Row kDisplay[] = {
#include "console/vars/CVarsDisplay.inc"
};
constexpr Row kDebugDisplay[] = {
#include "console/vars/CVarsDebugDisplay.inc"
};
constexpr Row kDrawing[] = {
#include "console/vars/CVarsDrawing.inc"
};
constexpr Row kVisibility[] = {
#include "console/vars/CVarsVisibility.inc"
};
constexpr Row kPostProcess[] = {
#include "console/vars/CVarsPostProcess.inc"
};
constexpr Row kShadows[] = {
#include "console/vars/CVarsShadows.inc"
};
constexpr Row kPhysicsSound[] = {
#include "console/vars/CVarsPhysicsSound.inc"
};
constexpr Row kSystem[] = {
#include "console/vars/CVarsSystem.inc"
};
constexpr Row kUI[] = {
#include "console/vars/CVarsUI.inc"
};
constexpr Row kDebug[] = {
#include "console/vars/CVarsDebug.inc"
};
constexpr Row kGame[] = {
#include "console/vars/CVarsGame.inc"
};
// The same rows once more, this time through the full table, to be compared with the separate
// arrays. A group left out or included twice shows up as a different size.
constexpr Row kAll[] = {
#include "console/vars/CVarTable.inc"
};

#undef IQ_CVAR
#undef IQ_CVAR_RANGE
#undef IQ_CVAR_ENUM
#undef IQ_CVAR_OPTION
#undef IQ_CVAR_INDEXED_ENUM
#undef IQ_CVAR_LABEL_TABLE
#undef IQ_CVAR_LABEL

// Second pass: the label tables alone.
#define IQ_CVAR(id, name, type, def, flags, desc)
#define IQ_CVAR_RANGE(id, name, type, def, lo, hi, flags, desc)
#define IQ_CVAR_ENUM(id, name, def, flags, desc, options)
#define IQ_CVAR_OPTION(value, label)
#define IQ_CVAR_INDEXED_ENUM(id, name, def, flags, desc, labels)
#define IQ_CVAR_LABEL_TABLE(id, labels) LabelTable{#id, {labels}},
#define IQ_CVAR_LABEL(text) std::string_view{text},

constexpr LabelTable kLabelTables[] = {
#include "console/vars/CVarTable.inc"
};

#undef IQ_CVAR
#undef IQ_CVAR_RANGE
#undef IQ_CVAR_ENUM
#undef IQ_CVAR_OPTION
#undef IQ_CVAR_INDEXED_ENUM
#undef IQ_CVAR_LABEL_TABLE
#undef IQ_CVAR_LABEL

// Third pass: every row of any kind, by name, in the order written.
#define IQ_CVAR(id, name, type, def, flags, desc) std::string_view{name},
#define IQ_CVAR_RANGE(id, name, type, def, lo, hi, flags, desc) std::string_view{name},
#define IQ_CVAR_ENUM(id, name, def, flags, desc, options) std::string_view{name},
// Options and labels are parts of an entry and drop out, so each row or label table gives exactly
// one name.
#define IQ_CVAR_OPTION(value, label)
#define IQ_CVAR_INDEXED_ENUM(id, name, def, flags, desc, labels) std::string_view{name},
// A label table has no console name and is entered under its identifier, which makes its place
// among the rows visible.
#define IQ_CVAR_LABEL_TABLE(id, labels) std::string_view{#id},
#define IQ_CVAR_LABEL(text)

constexpr std::string_view kSequence[] = {
#include "console/vars/CVarTable.inc"
};

#undef IQ_CVAR
#undef IQ_CVAR_RANGE
#undef IQ_CVAR_ENUM
#undef IQ_CVAR_OPTION
#undef IQ_CVAR_INDEXED_ENUM
#undef IQ_CVAR_LABEL_TABLE
#undef IQ_CVAR_LABEL

// Written out as numbers and not taken from the macros, so a change to the codes IQ_CVAR_TYPE_CODE
// gives would fail the tests.
constexpr int kText = 1, kInt = 2, kFloat = 4, kBool = 8, kColor = 16, kColorAlpha = 32, kEnum = 64;
// The tests compare flags for equality, so a row that was both read-only and video restart would
// hold 3 and count as neither.
constexpr unsigned kNoFlags = 0, kReadOnly = 1, kVideoRestart = 2;

// Pairs a group's array with the numbers expected of it. rows is a view into the constexpr array,
// while count and readOnly are kept by hand: adding a row means raising count here and the total
// of 364 in the tests.
struct Group {
    const char* file;
    std::span<const Row> rows;
    size_t count;
    size_t readOnly;
};

// Groups in declaration order.
const Group kGroups[] = {
    {"CVarsDisplay", kDisplay, 27, 2},
    {"CVarsDebugDisplay", kDebugDisplay, 40, 0},
    {"CVarsDrawing", kDrawing, 28, 2},
    {"CVarsVisibility", kVisibility, 46, 1},
    {"CVarsPostProcess", kPostProcess, 29, 0},
    {"CVarsShadows", kShadows, 30, 0},
    {"CVarsPhysicsSound", kPhysicsSound, 26, 6},
    {"CVarsSystem", kSystem, 39, 6},
    {"CVarsUI", kUI, 31, 1},
    {"CVarsDebug", kDebug, 27, 5},
    {"CVarsGame", kGame, 41, 2},
};

// Walks the full table and returns the first match, or null for an unknown name. The pointer
// refers to a static array, so it stays valid.
const Row* Find(std::string_view name) {
    for (const Row& row : kAll)
        if (row.name == name) return &row;
    return nullptr;
}

// Copies the used slots: r_fsaa fills 3 of its 6, so the fourth has null data and ends the loop.
std::vector<Option> OptionsOf(const Row& row) {
    std::vector<Option> out;
    for (const Option& option : row.options) {
        if (option.value.data() == nullptr) break;
        out.push_back(option);
    }
    return out;
}

// Matches the text in Row::labelTable with the ident stored by the second pass; both are made by
// stringising an identifier. Null when no table bears the name.
const LabelTable* FindLabelTable(std::string_view ident) {
    for (const LabelTable& table : kLabelTables)
        if (table.ident == ident) return &table;
    return nullptr;
}

// Ends by the same rule as OptionsOf: the debug render modes fill 14 of the 16 slots, and the
// fifteenth stops the loop.
std::vector<std::string_view> LabelsOf(const LabelTable& table) {
    std::vector<std::string_view> out;
    for (std::string_view label : table.labels) {
        if (label.data() == nullptr) break;
        out.push_back(label);
    }
    return out;
}

TEST(CVarTable, GroupFilesHoldTheirRowsAndReadOnlyFlags) {
    size_t total = 0;
    for (const Group& group : kGroups) {
        SCOPED_TRACE(group.file);
        EXPECT_EQ(group.rows.size(), group.count);
        EXPECT_EQ(
            std::count_if(group.rows.begin(), group.rows.end(), [](const Row& row) { return row.flags == kReadOnly; }),
            static_cast<long>(group.readOnly));
        total += group.rows.size();
    }
    // 27 + 40 + 28 + 46 + 29 + 30 + 26 + 39 + 31 + 27 + 41 = 364.
    EXPECT_EQ(total, 364u);
    EXPECT_EQ(kDisplay[0].name, "r_sync");
    EXPECT_EQ(kGame[std::size(kGame) - 1].name, "g_damage_to_enemies_multiplier");
}

// Steps through the groups and the full table side by side with one running index. Each name must
// meet its counterpart, which catches groups joined in another order even though the total stays
// the same.
TEST(CVarTable, FullTableIsTheGroupsInDeclarationOrder) {
    ASSERT_EQ(std::size(kAll), 364u);
    size_t index = 0;
    for (const Group& group : kGroups) {
        for (const Row& row : group.rows) {
            // Ends the test before the index could leave kAll, should the groups hold more rows
            // than the table.
            ASSERT_LT(index, std::size(kAll));
            EXPECT_EQ(kAll[index].name, row.name) << "at " << index << " in " << group.file;
            ++index;
        }
    }
    // The rendering group's three tables come first, then the rest from the visibility switches on.
    EXPECT_EQ(kAll[94].name, "r_tex_lru_size");
    // The first three groups hold 27 + 40 + 28 = 95 rows, so index 94 is the last drawing row and
    // 95 opens the visibility group.
    EXPECT_EQ(kAll[95].name, "v_show_bsp");
}

// An identifier equals its console name except that a leading underscore is dropped, because C++
// reserves such names at global scope.
TEST(CVarTable, NamesAreUniqueAndIdentifiersFollowThem) {
    std::set<std::string_view> names;
    for (const Row& row : kAll) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_TRUE(names.insert(row.name).second) << "declared twice";
        EXPECT_FALSE(row.name.empty());
        EXPECT_NE(row.ident.front(), '_') << "identifier reserved at global scope";
        if (row.name.front() == '_')
            EXPECT_EQ(row.ident, row.name.substr(1));
        else
            EXPECT_EQ(row.ident, row.name);
    }
    EXPECT_EQ(Find("_obsolete_r_show_profilers")->ident, "obsolete_r_show_profilers");
    EXPECT_EQ(Find("_obsolete_r_show_profilers_history")->ident, "obsolete_r_show_profilers_history");
}

// True when strtol consumes the entire text: 65 and -1 pass, 0.5 stops at the point and fails. The
// copy supplies the ending zero that a string view does not promise. Empty text needs its own
// check, because strtol then stops at once on the ending zero, which would look like success.
bool IsWholeInteger(std::string_view text) {
    std::string s(text);
    char* end = nullptr;
    std::strtol(s.c_str(), &end, 10);
    return !s.empty() && *end == '\0';
}

bool IsWholeNumber(std::string_view text) {
    std::string s(text);
    char* end = nullptr;
    std::strtod(s.c_str(), &end);
    return !s.empty() && *end == '\0';
}

// Ten characters are required, a lowercase 0x and eight hex digits of either case: 0x5500ff00 and
// 0xff539D92 pass, 0xFFF and 0XFF570000 fail.
bool IsColourText(std::string_view text) {
    return text.size() == 10 && text.substr(0, 2) == "0x" &&
           text.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string_view::npos;
}

TEST(CVarTable, DefaultsReadAsTheirType) {
    for (const Row& row : kAll) {
        SCOPED_TRACE(std::string(row.name));
        switch (row.type) {
            case kText:
                break;
            case kInt:
                EXPECT_TRUE(IsWholeInteger(row.def)) << row.def;
                break;
            case kFloat:
                EXPECT_TRUE(IsWholeNumber(row.def)) << row.def;
                break;
            case kBool:
                // Stricter than "is a number": a default of 2 would be stored in the variable as 1
                // and no longer match its own default text.
                EXPECT_TRUE(row.def == "0" || row.def == "1") << row.def;
                break;
            case kColor:
            case kColorAlpha:
                EXPECT_TRUE(IsColourText(row.def)) << row.def;
                break;
            case kEnum:
                // Declared options must number at least two and include the default among their
                // values, not their labels. An indexed enumeration matches neither branch; its
                // default is checked among the sample rows.
                if (row.shape == Shape::Enum) {
                    auto options = OptionsOf(row);
                    EXPECT_GE(options.size(), 2u);
                    EXPECT_TRUE(std::any_of(options.begin(), options.end(),
                                            [&](const Option& o) { return o.value == row.def; }));
                } else if (row.shape == Shape::Plain) {
                    EXPECT_EQ(row.def, "");  // option list filled at run time
                }
                break;
            default:
                ADD_FAILURE() << "type code " << row.type;
        }
    }
}

TEST(CVarTable, RangesAreStoredAsWritten) {
    // These two rows are declared with a lower bound of 1 and an upper one of -1. The table keeps
    // the bounds as given, so the test expects the maximum below the minimum for them and a rising
    // range for the other ranged rows.
    const std::set<std::string_view> reversed = {"r_shadows_filtering", "s_profilers_history_size"};
    for (const Row& row : kAll) {
        SCOPED_TRACE(std::string(row.name));
        if (row.shape == Shape::Ranged) {
            // A ranged row with both bounds at -1 could not be told from a row without a range; a
            // single -1 is allowed.
            EXPECT_FALSE(row.minValue == -1.0f && row.maxValue == -1.0f);
            if (reversed.count(row.name))
                EXPECT_LT(row.maxValue, row.minValue);
            else
                EXPECT_LT(row.minValue, row.maxValue);
        } else {
            EXPECT_EQ(row.minValue, -1.0f);
            EXPECT_EQ(row.maxValue, -1.0f);
        }
    }
}

TEST(CVarTable, VideoRestartIsCarriedByTheDisplayModeAndQualitySettings) {
    std::set<std::string_view> flagged;
    // Collecting the names by flag and comparing complete sets catches both a row that lost the
    // flag and one that gained it.
    for (const Row& row : kAll)
        if (row.flags == kVideoRestart) flagged.insert(row.name);
    const std::set<std::string_view> expected = {
        "r_fullscreen", "r_fullscreen_aspect", "r_fullscreen_modes", "r_fullscreen_refreshes", "r_fullscreen_monitor",
        "r_vsync",      "r_tripple_buffering", "r_texture_quality",  "r_aa_quality",           "r_shadows_quality"};
    EXPECT_EQ(flagged, expected);
}

struct SpotCheck {
    std::string_view name;
    int type;
    std::string_view def;
    float minValue;
    float maxValue;
    unsigned flags;
    std::string_view desc;
};

TEST(CVarTable, SampleRowsMatchTheirDeclarations) {
    // The samples cover each type code, with and without ranges. Descriptions are compared
    // character by character, so spelling, doubled or trailing blanks and line breaks are part of
    // the expectation, and a text edited in the table needs the same edit here.
    const SpotCheck checks[] = {
        {"r_sync", kInt, "2", 0, 3, kNoFlags, "Render sync"},
        {"r_fov", kInt, "65", 50, 90, kReadOnly, "Vertical field of view - real"},
        {"r_windowed_fixed_backbuffer", kBool, "0", -1, -1, kReadOnly, "Widowed mode with fixed backbuffer size"},
        {"r_fullscreen_aspect", kEnum, "", -1, -1, kVideoRestart, "Fullscreen aspect"},
        {"r_gamma", kFloat, "1", 0.5f, 2.0f, kNoFlags, "Gamma"},
        {"r_stereo_separation", kFloat, "0.0", -1, -1, kNoFlags, "Stereo eye separation"},
        {"_obsolete_r_show_profilers_history", kText, "100", -1, -1, kNoFlags,
         "Show profilers history (number of entries, 0 to disable)"},
        {"r_show_shadow_casters_local", kText, "", -1, -1, kNoFlags, "Show shadow casters local"},
        {"r_flyer_zones", kBool, "0", -1, -1, kNoFlags, "Show triggers"},
        {"r_mip_lod", kFloat, "0", -2.0f, 2.0f, kNoFlags, "Mipmap LOD bias"},
        {"r_anisotropy", kText, "3", -1, -1, kNoFlags, ""},
        {"r_texture_quality", kText, "0", -1, -1, kVideoRestart, ""},
        {"r_destro", kInt, "-1", -1, -1, kNoFlags, "Force destro texture usage"},
        {"r_shader_cache_save_asm", kBool, "0", -1, -1, kReadOnly, "Enable shader cache asm saving"},
        {"r_draw_lights_angle_tube", kBool, "1", -1, -1, kNoFlags, "Draw lights angle tube "},
        {"r_draw_fog_volumes", kBool, "0", -1, -1, kReadOnly, "Draw volumes toggle"},
        {"r_debug_render_mode", kEnum, "0", -1, -1, kNoFlags, "Debug render mode"},
        {"r_debug_depth_end", kFloat, "0.01", 0, 1, kNoFlags, "Debug depth start"},
        {"pp_dof_force_quality", kInt, "-1", -1, -1, kNoFlags, "Post process dof force quality"},
        {"r_shadows_res", kInt, "2048", 512, 4096, kNoFlags, "Shadows res"},
        {"r_shadows_filtering", kBool, "1", 1, -1, kNoFlags, "Shadows res"},
        {"r_dissolve_border_color", kColorAlpha, "0xFF38384D", -1, -1, kNoFlags, "Dissolve border color"},
        {"p_fps", kInt, "60", 1, 120, kReadOnly, "FPS for ticking physics simulation"},
        {"p_interpolate_player_pos", kBool, "0", -1, -1, kReadOnly,
         "Interpolate player position between physics frames\n"},
        {"a_show_ragdolls", kInt, "0", 0, 1, kNoFlags, "Show ragdolls in game and  VisualDebugger"},
        {"s_sound_dopplerratio", kFloat, "1.0", 0, 10, kNoFlags, "Dopper effect multiplier\n"},
        {"s_sound_stats", kInt, "0", -1, -1, kNoFlags,
         "Show sound stats\n0 - disable\n1 - general stats, sound playing stats\n2 - general stats, show all "
         "sounds\n3 - general stats, audible sounds\n4 - general stats, last 30 sound played\n5 - general stats, "
         "category volumes & ducking\n6 - general stats, loaded banks\n"},
        {"s_console_commands_history", kText, "", -1, -1, kNoFlags, "Console commands history"},
        {"s_console_stdout", kBool, "1", -1, -1, kNoFlags,
         "Copy every console line to the standard output, without colours"},
        {"s_pad_look_linear_ratio_y", kFloat, "0.2", -1, -1, kNoFlags, "Invert pad look Y-axis"},
        {"s_profilers_history_size", kInt, "200", 1, -1, kNoFlags, "Profilers history size"},
        {"s_scripts_compiled_dir", kText, "data/scriptsbin/", -1, -1, kReadOnly, "Compiled scripts dir"},
        {"ui_enabled", kBool, "1", -1, -1, kReadOnly, "Enable UI"},
        {"ui_color_window_top", kColor, "0xFF570000", -1, -1, kNoFlags, "UI window top color"},
        {"e_selection_color", kColorAlpha, "0x5500ff00", -1, -1, kNoFlags, "Level editor: selection color"},
        {"e_show_occluders", kBool, "1", -1, -1, kNoFlags, "Level editor"},
        {"s_new_templates_system", kBool, "1", -1, -1, kReadOnly,
         "Enables new templates system. It uses less memory (100-200 MB of saved memory space), but as a "
         "tradeoff it doesn't support currently our level editor system."},
        {"d_show_ai", kInt, "0", -1, -1, kNoFlags, "1 - show agent AI & HP"},
        {"d_frame_delay", kInt, "0", -1, -1, kNoFlags, "Debug frame delay [ms]"},
        {"g_autopause_enabled", kBool, "1", -1, -1, kNoFlags, "Enable blood"},
        {"g_difficulty", kText, "0", -1, -1, kNoFlags, ""},
        {"g_remains_quality", kInt, "2", -1, -1, kNoFlags, "Remains quality"},
        {"g_autodelete_skinned_meshes_stay_onlevel", kInt, "3", -1, -1, kNoFlags,
         "skinned mehses left on level (not fading out)"},
        {"g_player_independent_reload", kBool, "1", -1, -1, kNoFlags, "indpenedtend weapon cooldown"},
        {"g_color_objective_description", kColorAlpha, "0xff539D92", -1, -1, kNoFlags, "Objective description color"},
    };
    for (const SpotCheck& check : checks) {
        SCOPED_TRACE(std::string(check.name));
        const Row* row = Find(check.name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->type, check.type);
        EXPECT_EQ(row->def, check.def);
        EXPECT_EQ(row->minValue, check.minValue);
        EXPECT_EQ(row->maxValue, check.maxValue);
        EXPECT_EQ(row->flags, check.flags);
        EXPECT_EQ(row->desc, check.desc);
    }
    // Eight, because the heading and the entries 0 to 6 each end with a line break, the last one
    // included.
    EXPECT_EQ(std::count(Find("s_sound_stats")->desc.begin(), Find("s_sound_stats")->desc.end(), '\n'), 8);
}

TEST(CVarTable, DeclaredOptionsKeepValueLabelOrder) {
    using Options = std::vector<std::pair<std::string_view, std::string_view>>;
    // Two such vectors are equal when length, order and both texts agree, so swapping value and
    // label or moving an option fails.
    const std::pair<const char*, Options> cases[] = {
        {"r_load_dds", {{"0", "first"}, {"1", "last"}, {"2", "only"}}},
        {"r_fsaa", {{"0", "None"}, {"1", "x2"}, {"2", "x4"}}},
        {"r_shadows_format",
         {{"0", "fast (D16/D24X8)"}, {"1", "quality (D24X8/D24X8)"}, {"2", "D16"}, {"3", "D24X8"}, {"4", "D32"}}},
        {"e_selection_border", {{"0", "None"}, {"1", "Thin"}, {"2", "Thick"}}},
        {"e_show_items_range", {{"0", "None"}, {"1", "Selected"}, {"2", "All"}}},
        {"e_show_children", {{"0", "Always"}, {"1", "On parent selected"}, {"2", "Never"}}},
    };
    size_t withOptions = 0;
    for (const Row& row : kAll)
        if (row.shape == Shape::Enum) ++withOptions;
    // One case for each row that declares options, six at present, so a new enumeration has to be
    // added to the list above.
    EXPECT_EQ(withOptions, std::size(cases));

    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        const Row* row = Find(name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->shape, Shape::Enum);
        EXPECT_EQ(row->type, kEnum);
        Options got;
        for (const Option& option : OptionsOf(*row)) got.emplace_back(option.value, option.label);
        EXPECT_EQ(got, expected);
    }
}

// Follows the link from the row to its labels: labelTable holds an identifier as text,
// FindLabelTable finds the table under it, and LabelsOf returns the slots in use.
TEST(CVarTable, DebugRenderModeLabelsAreBuiltBeforeTheirEnumeration) {
    const Row* mode = Find("r_debug_render_mode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->shape, Shape::IndexedEnum);
    EXPECT_EQ(mode->labelTable, "DebugRenderModeNames");

    ASSERT_EQ(std::size(kLabelTables), 1u);
    const LabelTable* table = FindLabelTable(mode->labelTable);
    ASSERT_NE(table, nullptr);
    const std::vector<std::string_view> expected = {"standard",          "texture density",
                                                    "diffuse lighting",  "specular lighting",
                                                    "ambient occlusion", "emissive",
                                                    "normals",           "tangents",
                                                    "vertex color",      "diffuse mask",
                                                    "specular mask",     "specular exponent",
                                                    "light overdraw",    "depth"};
    EXPECT_EQ(LabelsOf(*table), expected);

    // The table sits between r_refraction_decals and r_debug_render_mode in construction order.
    auto at = [](std::string_view name) {
        // Position of a name in the written order; an absent name gives the length of the
        // sequence.
        return std::find(std::begin(kSequence), std::end(kSequence), name) - std::begin(kSequence);
    };
    // The 364 rows and the one label table.
    EXPECT_EQ(std::size(kSequence), 365u);
    // Globals of one translation unit are initialised in the order written, so labels placed first
    // exist by the time the variable that lists them is built. Checking both neighbours pins the
    // table's place exactly.
    EXPECT_EQ(at("DebugRenderModeNames"), at("r_refraction_decals") + 1);
    EXPECT_EQ(at("r_debug_render_mode"), at("DebugRenderModeNames") + 1);
}

}  // namespace CVarTableTestLocal
