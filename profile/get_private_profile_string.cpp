#include <sys/stat.h>
#include <unistd.h>
#include <new>
#include <string>
#include <string_view>

#include "format/line_syntax.h"
#include "profile/private_profile.h"
#include "profile/read_value.h"
#include "safe_file/find/known_file.h"

namespace {

// The last value found that did not fit its caller's area, with what it was
// found in. A caller that has no way to ask for a value's length reads again
// into a larger area; that read is then a copy of this one, not another pass
// over the file, as long as the file is the same one, unchanged.
struct RememberedValue {
  bool held = false;
  std::string file;
  std::string section;
  std::string key;
  struct stat seen = {};  // the file as it was read
  vexlo::system::OwnedText value;
};

RememberedValue remembered;

// True when `now` is the file `then` described, unchanged since.
bool same_file_unchanged(const struct stat& then, const struct stat& now) {
  return then.st_dev == now.st_dev && then.st_ino == now.st_ino && then.st_size == now.st_size &&
         then.st_mtim.tv_sec == now.st_mtim.tv_sec && then.st_mtim.tv_nsec == now.st_mtim.tv_nsec &&
         then.st_ctim.tv_sec == now.st_ctim.tv_sec && then.st_ctim.tv_nsec == now.st_ctim.tv_nsec;
}

// The value of key in section of the file open on fd, remembered or read.
bool find_value(int fd, const char* file, std::string_view section, std::string_view key,
                vexlo::system::OwnedText& value, struct stat& seen) {
  if (::fstat(fd, &seen) != 0) {
    return false;
  }
  if (remembered.held && remembered.file == file && remembered.section == section && remembered.key == key &&
      same_file_unchanged(remembered.seen, seen)) {
    value = std::move(remembered.value);
    remembered = RememberedValue{};
    return true;
  }
  remembered = RememberedValue{};
  return vexlo::profile::read_value_from(fd, section, key, value);
}

// Copies as much of `answer` as fits into buffer, then a terminator; returns
// the number of bytes placed, the terminator not counted.
std::uint32_t place(std::string_view answer, char* buffer, std::uint32_t size) {
  const std::size_t placed = answer.size() < size ? answer.size() : size - 1;
  answer.copy(buffer, placed);
  buffer[placed] = '\0';
  return static_cast<std::uint32_t>(placed);
}

// The whole read; std::bad_alloc when memory runs out.
std::uint32_t read_into(const char* section, const char* key, const char* fallback, char* buffer, std::uint32_t size,
                        const char* file) {
  vexlo::system::OwnedText found;
  struct stat seen = {};
  bool has_value = false;
  if (section != nullptr && key != nullptr && file != nullptr) {
    const vexlo::system::UniqueFd fd = vexlo::safe_file::open_regular_for_reading(file);
    has_value = fd.is_open() && find_value(fd.get(), file, vexlo::format::trim_spaces(section),
                                           vexlo::format::trim_spaces(key), found, seen);
  }
  std::string_view answer;
  if (has_value) {
    answer = found.view();
  } else if (fallback != nullptr) {
    answer = fallback;
  }
  const std::uint32_t placed = place(answer, buffer, size);
  // A value that filled the area may have been cut, so the caller reads
  // again: remember it (also when it fitted exactly).
  if (has_value && found.size >= static_cast<std::size_t>(size) - 1) {
    remembered = {true,
                  file,
                  std::string(vexlo::format::trim_spaces(section)),
                  std::string(vexlo::format::trim_spaces(key)),
                  seen,
                  std::move(found)};
  }
  return placed;
}

}  // namespace

std::uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* fallback, char* buffer,
                                       std::uint32_t size, const char* file) {
  if (buffer == nullptr || size == 0) {
    return 0;
  }
  try {
    return read_into(section, key, fallback, buffer, size, file);
  } catch (const std::bad_alloc&) {
    // Out of memory: the file cannot be read, so the answer is the fallback.
    remembered = RememberedValue{};
    return place(fallback != nullptr ? std::string_view(fallback) : std::string_view(), buffer, size);
  }
}
