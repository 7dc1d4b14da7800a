// CCommands: registration, the command-text parser and the interpreter.
#include "console/Commands.h"

#include <cstring>

#include "console/InputHooks.h"
#include "core/StringScratch.h"

namespace {

// Words up to this size are collected on the stack; a longer text gets a block of its own so that no
// word is ever cut.
constexpr int32_t kWordBufferSize = 4096;

enum class EQuote { None, Double, Single };

// The finished word: every backslash-double-quote becomes a double quote, then every backslash-single-quote
// a single quote, each pass left to right without overlaps. No other escape is removed.
String FinishWord(char* chars, int32_t count) {
    const auto unescape = [&](char quote) {
        int32_t out = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (chars[i] == '\\' && i + 1 < count && chars[i + 1] == quote) {
                chars[out++] = quote;
                ++i;
            } else {
                chars[out++] = chars[i];
            }
        }
        count = out;
    };
    unescape('"');
    unescape('\'');
    return MakeString(chars, count);
}

TCommandWords& CommandAt(TParsedCommands& out, int index) { return out.FindOrInsert(index).element->value; }

}  // namespace

CCommands::Registry& CCommands::GetRegistry() {
    static Registry registry;
    return registry;
}

bool CCommands::Register(CommandHandler handler, String name) {
    auto* entry = GetRegistry().FindOrInsert(name).element;
    if (!entry || entry->value.handler) {
        return false;
    }
    entry->value.handler = handler;
    entry->value.modes = 3;
    return true;
}

void CCommands::RemoveBindHandlerCommands() {
    if (!BindCommandHandler) {
        return;
    }
    Registry& registry = GetRegistry();
    for (TTreeIterator<Registry> it(registry); !it.IsEnd(); it.Advance()) {
        if (it->value.handler == BindCommandHandler) {
            registry.Remove(it->key);
        }
    }
}

void CCommands::ParseCommands(String text, TParsedCommands& out) {
    const char* s = text.c_str();
    const int32_t n = text.Length();

    char stackBuffer[kWordBufferSize];
    char* word = stackBuffer;
    char* heapBuffer = nullptr;
    if (n >= kWordBufferSize) {
        // A word is never longer than the whole text.
        heapBuffer = static_cast<char*>(TaggedAllocator<MEMTAG_DYNARRAY>::Alloc(size_t(n) + 1));
        if (!heapBuffer) {
            return;
        }
        word = heapBuffer;
    }
    int32_t length = 0;

    int command = 0;
    EQuote quote = EQuote::None;
    for (int32_t p = 0; p <= n; ++p) {
        const char ch = p < n ? s[p] : '\0';
        const bool escaped = p > 0 && s[p - 1] == '\\';
        bool separator;
        if (p == n) {
            separator = true;
        } else if (escaped) {
            separator = false;
        } else if (quote == EQuote::None) {
            separator = ch == ';' || ch == ' ' || ch == '\t';
        } else if (quote == EQuote::Double) {
            separator = ch == '"';
        } else {
            separator = ch == '\'';
        }

        if (!separator) {
            if (ch == '"' && quote == EQuote::None && !escaped) {
                quote = EQuote::Double;
            } else if (ch == '\'' && quote == EQuote::None && !escaped) {
                quote = EQuote::Single;
            } else {
                word[length++] = ch;
            }
            continue;
        }

        // Two double quotes with nothing between them make an empty word; two single quotes make none.
        if (length > 0 || (p > 0 && p < n && s[p - 1] == '"' && s[p] == '"')) {
            CommandAt(out, command).Add(FinishWord(word, length));
            length = 0;
        }
        // A blank before ";" or before the end passes an empty argument.
        if ((p == n || ch == ';') && p >= 2 && s[p - 1] == ' ') {
            CommandAt(out, command).Add(g_emptyString);
        }
        if (p < n && ch == ';') {
            ++command;
            CommandAt(out, command);
        }
        quote = EQuote::None;
    }

    if (heapBuffer) {
        TaggedAllocator<MEMTAG_DYNARRAY>::Free(heapBuffer);
    }
}

bool CCommands::Call(const TCommandWords& words, TConstKeyPair<String, String>& result) {
    if (words.IsEmpty()) {
        result.value = "Parse error";
        return false;
    }
    const CRegisteredFunction* entry = GetRegistry().FindValue(words[0]);
    if (!entry || !entry->handler) {
        result.value = CStringBuffer::Concat(String("Unknown function: "), words[0].c_str(), words[0].Length());
        return false;
    }
    if (!(entry->modes & 1u)) {
        result.value = "Unsupported call mode: Execute";
        return false;
    }
    return entry->handler(int(ECommandMode::Execute), &words, &result);
}

bool CCommands::ExecuteString(String text) {
    TParsedCommands commands;
    ParseCommands(text, commands);
    TConstKeyPair<String, String> result;
    for (TTreeIterator<TParsedCommands> it(commands); !it.IsEnd(); it.Advance()) {
        if (!Call(it->value, result)) {
            return false;
        }
    }
    return true;
}
