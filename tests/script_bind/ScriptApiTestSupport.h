// What every script API test needs: running script text on the host's VM, reading values back, and the API
// table's rows next to the check data (data/api-members.tsv, data/api-classes.tsv of this folder).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "script/bind/ScriptApiRows.h"
#include "script/bind/ScriptClassTable.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/host/ScriptObject.h"
#include "script/vm/SCApi.h"
#include "script/vm/SCString.h"
#include "script/vm/SCVM.h"

namespace ScriptApiTestSupport {

inline ScriptObject Root() { return ScriptObject(g_pScriptVM->m_RootTable); }
inline ScriptObject Global(const char* name) { return Root().GetValueByName(name); }

// Compiles the text under `sourceName` and runs it with the root table as this; false when it does not compile.
inline bool Run(const std::string& source, const char* sourceName = "apitest.nut") {
    ScriptObject main = sc_compilebuffer(source.data(), int32_t(source.size()), sourceName);
    if (main.IsNull()) return false;
    CScriptCall().BeginClosure(main).Finish();
    return true;
}

// The value of a script expression.
inline ScriptObject Eval(const std::string& expression, const char* sourceName = "apitest.nut") {
    EXPECT_TRUE(Run("_evalResult <- (" + expression + ")", sourceName)) << expression;
    return Root().GetValueByName("_evalResult");
}

// The VM's last error text, "<none>" when it is no string.
inline std::string LastError() {
    const SCObject& e = g_pScriptVM->m_LastError;
    return e.IsString() ? e.String()->Text() : std::string("<none>");
}

// --- The check data. Each test program's data folder is a sibling of this one.
using Fields = std::vector<std::string>;

// The data lines of a check-data file ("#" lines are comments), split at tabs.
inline std::vector<Fields> ReadCheckData(const char* name) {
    std::vector<Fields> lines;
    std::ifstream in(std::string(IQ_TEST_DATA_DIR) + "/../script_bind/data/" + name);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        Fields fields;
        std::stringstream stream(line);
        std::string field;
        while (std::getline(stream, field, '\t')) fields.push_back(field);
        lines.push_back(fields);
    }
    return lines;
}

// One member line: "kind name signature notes".
inline std::string MemberLine(const Fields& f) {
    return f[1] + " " + f[2] + " " + f[3] + " " + (f.size() > 4 ? f[4] : "");
}

// The member lines of one class in the check data, in order.
inline std::vector<std::string> ExpectedRows(const std::string& className) {
    std::vector<std::string> rows;
    for (const Fields& f : ReadCheckData("api-members.tsv"))
        if (f.size() >= 4 && f[0] == className) rows.push_back(MemberLine(f));
    return rows;
}

// Collects the table's rows as member lines, by class name, and the classes marked complete.
class CRowSink : public ScriptBind::IScriptApiSink {
public:
    std::map<std::string, std::vector<std::string>> lines;
    std::set<std::string> complete;

    void AddRow(uintptr_t, const char* className, const ScriptBind::ScriptApiRow& row) override {
        using ScriptBind::EScriptMemberKind;
        std::string kind, signature;
        switch (row.kind) {
            case EScriptMemberKind::Method:
                kind = "method";
                break;
            case EScriptMemberKind::Static:
                kind = "static";
                break;
            case EScriptMemberKind::Ctor:
                kind = "ctor";
                break;
            case EScriptMemberKind::Attr:
                kind = "attr";
                break;
            case EScriptMemberKind::Var:
                kind = "var";
                break;
        }
        if (row.kind == EScriptMemberKind::Var) {
            signature = row.varType == ScriptBind::EScriptVarType::Int     ? "int"
                        : row.varType == ScriptBind::EScriptVarType::Float ? "float"
                                                                           : "bool";
        } else if (row.describe) {
            ScriptBind::CSignatureText text;
            row.describe(text);
            signature = text.text;
        } else {
            signature = row.kind == EScriptMemberKind::Attr ? "-" : "any";
        }
        std::string notes;
        auto note = [&notes](const std::string& n) { notes += (notes.empty() ? "" : ",") + n; };
        if (!m_seen[className].insert(kind + " " + row.name).second) note("twice");
        if (row.noop) note("noop");
        for (uint32_t argument = 1; argument <= 16; ++argument)
            if (row.flags & ScriptBind::ApiNullOk(argument)) note("nullok=" + std::to_string(argument));
        lines[className].push_back(kind + " " + row.name + " " + signature + " " + notes);
    }
    void MarkComplete(uintptr_t tag) override {
        const ScriptBind::ScriptClassInfo* info = ScriptBind::FindScriptClass(uint32_t(tag));
        complete.insert(info ? info->name : "?");
    }

private:
    std::map<std::string, std::set<std::string>> m_seen;
};

// The rows of every family the program links.
inline CRowSink TableRows() {
    CRowSink sink;
    uint32_t count = 0;
    const ScriptBind::ScriptApiVisitor* families = ScriptBind::GetScriptApiFamilies(count);
    for (uint32_t i = 0; i < count; ++i) families[i](sink);
    return sink;
}

// Checks that the table marks the class complete with exactly the data's rows, in order.
inline void ExpectClassComplete(const CRowSink& sink, const std::string& className) {
    EXPECT_TRUE(sink.complete.count(className)) << className;
    const auto found = sink.lines.find(className);
    const std::vector<std::string> have = found == sink.lines.end() ? std::vector<std::string>() : found->second;
    EXPECT_EQ(have, ExpectedRows(className)) << className;
}

}  // namespace ScriptApiTestSupport
