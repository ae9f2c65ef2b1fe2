#ifndef VEXLO_SAFE_FILE_WRITE_FILE_IDENTITY_H
#define VEXLO_SAFE_FILE_WRITE_FILE_IDENTITY_H

// What a replacement carries over from the file it replaces, so that
// replacing a file never changes who may read it: owner, group, permission
// bits, and every extended attribute that can be read, the ACL
// (system.posix_acl_access) and security labels (security.*) among them.
//
// Calling sequence, for a replacement written into a new temporary file:
//
//   FileIdentity identity;
//   read_identity(old_fd, old_info, identity);     before the temporary file exists
//   give_identity(temp_fd, identity);               before its first byte is written
//   ... copy the content from old_fd ...
//   give_privileges(temp_fd, old_fd, identity);     once it is filled, before it takes the name
//
// so the temporary file is never more open than the old file while it
// holds the data, nor a file left behind by a crash. The privileges come
// last: the set-uid and set-gid bits, and the file's capabilities
// (security.capability), the kernel's own rule for both being that a write
// takes them away (set-id bits from a writer who may not keep them,
// capabilities always), so a file given them first would lose them at its
// first byte. They are given only as the old file still has them once its
// content was copied: bytes written after the lock was taken must not get
// them back. Reading allocates and giving does not, so nothing can fail
// for lack of memory once the temporary file exists.

#include <sys/stat.h>
#include <string>
#include <vector>

namespace vexlo::safe_file {

struct ExtendedAttribute {
  std::string name;
  std::string value;
};

struct FileIdentity {
  struct stat info = {};
  std::vector<ExtendedAttribute> attributes;
  bool attribute_calls_allowed = true;  // false where attribute calls must not be made (file_system_type.h)
};

// Reads the identity of the file open on fd, whose fstat() is `info` (the
// locked file's, taken when it was locked). An attribute that cannot be
// read (gone meanwhile, or not for this user) is passed over; false only on
// a read error, when keeping the attributes cannot be promised.
bool read_identity(int fd, const struct stat& info, FileIdentity& identity);

// Gives the identity, but for the privileges (below), to the new, still empty
// file open on fd. Owner and group are kept where the process may set them:
// root may, and when root cannot give them (the new file would change
// hands) that is a failure, unless the file system keeps no owners (ENOSYS,
// EOPNOTSUPP); others keep the group if they belong to it. An attribute the
// file system does not support is passed over, since the old file cannot
// have had it either, and so are permission bits on a file system without
// them; false when setting a supported one fails. An ACL the new file
// inherited from its folder is removed when the old file had none.
bool give_identity(int fd, const FileIdentity& identity);

// Gives the new file open on fd, now filled, the capabilities and the
// set-uid and set-gid bits of the identity that the old file open on
// old_fd still has; false when the old file cannot be looked at or they
// cannot be given. Makes no call for what the old file never had.
bool give_privileges(int fd, int old_fd, const FileIdentity& identity);

}  // namespace vexlo::safe_file

#endif
