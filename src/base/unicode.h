// The Unicode character properties that the readers and messages need, from tables generated
// once from ICU (unicode_tables.inc), so that no program needs ICU at run time.
#pragma once

#include <cstdint>

namespace base {

// The general category of a character, numbered as ICU numbers them.
enum class Category : std::uint8_t {
  Unassigned,
  UppercaseLetter,
  LowercaseLetter,
  TitlecaseLetter,
  ModifierLetter,
  OtherLetter,
  NonSpacingMark,
  EnclosingMark,
  CombiningSpacingMark,
  DecimalDigitNumber,
  LetterNumber,
  OtherNumber,
  SpaceSeparator,
  LineSeparator,
  ParagraphSeparator,
  Control,
  Format,
  PrivateUse,
  Surrogate,
  DashPunctuation,
  StartPunctuation,
  EndPunctuation,
  ConnectorPunctuation,
  OtherPunctuation,
  MathSymbol,
  CurrencySymbol,
  ModifierSymbol,
  OtherSymbol,
  InitialPunctuation,
  FinalPunctuation,
};

// Of a code point up to U+10FFFF; Unassigned beyond.
Category general_category(char32_t c);

// Unicode's binary properties Alphabetic, Lowercase and Grapheme_Extend.
bool is_alphabetic(char32_t c);
bool is_lowercase(char32_t c);
bool is_grapheme_extend(char32_t c);

// The simple case fold of `c` (one character for one), `c` itself when it has none.
char32_t fold_simple(char32_t c);

}  // namespace base
