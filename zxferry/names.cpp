#include "zxferry/names.h"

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

}  // namespace zx::ferry
