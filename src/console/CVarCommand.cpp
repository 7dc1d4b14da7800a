// CVar: the console commands of the variables and the type line of their help.
#include "console/CVar.h"

#include <cstring>
#include <initializer_list>

#include "core/StringScratch.h"

namespace {

// The texts one after another, as one interned String (messages can be longer than a format buffer).
String JoinTexts(std::initializer_list<const char*> parts) {
    // Two passes: the first adds up the lengths so that one scratch block holds the whole text,
    // the second copies the parts end to end.
    int32_t length = 0;
    for (const char* part : parts) {
        length += int32_t(std::strlen(part));
    }
    CStringScratch scratch(length);
    if (!scratch.Chars()) {
        // Without scratch memory the message is empty, but the handler's return value stays the
        // same.
        return g_emptyString;
    }
    char* out = scratch.Chars();
    for (const char* part : parts) {
        const size_t n = std::strlen(part);
        std::memcpy(out, part, n);
        out += n;
    }
    return scratch.Intern();
}

// Must spell the same text as g_cmdDefaultPrefix, under which the constructor registers the second
// command. Otherwise the prefix would stay on the name and the lookup would fail.
constexpr const char kDefaultPrefix[] = "default:";

}  // namespace

// The command word counts as the first word, so one word is a query and two are an assignment. The
// message goes into result->value, and the return value tells whether the command was accepted.
bool CVar::HandleCommand(int mode, const TCommandWords* words, TConstKeyPair<String, String>* result) {
    const uint32_t count = words ? words->Count() : 0;
    if (count == 0) {
        return false;
    }
    // Answered before the lookup, so help needs no living variable and shows the word as typed,
    // prefix included.
    if (mode == int(ECommandMode::Help)) {
        result->value = String::Format("Usage: %s <value>", (*words)[0].c_str());
        return true;
    }
    if (mode != int(ECommandMode::Execute)) {
        if (count >= 3) {
            result->value = "Too many parameters";
        }
        return false;
    }
    if (count >= 3) {
        result->value = "Too many parameters";
        return false;
    }

    String name = (*words)[0];
    // sizeof counts the closing zero, so one less compares the 8 characters of the prefix.
    // "default:volume" leaves "volume" to look up.
    const bool defaultForm = std::strncmp(name.c_str(), kDefaultPrefix, sizeof(kDefaultPrefix) - 1) == 0;
    if (defaultForm) {
        name = String(name.c_str() + sizeof(kDefaultPrefix) - 1);
    }
    CVar* v = Find(name);
    if (!v) {
        // A variable that was destroyed leaves its commands registered.
        result->value = JoinTexts({"Unknown function: ", name.c_str()});
        return false;
    }

    if (count == 1) {
        const String typeText = GetTypeText(v->desc);
        // Copies made under the lock; the raw pointers handed to JoinTexts point into these
        // locals.
        const String value = v->GetValue();
        const String defaultValue = v->GetDefault();
        result->value = JoinTexts({v->desc.description.c_str(), "\n", name.c_str(), " = \"", value.c_str(), "\"\n",
                                   typeText.c_str(), "\ndefault = \"", defaultValue.c_str(), "\""});
        return true;
    }

    // Guards both forms, because SetDefault does not check the flag itself.
    if (v->IsReadOnly()) {
        result->value = JoinTexts({name.c_str(), " is readonly"});
        return false;
    }
    if (defaultForm) {
        v->SetDefault((*words)[1]);
        const String defaultValue = v->GetDefault();
        result->value = JoinTexts({"default ", name.c_str(), "=\"", defaultValue.c_str(), "\""});
        return true;
    }
    v->TrySet((*words)[1]);
    // Read back rather than echoed, since validation may have changed the text: "5" given to a
    // Bool reports "1".
    const String value = v->GetValue();
    result->value = JoinTexts({name.c_str(), "=\"", value.c_str(), "\""});
    return true;
}

String CVar::GetTypeText(const CVarDesc& d) {
    switch (ECVarType(d.type)) {
        case ECVarType::Text:
            return "text";
        case ECVarType::Int:
            return "int";
        case ECVarType::Bool:
            return "bool";
        case ECVarType::Color:
            return "color";
        case ECVarType::ColorAlpha:
            return "color with alpha";
        case ECVarType::Float:
            // The "no range" pair -1 and -1 fails this test and prints plain "float", while 0 and
            // 1 print "float [0,1]".
            if (d.maxValue > d.minValue) {
                return String::Format("float [%g,%g]", double(d.minValue), double(d.maxValue));
            }
            return "float";
        case ECVarType::Enum: {
            String text("options:");
            for (const TCVarEntry& entry : d.entries) {
                const String line = JoinTexts({"\n  \"", entry.first.c_str(), "\" = \"", entry.second.c_str(), "\""});
                text = CStringBuffer::Concat(text, line.c_str(), line.Length());
            }
            return text;
        }
    }
    // Reached when the type is none of the single codes, such as 3.
    return "unknown";
}
