// The interned String constants built at start-up, which the engine compares against by identity.
#pragma once

#include "core/String.h"

// Code that needs one of these texts copies the constant instead of building the text again; a text
// built from scratch shares the constant's container anyway. They are read-only after start-up and live
// until the exit steps. Built in the order of these lists: the first with the empty String, the material
// parameter names after the core services.
// clang-format off
#define IQ_STRING_CONSTANTS(X)                                                                            \
    X(g_str_a, "a") X(g_str_b, "b") X(g_str_c, "c") X(g_str_d, "d") X(g_str_e, "e") X(g_str_f, "f")       \
    X(g_str_g, "g") X(g_str_h, "h") X(g_str_i, "i") X(g_str_j, "j") X(g_str_k, "k") X(g_str_l, "l")       \
    X(g_str_m, "m") X(g_str_n, "n") X(g_str_o, "o") X(g_str_p, "p") X(g_str_q, "q") X(g_str_r, "r")       \
    X(g_str_s, "s") X(g_str_t, "t") X(g_str_u, "u") X(g_str_v, "v") X(g_str_w, "w") X(g_str_x, "x")       \
    X(g_str_y, "y") X(g_str_z, "z")                                                                       \
    X(g_str_0, "0") X(g_str_1, "1") X(g_str_2, "2") X(g_str_3, "3") X(g_str_4, "4") X(g_str_5, "5")       \
    X(g_str_6, "6") X(g_str_7, "7") X(g_str_8, "8") X(g_str_9, "9")                                       \
    X(g_strDot, ".") X(g_strDotDot, "..") X(g_strDot3, "...") X(g_strDot4, "....")                        \
    X(g_strUnderscore, "_") X(g_strHash, "#") X(g_strDollar, "$") X(g_strAsterisk, "*")                   \
    X(g_strComma, ",") X(g_strSemicolon, ";") X(g_strEquals, "=") X(g_strLess, "<")                       \
    X(g_strGreater, ">") X(g_strPlus, "+") X(g_strMinus, "-") X(g_strOpenParen, "(")                      \
    X(g_strCloseParen, ")") X(g_strQuote, "\"") X(g_strPercent, "%")                                      \
    X(g_strSpace, " ") X(g_strNewline, "\n") X(g_strSpaces2, "  ") X(g_strSpaces4, "    ")                \
    X(g_strSpaces6, "      ") X(g_strSpaces8, "        ")                                                 \
    X(g_strSlash, "/") X(g_strBackslash, "\\")                                                            \
    X(g_strTrue, "true") X(g_strFalse, "false") X(g_strGeneric, "generic") X(g_strDefault, "default")     \
    X(g_strDestro, "Destro")
// clang-format on

// clang-format off
#define IQ_MATERIAL_NAME_CONSTANTS(X)                                                                     \
    X(g_strFEmissiveMultiplier, "fEmissiveMultiplier") X(g_strFAlphaMultiplier, "fAlphaMultiplier")       \
    X(g_strFColoring, "fColoring") X(g_strFAlphaTest, "fAlphaTest")                                       \
    X(g_strBaseUVScaleScroll, "BaseUVScaleScroll")
// clang-format on

#define IQ_DECLARE_STRING_CONSTANT(name, text) extern const String name;
IQ_STRING_CONSTANTS(IQ_DECLARE_STRING_CONSTANT)
IQ_MATERIAL_NAME_CONSTANTS(IQ_DECLARE_STRING_CONSTANT)
#undef IQ_DECLARE_STRING_CONSTANT
