#include "format/line_syntax.h"

namespace vexlo::format {

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && is_blank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

std::string_view trim_spaces(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return text.substr(text.size());
  }
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

namespace {

// The windows holds_none_of() searches: small enough to stay in the
// first-level cache while each byte sought is looked for in turn.
constexpr std::size_t search_window = std::size_t{16} * 1024;

// True when `text` holds none of `bytes`. One memchr per byte sought and
// window (find_first_of() would call memchr for every byte of the text):
// a long value is read from memory once, however many bytes are sought.
bool holds_none_of(std::string_view text, std::string_view bytes) {
  for (std::size_t at = 0; at < text.size(); at += search_window) {
    const std::string_view window = text.substr(at, search_window);
    for (const char byte : bytes) {
      if (window.find(byte) != std::string_view::npos) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool fits_on_one_line(std::string_view text) { return holds_none_of(text, "\r\n"); }

bool names_match(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold_ascii(a[i]) != fold_ascii(b[i])) {
      return false;
    }
  }
  return true;
}

ProfileLine classify_line(std::string_view line) {
  ProfileLine result;
  const std::string_view text = trim_blanks(line);

  // Empty line or comment: nothing to see. '#' is not a comment, and ';'
  // makes one only as the first byte.
  if (text.empty() || text.front() == ';') {
    return result;
  }

  // Section header: '[' first. The name runs to the first ']' (what follows
  // it is ignored), or to the end of the line when there is none.
  if (text.front() == '[') {
    const std::string_view rest = text.substr(1);
    result.kind = LineKind::header;
    result.name = trim_blanks(rest.substr(0, rest.find(']')));
    return result;
  }

  // Key line: split at its first '='; without one it holds no value.
  result.kind = LineKind::entry;
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    result.name = text;
    return result;
  }
  result.name = trim_blanks(line.substr(0, equals));
  result.has_equals = true;
  std::size_t begin = equals + 1;
  while (begin < line.size() && is_blank(line[begin])) {
    ++begin;
  }
  std::size_t end = line.size();
  while (end > begin && is_blank(line[end - 1])) {
    --end;
  }
  result.value_begin = begin;
  result.value_end = end;
  return result;
}

std::string_view stored_value_reading(std::string_view trimmed_value) {
  return unquoted_reading(trimmed_value.substr(0, trimmed_value.find('\0')));
}

std::string_view unquoted_reading(std::string_view trimmed_value) {
  std::string_view value = trimmed_value;
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

std::string_view written_value_reading(std::string_view value) { return stored_value_reading(trim_blanks(value)); }

bool needs_quotes(std::string_view value) {
  const bool blank_at_end = !value.empty() && (is_blank(value.front()) || is_blank(value.back()));
  const bool quoted =
      value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
  return blank_at_end || quoted;
}

std::string stored_form(std::string_view value) {
  std::string stored;
  stored.reserve(value.size() + 2);
  if (needs_quotes(value)) {
    return stored.append("\"").append(value).append("\"");
  }
  return stored.append(value);
}

bool names_read_back(std::string_view section, std::string_view key, std::string_view stored) {
  if (!fits_on_one_line(section) || !fits_on_one_line(key) || !fits_on_one_line(stored)) {
    return false;
  }
  const std::string header = std::string("[").append(section).append("]");
  const ProfileLine read_header = classify_line(header);
  if (read_header.kind != LineKind::header || read_header.name != section) {
    return false;
  }
  // What the line's name and kind are is decided before its first '=', so
  // the key and that '=' are line enough (and a long value is not copied).
  const std::string entry = std::string(key).append("=");
  const ProfileLine read_entry = classify_line(entry);
  return read_entry.kind == LineKind::entry && read_entry.has_equals && read_entry.name == key;
}

bool value_reads_back(std::string_view section, std::string_view key, std::string_view value) {
  // A value that needs no quotes is stored as it is, and reads back as it
  // is unless it holds a NUL: one look at each of its bytes, and no copy of
  // a long one.
  if (!needs_quotes(value)) {
    return names_read_back(section, key, "") && holds_none_of(value, std::string_view("\r\n\0", 3));
  }
  const std::string stored = stored_form(value);
  return names_read_back(section, key, stored) && stored_value_reading(trim_blanks(stored)) == value;
}

}  // namespace vexlo::format
