#ifndef VEXLO_TESTING_MOUNTED_FILE_SYSTEM_H
#define VEXLO_TESTING_MOUNTED_FILE_SYSTEM_H

// One kind of file system mounted for a test by testing/file_system_mount.sh
// (ext4, xfs, btrfs, tmpfs, overlay, fat32, exfat, ntfs, sshfs, smb,
// ext4-read-only), everything it makes kept inside the test's folder `work`.

#include <filesystem>
#include <string>

namespace vexlo::testing {

// What mounting came to.
struct MountedFileSystem {
  std::filesystem::path place;  // the folder to write in; empty when not mounted
  bool cannot_mount = false;    // this machine cannot mount the kind: skip
  std::string why_not;          // why it is not mounted, for the skip or the failure
};

// Mounts a file system of `kind` for a test, in the empty folder `work`.
MountedFileSystem mount_file_system(const std::string& kind, const std::filesystem::path& work);

// Unmounts everything under `work` and stops its servers; "" when that
// went well, else what the script said.
std::string unmount_file_system(const std::filesystem::path& work);

// A GoogleTest name for a kind: letters, digits and '_' only.
std::string kind_test_name(const std::string& kind);

}  // namespace vexlo::testing

#endif
