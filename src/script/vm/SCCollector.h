// Releasing the reference cycles a run of script leaves behind: the family's object list and its release scopes.
#pragma once

// Counting alone never frees a cycle (a table that holds itself, two instances that hold each other). Nothing
// collects while scripts run; instead, where a run of script ends (the VM closes, or a release scope around an
// untrusted run is left) the objects in question that nothing outside them counts any more are emptied and
// freed. The test is by counts alone (each candidate's count less the references the other candidates hold on
// it): a candidate still counted from anywhere else, and all it reaches, stays as it is.

#include <cstdint>

#include "script/vm/SCObject.h"

// A place in a family's object list that is no object of the language: the list's head (in the shared state)
// and the marker of a release scope.
class SCObjectListMark final : public SCCollectable {
public:
    SCObjectListMark();
    ~SCObjectListMark() = default;

    void Release() override {}
    void VisitReferences(SCREFVISITOR, void*) override {}
    void DropReferences() override {}
};

// Empties and frees those objects of the list from the one after `head` up to `end` (excluded; `head` itself
// for the whole list) that only the others of them still count. Returns how many there were.
uint32_t SCReleaseUnreachable(SCCollectable* head, SCCollectable* end);

// Around a run of script: the objects made while the scope lives are marked, and when it ends the cycles among
// them that nothing else counts are released. Scopes nest; one family's objects are made on one thread at a
// time, so nothing but the run adds to the list meanwhile.
class SCReleaseScope {
public:
    explicit SCReleaseScope(SCSharedState* ss);
    ~SCReleaseScope();
    SCReleaseScope(const SCReleaseScope&) = delete;
    SCReleaseScope& operator=(const SCReleaseScope&) = delete;

private:
    SCSharedState* m_pSharedState;
    SCObjectListMark m_Mark;
};
