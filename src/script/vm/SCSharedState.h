// SCSharedState: what a VM and all its threads share: strings, metamethod names, delegates, handlers.
#pragma once

// One shared state per VM family, created by the VM opening and destroyed when the VM closes. It owns the string
// intern table (through which every script string is made), the metamethod names and their numbers, the type
// names, the registry and constants tables, the ten default delegate tables, the host's compile-error and print
// callbacks and one scratch buffer shared by the natives. Used by one thread at a time; no lock.

#include <cstddef>
#include <cstdint>

#include "script/vm/SCCollector.h"
#include "script/vm/SCObject.h"
#include "script/vm/SCString.h"
#include "script/vm/SCVector.h"

// Metamethod numbers; the names are "_add" .. "_in" in this order.
enum SCMetaMethod : int32_t {
    SCMM_ADD = 0,
    SCMM_SUB,
    SCMM_MUL,
    SCMM_DIV,
    SCMM_UNM,
    SCMM_MODULO,
    SCMM_SET,
    SCMM_GET,
    SCMM_TYPEOF,
    SCMM_NEXTI,
    SCMM_CMP,
    SCMM_CALL,
    SCMM_NEWSLOT,
    SCMM_DELSLOT,
    SCMM_TOSTRING,
    SCMM_NEWMEMBER,
    SCMM_INHERITED,
    SCMM_IN,
    SCMM_LAST
};

// Name of a metamethod number (0 .. SCMM_LAST - 1).
const char* SCMetaMethodName(int32_t mm);

// One row of a native function table; a row without a name ends the table.
struct SCRegFunction {
    const char* name;
    SCFUNCTION f;
    int32_t nparamscheck;
    const char* typemask;  // null for none
};

typedef void (*SCCOMPILERERROR)(HSCRIPTVM vm, const char* desc, const char* source, int32_t line, int32_t column);
typedef void (*SCPRINTFUNCTION)(HSCRIPTVM vm, const char* format, ...);

// Table of strong references. Nothing in the runtime adds to it; it only exists and is emptied at teardown.
class SCRefTable {
public:
    struct RefNode {
        SCObject m_Obj;
        uint32_t m_uRefs;
        RefNode* m_pNext;
    };

    SCRefTable();
    ~SCRefTable();
    SCRefTable(const SCRefTable&) = delete;
    SCRefTable& operator=(const SCRefTable&) = delete;

    // Sets every node's value to null.
    void Finalize();

private:
    uint32_t m_uNumOfSlots = 4;
    RefNode* m_pNodes = nullptr;
    RefNode* m_pFreeNodes = nullptr;
    RefNode** m_pBuckets = nullptr;
};

class SCSharedState {
public:
    SCSharedState();
    ~SCSharedState();
    SCSharedState(const SCSharedState&) = delete;
    SCSharedState& operator=(const SCSharedState&) = delete;
    static void* operator new(size_t size) { return ScriptMemAlloc(size); }
    static void operator delete(void* p, size_t size) { ScriptMemFree(p, size); }

    // Fills the state: string table, metamethod names and map, type names, registry, constants, delegates.
    void Init();

    // The metamethod number of a name, -1 when the value is no string or no metamethod name.
    int32_t GetMetaMethodIdxByName(const SCRawObject& name) const;

    // The shared buffer, grown or halved for a request of `size` bytes (<= 0 leaves it as it is). The contents
    // survive up to the smaller size; intern a result before the next request.
    char* GetScratchPad(int32_t size);
    // The shared buffer for a result whose size a script chooses: null (the buffer untouched) when `size`
    // passes SC_MAX_STRING_LENGTH or the memory is not there. The callers raise "string too long" or
    // "not enough memory".
    char* TryGetScratchPad(int64_t size);

    // Puts a new table, array, closure, ... in the family's object list (SCCollector.h).
    void Track(SCCollectable* object) { object->LinkAfter(&m_Objects); }

    // The head of the list of every object that can hold values; built first, so it outlives them all.
    SCObjectListMark m_Objects;
    SCVector<SCObject> m_MetaMethodNames;
    SCObject m_MetaMethodsMap;
    SCVector<SCObject> m_SystemStrings;
    SCVector<SCObject> m_Types;
    SCStringTable* m_pStringTable = nullptr;
    SCRefTable m_RefsTable;
    SCObject m_Registry;
    SCObject m_ConstsTable;
    SCObject m_ConstructorName;
    SCObject m_RootVM;
    SCObject m_TableDefaultDelegate;
    SCObject m_ArrayDefaultDelegate;
    SCObject m_StringDefaultDelegate;
    SCObject m_NumberDefaultDelegate;
    SCObject m_GeneratorDefaultDelegate;
    SCObject m_ClosureDefaultDelegate;
    SCObject m_ThreadDefaultDelegate;
    SCObject m_ClassDefaultDelegate;
    SCObject m_InstanceDefaultDelegate;
    SCObject m_WeakRefDefaultDelegate;
    SCCOMPILERERROR m_pCompilerErrorHandler = nullptr;
    SCPRINTFUNCTION m_pPrintFunc = nullptr;
    bool m_bDebugInfo = false;
    bool m_bNotifyAllExceptions = false;
    char* m_pScratchPad = nullptr;
    int32_t m_nScratchPadSize = 0;
    // Native calls and interpreter runs in progress across every thread of this state (SC_MAX_NATIVE_CALLS).
    int32_t m_nNativeNesting = 0;
};

// Compiles a type-mask text ("n|b", ".s", ...) into one mask per parameter; false on an invalid text.
bool CompileTypemask(const char* text, SCVector<int32_t>& res);

// A table of named native closures made from the rows; null when a row's type mask does not compile.
SCTable* CreateDefaultDelegate(SCSharedState* ss, const SCRegFunction* rows);
