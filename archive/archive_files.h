// The members of a Krattle archive as TR-DOS files: each member decompressed and checked
// as the extractor does, its Hobeta header's descriptor and sector count the file's, its
// body (sectors * 256 bytes) the file's bytes. The Hobeta form of each file
// (hobeta::hobeta_from_file) is then byte for byte the file the extractor writes.
#pragma once

#include <string>
#include <vector>

#include "common/recognition.h"
#include "archive/krattle.h"
#include "common/bytes.h"
#include "common/result.h"
#include "trdos/disk_files.h"

namespace zx::archive {

struct ArchiveFiles {
  std::string archive_name;  // the first volume's name field
  std::vector<trdos::DiskFile> files;
  // Members of an unknown method, that fail to decompress or fail their CRC check are
  // left out and named here.
  trdos::Warnings warnings;
};

// Reads every member of the archive named name (a single volume, or the chain whose
// last character is the volume digit in multi mode). Errors carry the reader's result
// in the detail (cannot open, not a Krattle archive, unexpected end, missing volume).
Result<ArchiveFiles, trdos::DiskError> files_from_archive(VolumeSource& source, const std::string& name,
                                                          VolumeMode mode);
// The same for one volume in memory.
Result<ArchiveFiles, trdos::DiskError> files_from_archive_bytes(ByteSpan volume);

// How sure the bytes are a single-volume Krattle archive: a Hobeta file of type 'Z' with
// start "IP" whose members' headers chain up to the archive's length.
Recognition recognise_archive(ByteSpan volume);

}  // namespace zx::archive
