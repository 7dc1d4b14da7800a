// The regular-expression engine of the script string library: pattern compiler and matcher.
#include "script/vm/SCRex.h"

#include <cstring>

#include "script/vm/ScCharClass.h"

namespace {

// Groups nest in the compiler's and the matcher's recursion; a pattern nested deeper than this is refused
// so that no pattern can exhaust the native stack.
constexpr int kMaxGroupNesting = 256;
// The matcher recurses into groups, alternatives and the element after a repeat (whose own repeat may try the
// element after it, and so on). The depth depends on the pattern only, never on the text; past this bound the
// whole match or search gives up with "no match" instead of overflowing the stack.
constexpr int kMaxMatchDepth = 2000;

constexpr int kMaxNumberDigits = 9;

// Recursive-descent compiler. The first error stops the parse: every step returns -1 and its callers return
// at once, so the message of the first fault is the one reported.
class SCRexCompiler {
public:
    SCRexCompiler(SCRex& exp, const char* pattern) : m_exp(exp), m_p(pattern) {}

    const char* Compile() {
        int group0 = NewNode(SCREX_GROUP);
        m_exp.first = group0;
        int list = ParseExpression(0);
        if (m_error) return m_error;
        m_exp.nodes[group0].left = list;
        if (*m_p != '\0') Fail("unexpected character");
        return m_error;
    }

private:
    int NewNode(int type) {
        SCRexNode node{type, -1, -1, -1};
        if (type == SCREX_GROUP) node.right = m_exp.nsubexpr++;
        // The node array doubles when full, starting from the pattern's length.
        if (m_exp.nodes.size() == m_exp.nodes.capacity()) m_exp.nodes.reserve(m_exp.nodes.capacity() * 2);
        m_exp.nodes.push_back(node);
        return static_cast<int>(m_exp.nodes.size()) - 1;
    }

    int Fail(const char* message) {
        if (!m_error) m_error = message;
        return -1;
    }

    unsigned char Peek() const { return static_cast<unsigned char>(*m_p); }

    // expression := ['^'] sequence ['|' expression]. The alternatives are read in a loop and chained to the
    // right: a | b | c becomes alt(a, alt(b, c)).
    int ParseExpression(int nesting) {
        int head = ParseBranch(nesting);
        if (m_error || Peek() != '|') return head;
        int top = NewNode(SCREX_ALTERNATIVE);
        m_exp.nodes[top].left = head;
        int current = top;
        for (;;) {
            ++m_p;  // '|'
            int branch = ParseBranch(nesting);
            if (m_error) return -1;
            if (Peek() != '|') {
                m_exp.nodes[current].right = branch;
                return top;
            }
            int alternative = NewNode(SCREX_ALTERNATIVE);
            m_exp.nodes[alternative].left = branch;
            m_exp.nodes[current].right = alternative;
            current = alternative;
        }
    }

    int ParseBranch(int nesting) {
        int anchor = -1;
        if (Peek() == '^') {
            ++m_p;
            anchor = NewNode(SCREX_START_OF_TEXT);
        }
        int sequence = ParseSequence(nesting);
        if (m_error) return -1;
        if (anchor == -1) return sequence;
        m_exp.nodes[anchor].next = sequence;
        return anchor;
    }

    // sequence := element ... up to the end, a '|' or a ')'; a '*' or '+' right after a quantifier ends it too.
    int ParseSequence(int nesting) {
        int first = -1;
        int last = -1;
        do {
            int element = ParseElement(nesting);
            if (m_error) return -1;
            if (first == -1)
                first = element;
            else
                m_exp.nodes[last].next = element;
            last = element;
        } while (Peek() != '\0' && Peek() != '|' && Peek() != ')' && Peek() != '*' && Peek() != '+');
        return first;
    }

