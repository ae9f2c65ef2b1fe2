/*
 * Answers, without using the reader or the writer, what a read of a key should find and whether a
 * write should be accepted. oracle_read first turns the bytes into UTF-8 text: a file starting
 * with a UTF-16 mark is converted, and anything else is taken as it is. It then splits the text
 * into lines and walks them with two flags. The first line naming the key inside the first section
 * of the wanted name gives the value, and the next section header ends the search. Names are
 * compared after trimming and ASCII lowercasing, and oracle_storable refuses any names and value
 * that such a read would not find again.
 */
#include "testing/profile_oracle.h"

#include <cstdint>
#include <vector>

namespace vexlo::testing {

namespace {

// The blanks trimmed from lines, names and values: space, tab, vertical tab and form feed. CR and
// LF are not among them, since lines_of has already taken them as line ends.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Drops matching characters from both ends. The second loop stops at `first`, so a text made only
// of dropped characters gives "" instead of crossing over.
std::string trim(std::string_view text, bool (*drop)(char)) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && drop(text[first])) {
    ++first;
  }
  while (last > first && drop(text[last - 1])) {
    --last;
  }
  return std::string(text.substr(first, last - first));
}

// Only spaces are trimmed from names the user asks for. A requested "k" followed by a tab keeps
// its tab and so cannot match the blank-trimmed "k" in the file.
bool space(char c) { return c == ' '; }

// ASCII-only lowercasing, so bytes above 0x7F compare exactly. "Sec" matches "SEC", but the UTF-8
// bytes of Ä (C3 84) and ä (C3 A4) stay different.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return text;
}

// Appends code point `cp` as UTF-8.
void append_utf8(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The text of a UTF-16 file after its mark, as UTF-8; a lone surrogate
// becomes U+FFFD.
std::string utf16_as_utf8(std::string_view bytes, bool little_endian) {
  std::vector<std::uint32_t> units;
  // Pairs bytes into 16-bit units in the given order. The `i + 1` bound stops before a trailing
  // odd byte.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(little_endian ? a | (b << 8U) : (a << 8U) | b);
  }
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint32_t u = units[i];
    // A high surrogate followed by a low one is one code point. For example, D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      append_utf8(0x10000 + ((u - 0xD800) << 10U) + (units[i + 1] - 0xDC00), out);
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      append_utf8(0xFFFD, out);
    } else {
      append_utf8(u, out);
    }
  }
  return out;
}

// The file's lines: they end at LF, CR LF or a lone CR.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // CR and LF each end a line. A CR directly followed by LF skips the LF, so CR LF ends one
    // line, not two.
    if (text[i] == '\n' || text[i] == '\r') {
      lines.push_back(line);
      line.clear();
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
      }
    } else {
      line += text[i];
    }
  }
  // A last line without a line end still counts. A final line end adds no empty line after it.
  if (!line.empty()) {
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

std::optional<std::string> oracle_read(std::string_view bytes, std::string_view section, std::string_view key) {
  std::string text;
  // Only a mark at the very start makes the file UTF-16. FF FE means little-endian, so the first
  // byte decides the order.
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    // The size includes the two mark bytes, so an odd total leaves a broken last code unit and the
    // file counts as no text.
    if (bytes.size() % 2 != 0) {
      return std::nullopt;
    }
    text = utf16_as_utf8(bytes.substr(2), bytes[0] == '\xFF');
  } else {
    text = std::string(bytes);  // a UTF-8 mark is just bytes of the first line
  }
  const std::string wanted_section = lower(trim(section, space));
  const std::string wanted_key = lower(trim(key, space));
  bool inside = false;  // in the first section of the wanted name
  bool seen = false;    // that section has begun
  for (const std::string& raw : lines_of(text)) {
    const std::string line = trim(raw, blank);
    // The ';' test runs after blanks are trimmed, so "  ;k=v" is a comment too.
    if (line.empty() || line[0] == ';') {
      continue;
    }
    // Any header met while inside the wanted section ends the search. A later section of the same
    // name is therefore never searched.
    if (line[0] == '[') {
      if (inside) {
        return std::nullopt;  // the section ended without the key
      }
      const std::size_t close = line.find(']');
      // Without ']' the rest of the line is the name: "[ Sec" gives "Sec". Text after ']' is
      // ignored.
      const std::string name = trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1), blank);
      if (!seen && lower(name) == wanted_section) {
        inside = true;
        seen = true;
      }
      continue;
    }
    if (!inside) {
      continue;
    }
    // With no '=', substr(0, npos) makes the whole line the name.
    const std::size_t equals = line.find('=');
    const std::string name = trim(line.substr(0, equals), blank);
    if (lower(name) != wanted_key) {
      continue;
    }
    // The first line whose name matches decides, even when it has no '='. Later lines for the same
    // key are never reached.
    if (equals == std::string::npos) {
      return std::nullopt;  // a key without '=' holds no value
    }
    std::string value = trim(line.substr(equals + 1), blank);
    // A value ends at its first NUL byte.
    value = value.substr(0, value.find('\0'));
    // One pair of matching quotes around the whole trimmed value is removed: 'x' gives x. A value
    // opening with one kind of quote and closing with the other keeps both, and a lone quote is
    // too short to strip.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return std::nullopt;
}

bool oracle_storable(std::string_view section, std::string_view key, std::string_view value) {
  const std::string s = trim(section, space);
  const std::string k = trim(key, space);
  // A CR or LF anywhere would split the stored line, so the section, key or value could not read
  // back.
  const auto breaks = [](const std::string& t) { return t.find_first_of("\r\n") != std::string::npos; };
  const auto blank_end = [](const std::string& t) { return !t.empty() && (blank(t.front()) || blank(t.back())); };
  if (breaks(s) || breaks(k) || breaks(std::string(value))) {
    return false;
  }
  // A key starting with '[' would read as a header, and one starting with ';' as a comment. An '='
  // inside a key would end its name early.
  if (k.starts_with('[') || k.starts_with(';') || k.find('=') != std::string::npos) {
    return false;
  }
  // A ']' in the section name would close the header early.
  if (s.find(']') != std::string::npos) {
    return false;
  }
  // Spaces are already trimmed here. A tab, vertical tab or form feed left at either end would be
  // trimmed by a read, so the name would no longer match.
  return !blank_end(s) && !blank_end(k);
}

}  // namespace vexlo::testing
