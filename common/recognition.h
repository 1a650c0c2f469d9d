// How sure a format module is that some bytes are a file of its format, and why it is
// not surer: the one recognition result that every format returns, so that a command
// can weigh them all against each other.
#pragma once

#include <string>

namespace zx {

enum class Sureness {
  none,     // not this format at all
  broken,   // its signature or structure begins right, then fails (see reason)
  weak,     // only a size or a loose field fits, nothing confirms it
  likely,   // the structure holds, something minor is off (see reason)
  certain,  // signature or identification and every consistency check hold
};

// "none", "broken", "weak", "likely", "certain".
const char* sureness_name(Sureness sureness);

struct Recognition {
  Sureness sureness = Sureness::none;
  std::string reason;  // why it is not certain; empty when certain
};

}  // namespace zx