    int ParseElement(int nesting) {
        int element;
        switch (Peek()) {
            case '(': {
                if (nesting >= kMaxGroupNesting) return Fail("too many nested groups");
                ++m_p;
                if (Peek() == '?') {
                    ++m_p;
                    if (Peek() != ':') return Fail("expected paren");
                    ++m_p;
                    element = NewNode(SCREX_NOCAPTURE);
                } else {
                    element = NewNode(SCREX_GROUP);
                }
                int list = ParseExpression(nesting + 1);
                if (m_error) return -1;
                m_exp.nodes[element].left = list;
                if (Peek() != ')') return Fail("expected paren");
                ++m_p;
                break;
            }
            case '[': {
                ++m_p;
                if (Peek() == '^') {
                    ++m_p;
                    element = NewNode(SCREX_NEGATED_CLASS);
                } else {
                    element = NewNode(SCREX_CLASS);
                }
                int members = ParseClass();
                if (m_error) return -1;
                m_exp.nodes[element].left = members;
                if (Peek() != ']') return Fail("expected paren");
                ++m_p;
                break;
            }
            case '$':
                ++m_p;
                element = NewNode(SCREX_END_OF_TEXT);
                break;
            case '.':
                ++m_p;
                element = NewNode(SCREX_ANY);
                break;
            default:
                element = ParseCharacter(false);
                if (m_error) return -1;
                break;
        }
        return ParseQuantifier(element);
    }

    int ParseQuantifier(int element) {
        int minimum = 0;
        int maximum = 0;
        switch (Peek()) {
            case '*':
                ++m_p;
                minimum = 0;
                maximum = SCREX_UNLIMITED;
                break;
            case '+':
                ++m_p;
                minimum = 1;
                maximum = SCREX_UNLIMITED;
                break;
            case '?':
                ++m_p;
                minimum = 0;
                maximum = 1;
                break;
            case '{':
                ++m_p;
                if (!ScIsDigit(Peek())) return Fail("number expected");
                minimum = ParseNumber();
                if (m_error) return -1;
                if (Peek() == '}') {
                    ++m_p;
                    maximum = minimum;
                } else if (Peek() == ',') {
                    ++m_p;
                    maximum = SCREX_UNLIMITED;
                    if (ScIsDigit(Peek())) {
                        maximum = ParseNumber();
                        if (m_error) return -1;
                    }
                    if (Peek() != '}') return Fail("expected paren");
                    ++m_p;
                } else {
                    return Fail(", or } expected");
                }
                break;
            default:
                return element;
        }
        // Bounds are 16-bit with 0xFFFF as "no limit": a larger maximum means no limit, and a larger minimum
        // is held at the largest count that can be kept, never wrapped to a small one.
        if (minimum > SCREX_UNLIMITED) minimum = SCREX_UNLIMITED;
        if (maximum > SCREX_UNLIMITED - 1) maximum = SCREX_UNLIMITED;
        int repeat = NewNode(SCREX_REPEAT);
        m_exp.nodes[repeat].left = element;
        m_exp.nodes[repeat].right = (minimum << 16) | maximum;
        return repeat;
    }

    int ParseNumber() {
        int value = Peek() - '0';
        int digits = 1;
        ++m_p;
        while (ScIsDigit(Peek())) {
            if (digits == kMaxNumberDigits) return Fail("overflow in numeric constant");
            value = value * 10 + (Peek() - '0');
            ++digits;
            ++m_p;
        }
        return value;
    }

    // A literal byte or an escape. In a class, 'b' and 'B' escape to plain letters.
    int ParseCharacter(bool inClass) {
        if (Peek() == '\\') {
            ++m_p;
            unsigned char c = Peek();
            switch (c) {
                case '\0':
                    // A pattern ending in a backslash has no character left to escape.
                    return Fail("letter expected");
                case 'n':
                    ++m_p;
                    return NewNode('\n');
                case 't':
                    ++m_p;
                    return NewNode('\t');
                case 'r':
                    ++m_p;
                    return NewNode('\r');
                case 'f':
                    ++m_p;
                    return NewNode('\f');
                case 'v':
                    ++m_p;
                    return NewNode('\v');
                case 'w':
                case 'W':
                case 's':
                case 'S':
                case 'd':
                case 'D':
                case 'x':
                case 'X':
                case 'a':
                case 'A':
                case 'c':
                case 'C':
                case 'p':
                case 'P':
                case 'l':
                case 'u': {
                    ++m_p;
                    int node = NewNode(SCREX_CLASS_ESCAPE);
                    m_exp.nodes[node].left = c;
                    return node;
                }
                case 'b':
                case 'B':
                    if (!inClass) {
                        ++m_p;
                        int node = NewNode(SCREX_WORD_BOUNDARY);
                        m_exp.nodes[node].left = c;
                        return node;
                    }
                    [[fallthrough]];
                default:
                    ++m_p;
                    return NewNode(c);
            }
        }
        unsigned char c = Peek();
        if (!ScIsPrint(c)) return Fail("letter expected");
        ++m_p;
        return NewNode(c);
    }

