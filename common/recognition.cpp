#include "common/recognition.h"

namespace zx {

const char* sureness_name(Sureness sureness) {
  switch (sureness) {
    case Sureness::none: return "none";
    case Sureness::broken: return "broken";
    case Sureness::weak: return "weak";
    case Sureness::likely: return "likely";
    case Sureness::certain: return "certain";
  }
  return "none";
}

}  // namespace zx
