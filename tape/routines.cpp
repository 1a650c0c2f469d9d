#include "tape/routines.h"

#include "platform/names.h"

namespace zx::tape {

std::uint32_t Get2(ByteSpan bytes, std::size_t offset) { return get_le16(bytes, offset); }
std::uint32_t Get3(ByteSpan bytes, std::size_t offset) { return get_le24(bytes, offset); }
std::uint32_t Get4(ByteSpan bytes, std::size_t offset) { return get_le32(bytes, offset); }

std::string ChangeFileExtension(std::string_view name, std::string_view extension) {
  return platform::replace_extension(name, extension);
}

}  // namespace zx::tape