    // Class members chained by next: literal bytes, escapes and ranges. A member is held back until the next
    // character shows whether it starts a range.
    int ParseClass() {
        if (Peek() == ']') return Fail("empty class");
        int first = -1;
        int last = -1;
        int pending = -1;
        auto append = [&](int node) {
            if (first == -1)
                first = node;
            else
                m_exp.nodes[last].next = node;
            last = node;
        };
        while (Peek() != ']' && Peek() != '\0') {
            if (Peek() == '-' && pending != -1) {
                ++m_p;
                int start = m_exp.nodes[pending].type;
                if (start == SCREX_CLASS_ESCAPE) return Fail("cannot use character classes in ranges");
                unsigned char end = Peek();
                if (end == '\0') break;  // the missing ']' is reported by the caller
                if (end < start) return Fail("invalid range");
                ++m_p;
                int range = NewNode(SCREX_RANGE);
                m_exp.nodes[range].left = start;
                m_exp.nodes[range].right = end;
                append(range);
                pending = -1;
            } else {
                if (pending != -1) append(pending);
                pending = ParseCharacter(true);
                if (m_error) return -1;
            }
        }
        if (pending != -1) append(pending);
        return first;
    }

    SCRex& m_exp;
    const char* m_p;
    const char* m_error = nullptr;
};

bool MatchClassEscape(int escape, unsigned char c) {
    switch (escape) {
        case 'a':
            return ScIsAlpha(c);
        case 'A':
            return !ScIsAlpha(c);
        case 'w':
            return ScIsAlnum(c) || c == '_';
        case 'W':
            return !ScIsAlnum(c) && c != '_';
        case 's':
            return ScIsSpace(c);
        case 'S':
            return !ScIsSpace(c);
        case 'd':
            return ScIsDigit(c);
        case 'D':
            return !ScIsDigit(c);
        case 'x':
            return ScIsXDigit(c);
        case 'X':
            return !ScIsXDigit(c);
        case 'c':
            return ScIsCntrl(c);
        case 'C':
            return !ScIsCntrl(c);
        case 'p':
            return ScIsPunct(c);
        case 'P':
            return !ScIsPunct(c);
        case 'l':
            return ScIsLower(c);
        case 'u':
            return ScIsUpper(c);
        default:
            return false;
    }
}

bool MatchClass(const SCRex& exp, int member, unsigned char c) {
    while (member != -1) {
        const SCRexNode& node = exp.nodes[member];
        switch (node.type) {
            case SCREX_RANGE:
                if (c >= node.left && c <= node.right) return true;
                break;
            case SCREX_CLASS_ESCAPE:
                if (MatchClassEscape(node.left, c)) return true;
                break;
            default:
                if (c == node.type) return true;
                break;
        }
        member = node.next;
    }
    return false;
}

bool BoundsHold(int count, int minimum, int maximum) {
    if (count < minimum) return false;
    return maximum == SCREX_UNLIMITED || count <= maximum;
}

class SCRexMatcher {
public:
    explicit SCRexMatcher(SCRex& exp) : m_exp(exp) {}

