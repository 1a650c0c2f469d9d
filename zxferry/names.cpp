#include "zxferry/names.h"

#include <cctype>

#include "platform/names.h"

namespace zx::ferry {

std::string safe_name(ByteSpan raw) {
  std::string name;
  for (Byte b : raw) name.push_back(b < 0x20 || b >= 0x7F || b == '/' || b == '\\' ? '_' : static_cast<char>(b));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty()) return "_";
  if (name[0] == '.' || name[0] == '-') name.insert(name.begin(), '_');
  return name;
}

std::string safe_name(const std::string& raw) {
  return safe_name(ByteSpan(reinterpret_cast<const Byte*>(raw.data()), raw.size()));
}

std::size_t utf8_sequence_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = at(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong form
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length || at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  return length;
}

std::string shown_text(std::string_view text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  const auto escape = [&](unsigned char b) {
    shown += "\\x";
    shown.push_back(kDigits[b >> 4]);
    shown.push_back(kDigits[b & 0x0F]);
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = utf8_sequence_length(text.substr(i));
    const auto lead = static_cast<unsigned char>(text[i]);
    const bool control = length == 1 && (lead < 0x20 || lead == 0x7F);
    const bool c1_control = length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (length == 0 || control || c1_control) {
      const std::size_t count = c1_control ? 2 : 1;
      for (std::size_t k = 0; k < count; ++k) escape(static_cast<unsigned char>(text[i + k]));
      i += count;
      continue;
    }
    shown.append(text.substr(i, length));
    i += length;
  }
  return shown;
}

std::string shown_text(ByteSpan text) {
  return shown_text(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

namespace {

std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::string input_stem(std::string_view path) {
  platform::PathParts parts = platform::split_path(without_trailing_slashes(path));
  return parts.name.empty() ? parts.extension : parts.name;
}

std::string lower_extension(std::string_view path) {
  std::string ext = platform::split_path(without_trailing_slashes(path)).extension;
  if (!ext.empty()) ext.erase(0, 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace zx::ferry
