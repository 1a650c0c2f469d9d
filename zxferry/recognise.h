// Recognition by content: every format of the suite is tried on a file's bytes, each says
// how sure it is, and the surest wins. The file name's extension only breaks a tie
// between equally sure formats. A file that no format fits is not recognised; the
// nearest guess and why it failed are kept for the message.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/recognition.h"

namespace zx::ferry {

enum class Format { tap, tzx, trd, scl, fdi, hobeta, archive, scr, tmx, bmp, pcx, png, jpeg, gif, mlt, img };

// The short name used on the command line and in JSON ("tap", "tzx", ...).
const char* format_name(Format format);
std::optional<Format> format_from_name(std::string_view name);
// The usual extension of an output of that format, without the dot.
const char* format_extension(Format format);

// A format's recognition (common/recognition.h) of the bytes.
struct Candidate {
  Format format = Format::tap;
  Sureness sureness = Sureness::none;
  std::string reason;  // why it is not certain; empty when certain
};

struct Identification {
  bool recognised = false;
  Candidate best;              // the winner, or the nearest guess when not recognised
  bool by_extension = false;   // a tie between equally sure formats was broken by the name
  std::vector<Candidate> others;  // every other format that fits at least weakly
};

Identification identify(ByteSpan bytes, std::string_view file_name);

// The formats that hold tape blocks, TR-DOS files, or a picture.
bool is_tape(Format format);
bool is_disk(Format format);

}  // namespace zx::ferry