    // Matches one node at str; next is the node that follows it, which a repeat tries in order to stop.
    // Returns the position after the match, or null.
    const char* MatchNode(int index, const char* str, int next) {
        const SCRexNode& node = m_exp.nodes[index];
        switch (node.type) {
            case SCREX_REPEAT:
            case SCREX_ALTERNATIVE:
            case SCREX_GROUP:
            case SCREX_NOCAPTURE: {
                if (m_exp.depth >= kMaxMatchDepth) m_exp.aborted = true;
                if (m_exp.aborted) return nullptr;
                ++m_exp.depth;
                const char* result = MatchCompound(index, str, next);
                --m_exp.depth;
                return result;
            }
            case SCREX_START_OF_TEXT:
                return str == m_exp.bol ? str : nullptr;
            case SCREX_END_OF_TEXT:
                return str == m_exp.eol ? str : nullptr;
            case SCREX_WORD_BOUNDARY:
                return (IsWordBoundary(str) == (node.left == 'b')) ? str : nullptr;
            case SCREX_ANY:
                return str < m_exp.eol ? str + 1 : nullptr;
            case SCREX_CLASS:
            case SCREX_NEGATED_CLASS: {
                if (str >= m_exp.eol) return nullptr;
                bool inClass = MatchClass(m_exp, node.left, static_cast<unsigned char>(*str));
                return inClass == (node.type == SCREX_CLASS) ? str + 1 : nullptr;
            }
            case SCREX_CLASS_ESCAPE:
                if (str >= m_exp.eol || !MatchClassEscape(node.left, static_cast<unsigned char>(*str))) return nullptr;
                return str + 1;
            default:
                if (str >= m_exp.eol || static_cast<unsigned char>(*str) != node.type) return nullptr;
                return str + 1;
        }
    }

private:
    const char* MatchCompound(int index, const char* str, int next) {
        const SCRexNode& node = m_exp.nodes[index];
        switch (node.type) {
            case SCREX_REPEAT:
                return MatchRepeat(node, str, next);
            case SCREX_ALTERNATIVE: {
                if (const char* end = MatchBranch(node.left, str)) return end;
                // The second branch is the rest of the expression; when it is itself an alternative, go on
                // in this frame so that a long chain of '|' does not deepen the recursion.
                int branch = node.right;
                while (m_exp.nodes[branch].type == SCREX_ALTERNATIVE && m_exp.nodes[branch].next == -1) {
                    if (const char* end = MatchBranch(m_exp.nodes[branch].left, str)) return end;
                    branch = m_exp.nodes[branch].right;
                }
                return MatchBranch(branch, str);
            }
            default:
                return MatchGroup(node, str, next);
        }
    }

    // A branch of an alternative: its nodes in order, each without a follower.
    const char* MatchBranch(int first, const char* str) {
        for (int n = first; n != -1; n = m_exp.nodes[n].next) {
            str = MatchNode(n, str, -1);
            if (!str) return nullptr;
        }
        return str;
    }

    const char* MatchGroup(const SCRexNode& node, const char* str, int next) {
        int capture = -1;
        if (node.type == SCREX_GROUP && node.right == m_exp.currsubexp) {
            capture = m_exp.currsubexp++;
            m_exp.matches[capture].begin = str;
        }
        const char* cur = str;
        for (int n = node.left; n != -1; n = m_exp.nodes[n].next) {
            int follower = m_exp.nodes[n].next != -1 ? m_exp.nodes[n].next : next;
            cur = MatchNode(n, cur, follower);
            if (!cur) {
                if (capture != -1) {
                    m_exp.matches[capture].begin = nullptr;
                    m_exp.matches[capture].len = 0;
                }
                return nullptr;
            }
        }
        if (capture != -1) m_exp.matches[capture].len = static_cast<int>(cur - m_exp.matches[capture].begin);
        return cur;
    }

    // Greedy only until the follower can match; repetitions once taken are never given back.
    const char* MatchRepeat(const SCRexNode& node, const char* str, int next) {
        const int minimum = (node.right >> 16) & 0xFFFF;
        const int maximum = node.right & 0xFFFF;
        const int follower = node.next != -1 ? node.next : next;
        int count = 0;
        const char* good = str;
        const char* s = str;
        while (maximum == SCREX_UNLIMITED || count < maximum) {
            const char* before = s;
            s = MatchNode(node.left, s, follower);
            if (!s) break;
            ++count;
            good = s;
            if (follower != -1) {
                const SCRexNode& stop = m_exp.nodes[follower];
                if (stop.type != SCREX_REPEAT || ((stop.right >> 16) & 0xFFFF) != 0) {
                    int afterStop = -1;
                    if (stop.next != -1)
                        afterStop = stop.next;
                    else if (next != -1)
                        afterStop = m_exp.nodes[next].next;
                    if (Probe(follower, s, afterStop) && BoundsHold(count, minimum, maximum)) break;
                }
            }
            if (s >= m_exp.eol) break;
            // An element that matched nothing would match nothing again at the same place for ever; take
            // the repetitions still needed as matched and stop.
            if (s == before && maximum == SCREX_UNLIMITED) {
                if (count < minimum) count = minimum;
                break;
            }
        }
        return BoundsHold(count, minimum, maximum) ? good : nullptr;
    }

