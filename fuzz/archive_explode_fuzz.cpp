// The Implode decoder alone on arbitrary streams. The first byte picks the
// configuration, the next two the unpacked size; the rest is the packed buffer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/implode.h"
#include "archive/krattle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zx::archive;
  if (size < 3) return 0;
  const ImplodeConfig configs[] = {ImplodeConfig::large_text, ImplodeConfig::small_text, ImplodeConfig::binary};
  ImplodeConfig config = configs[data[0] % 3];
  std::uint32_t unpacked = static_cast<std::uint32_t>(data[1] | (data[2] << 8));
  std::size_t stream = std::min(size - 3, kBufferSize);

  // Once as kelvar hands it over (a whole, zero-filled buffer), once with the buffer
  // ending at the stream's last byte, so reads past the end are exercised.
  std::vector<std::uint8_t> packed(kBufferSize, 0);
  std::memcpy(packed.data(), data + 3, stream);
  std::vector<std::uint8_t> out(kBufferSize, 0);
  ExplodeOutcome whole = explode(packed, config, unpacked, out);
  if (whole.produced > out.size()) __builtin_trap();

  std::vector<std::uint8_t> exact(data + 3, data + 3 + stream);
  ExplodeOutcome cut = explode(exact, config, unpacked, out);
  if (cut.produced > out.size()) __builtin_trap();
  return 0;
}
