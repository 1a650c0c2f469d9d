// Test-side builders of Krattle archives: members (stored or imploded), the archive
// stream, and the Hobeta "Z" volumes that carry it.
#pragma once

#include <string_view>
#include <vector>

#include "archive/krattle.h"
#include "archive/tests/implode_encoder.h"

namespace zx::archive::testkit {

struct MemberSpec {
  MemberHeader header;
  ByteVector packed;
};

// The member header of a TR-DOS file holding data: a 'B' file gets start = size - 4 (its
// last four bytes are the BASIC trailer), any other type start 32768 and length = size;
// sectors = ceil(size / 256). packed_size, crc, method and flags are filled too.
MemberSpec stored_member(std::string_view name, Byte type, ByteSpan data, bool text = false);
// The same member compressed in the configuration its text flag and size choose.
MemberSpec imploded_member(std::string_view name, Byte type, ByteSpan data, bool text,
                           Matching matching = Matching::lazy);

ByteVector member_bytes(const MemberSpec& member);
ByteVector archive_stream(const std::vector<MemberSpec>& members);

// One volume: a Hobeta file of type 'Z', start "IP", holding the archive bytes.
ByteVector krattle_volume(std::string_view fname, ByteSpan archive_bytes);
// The Hobeta header fields as the reader checks them, with the checksum made right.
void set_volume_field(ByteVector& volume, std::size_t offset, Byte value);

ByteVector single_volume_archive(std::string_view name, ByteSpan stream);
// Volumes of 65280 archive bytes each, the last one holding the rest; later volumes
// are named "********".
std::vector<ByteVector> multi_volume_archive(std::string_view name, ByteSpan stream);

}  // namespace zx::archive::testkit