    // Tries the follower ahead of the real match. A look ahead leaves no trace: a group opened by it gives
    // its number back, so that the real match of that group records it.
    bool Probe(int follower, const char* str, int next) {
        const int opened = m_exp.currsubexp;
        const bool found = MatchNode(follower, str, next) != nullptr;
        for (int n = opened; n < m_exp.currsubexp; ++n) m_exp.matches[n] = SCRexMatch{nullptr, 0};
        m_exp.currsubexp = opened;
        return found;
    }

    // White space is the only word separator: a boundary lies where a byte and the one after it differ in
    // being white space (so before a word it lies on the blank in front of it). Past the end reads as a
    // non-space byte, as a text's terminating zero does.
    bool IsWordBoundary(const char* str) const {
        auto spaceAt = [this](const char* p) { return p < m_exp.eol && ScIsSpace(static_cast<unsigned char>(*p)); };
        if (str == m_exp.bol && !spaceAt(str)) return true;
        if (str >= m_exp.eol) return str > m_exp.bol && !spaceAt(str - 1);
        return spaceAt(str) != spaceAt(str + 1);
    }

    SCRex& m_exp;
};

// One attempt at one start position. Every group record is cleared first, so a group that takes no part in
// this attempt never shows a record left by an earlier attempt or an earlier text.
const char* MatchAt(SCRex& exp, const char* str) {
    for (SCRexMatch& match : exp.matches) match = SCRexMatch{nullptr, 0};
    exp.currsubexp = 0;
    exp.depth = 0;
    exp.aborted = false;
    return SCRexMatcher(exp).MatchNode(exp.first, str, -1);
}

}  // namespace

SCRex* scstd_rex_compile(const char* pattern, const char** error) {
    SCRex* exp = new SCRex{};
    exp->first = -1;
    size_t length = std::strlen(pattern);
    exp->nodes.reserve(length > 0 ? length : 1);
    const char* message = SCRexCompiler(*exp, pattern).Compile();
    if (message) {
        if (error) *error = message;
        delete exp;
        return nullptr;
    }
    exp->matches.assign(exp->nsubexpr, SCRexMatch{nullptr, 0});
    return exp;
}

void scstd_rex_free(SCRex* exp) { delete exp; }

bool scstd_rex_match(SCRex* exp, const char* text) {
    exp->bol = text;
    exp->eol = text + std::strlen(text);
    const char* end = MatchAt(*exp, text);
    return end != nullptr && end == exp->eol && !exp->aborted;
}

bool scstd_rex_searchrange(SCRex* exp, const char* textBegin, const char* textEnd, const char** outBegin,
                           const char** outEnd) {
    if (textBegin >= textEnd) return false;
    exp->bol = textBegin;
    exp->eol = textEnd;
    for (const char* start = textBegin; start != textEnd; ++start) {
        if (const char* end = MatchAt(*exp, start)) {
            if (outBegin) *outBegin = start;
            if (outEnd) *outEnd = end;
            return true;
        }
        if (exp->aborted) return false;
    }
    return false;
}

bool scstd_rex_search(SCRex* exp, const char* text, const char** outBegin, const char** outEnd) {
    return scstd_rex_searchrange(exp, text, text + std::strlen(text), outBegin, outEnd);
}

bool scstd_rex_searchfrom(SCRex* exp, const char* text, int start, int* outBegin, int* outEnd) {
    size_t length = std::strlen(text);
    if (start < 0 || static_cast<size_t>(start) >= length) return false;
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!scstd_rex_searchrange(exp, text + start, text + length, &begin, &end)) return false;
    *outBegin = static_cast<int>(begin - text);
    *outEnd = static_cast<int>(end - text);
    return true;
}

int scstd_rex_getsubexpcount(SCRex* exp) { return exp->nsubexpr; }

bool scstd_rex_getsubexp(SCRex* exp, int n, SCRexMatch* match) {
    if (n < 0 || n >= exp->nsubexpr) return false;
    *match = exp->matches[n];
    return true;
}

void scstd_rex_getsubexpoffsets(SCRex* exp, const char* text, int n, int* outBegin, int* outEnd) {
    SCRexMatch match{nullptr, 0};
    if (!scstd_rex_getsubexp(exp, n, &match) || match.begin == nullptr || match.len == 0) {
        *outBegin = 0;
        *outEnd = 0;
        return;
    }
    *outBegin = static_cast<int>(match.begin - text);
    *outEnd = *outBegin + match.len;
}
