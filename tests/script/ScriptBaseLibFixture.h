// Test fixture for the base library: an open VM whose print function records everything printed.
#pragma once

#include <initializer_list>
#include <string>

#include "ScriptVMFixture.h"

class BaseLibTest : public ScriptVMTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Compiles the source and runs it with the root table as this (errors do not reach the error handler);
    // false with LastError() on a compile or run failure.
    bool Run(const std::string& source, SCObject* result = nullptr);
    // Calls member `name` of `self`, found as a script finds it (default delegates included), with `args`
    // after self; false with LastError() on failure.
    bool CallMember(const SCObject& self, const char* name, std::initializer_list<SCObject> args,
                    SCObject* result = nullptr);
    // Calls a root-table function with the root table as this.
    bool CallRoot(const char* name, std::initializer_list<SCObject> args, SCObject* result = nullptr);
    SCObject RootValue(const char* name);
    // Elements of an array as text ("1,2,null").
    static std::string Items(const SCObject& array);

public:
    static std::string s_Printed;
};
