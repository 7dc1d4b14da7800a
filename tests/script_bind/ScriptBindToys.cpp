// The toy classes' functions, their declaration in the VM and the fixture's helpers.
#include "ScriptBindToys.h"

#include "script/bind/ScriptApiRows.h"
#include "script/bind/ScriptClassDecl.h"
#include "script/bind/ScriptNativeInstance.h"
#include "script/host/ScriptCall.h"
#include "script/vm/SCSharedState.h"

// Native side of the toy classes that the script binding tests call from scripts. The natives
// leave their traces in the shared g_toys record: call counts, argument texts, the constructor's
// VM and released values. The fixture starts the host, renews that record and then declares the
// classes, so each test begins with empty traces. Script print output goes through a hook into the
// fixture's own string while a test runs.
ToyRecord g_toys;

namespace ScriptBindToysLocal {

std::string* g_printed = nullptr;

void CapturePrint(const char* text) {
    if (g_printed) *g_printed += text;
}

// Release hook handed over with each bound TValue; the object must come from new TValue, as it is
// deleted here.
int32_t ReleaseToyValue(void* object, int32_t) {
    ++g_toys.releasedValues;
    delete static_cast<TValue*>(object);
    return 1;
}

int32_t ToyValueConstructor(HSCRIPTVM v) {
    g_toys.constructorVM = v;
    return ScriptBind::BindNativeInstance(v, new TValue(), ScriptBind::TScriptClassOf<TValue>::Tag(), ReleaseToyValue);
}

void Record(const std::string& text) {
    ++g_toys.calls;
    g_toys.seen.push_back(text);
}

void VisitToyApi(ScriptBind::IScriptApiSink& sink) {
    using namespace ScriptBind;
#include "ToyApi.inc"
}

template <class T>
void DeclareToy(const char* base, SCFUNCTION constructor = nullptr) {
    using Class = ScriptBind::TScriptClassOf<T>;
    ScriptBind::CScriptClassDecl decl(g_pScriptVM, Class::kName, base, Class::Tag(), constructor);
    const ScriptBind::ScriptApiVisitor visitor = &VisitToyApi;
    ScriptBind::RegisterApiRows(decl.GetClass(), Class::kTag, &visitor, 1);
}

}  // namespace ScriptBindToysLocal

// The script runs first, so x ends as 42 whatever the function stored in it, and this object must
// outlive the call.
void TValue::RunThenWrite(const ScriptObject& function) {
    CScriptCall().BeginClosure(function).Finish();
    x = 42.0f;
}

