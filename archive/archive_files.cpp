// The members of a Krattle archive as TR-DOS files, unpacked and checked as the
// extractor does it.
#include "archive/archive_files.h"

#include <algorithm>

#include "archive/member_decoding.h"
#include "hobeta/hobeta.h"

namespace zx::archive {

using trdos::DiskError;
using trdos::DiskErrorKind;

namespace {

std::string result_text(ReadResult result, const std::string& name) {
  switch (result) {
    case ReadResult::cannot_open:
      return "cannot open archive volume " + name;
    case ReadResult::invalid_hobeta:
      return "archive volume " + name + " is not a valid Hobeta file";
    case ReadResult::unexpected_end:
      return "the archive ends inside a member";
    case ReadResult::missing_volume:
      return "probably missing volume " + name;
    case ReadResult::too_many_volumes:
      return "more than 10 volumes";
    case ReadResult::not_krattle:
      return name + " is not a Krattle archive";
    case ReadResult::done:
    case ReadResult::end:
    case ReadResult::volume_opened:
      break;
  }
  return "";
}

DiskErrorKind kind_of(ReadResult result) {
  switch (result) {
    case ReadResult::cannot_open:
      return DiskErrorKind::not_found;
    case ReadResult::unexpected_end:
    case ReadResult::missing_volume:
      return DiskErrorKind::truncated;
    case ReadResult::too_many_volumes:
      return DiskErrorKind::inconsistent;
    default:
      return DiskErrorKind::not_recognised;
  }
}

}  // namespace

Result<ArchiveFiles, DiskError> files_from_archive(VolumeSource& source, const std::string& name, VolumeMode mode) {
  ByteVector packed(kBufferSize, 0);
  ByteVector unpacked(kBufferSize, 0);
  KrattleReader reader(source, name, mode, packed);
  Exploder exploder;  // keeps each configuration's tables for the members after
  ArchiveFiles out;
  bool first = true;
  for (;;) {
    Member member;
    const ReadResult read = reader.next_member(member);
    if (read == ReadResult::end) break;
    if (read != ReadResult::done) return fail(DiskError{kind_of(read), result_text(read, reader.archive_name())});
    if (first) {
      out.archive_name = reader.archive_display_name();
      first = false;
    }
    const CheckedMember checked = check_member(exploder, member, packed, unpacked);
    const char* left_out = nullptr;
    switch (checked.check) {
      case MemberCheck::verified: break;
      case MemberCheck::unknown_method:
        out.warnings.push_back("member " + member.display_name + ": unknown compression method " +
                               std::to_string(member.header.method) + "; left out");
        continue;
      case MemberCheck::no_memory: left_out = ": no memory to unpack it; left out"; break;
      case MemberCheck::corrupted: left_out = ": corrupted data; left out"; break;
      case MemberCheck::crc_mismatch: left_out = ": fails its CRC check; left out"; break;
    }
    if (left_out != nullptr) {
      out.warnings.push_back("member " + member.display_name + left_out);
      continue;
    }
    trdos::DiskFile file;
    file.name = member.header.fname;
    file.type = member.header.type;
    file.start = member.header.start;
    file.length = member.header.length;
    file.sectors = member.header.sectors;
    file.bytes.assign(checked.body.begin(), checked.body.end());
    out.files.push_back(std::move(file));
  }
  return out;
}

Result<ArchiveFiles, DiskError> files_from_archive_bytes(ByteSpan volume) {
  MemoryVolumes volumes;
  volumes.add("archive", ByteVector(volume.begin(), volume.end()));
  return files_from_archive(volumes, "archive", VolumeMode::single);
}

Recognition recognise_archive(ByteSpan volume) {
  if (volume.size() < hobeta::kHeaderSize ||
      hobeta::check_hobeta(volume.first(hobeta::kHeaderSize), volume.size()) != hobeta::HobetaCheck::valid) {
    return {Sureness::none, "not a valid Hobeta file"};
  }
  if (volume[hobeta::kTypeOffset] != 'Z' || volume[hobeta::kStartOffset] != 'I' ||
      volume[hobeta::kStartOffset + 1] != 'P') {
    return {Sureness::none, "a Hobeta file, not of type 'Z' with start \"IP\""};
  }
  const std::size_t length = get_le16(volume, hobeta::kLengthOffset);
  if (length == kFullVolumeLength) return {Sureness::likely, "the first of a chain of volumes"};
  if (length > volume.size() - hobeta::kHeaderSize) {
    return {Sureness::weak, "its length " + std::to_string(length) + " runs past the end of the file"};
  }
  // The member headers must chain up to the archive's length exactly.
  ByteSpan archive = volume.subspan(hobeta::kHeaderSize, length);
  std::size_t at = 0;
  std::size_t members = 0;
  while (at < archive.size()) {
    if (archive.size() - at < kMemberHeaderSize) {
      return {Sureness::weak, "member " + std::to_string(members + 1) + "'s header runs past the archive's end"};
    }
    const std::size_t packed = get_le16(archive, at + kMemberPackedSizeOffset);
    if (archive.size() - at - kMemberHeaderSize < packed) {
      return {Sureness::weak, "member " + std::to_string(members + 1) + "'s data run past the archive's end"};
    }
    at += kMemberHeaderSize + packed;
    ++members;
  }
  return {Sureness::certain, ""};
}

}  // namespace zx::archive
