// ZIP files of Implode entries (method 6), for unzip to expand the streams of the test
// encoder on its own.
//
// A ZIP entry of method 6 carries its trees in front of the stream: each compressed tree
// is the byte count less one, then the same run pairs that the built-in descriptions
// hold. The literal tree (when there is one), then the length tree, then the distance
// tree. General-purpose flag bit 1 selects the 8192-byte window (seven low distance
// bits), bit 2 the literal tree (and a minimum match of three).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/implode.h"
#include "common/bytes.h"

namespace zx::archive::testkit {

struct ZipEntry {
  std::string name;
  ImplodeConfig config;
  ByteVector stream;    // the packed stream, without trees
  std::uint32_t size;   // unpacked size
  ByteVector expected;  // the unpacked bytes (the CRC is taken over the first size of them)
};

// A ZIP file: local headers with data, the central directory, the end record.
ByteVector zip_file(const std::vector<ZipEntry>& entries);

}  // namespace zx::archive::testkit
