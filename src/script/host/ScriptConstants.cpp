// The engine's script constants and enumerations, exported into the VM at start-up or as script text.
#include "script/host/ScriptConstants.h"

#include <cstdio>

#include "script/host/ScriptApiHooks.h"
#include "script/host/ScriptHost.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCVM.h"

namespace ScriptConstantsLocal {

// One list drives both sinks: constants, and enumerations as a begin entry, integer members, an end entry.
enum class ScriptConstKind : uint8_t { Int, Float, Bool, String, BeginEnum, Member, EndEnum };

// One row of the list, whose `kind` decides which fields count: `number` for Int, Bool and Member,
// `real` for Float, `text` for String. BeginEnum uses the name alone and EndEnum nothing, so its
// name is null and must not be read.
struct ScriptConstEntry {
    ScriptConstKind kind;
    const char* name;
    int32_t number;
    float real;
    const char* text;
};

// The helpers from here to End build one row each and fill the fields their kind does not use with
// 0 or null. Being constexpr, they let the whole list be built at compile time.
constexpr ScriptConstEntry Int(const char* name, int32_t value) {
    return {ScriptConstKind::Int, name, value, 0.0f, nullptr};
}
constexpr ScriptConstEntry Float(const char* name, float value) {
    return {ScriptConstKind::Float, name, 0, value, nullptr};
}
// The flag travels in `number` as 1 or 0; ExportEngineConstants turns it back into a bool.
constexpr ScriptConstEntry Bool(const char* name, bool value) {
    return {ScriptConstKind::Bool, name, value ? 1 : 0, 0.0f, nullptr};
}
constexpr ScriptConstEntry Text(const char* name, const char* text) {
    return {ScriptConstKind::String, name, 0, 0.0f, text};
}
constexpr ScriptConstEntry Enum(const char* name) { return {ScriptConstKind::BeginEnum, name, 0, 0.0f, nullptr}; }
// The 64-bit parameter accepts masks with the top bit set, and the step through uint32_t keeps
// their low 32 bits: 0x80000000 would be stored as -2147483648, while 0x40000000 stays 1073741824.
constexpr ScriptConstEntry M(const char* name, int64_t value) {
    return {ScriptConstKind::Member, name, int32_t(uint32_t(value)), 0.0f, nullptr};
}
constexpr ScriptConstEntry End() { return {ScriptConstKind::EndEnum, nullptr, 0, 0.0f, nullptr}; }

// The engine's text for a missing localised string.
constexpr const char* kScriptMissingLocString = "[unknown string id]";

// The order here is the order of export, and each Enum needs its End before the next Enum or plain
// constant. Member names need to be unique only within their enumeration: DEFAULT is 0 in
// ETriggerType and 1 in ETriggerFlags. The All_ masks are written out as numbers, so a changed
// layer bit must be carried into them by hand. For example, 0x54012018 plus EPL_Ragdolls 0x2,
// EPL_RagdollsKeyFramed 0x4 and EPL_CharacterRagdoll 0x40000 gives 0x5405201E,
// All_LevelGeometryAndCreatures.
constexpr ScriptConstEntry kScriptConstants[] = {
    Int("INVALID_ID", -1),
    Bool("IS_EDITOR_SUPPORTED", false),
    Enum("ESteeringConstants"),
    M("SPEED_MULTIPLIER", 0),
    M("DECELERATION_DISTANCE", 1),
    M("TURNING_RATE", 2),
    M("BASE_STEERING_WEIGHT", 3),
    M("ACCELERATION", 4),
    M("AVOID_WALLS_DIST", 5),
    M("MAX_DESIRED_MOVESPEED", 6),
    M("IMPORTANCE_PATHFOLLOW", 7),
    M("IMPORTANCE_AVOIDWALLS", 8),
    M("IMPORTANCE_AVOIDAGENTS", 9),
    M("IMPORTANCE_AVOIDDEBRIS", 10),
    M("BLENDED_TURNS_MIN_ANGLE", 12),
    End(),
    Enum("EButton"),
    M("JUMP", 10),
    M("MOVE_FORWARD", 4),
    M("SPRINT", 14),
    M("ATTACK1", 11),
    M("ATTACK2", 12),
    End(),
    Enum("ELinetestFlags"),
    M("DEFAULT", 0),
    M("CREATURES", 0x10000),
    M("NO_STARTPOINT_Z", 0x40000),
    M("NO_ENDPOINT", 0x1),
    M("NO_GEOMETRY", 0x20000),
    M("COLLISION_GROUPS", 0x80),
    End(),
    Int("TRANSFORM_INVALID_ID", -1),
    Enum("EPhysicsLayer"),
    M("EPL_Player0", 0x100),
    M("EPL_Player1", 0x200),
    M("EPL_Character0", 0x400),
    M("EPL_Character1", 0x800),
    M("EPL_CharacterDynamic", 0x1000),
    M("EPL_Ragdolls", 0x2),
    M("EPL_RagdollsKeyFramed", 0x4),
    M("EPL_LevelStatic", 0x8),
    M("EPL_LevelDynamic", 0x10),
    M("EPL_LevelDynamicLowRes", 0x20),
    M("EPL_Projectile", 0x40),
    M("EPL_ProjectileLowRes", 0x80),
    M("EPL_NoCollisions", 0x800000),
    M("EPL_CharacterAttachments", 0x2000),
    M("EPL_CharacterAttachmentsLowRes", 0x4000),
    M("EPL_LevelStaticObstacles", 0x10000),
    M("EPL_LevelStaticObstaclesLowRes", 0x20000),
    M("EPL_LevelBlockerPlayerAndCharacter", 0x100000),
    M("EPL_LevelBlockerPlayer", 0x200000),
    M("EPL_CharacterGhost", 0x2000000),
    M("EPL_LevelBlockerCharacter", 0x400000),
    M("EPL_LevelStaticNoCollision", 0x1000000),
    M("EPL_Glass", 0x4000000),
    M("EPL_PickableLowRes", 0x8000000),
    M("EPL_LevelDynamicRagdoll", 0x40000000),
    M("EPL_CharacterRagdoll", 0x40000),
    M("All_HardGeometry", 0x50000018),
    M("All_LevelGeometry", 0x54012018),
    M("All_LevelGeometryAndCreatures", 0x5405201E),
    M("All_Visibility", 0x50010018),
    M("All_VisibilityAndCreatures", 0x5005001E),
    End(),
    Enum("EAgentCollisionFlags"),
    M("COLLISION_IS_CREATURE", 0x1),
    M("COLLISION_IS_NPC", 0x4),
    M("COLLISION_IS_WALKER", 0x1000),
    M("COLLISION_IS_USABLE", 0x40),
    M("COLLISION_IS_PICKABLE", 0x80),
    M("COLLISIONS_EFFECTED_BY_EXPLOSIONS", 0x100),
    M("COLLISION_IS_VISIBLE", 0x10),
    M("COLLISION_USE_VISIBILITY", 0x20),
    End(),
    Enum("EAgentBehaviorType"),
    M("CREATURE", 5),
    M("PLAYER_CREATURE", 3),
    M("FLYER", 129),
    M("CUSTOM", 8),
    M("STATIC", 16),
    M("PHYSICAL", 32),
    M("RAGDOLL", 96),
    End(),
    Enum("EAgentStopReason"),
    M("AI", 1),
    M("AI_POSE", 8),
    M("AI_ACTIVITY", 4),
    End(),
    Float("AGENT_MAX_VISIBILITY_RANGE", 150.0f),
    Enum("EAgentMoveFlags"),
    M("DEFAULT", 0),
    M("NO_RUN", 1),
    M("NO_SMOOTH", 2),
    M("DONT_USE_NAVMESH", 4),
    M("ALLOW_INEXECT", 8),
    M("LINE_TEST", 32),
    End(),
    Enum("EForceType"),
    M("POINT", 0),
    M("EXPLOSION", 1),
    End(),
    Enum("ETriggerType"),
    M("DEFAULT", 0),
    M("MOVEABLE", 1),
    M("PASSIVE", 2),
    M("FLYER", 3),
    End(),
    Enum("ETriggerFlags"),
    M("DEFAULT", 1),
    M("PLAYER_ONLY", 2),
    M("DISABLED", 0),
    End(),
    Enum("ETriggerEvents"),
    M("ENTERED", 0),
    M("LEFT", 1),
    End(),
    Enum("EAnimationControlFlags"),
    M("DEFAULT", 0),
    M("ALLOW_TURN", 1),
    M("CONTROL_Z", 2),
    M("CONTROL_TURN", 4),
    M("REPORT_COLLISIONS", 8),
    End(),
    Int("ENTITY_INVALID_ID", 0),
    Enum("EAgentEvents"),
    M("COLLIDE", 1),
    M("COLLIDEWATER", 34),
    M("MOVE_COMPLETED", 2),
    M("LIGHTNING_VISIBILITY_CHANGED", 20),
    M("MOVE_BLOCKED", 3),
    M("PATH_SUCCESS", 4),
    M("PATH_FAILED", 5),
    M("AGENT_SPOTTED", 6),
    M("AGENT_VANISHED", 7),
    M("ANIM_FINISHED", 8),
    M("ANIM_FADE_OUT", 9),
    M("ANIM_FADE_IN", 10),
    M("VELOCITY_HIGH", 11),
    M("EVENT_FALLING", 12),
    M("FALLEN_FROM_HEIGHT", 13),
    M("PHYSICS_COLLISION", 15),
    M("STEERING_OUT_OF_NAVMESH", 18),
    M("STEERING_OUT_OF_NAVGRAPH", 19),
    M("CREATURE_BLOCK_MOVEMENT", 16),
    M("STEER_WANNA_TURN", 21),
    M("STEER_WANNA_TURN_BLENDED", 22),
    M("PHYSICS_BLOCK_MOVEMENT", 17),
    M("SUBENTITY_BEING_DESTROYED", 14),
    M("TEMP_EVENT_UPGRADE_ON", 24),
    M("TEMP_EVENT_UPGRADE_OFF", 25),
    M("GAMEPLAY", 23),
    M("PARTICLES_DEAD", 26),
    M("RUN_CUSTOM_AI", 27),
    M("FLIGHT_COMPLETED", 31),
    M("FLIGHT_BLOCKED", 32),
    M("EVENT_PHYSICS_CONSTRAINT", 28),
    M("EVENT_PHYSICS_ROTATION", 30),
    M("EVENT_PHYSICS_CONSTRAINT_STOPPED", 29),
    M("EVENT_PHYSICS_TRIGGER_ENTER", 33),
    End(),
    Enum("EMaterialParam"),
    M("EMISSIVE_MULTIPLIER", 0),
    M("ALPHA_TEST", 1),
    End(),
    Int("ANIMATION_INVALID", -1),
    Text("LOCSTRING_INVALID", kScriptMissingLocString),
    Int("DEBUG", 0),
};

// An integer as script text: negative values as their 32-bit pattern in hex, the others in decimal.
struct IntLiteral {
    // Both forms need at most 11 characters with the zero: "0xffffffff" and "2147483647" have ten
    // each.
    char text[16];
    explicit IntLiteral(int32_t value) {
        // INVALID_ID, -1, thus comes out as 0xffffffff, and ENTITY_INVALID_ID as 0.
        if (value < 0)
            std::snprintf(text, sizeof text, "0x%x", uint32_t(value));
        else
            std::snprintf(text, sizeof text, "%d", value);
    }
};

}  // namespace ScriptConstantsLocal

