// Hobeta files as TR-DOS files (formats in hobeta/hobeta.h and hobeta/hobeta_files.h).
#include "hobeta/hobeta_files.h"

#include <algorithm>

#include "hobeta/hobeta.h"
#include "platform/dirsearch.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "platform/names.h"

namespace zx::hobeta {

using trdos::DiskError;
using trdos::DiskErrorKind;

namespace {

std::string check_text(HobetaCheck check, std::size_t size) {
  switch (check) {
    case HobetaCheck::valid:
      return "";
    case HobetaCheck::bad_size:
      return "its size " + std::to_string(size) + " is not 17 + 256 * k bytes (k 1 to 255)";
    case HobetaCheck::bad_checksum:
      return "the header checksum does not hold";
    case HobetaCheck::bad_sector_field:
      return "the header's sector count does not match the file's size";
  }
  return "";
}

}  // namespace

Recognition recognise_hobeta(ByteSpan file) {
  if (is_header_only(file)) return {Sureness::likely, "a header without a body: a file of 0 sectors"};
  const HobetaCheck check = check_hobeta(file.first(std::min(file.size(), kHeaderSize)), file.size());
  switch (check) {
    case HobetaCheck::valid:
      return {Sureness::certain, ""};
    case HobetaCheck::bad_size:
      return {Sureness::none, check_text(check, file.size())};
    case HobetaCheck::bad_checksum:
      // The size and sector field may still hold: a damaged header of a real Hobeta file.
      return {sector_field_holds(file, file.size()) ? Sureness::likely : Sureness::none,
              check_text(check, file.size())};
    case HobetaCheck::bad_sector_field:
      return {Sureness::weak, check_text(check, file.size())};
  }
  return {Sureness::none, ""};
}

Result<trdos::DiskFile, DiskError> file_from_hobeta(ByteSpan file, trdos::Warnings& warnings) {
  const HobetaCheck check = check_hobeta(file.first(std::min(file.size(), kHeaderSize)), file.size());
  if (check == HobetaCheck::bad_size && !is_header_only(file)) {
    return fail(DiskError{file.size() < kHeaderSize ? DiskErrorKind::truncated : DiskErrorKind::inconsistent,
                          check_text(check, file.size())});
  }
  if (check == HobetaCheck::bad_checksum) {
    if (!sector_field_holds(file, file.size())) {
      return fail(DiskError{DiskErrorKind::not_recognised, check_text(check, file.size())});
    }
    warnings.push_back("the header checksum does not hold; the header is taken as it is");
  }
  if (check == HobetaCheck::bad_sector_field) {
    return fail(DiskError{DiskErrorKind::inconsistent, check_text(check, file.size())});
  }
  const HobetaHeader header = decode_header(file.first(kHeaderSize));
  trdos::DiskFile out;
  out.name = header.fname;
  out.type = header.type;
  out.start = header.start;
  out.length = header.length;
  out.sectors = header.sectors;
  out.bytes.assign(file.begin() + kHeaderSize, file.end());
  return out;
}

ByteVector hobeta_from_file(const trdos::DiskFile& file) {
  HobetaHeader header{{file.name, file.type, file.start, file.length}, file.sectors};
  const std::array<Byte, kHeaderSize> head = encode_header(header);
  const std::size_t body = std::size_t{file.sectors} * trdos::kSectorSize;
  ByteVector out(kHeaderSize + body, 0);
  std::copy(head.begin(), head.end(), out.begin());
  const std::size_t kept = std::min(body, file.bytes.size());
  std::copy_n(file.bytes.begin(), kept, out.begin() + kHeaderSize);
  return out;
}

std::string hobeta_file_name(const trdos::DiskFile& file) {
  std::string name;
  for (Byte b : file.name) name.push_back(static_cast<char>(b));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  name += ".$";
  name.push_back(static_cast<char>(file.type));
  for (char& c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F || c == '/' || c == '\\') c = '_';
  }
  if (name.front() == '.' || name.front() == '-') name.insert(name.begin(), '_');
  return name;
}

Result<HobetaDirectory, DiskError> read_hobeta_directory(const std::string& directory) {
  auto entries = platform::find_files(platform::join_directory(directory, "*"), platform::EntryKinds::regular_files);
  if (!entries) {
    return fail(DiskError{DiskErrorKind::not_found, "the directory cannot be read: " +
                                                        std::string(platform::io_error_text(entries.error().code))});
  }
  HobetaDirectory out;
  for (const platform::DirEntry& entry : *entries) {
    // No Hobeta file is larger: a big file is named, not read into memory.
    if (entry.size > kHeaderSize + trdos::kMaxFileLength) {
      out.warnings.push_back(entry.name + ": not a Hobeta file: " + std::to_string(entry.size) +
                             " bytes is more than one holds; skipped");
      continue;
    }
    auto bytes = platform::read_whole_file(entry.path);
    if (!bytes) {
      out.warnings.push_back(entry.name +
                             ": cannot be read: " + std::string(platform::io_error_text(bytes.error().code)));
      continue;
    }
    trdos::Warnings warnings;
    auto file = file_from_hobeta(*bytes, warnings);
    if (!file) {
      out.warnings.push_back(entry.name + ": not a Hobeta file: " + file.error().detail + "; skipped");
      continue;
    }
    for (const std::string& w : warnings) out.warnings.push_back(entry.name + ": " + w);
    out.files.push_back(std::move(*file));
    out.paths.push_back(entry.path);
  }
  return out;
}

}  // namespace zx::hobeta
