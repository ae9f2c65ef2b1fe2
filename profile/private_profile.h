#ifndef VEXLO_PROFILE_PRIVATE_PROFILE_H
#define VEXLO_PROFILE_PRIVATE_PROFILE_H

// Our own profile-file functions for systems that have none. They keep the
// names, parameter order and result conventions that callers of the Windows
// functions of the same names expect, so the tool's transfer code is the same
// on every system. Only the forms the tool uses are provided: no enumeration
// (a null section or key) and no deletion (a null key or value).
//
// Reading, in short (the README's "The file rules" says it in full): lines
// end at LF, CR LF or a lone CR and are trimmed of blanks (space, tab, VT,
// FF); ';' lines are comments; a '[' line is a header whose name runs to
// the first ']' (or the line's end); "[]" starts section "", and the lines
// before the first header belong to no section; other lines are keys, split
// at the first '='. A UTF-8 byte-order mark is part of the first line. Names
// asked for are trimmed of spaces; only the first section of a name and its
// first line of a key count, names compared with ASCII case folding. The
// value is trimmed, ends at a NUL, and loses one pair of matching outer
// quotes. A file that begins with a UTF-16 BOM is read as UTF-16 text, names
// and values crossing as UTF-8. Only a regular file is read, opened without
// blocking and read no further than the size it had when opened; anything
// else holds no value.
//
// Writing changes only the bytes that must change: the value of an existing
// entry, or one new line after the section's last entry, or a new section at
// the end. The new file replaces the old one whole (replace_file.h), or,
// where the folder or file system cannot take a rename, the old one is edited
// in place (edit_in_place.h). Links
// at the end of the path are followed only where the kernel would follow
// them (destination_folder.h), and the file is locked for the whole write
// (locked_file.h).

#include <cstdint>

// Copies the value of `key` in `section` of `file` into buffer, or `fallback`
// when the file, section or key is missing or the file cannot be read. At
// most size - 1 bytes are placed, then a terminator. Returns the number of
// bytes placed, terminator not counted.
std::uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* fallback, char* buffer,
                                       std::uint32_t size, const char* file);

// Stores `value` as `key` in `section` of `file`, creating the entry, the
// section or the file as needed. Names no read could find again, or a line
// break anywhere, are refused (line_syntax.h). Returns nonzero on success
// and zero when nothing was stored; on failure the file is exactly as it was.
int WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* file);

#endif