// Walks the list once and hands each row to the sink function of its kind. The sink keeps track of
// the open enumeration itself, so members carry only their own name and value.
void ExportEngineConstants(IExporterImpl& sink) {
    using ScriptConstantsLocal::ScriptConstKind;
    for (const ScriptConstantsLocal::ScriptConstEntry& e : ScriptConstantsLocal::kScriptConstants) {
        // There is no default case: rows of a newly added kind would be skipped silently until
        // they get a case here.
        switch (e.kind) {
            case ScriptConstKind::Int:
                sink.ExportConstInt(e.name, e.number);
                break;
            case ScriptConstKind::Float:
                sink.ExportConstFloat(e.name, e.real);
                break;
            case ScriptConstKind::Bool:
                sink.ExportConstBool(e.name, e.number != 0);
                break;
            case ScriptConstKind::String:
                sink.ExportConstString(e.name, e.text);
                break;
            case ScriptConstKind::BeginEnum:
                sink.BeginEnum(e.name);
                break;
            case ScriptConstKind::Member:
                sink.ExportEnumInt(e.name, e.number);
                break;
            case ScriptConstKind::EndEnum:
                sink.EndEnum();
                break;
        }
    }
}

bool ExportScriptConstants() {
    HSCRIPTVM v = g_pScriptVM;
    // Having no VM counts as success: there is nothing to fill, and the caller is not told of a
    // failure.
    if (!v) return true;
    // A plain root value: scripts read it at run time, it is not folded in by the compiler.
    ScriptObject root(v->m_RootTable);
    // Set on the VM's own root table and not through the sink, which writes to the constant table
    // only.
    root.SetInt("CONST_VERSION_RUNTIME", 2);
    // The handle refers to the shared state's own constant table, so the sink's writes land there
    // directly and nothing has to be copied back afterwards.
    CExporterImplRuntime runtime(ScriptObject(v->m_pSharedState->m_ConstsTable));
    ExportEngineConstants(runtime);
    return true;
}

