// The API table against the check data: class table, and every row of each class the table marks complete.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptApiTestSupport.h"

namespace {

using ScriptApiTestSupport::Fields;
using ScriptApiTestSupport::MemberLine;
std::vector<Fields> ReadTsv(const char* name) { return ScriptApiTestSupport::ReadCheckData(name); }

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
    ScriptApiTestSupport::CRowSink sink = ScriptApiTestSupport::TableRows();

    std::vector<std::string> pending;
    for (const Fields& f : ReadTsv("api-classes.tsv")) {
        const std::string& name = f[1];
        const std::vector<std::string>& have = sink.lines[name];
        const std::vector<std::string>& want = expected[name];
        if (sink.complete.count(name)) {
            EXPECT_EQ(have, want) << name;
            std::set<std::string> methods, statics;
            for (const std::string& line : have) {
                const std::string word =
                    line.substr(line.find(' ') + 1, line.find(' ', line.find(' ') + 1) - line.find(' ') - 1);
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
    // Every class is bound whole: a class the table does not mark complete fails the check.
    EXPECT_TRUE(pending.empty()) << "classes not complete: " << list;
}

}  // namespace
