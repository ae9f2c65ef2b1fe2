#include "safe_file/write/file_identity.h"

#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "safe_file/find/file_system_type.h"

namespace vexlo::safe_file {

namespace {

// Sizes that change between asking and reading are asked for again, a few times.
constexpr int max_size_changes = 8;

// The attribute an ACL is stored in.
constexpr char access_acl[] = "system.posix_acl_access";

// The mode bits given last, by give_privileges().
constexpr mode_t set_id_bits = S_ISUID | S_ISGID;

// The attribute that holds a file's capabilities, also given last: the
// kernel removes it at a file's first write, as it clears set-id bits.
constexpr char capabilities[] = "security.capability";

// True for an attribute give_privileges() gives, not give_identity().
bool is_privilege(const ExtendedAttribute& attribute) { return attribute.name == capabilities; }

// An error that says the file system has no such attributes (or permission
// bits) at all.
bool unsupported(int error) { return error == ENOTSUP || error == ENOSYS; }

// The attribute names of the file open on fd, each ending in a NUL.
bool list_names(int fd, std::string& names) {
  for (int attempt = 0; attempt < max_size_changes; ++attempt) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
      names.clear();
      return unsupported(errno);
    }
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) {
      return false;
    }
  }
  return false;
}

// What reading one attribute came to.
enum class ValueRead { read, passed_over, failed };

// The value of the attribute `name` of the file open on fd.
ValueRead read_attribute(int fd, const char* name, std::string& value) {
  for (int attempt = 0; attempt < max_size_changes; ++attempt) {
    const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size >= 0) {
      value.resize(static_cast<std::size_t>(size));
      const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
      if (got >= 0) {
        value.resize(static_cast<std::size_t>(got));
        return ValueRead::read;
      }
    }
    if (errno == ENODATA || errno == EPERM || errno == EACCES || unsupported(errno)) {
      return ValueRead::passed_over;
    }
    if (errno != ERANGE) {
      return ValueRead::failed;
    }
  }
  return ValueRead::failed;
}

// True when the file open on fd already holds exactly this attribute, as
// a new file often holds the security label its folder gave it. Reads into
// a fixed area: nothing is allocated here. When it does not, errno is 0
// for another value, ENODATA for none, ERANGE for one too long to be the
// same, or why it could not be read.
bool already_holds(int fd, const ExtendedAttribute& attribute) {
  char area[256];
  errno = ERANGE;
  if (attribute.value.size() > sizeof area) {
    return false;
  }
  const ssize_t got = ::fgetxattr(fd, attribute.name.c_str(), area, sizeof area);
  if (got < 0) {
    return false;
  }
  errno = 0;
  return static_cast<std::size_t>(got) == attribute.value.size() &&
         std::memcmp(area, attribute.value.data(), attribute.value.size()) == 0;
}

// Sets one attribute on the file open on fd, where its file system has them.
bool set_attribute(int fd, const ExtendedAttribute& attribute) {
  if (already_holds(fd, attribute)) {
    return true;
  }
  if (::fsetxattr(fd, attribute.name.c_str(), attribute.value.data(), attribute.value.size(), 0) == 0) {
    return true;
  }
  return unsupported(errno);
}

// True when the identity carries an ACL.
bool has_access_acl(const FileIdentity& identity) {
  for (const ExtendedAttribute& attribute : identity.attributes) {
    if (attribute.name == access_acl) {
      return true;
    }
  }
  return false;
}

// Gives the file open on fd the old file's owner and group. Root may give
// any, so where root cannot, the file would change hands with the write:
// that fails it, unless the file system keeps no owners or the file has
// the old ones already. Others may not give a file away: the group alone
// is tried, and where not even that (a group the user is not in), the file
// keeps the user's own group.
bool give_owner(int fd, const FileIdentity& identity) {
  if (::fchown(fd, identity.info.st_uid, identity.info.st_gid) == 0) {
    return true;
  }
  if (::geteuid() != 0) {
    [[maybe_unused]] const bool group_given = ::fchown(fd, static_cast<uid_t>(-1), identity.info.st_gid) == 0;
    return true;
  }
  if (unsupported(errno)) {
    return true;
  }
  struct stat now = {};
  return ::fstat(fd, &now) == 0 && now.st_uid == identity.info.st_uid && now.st_gid == identity.info.st_gid;
}

}  // namespace

bool read_identity(int fd, const struct stat& info, FileIdentity& identity) {
  identity.attributes.clear();
  identity.info = info;
  identity.attribute_calls_allowed = !attribute_calls_do_harm(file_system_type(identity.info.st_dev));
  if (!identity.attribute_calls_allowed) {
    return true;
  }
  std::string names;
  if (!list_names(fd, names)) {
    return false;
  }
  for (std::size_t at = 0; at < names.size();) {
    const std::string_view name(names.c_str() + at);
    at += name.size() + 1;
    ExtendedAttribute attribute{std::string(name), {}};
    switch (read_attribute(fd, attribute.name.c_str(), attribute.value)) {
      case ValueRead::read:
        identity.attributes.push_back(std::move(attribute));
        break;
      case ValueRead::passed_over:
        break;
      case ValueRead::failed:
        return false;
    }
  }
  return true;
}

bool give_identity(int fd, const FileIdentity& identity) {
  if (!give_owner(fd, identity)) {
    return false;
  }
  for (const ExtendedAttribute& attribute : identity.attributes) {
    if (!is_privilege(attribute) && !set_attribute(fd, attribute)) {
      return false;
    }
  }
  if (identity.attribute_calls_allowed && !has_access_acl(identity) && ::fremovexattr(fd, access_acl) != 0 &&
      errno != ENODATA && !unsupported(errno)) {
    return false;
  }
  // The mode last: setting an ACL sets the group bits from its mask. A file
  // system without permission bits (FAT, exFAT, SMB) has none to keep.
  return ::fchmod(fd, identity.info.st_mode & 07777 & ~set_id_bits) == 0 || unsupported(errno);
}

bool give_privileges(int fd, int old_fd, const FileIdentity& identity) {
  // A write to the old file since it was locked, by someone who may not
  // keep it set-id, has made the kernel clear the bits, and any write its
  // capabilities: its bytes may be among those copied.
  for (const ExtendedAttribute& attribute : identity.attributes) {
    if (!is_privilege(attribute)) {
      continue;
    }
    if (already_holds(old_fd, attribute)) {
      if (!set_attribute(fd, attribute)) {
        return false;
      }
    } else if (errno != ENODATA && errno != ERANGE && errno != 0) {
      return false;  // whether the old file still has them cannot be told
    }
  }
  if ((identity.info.st_mode & set_id_bits) == 0) {
    return true;
  }
  struct stat now = {};
  if (::fstat(old_fd, &now) != 0) {
    return false;
  }
  const mode_t kept = identity.info.st_mode & now.st_mode & set_id_bits;
  if (kept == 0) {
    return true;
  }
  return ::fchmod(fd, (identity.info.st_mode & 07777 & ~set_id_bits) | kept) == 0 || unsupported(errno);
}

}  // namespace vexlo::safe_file
