/*
 * Replaces a destination string's tail with a source string's tail, where a tail starts at the
 * count-th backslash from the end. exchange_tail parses the count atoi-style, finds the cut in
 * each string with find_cut, and joins the destination's head to the source's tail, reporting
 * which side has too few backslashes.
 */
#include "transfer/tail_exchange.h"

namespace vexlo::transfer {

// The white space a count may start with, as C's atoi skips it: space and
// 0x09..0x0D (not the profile file's blanks).
static bool is_count_space(char byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

TailCount parse_count(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && is_count_space(text[at])) {
    ++at;
  }
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  // Unsigned arithmetic wraps by definition; the conversion back is modulo 2^32.
  std::uint32_t count = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    count = count * 10U + static_cast<std::uint32_t>(text[at] - '0');
    ++at;
  }
  if (negative) {
    // Negation is also modulo 2^32, so "-3" becomes 2^32-3 before the conversion.
    count = 0U - count;
  }
  return static_cast<TailCount>(count);
}

std::optional<std::size_t> find_cut(std::string_view value, TailCount count) {
  std::int64_t position = static_cast<std::int64_t>(value.size()) - 1;
  TailCount remaining = count;
  // A count not above zero leaves position at the last byte, so the cut is value.size() and the
  // tail is empty.
  while (remaining > 0 && position >= 0) {
    if (value[static_cast<std::size_t>(position)] == '\\') {
      --remaining;
    }
    --position;
  }
  if (remaining > 0) {
    return std::nullopt;
  }
  // For "a\b\c" with count 2, the scan passes the backslashes at indexes 3 and 1 and stops with
  // position 0, so the cut is 1 and the tail "\b\c" keeps its leading backslash.
  return static_cast<std::size_t>(position + 1);
}

ExchangeResult exchange_tail(std::string_view source, std::string_view destination, std::string_view count_text) {
  const TailCount count = parse_count(count_text);
  const std::optional<std::size_t> source_cut = find_cut(source, count);
  if (!source_cut) {
    return {ExchangeStatus::too_few_in_source, {}};
  }
  const std::optional<std::size_t> destination_cut = find_cut(destination, count);
  if (!destination_cut) {
    return {ExchangeStatus::too_few_in_destination, {}};
  }
  ExchangeResult result;
  // This is exactly the joined length: the destination's head plus the source's tail.
  result.combined.reserve(*destination_cut + source.size() - *source_cut);
  result.combined.append(destination.substr(0, *destination_cut)).append(source.substr(*source_cut));
  return result;
}

}  // namespace vexlo::transfer
