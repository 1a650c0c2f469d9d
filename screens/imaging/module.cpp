// The imaging module's one export: the table of its functions.
#include "screens/imaging/imaging.h"

extern "C" __attribute__((visibility("default"))) const zx::screens::detail::ImagingTable* zxferry_imaging_table() {
  namespace im = zx::screens::imaging;
  static const zx::screens::detail::ImagingTable table{zx::screens::detail::kImagingLayout, im::init, im::ping,
                                                       im::decode, im::resample, im::encode};
  return &table;
}
