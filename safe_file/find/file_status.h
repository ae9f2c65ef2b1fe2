#ifndef VEXLO_SAFE_FILE_FIND_FILE_STATUS_H
#define VEXLO_SAFE_FILE_FIND_FILE_STATUS_H

// The one answer of the safe file layer's operations (open_locked(),
// create_locked(), replace_with_edit(), create_with_edit()). Each says which
// of these it gives. Whatever the answer but `done`, the destination is as
// it was and nothing the operation made is left (but for the double faults
// that replace_file.h names: a repair that fails too).

namespace vexlo::safe_file {

enum class FileStatus {
  done,           // locked, created or replaced, as the operation promises
  missing,        // no file has the name (open_locked()); nothing is open
  look_again,     // the name changed meanwhile (it became a link, or another
                  // writer created it first): resolve the path again
  in_place_only,  // the folder or its file system takes no new name here
                  // (read-only or sticky folder, append-only, no exclusive
                  // rename or hard links): edit the file in place instead
  failed,         // nothing changed (see each operation for what it reports)
};

}  // namespace vexlo::safe_file

#endif
