// The API table against the check data: class table, and every row of each class the table marks complete.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "script/bind/ScriptApiRows.h"
#include "script/bind/ScriptClassTable.h"

namespace ScriptApiTableTestLocal {

using Fields = std::vector<std::string>;

// The data lines of a tab-separated file ("#" lines are comments).
std::vector<Fields> ReadTsv(const char* name) {
    std::vector<Fields> lines;
    std::ifstream in(std::string(IQ_TEST_DATA_DIR) + "/data/" + name);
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
std::string MemberLine(const Fields& f) {
    return f[1] + " " + f[2] + " " + f[3] + " " + (f.size() > 4 ? f[4] : "");
}

// Collects the table's rows as member lines, by class name.
class CDescribeSink : public ScriptBind::IScriptApiSink {
public:
    std::map<std::string, std::vector<std::string>> lines;
    std::set<std::string> complete;
    std::map<uintptr_t, std::string> names;

    void AddRow(uintptr_t tag, const char* className, const ScriptBind::ScriptApiRow& row) override {
        using ScriptBind::EScriptMemberKind;
        names[tag] = className;
        std::string kind, signature;
        switch (row.kind) {
        case EScriptMemberKind::Method: kind = "method"; break;
        case EScriptMemberKind::Static: kind = "static"; break;
        case EScriptMemberKind::Ctor: kind = "ctor"; break;
        case EScriptMemberKind::Attr: kind = "attr"; break;
        case EScriptMemberKind::Var: kind = "var"; break;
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
        if (!seen_[className].insert(kind + " " + row.name).second) note("twice");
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
    std::map<std::string, std::set<std::string>> seen_;
};

}  // namespace ScriptApiTableTestLocal

namespace {

using ScriptApiTableTestLocal::CDescribeSink;
using ScriptApiTableTestLocal::Fields;
using ScriptApiTableTestLocal::MemberLine;
using ScriptApiTableTestLocal::ReadTsv;

TEST(ScriptApiTableTest, ClassTableMatchesTheCheckData) {
    const std::vector<Fields> classes = ReadTsv("api-classes.tsv");
    ASSERT_EQ(classes.size(), size_t(ScriptBind::kScriptClassCount));
    const char* kinds[] = {"default", "any", "static", "none"};
    const ScriptBind::ScriptClassInfo* table = ScriptBind::GetScriptClassTable();
    for (const Fields& f : classes) {
        ASSERT_EQ(f.size(), 7u);
        const int index = std::stoi(f[0]);
        const ScriptBind::ScriptClassInfo& row = table[index - 1];
        EXPECT_EQ(uint32_t(row.tag), uint32_t(index));
        EXPECT_EQ(row.name, f[1]);
        EXPECT_EQ(row.baseName ? row.baseName : "-", f[2]) << f[1];
        EXPECT_EQ(kinds[uint32_t(row.constructor)], f[3]) << f[1];
    }
}

TEST(ScriptApiTableTest, CompleteClassesHaveEveryRowInOrder) {
    std::map<std::string, std::vector<std::string>> expected;
    for (const Fields& f : ReadTsv("api-members.tsv")) {
        ASSERT_GE(f.size(), 4u);
        expected[f[0]].push_back(MemberLine(f));
    }
    std::map<std::string, int> counts;  // distinct method / static names, for the class table's counts
    CDescribeSink sink;
    uint32_t count = 0;
    const ScriptBind::ScriptApiVisitor* families = ScriptBind::GetScriptApiFamilies(count);
    for (uint32_t i = 0; i < count; ++i) families[i](sink);

    std::vector<std::string> pending;
    for (const Fields& f : ReadTsv("api-classes.tsv")) {
        const std::string& name = f[1];
        const std::vector<std::string>& have = sink.lines[name];
        const std::vector<std::string>& want = expected[name];
        if (sink.complete.count(name)) {
            EXPECT_EQ(have, want) << name;
            std::set<std::string> methods, statics;
            for (const std::string& line : have) {
                const std::string word = line.substr(line.find(' ') + 1, line.find(' ', line.find(' ') + 1) - line.find(' ') - 1);
                if (line.rfind("method ", 0) == 0) methods.insert(word);
                if (line.rfind("static ", 0) == 0) statics.insert(word);
            }
            EXPECT_EQ(methods.size(), size_t(std::stoi(f[4]))) << name;
            EXPECT_EQ(statics.size(), size_t(std::stoi(f[5]))) << name;
            continue;
        }
        // A class still being filled in: what it has must be its data's rows, in their order.
        size_t at = 0;
        for (const std::string& line : have) {
            while (at < want.size() && want[at] != line) ++at;
            EXPECT_LT(at, want.size()) << name << ": " << line;
            ++at;
        }
        pending.push_back(name);
    }
    std::string list;
    for (const std::string& name : pending) list += name + " ";
    std::cout << "API table: " << sink.complete.size() << " classes complete, " << pending.size()
              << " pending: " << list << "\n";
}

}  // namespace
