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

// True for the kernel's SMB client, which, asked to rename a file over a
// name that this machine holds open (the writer's own descriptor, or any
// reader's), deletes that file (it vanishes at its last close) and still
// fails the rename: there a file is renamed only onto a free name.
bool renaming_over_may_delete(const std::string& type);

// True when the folder open on `folder` is on NFS, whose client may answer
// a name from its cache after another machine changed it (for up to
// `acdirmax`, 60 s by default) unless asked to sync with the server. (The
// kernel's SMB client caches names too: names_known_only_by_opening().)
bool client_may_cache_names(int folder);

// True when the folder open on `folder` is on the kernel's SMB client,
// which answers a name from a file this machine holds open (through that
// file's own handle), even when asked to sync with the server, after
// another machine renamed another file in: there only an open of the name
// asks the server what it names.
bool names_known_only_by_opening(int folder);

// True when the file open on `fd` is on the kernel's SMB client, which
// sends a whole-file lock (flock) to the server as a lock of every byte,
// and the server then fails other programs' reads of the file, on this
// machine too, while it is held.
bool whole_file_locks_stop_reads(int fd);

// True for file systems where a descriptor of a file reads wrong bytes once
// another process has opened the same file: FAT through fusefat, whose
// small files then read as NUL bytes through every older descriptor. The
// kernel's own vfat has no such fault.
bool reopening_spoils_handles(const std::string& type);

}  // namespace vexlo::safe_file

#endif
