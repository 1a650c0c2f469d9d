// Where a program finds its template file (header.bm, haskon.hdr, ...).
//
// The current directory comes first, as it always did. When the template is not there,
// the directory named by ZXFERRY_TEMPLATES is searched when that variable is set;
// otherwise the installed copy, found relative to the program's own location
// (<bindir>/../share/zxferry/templates), so that a relocated installation and the build
// tree both work. Nothing when none of them holds it: the program then gives its
// message for a missing template, before it has created anything.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zx::platform {

std::optional<std::string> find_template(std::string_view name);

}  // namespace zx::platform
