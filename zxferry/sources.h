// The inputs of a run, read once each through the file system seam: a tape, disk,
// Hobeta or archive file into what it holds, a directory of Hobeta files as one disk,
// and the container that add and remove edit.
#pragma once

#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "zxferry/convert.h"
#include "zxferry/file_system.h"

namespace zx::ferry {

// An input read into what it holds. Its bytes stay in keep, which the contents view;
// when it is not recognised, keep still holds them, so that a picture among tapes is
// found without reading it again. Warnings of the reading are added to warnings.
Result<Contents, std::string> open_source(FileSystem& files, const std::string& path, const ConvertOptions& options,
                                          std::vector<std::string>& warnings, InputFile& keep);

// The container to edit, as a disk or a tape, or a new empty one (create); format is
// set to its format.
Result<Contents, std::string> open_container(FileSystem& files, const std::string& path, bool create,
                                             const ConvertOptions& options, Format& format, InputFile& keep,
                                             std::vector<std::string>& warnings);

// A picture of a kind the picture side reads, or a screen file of its own.
bool is_picture_bytes(ByteSpan bytes, const std::string& path);

}  // namespace zx::ferry