// --- Into the VM ---

void CExporterImplRuntime::ExportConstString(const char* name, const char* text) { m_Target.SetString(name, text); }
void CExporterImplRuntime::ExportConstFloat(const char* name, float value) { m_Target.SetFloatByName(name, value); }
void CExporterImplRuntime::ExportConstInt(const char* name, int32_t value) { m_Target.SetInt(name, value); }
// Stored as a script bool, whereas the text sink writes the same constant as 1 or 0.
void CExporterImplRuntime::ExportConstBool(const char* name, bool value) { m_Target.SetBool(name, value); }

void CExporterImplRuntime::BeginEnum(const char* name) {
    // The new table is filed under the enumeration's name while still empty. Tables are held by
    // reference, so members added through m_Enum afterwards appear in the filed table: for
    // EForceType, first an empty table, then POINT = 0 and EXPLOSION = 1.
    m_Enum = ScriptVM::CreateTable();
    m_Target.SetObjectByName(name, m_Enum);
}

// Lets go of the sink's handle only; the target's reference keeps the finished table alive.
// Members are valid only before this call, as m_Enum then no longer names a table.
void CExporterImplRuntime::EndEnum() { m_Enum.SetNull(); }
void CExporterImplRuntime::ExportEnumString(const char* name, const char* text) { m_Enum.SetString(name, text); }
void CExporterImplRuntime::ExportEnumFloat(const char* name, float value) { m_Enum.SetFloatByName(name, value); }
void CExporterImplRuntime::ExportEnumInt(const char* name, int32_t value) { m_Enum.SetInt(name, value); }
void CExporterImplRuntime::ExportEnumBool(const char* name, bool value) { m_Enum.SetBool(name, value); }

