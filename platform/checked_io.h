// The checked file operations of the programs, as toybox's xopen and xwrite are: each
// does its operation, or ends the program with the I/O error report (io_error.h) on the
// name given. Program code only: libraries return their failures.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "platform/file.h"
#include "platform/io_error.h"

namespace zx::platform {

// The value of a result, or the I/O error report on name.
template <class T>
T xcheck(IoResult<T> result, std::string_view name) {
  if (!result) io_error_exit(result.error(), name);
  return std::move(*result);
}
inline void xcheck(const IoStatus& status, std::string_view name) {
  if (!status) io_error_exit(status.error(), name);
}

inline File xopen_read(const std::string& path) { return xcheck(File::open_read(path), path); }
inline File xcreate(const std::string& path) { return xcheck(File::create(path), path); }
inline void xread_exact(File& file, MutableByteSpan bytes, std::string_view name) {
  xcheck(file.read_exact(bytes), name);
}
inline std::size_t xread_some(File& file, MutableByteSpan bytes, std::string_view name) {
  return xcheck(file.read_some(bytes), name);
}
inline void xwrite(File& file, ByteSpan bytes, std::string_view name) { xcheck(file.write_all(bytes), name); }
inline void xseek(File& file, std::int64_t offset, std::string_view name) { (void)xcheck(file.seek(offset), name); }
inline void xclose(File& file, std::string_view name) { xcheck(file.close(), name); }

}  // namespace zx::platform
