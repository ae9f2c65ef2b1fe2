#ifndef VEXLO_SAFE_FILE_FIND_FILE_SYSTEM_TYPE_H
#define VEXLO_SAFE_FILE_FIND_FILE_SYSTEM_TYPE_H

// Which file system a file lives on, by name, for the few file systems
// whose quirks a write must work around.

#include <sys/types.h>
#include <string>

namespace vexlo::safe_file {

// The type of the mounted file system with device number `device` (a
// file's st_dev), as /proc/self/mountinfo names it: "ext4", "tmpfs",
// "fuse.sshfs", ...; "" when it cannot be told.
std::string file_system_type(dev_t device);

// True for file systems whose extended-attribute calls do harm: smbnetfs
// answers them with EIO and then cuts the share off for seconds. Such a
// file system keeps no attributes to lose.
bool attribute_calls_do_harm(const std::string& type);

// True for file systems that rename nothing over a file anyone holds open
// (EBUSY): SMB shares, through smbnetfs or the kernel's client.
bool renames_only_closed_files(const std::string& type);

// True for file systems where a descriptor of a file reads wrong bytes once
// another process has opened the same file: FAT through fusefat, whose
// small files then read as NUL bytes through every older descriptor. The
// kernel's own vfat has no such fault.
bool reopening_spoils_handles(const std::string& type);

}  // namespace vexlo::safe_file

#endif
