// The regular-expression engine of the script string library: pattern compiler and matcher over byte strings.
#pragma once

#include <vector>

// A pattern is compiled once into an array of nodes; matching walks the nodes over a text without a general
// backtracking search: a repeated element stops repeating as soon as the element after it can match, and
// repetitions once taken are never given back ("a*a" does not match "aaa", "a*ab" matches "aab").
//
// Use: scstd_rex_compile, then any number of scstd_rex_match / scstd_rex_search* calls, each of which overwrites
// the group records read by scstd_rex_getsubexp; scstd_rex_free at the end. Compile errors come back as one of
// the fixed message texts; matching never fails with an error. One expression serves one match at a time.

// Node types above the byte range; a type below 256 is a literal byte.
enum SCRexNodeType {
    SCREX_REPEAT = 256,       // left: repeated node; right: (minimum << 16) | maximum, maximum 0xFFFF = no limit
    SCREX_ALTERNATIVE = 257,  // left: first branch; right: second branch
    SCREX_GROUP = 258,        // left: first node of the group's list; right: group number
    SCREX_NOCAPTURE = 259,    // left: first node of the list
    SCREX_ANY = 260,
    SCREX_CLASS = 261,          // left: first member
    SCREX_CLASS_ESCAPE = 262,   // left: the escape letter
    SCREX_NEGATED_CLASS = 263,  // left: first member
    SCREX_RANGE = 264,          // left: first byte; right: last byte (a class member)
    SCREX_END_OF_TEXT = 266,
    SCREX_START_OF_TEXT = 267,
    SCREX_WORD_BOUNDARY = 268,  // left: 'b' (a boundary) or 'B' (not a boundary)
};

// The repeat bound that stands for "no upper limit".
constexpr int SCREX_UNLIMITED = 0xFFFF;

struct SCRexNode {
    int type;
    int left;
    int right;
    int next;  // -1 for none
};

// One group's record: begin is null when the group did not take part.
struct SCRexMatch {
    const char* begin;
    int len;
};

struct SCRex {
    const char* eol;  // end of the current text
    const char* bol;  // start of the current text
    int first;        // the group-0 node
    std::vector<SCRexNode> nodes;
    int nsubexpr;    // group count, group 0 included
    int currsubexp;  // groups opened so far in the current match attempt
    int depth;       // nesting of the matcher's recursion in the current attempt
    bool aborted;    // the attempt went deeper than the matcher allows
    std::vector<SCRexMatch> matches;
};

// Compiles a zero-terminated pattern; on failure returns null and sets *error to the message.
SCRex* scstd_rex_compile(const char* pattern, const char** error);
void scstd_rex_free(SCRex* exp);

// True when the whole zero-terminated text matches, from its start to its end.
bool scstd_rex_match(SCRex* exp, const char* text);

// Finds the first match in [textBegin, textEnd); an empty range never matches.
bool scstd_rex_searchrange(SCRex* exp, const char* textBegin, const char* textEnd, const char** outBegin,
                           const char** outEnd);
// scstd_rex_searchrange over a zero-terminated text.
bool scstd_rex_search(SCRex* exp, const char* text, const char** outBegin, const char** outEnd);

// Search from a start offset into a zero-terminated text, with offsets from the start of the whole text, as
// the script `search` and `capture` report them. A start outside the text finds nothing.
bool scstd_rex_searchfrom(SCRex* exp, const char* text, int start, int* outBegin, int* outEnd);

// Number of groups, group 0 (the whole expression) included.
int scstd_rex_getsubexpcount(SCRex* exp);
// The record of group n after a successful match or search; false when n is not a group.
bool scstd_rex_getsubexp(SCRex* exp, int n, SCRexMatch* match);
// Group n as offsets into the text it was found in: begin 0 and end 0 when the group did not take part or
// matched nothing (the script `capture` form).
void scstd_rex_getsubexpoffsets(SCRex* exp, const char* text, int n, int* outBegin, int* outEnd);
