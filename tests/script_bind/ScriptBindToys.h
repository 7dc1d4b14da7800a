// Toy native classes bound through the API table's macros: the fixture of the dispatch tests.
#pragma once

// TBase (virtual), TDerived (re-registers part of TBase), TUnrelated, TValue (a value class scripts
// construct), TTwo (two bases), TEngine (an engine object reached through a handle) and TRecorder, whose
// static functions record what they receive.

#include <cstdint>
#include <string>
#include <vector>

#include "ScriptBindFixture.h"
#include "core/ScriptHandle.h"
#include "core/Vec.h"
#include "script/bind/ScriptBindTypes.h"
#include "script/host/ScriptObject.h"

struct TBase {
    virtual ~TBase() = default;
    virtual int32_t Kind() const { return 1; }
    int32_t BaseOnly() const { return 10; }
    int32_t GetValue() const { return value; }
    void SetValue(int32_t v) { value = v; }
    int32_t value = 0;
};
struct TDerived : TBase {
    int32_t Kind() const override { return 2; }
};
struct TUnrelated {
    int32_t Id() const { return 99; }
};
struct TValue {
    float GetX() const { return x; }
    void SetX(float v) { x = v; }
    TValue* Self() { return this; }
    const char* Describe() const { return "a TValue"; }
    // Calls the script function, then writes to this object.
    void RunThenWrite(const ScriptObject& function);
    float x = 0.0f;
};
struct TLeft {
    virtual ~TLeft() = default;
    int32_t left = 11;
};
struct TRight {
    int32_t Right() const { return right; }
    int32_t right = 22;
};
struct TTwo : TLeft, TRight {};
struct TEngine : CScriptHandleTarget {
    int32_t Id() const { return 7; }
    TValue* Position() { return &position; }
    TValue position;
};
struct TRecorder {
    static int32_t TakeInt(int32_t n);
    static float TakeFloat(float f);
    static bool TakeBool(bool b);
    static const char* TakeString(const char* s);
    static bool TakeUserPointer(void* p);
    static void TakeTwoStrings(const char* a, const char* b);
    static int32_t BaseValue(TBase* b);
    static int32_t BaseValueOrNull(TBase* b);
    static bool IsNull(TBase* b);
    static float ScaleValue(TValue& v, float k);
    static ScriptObject EchoObject(const ScriptObject& o);
    static int32_t ObjectRefCount(const ScriptObject& o);
    static uint32_t AllOnes();
    static double PointOne();
    static const char* NullText();
    static TBase* TheBase();
    static TBase* NullBase();
    static TDerived* TheDerived();
    static TBase* DerivedAsBase();
    static TTwo* TheTwo();
    static TEngine* TheEngine();
    static TValue* ValueRef();
    static TValue ValueCopy();
    static Vec3 MakeVec(float x, float y, float z);
    static int32_t First();
    static int32_t Second();
    static int32_t Triple(int32_t n);
    static int32_t BuildValue(int32_t x, HSCRIPTVM v);
    // Records how many values the call has, `this` included.
    static int32_t AnyArgsConstructor(HSCRIPTVM v);
};

IQ_SCRIPT_CLASS(TBase, "TBase", 500, false);
IQ_SCRIPT_CLASS(TDerived, "TDerived", 501, false);
IQ_SCRIPT_CLASS(TUnrelated, "TUnrelated", 502, false);
IQ_SCRIPT_CLASS(TValue, "TValue", 503, true);
IQ_SCRIPT_CLASS(TTwo, "TTwo", 504, false);
IQ_SCRIPT_CLASS(TEngine, "TEngine", 505, false);
IQ_SCRIPT_CLASS(TRecorder, "TRecorder", 506, false);

// What the toys saw.
struct ToyRecord {
    int calls = 0;
    std::vector<std::string> seen;  // one entry per call, the argument as text
    TValue value;                   // what ValueRef aliases
    TBase base;
    TDerived derived;
    TTwo two;
    TEngine* engine = nullptr;
    HSCRIPTVM constructorVM = nullptr;
    int32_t constructorFrame = -1;  // slots the static constructor saw
    int releasedValues = 0;         // TValue objects released by their instances
};
extern ToyRecord g_toys;

class ScriptBindToyTest : public ScriptBindTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs the script and returns the error text it caught in `err` (or "<none>").
    static std::string ErrorOf(const std::string& statement);
    std::string m_printed;
};