// --- As script text ---

void CExporterImplFile::ExportConstString(const char* name, const char* text) {
    // The text goes between the quotes unchanged, so it must contain nothing that script source
    // would need escaped, such as a quote, a backslash or a line break.
    FilePrintf(m_Writer, "const %s = \"%s\"\n\n", name, text);
}
void CExporterImplFile::ExportConstFloat(const char* name, float value) {
    // The %f form always has six decimals, so a whole number still reads as a float: 150.0f
    // becomes 150.000000. Digits beyond the sixth decimal are lost.
    FilePrintf(m_Writer, "const %s = %f\n\n", name, double(value));
}
void CExporterImplFile::ExportConstInt(const char* name, int32_t value) {
    // The temporary IntLiteral lives until the end of the full expression, so its text stays valid
    // while FilePrintf reads it.
    FilePrintf(m_Writer, "const %s = %s\n\n", name, ScriptConstantsLocal::IntLiteral(value).text);
}
void CExporterImplFile::ExportConstBool(const char* name, bool value) {
    // A plain constant is written as a number, unlike a bool member of an enumeration, which is
    // written as a word.
    FilePrintf(m_Writer, "const %s = %s\n\n", name, value ? "1" : "0");
}
// Leaves the brace open, so only member lines may follow until EndEnum writes the closing one.
void CExporterImplFile::BeginEnum(const char* name) { FilePrintf(m_Writer, "enum %s\n{\n", name); }
void CExporterImplFile::EndEnum() { FilePrintf(m_Writer, "}\n\n"); }
void CExporterImplFile::ExportEnumString(const char* name, const char* text) {
    FilePrintf(m_Writer, "\t%s = \"%s\",\n", name, text);
}
void CExporterImplFile::ExportEnumFloat(const char* name, float value) {
    FilePrintf(m_Writer, "\t%s = %f,\n", name, double(value));
}
// Each member line ends in a comma, the last one included, because the sink cannot know whether
// another member follows. NO_RUN gives a tab and then "NO_RUN = 1,".
void CExporterImplFile::ExportEnumInt(const char* name, int32_t value) {
    FilePrintf(m_Writer, "\t%s = %s,\n", name, ScriptConstantsLocal::IntLiteral(value).text);
}
void CExporterImplFile::ExportEnumBool(const char* name, bool value) {
    FilePrintf(m_Writer, "\t%s = %s,\n", name, value ? "true" : "false");
}
