#ifndef VEXLO_FORMAT_LINE_SYNTAX_H
#define VEXLO_FORMAT_LINE_SYNTAX_H

// How one line of a profile file reads, and what a writer may store: the one
// statement of the file's syntax, built on every system (the Windows build
// asks it what may be stored, too). Pure functions on bytes, no file. A
// "line" here is its content without the line ending; lines end at LF, CR LF
// or a lone CR, so a line never holds CR or LF.

#include <cstddef>
#include <string>
#include <string_view>

namespace vexlo::format {

// The byte-order marks that make a file UTF-16. (A UTF-8 mark means nothing
// to a reader: its bytes are part of the first line.)
inline constexpr std::string_view utf16_le_bom = "\xFF\xFE";
inline constexpr std::string_view utf16_be_bom = "\xFE\xFF";

// The bytes a line, a name in it and a value are trimmed of: space, tab, VT
// and FF. (Inline, as fold_ascii() below: the reader asks at every header.)
inline bool is_blank(char byte) { return byte == ' ' || byte == '\t' || byte == '\v' || byte == '\f'; }

// The text without blanks at either end.
std::string_view trim_blanks(std::string_view text);

// The text without spaces (0x20 only) at either end: how a section or key
// asked for, or handed to a writer, is trimmed.
std::string_view trim_spaces(std::string_view text);

// False when the text holds a CR or an LF, which would split its line in two.
bool fits_on_one_line(std::string_view text);

// 'A'..'Z' as 'a'..'z'; every other byte as it is (the file's code page is
// unknown, so bytes above 0x7F are never folded).
inline char fold_ascii(char byte) { return (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : byte; }

// Names are equal when their ASCII letters match regardless of case and every
// other byte matches exactly.
bool names_match(std::string_view a, std::string_view b);

enum class LineKind {
  ignored,  // empty after trimming, or a ';' comment
  header,   // '[' first: "[name]", maybe with text after the ']', or no ']'
  entry,    // anything else: "key=value", or a bare "key" without '='
};

struct ProfileLine {
  LineKind kind = LineKind::ignored;
  // Section name of a header or key of an entry, trimmed; a view into the line.
  std::string_view name;
  // Entries only: whether the line has an '=' at all.
  bool has_equals = false;
  // Entries with '=': the trimmed value is line[value_begin, value_end).
  // value_begin is also where a writer starts replacing: everything before it
  // (the key, the '=' and the blanks after it) is kept.
  std::size_t value_begin = 0;
  std::size_t value_end = 0;
};

// Classifies one line exactly as a reader of the file sees it.
ProfileLine classify_line(std::string_view line);

// What a trimmed stored value reads back as: it ends at its first NUL, then
// one pair of matching quotes (' or ") around it is removed.
std::string_view stored_value_reading(std::string_view trimmed_value);

// The same for a value known to hold no NUL: only the quotes are looked at,
// so a long value is not searched again.
std::string_view unquoted_reading(std::string_view trimmed_value);

// What a value handed to a writer will read back as once stored after '='.
std::string_view written_value_reading(std::string_view value);

// True when a read would strip something off `value` stored as it is: it
// has blanks at either end, or is itself wrapped in a matching pair of
// quotes. Such a value is stored in double quotes.
bool needs_quotes(std::string_view value);

// The text to store after '=' so that a read returns exactly `value`: the
// value, in double quotes when it needs_quotes().
std::string stored_form(std::string_view value);

// True when a header line "[section]" and an entry line "key=stored" read
// back as exactly this section and key, and `stored` as one line: what a
// writer must check before storing (section and key trimmed of spaces
// already). Refused are, in effect: ']' in the section; a key that starts
// with '[' or ';' or holds '='; blanks left at either end of a name; a CR
// or LF anywhere.
bool names_read_back(std::string_view section, std::string_view key, std::string_view stored);

// True when `value`, stored in its stored_form() as `key` of `section`
// (trimmed of spaces already), reads back as exactly `value`.
bool value_reads_back(std::string_view section, std::string_view key, std::string_view value);

}  // namespace vexlo::format

#endif