int32_t TRecorder::TakeInt(int32_t n) {
    ScriptBindToysLocal::Record(std::to_string(n));
    return n;
}
float TRecorder::TakeFloat(float f) {
    // std::to_string writes six decimals, so 1.5 is recorded as "1.500000".
    ScriptBindToysLocal::Record(std::to_string(f));
    return f;
}
bool TRecorder::TakeBool(bool b) {
    ScriptBindToysLocal::Record(b ? "true" : "false");
    return b;
}
// The text must not be null, because Record takes a std::string built from it.
const char* TRecorder::TakeString(const char* s) {
    ScriptBindToysLocal::Record(s);
    return s;
}
bool TRecorder::TakeUserPointer(void* p) {
    ScriptBindToysLocal::Record("pointer");
    return p == &g_toys;
}
void TRecorder::TakeTwoStrings(const char* a, const char* b) { ScriptBindToysLocal::Record(std::string(a) + b); }
// A null argument is still recorded and gives -100, which tells it apart from a base holding 0.
int32_t TRecorder::BaseValue(TBase* b) {
    ScriptBindToysLocal::Record("base");
    return b ? b->value : -100;
}
int32_t TRecorder::BaseValueOrNull(TBase* b) { return BaseValue(b); }
bool TRecorder::IsNull(TBase* b) { return b == nullptr; }
// Works on the caller's object: x = 2 with k = 3 leaves 6 in it and returns 6.
float TRecorder::ScaleValue(TValue& v, float k) {
    v.x *= k;
    return v.x;
}
ScriptObject TRecorder::EchoObject(const ScriptObject& o) { return o; }
// Values without a reference count give -1.
int32_t TRecorder::ObjectRefCount(const ScriptObject& o) {
    return o.IsRefCounted() ? int32_t(o.RefCounted()->m_uRef) : -1;
}
uint32_t TRecorder::AllOnes() { return 0xFFFFFFFFu; }
double TRecorder::PointOne() { return 0.1; }
const char* TRecorder::NullText() { return nullptr; }
TBase* TRecorder::TheBase() { return &g_toys.base; }
TBase* TRecorder::NullBase() { return nullptr; }
TDerived* TRecorder::TheDerived() { return &g_toys.derived; }
TBase* TRecorder::DerivedAsBase() { return &g_toys.derived; }
TTwo* TRecorder::TheTwo() { return &g_toys.two; }
TEngine* TRecorder::TheEngine() { return g_toys.engine; }
TValue* TRecorder::ValueRef() { return &g_toys.value; }
// Returns a copy, so changes to it do not reach g_toys.value, unlike those made through ValueRef.
TValue TRecorder::ValueCopy() { return g_toys.value; }
Vec3 TRecorder::MakeVec(float x, float y, float z) { return {x, y, z}; }
int32_t TRecorder::First() { return 1; }
int32_t TRecorder::Second() { return 2; }
int32_t TRecorder::Triple(int32_t n) { return 3 * n; }
int32_t TRecorder::BuildValue(int32_t x, HSCRIPTVM v) {
    g_toys.constructorVM = v;
    // Number of stack slots between this call's base and the top.
    g_toys.constructorFrame = v->m_nTop - v->m_nStackBase;
    auto* value = new TValue();
    value->x = float(x);
    ScriptBind::BindNativeInstance(v, value, ScriptBind::TScriptClassOf<TValue>::Tag(),
                                   ScriptBindToysLocal::ReleaseToyValue);
    return x;
}

int32_t TRecorder::AnyArgsConstructor(HSCRIPTVM v) {
    ScriptBindToysLocal::Record(std::to_string(v->m_nTop - v->m_nStackBase));
    return 0;
}

void ScriptBindToyTest::SetUp() {
    // The host must start first, since DeclareToy works on g_pScriptVM.
    ScriptBindTest::SetUp();
    g_toys = ToyRecord();
    g_toys.engine = new TEngine();
    m_printed.clear();
    ScriptBindToysLocal::g_printed = &m_printed;
    g_scriptSinkTestHooks.print = &ScriptBindToysLocal::CapturePrint;
    using ScriptBindToysLocal::DeclareToy;
    DeclareToy<TBase>(nullptr);
    // Names its base by text, so TBase is declared before it.
    DeclareToy<TDerived>("TBase");
    DeclareToy<TUnrelated>(nullptr);
    DeclareToy<TValue>(nullptr, &ScriptBindToysLocal::ToyValueConstructor);
    DeclareToy<TTwo>(nullptr);
    DeclareToy<TEngine>(nullptr);
    DeclareToy<TRecorder>(nullptr);
}

void ScriptBindToyTest::TearDown() {
    g_scriptSinkTestHooks.print = nullptr;
    ScriptBindToysLocal::g_printed = nullptr;
    ScriptBindTest::TearDown();
    // Deleted only after the host is gone, so no script can still reach the engine object.
    delete g_toys.engine;
    g_toys.engine = nullptr;
}

std::string ScriptBindToyTest::ErrorOf(const std::string& statement) {
    const std::string script = "err <- \"<none>\"; try { " + statement + " } catch (e) { err = e }";
    if (!Run(script)) return "<does not compile>";
    return GlobalText("err");
}
