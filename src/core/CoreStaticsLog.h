// The record of the order in which the core statics were built.
#pragma once

// Each core static records its slot (InitPriority.h) as it is built, so start-up checks and tests can see
// the order that really ran. The log is constant-initialised and allocates nothing: it can be written
// before any dynamic initialiser has run. Written during static initialisation only.

void RecordCoreStatic(int slot);
int GetCoreStaticCount();
// The slot recorded at index, or -1 past the end.
int GetCoreStaticSlot(int index);

// Records its slot; defined next to a core static that is a plain global, at the same slot and just before
// it, since objects of one slot in one file are built in the order they are defined.
struct CCoreStaticRecord {
    explicit CCoreStaticRecord(int slot) { RecordCoreStatic(slot); }
};
