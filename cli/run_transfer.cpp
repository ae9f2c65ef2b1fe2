#include "cli/run_transfer.h"

#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cli/console_texts.h"
#include "transfer/profile_access.h"
#include "transfer/tail_exchange.h"

namespace vexlo::cli {

namespace {

// Prints the outcome and gives the exit status it stands for.
int finish(Outcome outcome, const char* value = "") {
  print_outcome(outcome, value);
  return outcome == Outcome::written ? 0 : 1;
}

// The five-argument form: the destination's value with its tail exchanged
// for the source's, read and written as one update of the destination. The
// value made is held here alone and written from here: a long one is not
// copied.
int exchange_into(const transfer::ParameterAddress& destination, std::string_view source_value,
                  const char* count_text) {
  std::string combined;
  bool made = false;  // whether the destination's value was read and combined
  Outcome refusal = Outcome::write_failed;
  transfer::UpdateStatus status = transfer::UpdateStatus::failed;
  try {
    const transfer::Combine combine = [&](std::string_view found, std::string_view& to_write) {
      transfer::ExchangeResult exchange = transfer::exchange_tail(source_value, found, count_text);
      if (exchange.status == transfer::ExchangeStatus::too_few_in_source) {
        refusal = Outcome::too_few_backslashes_in_source;
        return false;
      }
      if (exchange.status == transfer::ExchangeStatus::too_few_in_destination) {
        refusal = Outcome::too_few_backslashes_in_destination;
        return false;
      }
      combined = std::move(exchange.combined);
      made = true;
      to_write = combined;
      return true;
    };
    status = transfer::update_parameter(destination, combine);
  } catch (const std::bad_alloc&) {
    status = transfer::UpdateStatus::failed;  // nothing was written
  }
  switch (status) {
    case transfer::UpdateStatus::written:
      return finish(Outcome::written, combined.c_str());
    case transfer::UpdateStatus::not_found:
      return finish(Outcome::not_found_in_destination);
    case transfer::UpdateStatus::declined:
      return finish(refusal);
    case transfer::UpdateStatus::failed:
      break;
  }
  // No value was combined when memory ran out before the destination's
  // value could be read and exchanged: the destination could not be read.
  return made ? finish(Outcome::write_failed, combined.c_str()) : finish(Outcome::not_found_in_destination);
}

}  // namespace

int run_transfer(std::span<const char* const> arguments) {
  print_banner();
  const std::size_t user_arguments = arguments.empty() ? 0 : arguments.size() - 1;
  if (user_arguments != 4 && user_arguments != 5) {
    print_usage();
    return 1;
  }
  transfer::ParameterAddress source;
  transfer::ParameterAddress destination;
  try {
    source = {arguments[1], arguments[3], arguments[4]};
    destination = {arguments[2], arguments[3], arguments[4]};
  } catch (const std::bad_alloc&) {
    // Without memory for its own arguments the tool cannot read the source.
    return finish(Outcome::not_found_in_source);
  }

  const std::optional<transfer::ParameterValue> source_value = transfer::read_parameter(source);
  if (!source_value) {
    return finish(Outcome::not_found_in_source);
  }
  if (user_arguments == 5) {
    return exchange_into(destination, source_value->view(), arguments[5]);
  }
  if (!transfer::write_parameter(destination, *source_value)) {
    return finish(Outcome::write_failed, source_value->c_str());
  }
  return finish(Outcome::written, source_value->c_str());
}

}  // namespace vexlo::cli
