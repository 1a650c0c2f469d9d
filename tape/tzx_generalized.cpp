#include "tape/tzx_generalized.h"

namespace zx::tape {

namespace {

struct Symbol {
  Byte flags = 0;
  std::uint16_t first = 0;
  std::uint16_t second = 0;
  std::size_t pulses = 0;  // before the first zero-length pulse
};

Symbol read_symbol(ByteSpan entry, std::size_t pulses_per_symbol) {
  Symbol symbol;
  symbol.flags = entry[0];
  for (std::size_t i = 0; i < pulses_per_symbol; ++i) {
    std::uint16_t pulse = get_le16(entry, 1 + 2 * i);
    if (pulse == 0) break;
    if (i == 0) symbol.first = pulse;
    if (i == 1) symbol.second = pulse;
    ++symbol.pulses;
  }
  return symbol;
}

std::size_t alphabet_size(Byte stored) { return stored == 0 ? 256 : stored; }

}  // namespace

GeneralizedResult decode_generalized(ByteSpan body) {
  if (body.size() < kGeneralizedFixedSize) return fail(std::string("it is shorter than its fixed fields"));
  GeneralizedData result;
  result.pause = get_le16(body, kGeneralizedPauseOffset);
  const std::uint64_t totp = get_le32(body, kGeneralizedTotpOffset);
  const std::size_t npp = body[kGeneralizedNppOffset];
  const std::size_t asp = alphabet_size(body[kGeneralizedAspOffset]);
  const std::uint64_t totd = get_le32(body, kGeneralizedTotdOffset);
  const std::size_t npd = body[kGeneralizedNpdOffset];
  const std::size_t asd = alphabet_size(body[kGeneralizedAsdOffset]);

  // The pilot and sync part is played before the data and carries no bytes: it is only
  // stepped over, by its sizes.
  std::uint64_t position = kGeneralizedFixedSize;
  if (totp > 0) position += asp * (1 + 2 * npp) + totp * kPrleSize;
  if (position > body.size()) return fail(std::string("its pilot and sync tables run past its end"));
  if (totd == 0) return fail(std::string("it has no data symbols"));
  const std::uint64_t table_size = asd * (1 + 2 * npd);
  if (position + table_size > body.size()) return fail(std::string("its data symbol table runs past its end"));

  if (asd != 2) return fail("its data alphabet has " + std::to_string(asd) + " symbols, not two");
  const auto offset = static_cast<std::size_t>(position);
  const std::size_t entry_size = 1 + 2 * npd;
  Symbol zero = read_symbol(body.subspan(offset, entry_size), npd);
  Symbol one = read_symbol(body.subspan(offset + entry_size, entry_size), npd);
  if (zero.pulses != 2 || one.pulses != 2) return fail(std::string("its data symbols are not two pulses each"));
  if (zero.first != zero.second || one.first != one.second)
    return fail(std::string("its data symbols' two pulses differ in length"));
  if ((zero.flags & 0x03) != 0 || (one.flags & 0x03) != 0)
    return fail(std::string("its data symbols force the signal level"));
  if (zero.first >= one.first) return fail(std::string("its symbol for bit 0 is not the shorter one"));
  if (totd % 8 != 0) return fail("its " + std::to_string(totd) + " data bits do not make whole bytes");

  const std::uint64_t stream_offset = position + table_size;
  const std::uint64_t stream_size = totd / 8;  // one bit per symbol
  if (stream_offset + stream_size > body.size()) return fail(std::string("its data stream runs past its end"));
  result.zero_pulse = zero.first;
  result.one_pulse = one.first;
  result.bytes = body.subspan(static_cast<std::size_t>(stream_offset), static_cast<std::size_t>(stream_size));
  return result;
}

}  // namespace zx::tape
