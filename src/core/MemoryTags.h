// The memory tags: which part of the engine owns a block. One list feeds the enum and the counter names.
#pragma once

#include <cstdint>

// IQ_MEMORY_TAGS(X): X(tag, enumerator, name). Tags 14, 15 and 39..47 exist but carry no name.
// The statistics have pairs for tags 0..47; the pair of tag 48 holds the totals.
#define IQ_MEMORY_TAGS(X)                              \
    X(0, MEMTAG_DEFAULT, "?")                          \
    X(1, MEMTAG_SCRIPT, "script")                      \
    X(2, MEMTAG_HAVOK, "havok")                        \
    X(3, MEMTAG_FMOD, "fmod")                          \
    X(4, MEMTAG_SKINNED, "skinned")                    \
    X(5, MEMTAG_TEXTURE, "texture")                    \
    X(6, MEMTAG_GEOMETRY, "geometry")                  \
    X(7, MEMTAG_ZIP, "zip")                            \
    X(8, MEMTAG_SAVE, "save")                          \
    X(9, MEMTAG_FILESYSTEM, "filesystem")              \
    X(10, MEMTAG_PARTICLES, "particles")               \
    X(11, MEMTAG_ANIMATIX, "animatix")                 \
    X(12, MEMTAG_STRING, "string")                     \
    X(13, MEMTAG_ENTITY, "entity")                     \
    X(16, MEMTAG_DYNARRAY, "?TDynArray")               \
    X(17, MEMTAG_MAP, "?TMap")                         \
    X(18, MEMTAG_SET, "?TSet")                         \
    X(19, MEMTAG_XML, "xml")                           \
    X(20, MEMTAG_PROFILERS_RENDER, "profilers render") \
    X(21, MEMTAG_CURVE, "curve")                       \
    X(22, MEMTAG_VIS, "vis")                           \
    X(23, MEMTAG_BITSET, "?BitSet")                    \
    X(24, MEMTAG_RENDER_LIST, "render list")           \
    X(25, MEMTAG_RENDER, "render")                     \
    X(26, MEMTAG_PATH, "path")                         \
    X(27, MEMTAG_RESOURCE, "resource")                 \
    X(28, MEMTAG_TRANSFORM_MGR, "transform mgr")       \
    X(29, MEMTAG_RESOURCE_CHUNKS, "resource chunks")   \
    X(30, MEMTAG_PROFILERS, "profilers")               \
    X(31, MEMTAG_UTILS, "utils")                       \
    X(32, MEMTAG_SOUND, "sound")                       \
    X(33, MEMTAG_FORMS, "forms")                       \
    X(34, MEMTAG_VIDEO, "video")                       \
    X(35, MEMTAG_RESOURCE_PHYSICS, "resource physics") \
    X(36, MEMTAG_RAIN, "rain")                         \
    X(37, MEMTAG_ANIMATION, "animation")               \
    X(38, MEMTAG_AI, "ai")

enum EMemoryTag : uint8_t {
#define IQ_MEMORY_TAG_ENUM(tag, id, name) id = tag,
    IQ_MEMORY_TAGS(IQ_MEMORY_TAG_ENUM)
#undef IQ_MEMORY_TAG_ENUM
};

// Tags callers may use; a tag at or past this is counted under tag 0.
constexpr uint32_t kMemoryTagLimit = 48;
// The tag whose statistics pair holds the totals.
constexpr uint32_t kMemoryTotalsTag = 48;
