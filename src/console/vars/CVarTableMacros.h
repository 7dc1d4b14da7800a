// The row vocabulary of the console-variable table files (CVars*.inc) and helpers to read its tokens.
#pragma once

// The console variables are written down once, as rows of X-macro calls in the CVars*.inc files of this
// folder, one file per group. CVarTable.inc includes every group file in declaration order; that order is the
// order in which the variables must be constructed, so a consumer that builds globals includes CVarTable.inc
// into ONE translation unit (the static initialisers of one file run top to bottom).
//
// The table files define nothing themselves. A consumer defines every macro below, includes a table file
// (or CVarTable.inc), then #undefs the macros. Rows are plain text in the order written; nothing is sorted.
//
// Arguments shared by the row macros:
//   ident     C++ identifier for the variable's global object. The same as the name, except that a name which
//             would be a reserved identifier at global scope (a leading underscore) drops that underscore.
//   name      the variable's name as a string literal: registry key and console command.
//   type      one token naming the descriptor's type: Text, Int, Float, Bool, Color, ColorAlpha or Enum
//             (the names of ECVarType; IQ_CVAR_TYPE_CODE turns the token into the type code).
//   def       the default text as a string literal ("" for the empty text).
//   flags     one token: NoFlags, ReadOnly or VideoRestart (IQ_CVAR_FLAG_BITS turns it into the bit value).
//   desc      the description as a string literal, character for character (empty, repeated, misspelt and
//             blank-padded texts included). A long one may be split into adjacent literals.
//
// IQ_CVAR(ident, name, type, def, flags, desc)
//     A variable without a range: the descriptor stores -1.0 as minimum and maximum. Also used for Enum
//     variables declared with no options (their option lists are installed at run time).
//
// IQ_CVAR_RANGE(ident, name, type, def, min, max, flags, desc)
//     A variable with a descriptive range. min and max are numeric literals as the table gives them (integer
//     or floating); a maximum below the minimum is kept as written.
//
// IQ_CVAR_ENUM(ident, name, def, flags, desc, options)
//     An Enum variable with declared options (CVarDesc::CreateEnum; range -1.0/-1.0). options is a sequence
//     of IQ_CVAR_OPTION calls with no commas between them, in the order of the option list; at most six.
//
// IQ_CVAR_OPTION(value, label)
//     One option of an IQ_CVAR_ENUM row: the stored value text first, then the label an options control shows.
//     Expanded once per option, in order; a consumer typically defines it as `{value, label},`.
//
// IQ_CVAR_INDEXED_ENUM(ident, name, def, flags, desc, labels)
//     An Enum variable whose options are the values "0", "1", ... paired with the labels of the label table
//     named by `labels` (CVarDesc::CreateIndexedEnum). The table's row comes earlier in the same file.
//
// IQ_CVAR_LABEL_TABLE(ident, labels)
//     Not a variable: a static table of Strings built at this point of the declaration order (it must exist
//     before the indexed enumeration that reads it). labels is a sequence of IQ_CVAR_LABEL calls, in index
//     order, with no commas between them.
//
// IQ_CVAR_LABEL(text)
//     One label of an IQ_CVAR_LABEL_TABLE row. Expanded once per label, in order.

// Type tokens to ECVarType codes.
#define IQ_CVAR_TYPE_CODE(type) IQ_CVAR_TYPE_CODE_##type
#define IQ_CVAR_TYPE_CODE_Text 1
#define IQ_CVAR_TYPE_CODE_Int 2
#define IQ_CVAR_TYPE_CODE_Float 4
#define IQ_CVAR_TYPE_CODE_Bool 8
#define IQ_CVAR_TYPE_CODE_Color 16
#define IQ_CVAR_TYPE_CODE_ColorAlpha 32
#define IQ_CVAR_TYPE_CODE_Enum 64

// Flag tokens to ECVarFlag bits. No row carries more than one flag; a row that needs two gets a token of
// its own here.
#define IQ_CVAR_FLAG_BITS(flags) IQ_CVAR_FLAG_BITS_##flags
#define IQ_CVAR_FLAG_BITS_NoFlags 0u
#define IQ_CVAR_FLAG_BITS_ReadOnly 1u
#define IQ_CVAR_FLAG_BITS_VideoRestart 2u

// The minimum and maximum that a descriptor stores for "no range".
#define IQ_CVAR_NO_RANGE (-1.0f)
