// The script class `regexp` over the regular-expression engine.
#include "script/vm/SCArray.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCRex.h"
#include "script/vm/SCStdRegister.h"
#include "script/vm/SCString.h"
#include "script/vm/SCStringLib.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCVM.h"

namespace {

// The class's type tag: only instances of this class (or of classes derived from it) hand their user pointer
// to the methods as a compiled expression.
const char kRegexpTag = 0;
// The tag is the address of kRegexpTag, not its value, so the comparison in HasRegexpClass depends
// on this one object. The cast only drops const to get a plain void pointer.
void* RegexpTag() { return const_cast<char*>(&kRegexpTag); }

bool HasRegexpClass(const SCInstance* inst) {
    for (const SCClass* cl = inst->m_pClass; cl; cl = cl->m_pBase)
        if (cl->m_pTypeTag == RegexpTag()) return true;
    return false;
}

// The compiled expression of `this`, or null with the error raised.
SCRex* ThisRex(HSCRIPTVM v) {
    const SCObject& self = v->StackGet(1);
    // The type is tested first because Instance() is used only on an instance. The class check
    // must come before the cast, since another class may keep something else in its user pointer.
    // A null pointer gets the same error.
    if (self.m_Type == SCTYPE_INSTANCE && HasRegexpClass(self.Instance()) && self.Instance()->m_pUserPointer)
        return static_cast<SCRex*>(self.Instance()->m_pUserPointer);
    ScStdThrow(v, "the object is not a class instance");
    return nullptr;
}

// Installed as the instance's hook by the constructor, which also compares against this address to
// recognise a pointer it stored itself.
int32_t ReleaseRex(void* pointer, int32_t /*size*/) {
    scstd_rex_free(static_cast<SCRex*>(pointer));
    return 1;
}

int32_t regexp_constructor(HSCRIPTVM v) {
    const SCObject& self = v->StackGet(1);
    if (self.m_Type != SCTYPE_INSTANCE) return ScStdThrow(v, "the object is not a class instance");
    const char* error = nullptr;
    // Compiling comes before any change to the instance, so a bad pattern leaves an earlier
    // expression in place. The error text is a string literal in the compiler and outlives the
    // failed expression.
    SCRex* rex = scstd_rex_compile(v->StackGet(2).String()->Text(), &error);
    if (!rex) return ScStdThrow(v, error);
    SCInstance* inst = v->StackGet(1).Instance();
    // A second constructor call on the same instance replaces the expression instead of leaking it.
    if (inst->m_pHook == ReleaseRex && inst->m_pUserPointer) scstd_rex_free(static_cast<SCRex*>(inst->m_pUserPointer));
    inst->m_pUserPointer = rex;
    inst->m_pHook = ReleaseRex;
    return 0;
}

// The end offset is one past the last matched byte: searching "abbc" for "b+" gives begin 1, end
// 3.
SCObject BeginEndTable(HSCRIPTVM v, int32_t begin, int32_t end) {
    SCObject t(SCTable::Create(v->m_pSharedState, 0));
    t.Table()->NewSlot(ScStdString(v, "begin"), SCObject(begin));
    t.Table()->NewSlot(ScStdString(v, "end"), SCObject(end));
    return t;
}

// Searches slot 2 from the optional start offset in slot 3.
bool SearchArgs(HSCRIPTVM v, SCRex* rex, int32_t* begin, int32_t* end) {
    // A negative start, or one at or past the text's length, counts as not found. Offsets stay
    // relative to the whole text, but '^' matches at the start offset: "^b" on "ab" from 1 gives 1
    // and 2.
    int32_t start = ScStdArgCount(v) > 2 ? SCToInteger(v->StackGet(3)) : 0;
    return scstd_rex_searchfrom(rex, v->StackGet(2).String()->Text(), start, begin, end);
}

int32_t regexp_search(HSCRIPTVM v) {
    SCRex* rex = ThisRex(v);
    if (!rex) return -1;
    int32_t begin, end;
    // Not found is no error: 0 returns without a result, while -1 follows an error already raised
    // by ThisRex.
    if (!SearchArgs(v, rex, &begin, &end)) return 0;
    return ScStdReturn(v, BeginEndTable(v, begin, end));
}

int32_t regexp_match(HSCRIPTVM v) {
    SCRex* rex = ThisRex(v);
    if (!rex) return -1;
    return ScStdReturn(v, SCObject(scstd_rex_match(rex, v->StackGet(2).String()->Text())));
}

int32_t regexp_capture(HSCRIPTVM v) {
    SCRex* rex = ThisRex(v);
    if (!rex) return -1;
    int32_t begin, end;
    if (!SearchArgs(v, rex, &begin, &end)) return 0;
    const char* text = v->StackGet(2).String()->Text();
    int32_t groups = scstd_rex_getsubexpcount(rex);
    SCObject result(SCArray::Create(v->m_pSharedState, 0));
    for (int32_t i = 0; i < groups; ++i) {
        int32_t b, e;
        // Reads the records left by the search above, so nothing may run this expression in
        // between. Group 0 is the whole match: "a(b)" on "xab" gives 1..3, then 2..3. A group that
        // is unmatched or empty yields 0 and 0, keeping array indexes equal to group numbers.
        scstd_rex_getsubexpoffsets(rex, text, i, &b, &e);
        result.Array()->Append(BeginEndTable(v, b, e));
    }
    return ScStdReturn(v, result);
}

int32_t regexp_subexpcount(HSCRIPTVM v) {
    SCRex* rex = ThisRex(v);
    if (!rex) return -1;
    // Fixed at compile time and includes group 0, so a pattern without parentheses reports 1.
    return ScStdReturn(v, SCObject(int32_t(scstd_rex_getsubexpcount(rex))));
}

int32_t regexp_typeof(HSCRIPTVM v) { return ScStdReturn(v, ScStdString(v, "regexp")); }

const SCRegFunction kRegexpMethods[] = {{"constructor", regexp_constructor, 2, ".s"},
                                        {"search", regexp_search, -2, "xsn"},
                                        {"match", regexp_match, 2, "xs"},
                                        {"capture", regexp_capture, -2, "xsn"},
                                        {"subexpcount", regexp_subexpcount, 1, "x"},
                                        {"_typeof", regexp_typeof, 1, "x"},
                                        {nullptr, nullptr, 0, nullptr}};

}  // namespace

void scstd_register_regexpclass(HSCRIPTVM v) {
    SCObject target(v->Top());
    SCObject cls(SCClass::Create(v->m_pSharedState, nullptr));
    // Without this tag ThisRex would refuse every instance of the class.
    cls.Class()->m_pTypeTag = RegexpTag();
    ScStdRegisterRows(v, cls, kRegexpMethods, true);
    ScStdNewSlot(v, target, "regexp", cls);
}
