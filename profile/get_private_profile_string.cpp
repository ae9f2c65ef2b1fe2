#include <string>
#include <string_view>

#include "format/line_syntax.h"
#include "profile/private_profile.h"
#include "profile/read_value.h"

std::uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* fallback, char* buffer,
                                       std::uint32_t size, const char* file) {
  using namespace vexlo::profile;
  if (buffer == nullptr || size == 0) {
    return 0;
  }
  std::string found;
  const bool has_value = section != nullptr && key != nullptr && file != nullptr &&
                         read_value(file, vexlo::format::trim_spaces(section), vexlo::format::trim_spaces(key), found);
  const std::string_view answer = has_value             ? std::string_view(found)
                                  : fallback != nullptr ? std::string_view(fallback)
                                                        : std::string_view();
  const std::size_t placed = answer.size() < size ? answer.size() : size - 1;
  answer.copy(buffer, placed);
  buffer[placed] = '\0';
  return static_cast<std::uint32_t>(placed);
}
