#include "floppy/diskette.h"

namespace zx::floppy {

namespace {

struct StatusName {
  std::uint8_t code;
  std::string_view text;
};

// The texts are the ones users know from the original report, typos included.
constexpr StatusName kStatusNames[] = {
    {kNoError, "No error"},
    {kUnknownCommand, "Unknown command"},
    {kBadAddressMark, "Bad address mark"},
    {kWriteProtected, "Disk is write protected"},
    {kSectorNotFound, "Sector not found"},
    {kResetFailed, "Reset failed"},
    {kDmaFailure, "DMA failure"},
    {kDmaOverrun, "DMA overrun"},
    {kBadTrackFlag, "Bad track flag"},
    {kBadCrc, "Bad CRC."},
    {kDataCorrected, "Data corrected"},
    {kControllerFailure, "Controller failure"},
    {kSeekError, "Seeek error"},
    {kTimeOut, "Time out"},
    {kDriveNotReady, "Drive not ready"},
    {kUndefinedError, "Undefined error"},
    {kSenseFailed, "Sense operation failed"},
};

}  // namespace

std::optional<std::string_view> status_text(std::uint8_t status) {
  for (const StatusName& name : kStatusNames)
    if (name.code == status) return name.text;
  return std::nullopt;
}

}  // namespace zx::floppy
