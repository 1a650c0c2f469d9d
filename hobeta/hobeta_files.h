// Hobeta files as TR-DOS files, one way and the other, and a directory of them.
//
// A Hobeta file (hobeta/hobeta.h) is the 13-byte file descriptor, a zero byte, the
// sector count, a checksum and the sectors. Taken as a TR-DOS file, its descriptor and
// sector count are the catalogue's and its body is the bytes of its sectors, so a file
// goes from a disk to Hobeta and back unchanged.
//
// The name of a Hobeta file on the PC is the TR-DOS name without its trailing spaces,
// a dot, '$' and the type letter ("game.$B"). Bytes that a file name cannot hold safely
// ('/', '\', NUL, control bytes, bytes from 0x7F up) become '_', and a leading '.' or '-'
// gets a '_' in front, so a name read from a file never leads outside a directory.
#pragma once

#include <string>
#include <vector>

#include "common/recognition.h"
#include "common/bytes.h"
#include "common/result.h"
#include "trdos/disk_files.h"

namespace zx::hobeta {

// How sure the bytes are a Hobeta file: size 17 + 256 * k, the checksum, the sector field.
Recognition recognise_hobeta(ByteSpan file);

// The TR-DOS file of a Hobeta file. The checks of check_hobeta decide; a file whose
// checksum fails is still read when its size and sector field hold, with a warning.
// Bytes after the sectors the header counts are refused (bad size, inconsistent). The
// header-only form of a file of 0 sectors (is_header_only) is read too.
Result<trdos::DiskFile, trdos::DiskError> file_from_hobeta(ByteSpan file, trdos::Warnings& warnings);

// The Hobeta file of a TR-DOS file: its descriptor, its sector count and its sectors
// (zero-filled). A file of 0 sectors gives the header alone, as the archive extractor
// writes such a member; the classic checks refuse that form, file_from_hobeta reads it.
ByteVector hobeta_from_file(const trdos::DiskFile& file);

// "game.$B" as above.
std::string hobeta_file_name(const trdos::DiskFile& file);

// Every regular file of a directory that is a Hobeta file, in the byte order of the
// names; other files are named in warnings and skipped. A directory that cannot be read
// is not_found, with the reason in the detail.
struct HobetaDirectory {
  std::vector<trdos::DiskFile> files;
  std::vector<std::string> paths;  // where each file came from
  trdos::Warnings warnings;
};
Result<HobetaDirectory, trdos::DiskError> read_hobeta_directory(const std::string& directory);

}  // namespace zx::hobeta
