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

// Two memchr passes: find_first_of() would call memchr for every byte.
bool fits_on_one_line(std::string_view text) {
  return text.find('\n') == std::string_view::npos && text.find('\r') == std::string_view::npos;
}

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
  std::string_view value = trimmed_value.substr(0, trimmed_value.find('\0'));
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
  // A value that needs no quotes is stored as it is: no copy of a long one.
  std::string quoted;
  const std::string_view stored = needs_quotes(value) ? (quoted = stored_form(value)) : value;
  if (!names_read_back(section, key, stored)) {
    return false;
  }
  return stored_value_reading(trim_blanks(stored)) == value;
}

}  // namespace vexlo::format
