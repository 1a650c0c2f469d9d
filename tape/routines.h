// The small routines that the tape converters share: little-endian readers in the
// form the converters use them, and the output-name builder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace zx::tape {

// byte 0 + 256 x byte 1 (+ 65536 x byte 2 (+ 16777216 x byte 3)), read at offset.
// The caller guarantees that the field lies inside bytes.
std::uint32_t Get2(ByteSpan bytes, std::size_t offset = 0);
std::uint32_t Get3(ByteSpan bytes, std::size_t offset = 0);
std::uint32_t Get4(ByteSpan bytes, std::size_t offset = 0);

// The output name made from an input name: the last path component's extension is
// replaced by the given one (given without its dot), or ".extension" is appended when
// that component has no dot. A dot in a directory name is never taken for an extension.
//   GAME.TZX -> GAME.TAP     GAME -> GAME.TAP     tapes.v2/GAME -> tapes.v2/GAME.TAP
std::string ChangeFileExtension(std::string_view name, std::string_view extension);

}  // namespace zx::tape
