// The Linux floppy controller without a drive: the controller commands built for the
// kernel's raw command interface, the mapping of result bytes to BIOS codes, and the
// sequence of commands per sector, against fakes of the driver and of its ioctl.
#include "floppy/linux_diskette.h"

#include <linux/fd.h>

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "testing/program_runner.h"

namespace zx::floppy {
namespace {

ParamTable tr_dos_table() {
  ParamTable table = kBiosParamTable;
  table[kParamSizeCodeOffset] = 1;
  table[kParamLastSectorOffset] = 16;
  return table;
}

std::vector<std::uint8_t> bytes_of(const FdcCommand& command) {
  return {command.bytes.begin(), command.bytes.begin() + command.count};
}

TEST(FdcCommand, BlocksCarryOpcodeUnitAddressAndTableValues) {
  struct Row {
    const char* name;
    FdcCommand command;
    std::vector<std::uint8_t> bytes;
    unsigned flags;
    std::uint8_t rate;
    std::size_t length;
  };
  const unsigned data = FD_RAW_INTR | FD_RAW_SPIN | FD_RAW_NEED_DISK;
  const Row rows[] = {
      {"read on the second side with ID head 0", read_data_command({1, 1, 41, 0, 9}, tr_dos_table(), kRate250k),
       {0x46, 0x05, 41, 0, 9, 1, 16, 0x2A, 0xFF}, FD_RAW_READ | data, 2, 256},
      {"write on the first side of drive A:", write_data_command({0, 0, 0, 0, 16}, tr_dos_table(), kRate300k),
       {0x45, 0x00, 0, 0, 16, 1, 16, 0x2A, 0xFF}, FD_RAW_WRITE | data, 1, 256},
      {"read asks for the ID head the track carries", read_data_command({0, 1, 79, 1, 1}, tr_dos_table(), kRate250k),
       {0x46, 0x04, 79, 1, 1, 1, 16, 0x2A, 0xFF}, FD_RAW_READ | data, 2, 256},
      {"the BIOS table asks for 512-byte sectors", read_data_command({0, 0, 2, 0, 3}, kBiosParamTable, kRate250k),
       {0x46, 0x00, 2, 0, 3, 2, 9, 0x2A, 0xFF}, FD_RAW_READ | data, 2, 512},
      {"read id of a head", read_id_command(1, 1, kRate250k), {0x4A, 0x05}, data, 2, 0},
      {"recalibrate", recalibrate_command(1), {0x07, 0x01}, FD_RAW_INTR | FD_RAW_SPIN, 2, 0},
      {"seek carries the cylinder", seek_command(0, 1, 79), {0x0F, 0x04, 79}, FD_RAW_INTR | FD_RAW_SPIN, 2, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(bytes_of(row.command), row.bytes) << row.name;
    EXPECT_EQ(row.command.flags, row.flags) << row.name;
    EXPECT_EQ(row.command.rate, row.rate) << row.name;
    EXPECT_EQ(row.command.length, row.length) << row.name;
  }
}

TEST(FdcStatus, ResultBytesBecomeBiosCodes) {
  struct Row {
    const char* name;
    std::uint8_t st0, st1, st2;
    std::uint8_t status;
  };
  const Row rows[] = {
      {"normal end", 0x00, 0x00, 0x00, kNoError},
      {"normal end with the head bit", 0x04, 0x00, 0x00, kNoError},
      {"invalid command", 0x80, 0x00, 0x00, kUnknownCommand},
      {"drive not ready", 0x48, 0x00, 0x00, kDriveNotReady},
      {"end of cylinder: the sector is not on the track", 0x40, 0x80, 0x00, kSectorNotFound},
      {"CRC error in the ID or data", 0x40, 0x20, 0x00, kBadCrc},
      {"CRC error in the data field", 0x40, 0x20, 0x20, kBadCrc},
      {"overrun", 0x40, 0x10, 0x00, kDmaFailure},
      {"no data", 0x40, 0x04, 0x00, kSectorNotFound},
      {"no data on a wrong cylinder", 0x40, 0x04, 0x10, kSeekError},
      {"no data on a bad cylinder", 0x40, 0x04, 0x02, kSeekError},
      {"write protected", 0x40, 0x02, 0x00, kWriteProtected},
      {"missing address mark", 0x40, 0x01, 0x00, kBadAddressMark},
      {"missing data address mark", 0x40, 0x00, 0x01, kBadAddressMark},
      {"abnormal end with no reason", 0x40, 0x00, 0x00, kControllerFailure},
      {"ready line changed", 0xC0, 0x00, 0x00, kControllerFailure},
  };
  for (const Row& row : rows) EXPECT_EQ(bios_status(row.st0, row.st1, row.st2), row.status) << row.name;
}

TEST(FdcStatus, SeekResultsBecomeBiosCodes) {
  EXPECT_EQ(seek_status(0x20, 0, 0), kNoError);
  EXPECT_EQ(seek_status(0x21, 40, 40), kNoError);
  EXPECT_EQ(seek_status(0x20, 39, 40), kSeekError);          // stopped short
  EXPECT_EQ(seek_status(0x70, 0, 0), kSeekError);            // track 0 not found
  EXPECT_EQ(seek_status(0x00, 0, 0), kSeekError);            // no seek end
  EXPECT_EQ(seek_status(0x28, 0, 0), kDriveNotReady);
}

// ---- the command sequence, against a fake driver ----

class FakeController : public FloppyController {
 public:
  struct Log {
    std::vector<FdcCommand> commands;
    int resets = 0;
  };
  FakeController(Log& log, std::uint8_t id_head) : log_(log), id_head_(id_head) {}

  int raw_command(const FdcCommand& command, std::uint8_t* data, Reply& reply) override {
    log_.commands.push_back(command);
    if (!replies.empty()) {
      reply = replies.front();
      replies.pop_front();
      return 0;
    }
    switch (command.bytes[0]) {
      case kFdcRecalibrate: reply.count = 2; reply.bytes = {0x20, 0}; break;
      case kFdcSeek: reply.count = 2; reply.bytes = {0x20, command.bytes[2]}; break;
      case kFdcReadId:
        reply.count = 7;
        reply.bytes = {static_cast<std::uint8_t>(command.bytes[1] & 4), 0, 0, 0, id_head_, 1, 1};
        break;
      default:
        reply.count = 7;
        reply.bytes = {0, 0, 0, command.bytes[2], command.bytes[3], command.bytes[4], command.bytes[5]};
        if (command.bytes[0] == kFdcReadData && data != nullptr)
          std::fill(data, data + command.length, command.bytes[4]);
    }
    return 0;
  }
  int reset() override {
    ++log_.resets;
    return 0;
  }
  std::deque<Reply> replies;  // given before the defaults

 private:
  Log& log_;
  std::uint8_t id_head_;
};

struct Rig {
  FakeController::Log log;
  FakeController* fake = nullptr;
  std::uint8_t id_head = 0;
  int open_error = 0;
  LinuxDiskette diskette{[this](int, int& error) -> std::unique_ptr<FloppyController> {
    if (open_error != 0) {
      error = open_error;
      return nullptr;
    }
    auto controller = std::make_unique<FakeController>(log, id_head);
    fake = controller.get();
    return controller;
  }};
  Rig() { diskette.set_param_table(tr_dos_table()); }
  std::vector<std::uint8_t> opcodes() const {
    std::vector<std::uint8_t> result;
    for (const auto& c : log.commands) result.push_back(c.bytes[0]);
    return result;
  }
};

TEST(LinuxDiskette, LearnsTheIdHeadOncePerTrackAndSeeksOnlyWhenTheCylinderChanges) {
  for (std::uint8_t id_head : {std::uint8_t{0}, std::uint8_t{1}}) {
    Rig rig;
    rig.id_head = id_head;
    ByteVector buffer(kSectorSize);
    EXPECT_EQ(rig.diskette.transfer_sector(Operation::read, 0, 5, 1, 3, buffer), kNoError);
    EXPECT_EQ(rig.diskette.transfer_sector(Operation::read, 0, 5, 1, 4, buffer), kNoError);
    EXPECT_EQ(rig.diskette.transfer_sector(Operation::write, 0, 5, 0, 4, buffer), kNoError);
    EXPECT_EQ(rig.opcodes(), (std::vector<std::uint8_t>{kFdcRecalibrate, kFdcSeek, kFdcReadId, kFdcReadData,
                                                        kFdcReadData, kFdcReadId, kFdcWriteData}));
    const auto& commands = rig.log.commands;
    EXPECT_EQ(bytes_of(commands[1]), (std::vector<std::uint8_t>{kFdcSeek, 0x04, 5}));
    EXPECT_EQ(bytes_of(commands[2]), (std::vector<std::uint8_t>{kFdcReadId, 0x04}));
    // Physical head 1 through the unit byte; the ID head is what READ ID found.
    EXPECT_EQ(bytes_of(commands[3]), (std::vector<std::uint8_t>{0x46, 0x04, 5, id_head, 3, 1, 16, 0x2A, 0xFF}));
    EXPECT_EQ(bytes_of(commands[4])[4], 4);
    EXPECT_EQ(bytes_of(commands[6]), (std::vector<std::uint8_t>{0x45, 0x00, 5, id_head, 4, 1, 16, 0x2A, 0xFF}));
    EXPECT_EQ(buffer[0], 4);  // the fake fills a read sector with its number
  }
}

TEST(LinuxDiskette, ResetForgetsWhereTheHeadsAreAndWhatTheTracksCarry) {
  Rig rig;
  ByteVector buffer(kSectorSize);
  EXPECT_EQ(rig.diskette.transfer_sector(Operation::read, 0, 0, 0, 9, buffer), kNoError);
  rig.diskette.reset();
  EXPECT_EQ(rig.log.resets, 1);
  EXPECT_EQ(rig.diskette.transfer_sector(Operation::read, 0, 0, 0, 9, buffer), kNoError);
  EXPECT_EQ(rig.opcodes(), (std::vector<std::uint8_t>{kFdcRecalibrate, kFdcReadId, kFdcReadData, kFdcRecalibrate,
                                                      kFdcReadId, kFdcReadData}));
}

TEST(LinuxDiskette, FailuresOfTheControllerBecomeBiosCodes) {
  using Reply = FloppyController::Reply;
  struct Row {
    const char* name;
    std::vector<Reply> replies;  // the first commands' results
    std::uint8_t status;
  };
  const Reply ok_seek{false, 2, {0x20, 0}};
  const Reply ok_id{false, 7, {0, 0, 0, 0, 0, 1, 1}};
  const Row rows[] = {
      {"write protected diskette", {ok_seek, ok_id, Reply{false, 7, {0x40, 0x02, 0}}}, kWriteProtected},
      {"sector missing from the track", {ok_seek, ok_id, Reply{false, 7, {0x40, 0x04, 0}}}, kSectorNotFound},
      {"unformatted track: no ID to read", {ok_seek, Reply{false, 7, {0x40, 0x01, 0}}}, kBadAddressMark},
      {"controller timed out", {ok_seek, ok_id, Reply{true, 0, {}}}, kTimeOut},
      {"track 0 not found twice", {Reply{false, 2, {0x70, 5}}, Reply{false, 2, {0x70, 5}}}, kSeekError},
      {"a second recalibration reaches track 0", {Reply{false, 2, {0x70, 3}}, ok_seek, ok_id}, kNoError},
      {"no result bytes", {ok_seek, ok_id, Reply{false, 0, {}}}, kSenseFailed},
  };
  for (const Row& row : rows) {
    Rig rig;
    ByteVector buffer(kSectorSize);
    // The controller exists once the first transfer opens the drive; prime it then.
    rig.diskette.reset();
    ASSERT_EQ(rig.diskette.transfer_sector(Operation::read, 1, 0, 0, 1, buffer), kNoError);
    rig.diskette.reset();
    rig.log.commands.clear();
    rig.fake->replies.assign(row.replies.begin(), row.replies.end());
    EXPECT_EQ(rig.diskette.transfer_sector(Operation::write, 1, 0, 0, 1, buffer), row.status) << row.name;
  }
}

TEST(LinuxDiskette, RefusesWhatCannotBeSentToTheController) {
  {
    Rig rig;
    rig.open_error = EACCES;
    ByteVector buffer(kSectorSize);
    EXPECT_EQ(rig.diskette.transfer_sector(Operation::read, 0, 0, 0, 1, buffer), kDriveNotReady);
    EXPECT_EQ(rig.diskette.open_failure(), "/dev/fd0: Permission denied");
  }
  {
    Rig rig;
    ByteVector buffer(kSectorSize);
    EXPECT_EQ(rig.diskette.transfer_sector(Operation::read, 2, 0, 0, 1, buffer), kTimeOut);  // no third drive
    rig.diskette.set_param_table(kBiosParamTable);  // 512-byte sectors do not fit a 256-byte buffer
    EXPECT_EQ(rig.diskette.transfer_sector(Operation::read, 0, 0, 0, 1, buffer), kDmaOverrun);
    EXPECT_TRUE(rig.log.commands.empty());
  }
}

// ---- the kernel's structures, against a fake ioctl ----

TEST(KernelFloppyController, FillsTheRawCommandAndReadsItsReply) {
  floppy_raw_cmd seen{};
  unsigned long request = 0;
  KernelFloppyController controller(
      [&](unsigned long r, void* argument) {
        request = r;
        auto* raw = static_cast<floppy_raw_cmd*>(argument);
        seen = *raw;
        raw->reply_count = 7;
        const std::uint8_t reply[7] = {0x40, 0x20, 0x20, 3, 0, 4, 1};
        std::copy(reply, reply + 7, raw->reply);
        return 0;
      },
      kRate250k);
  ByteVector buffer(kSectorSize);
  FloppyController::Reply reply;
  FdcCommand command = read_data_command({0, 1, 3, 0, 4}, tr_dos_table(), controller.rate());
  EXPECT_EQ(controller.raw_command(command, buffer.data(), reply), 0);
  EXPECT_EQ(request, static_cast<unsigned long>(FDRAWCMD));
  EXPECT_EQ(seen.flags, unsigned{FD_RAW_READ | FD_RAW_INTR | FD_RAW_SPIN | FD_RAW_NEED_DISK});
  EXPECT_EQ(seen.data, buffer.data());
  EXPECT_EQ(seen.length, 256);
  EXPECT_EQ(seen.rate, 2);
  EXPECT_EQ(seen.cmd_count, 9);
  EXPECT_EQ(std::vector<std::uint8_t>(seen.cmd, seen.cmd + 9),
            (std::vector<std::uint8_t>{0x46, 0x04, 3, 0, 4, 1, 16, 0x2A, 0xFF}));
  EXPECT_EQ(reply.count, 7);
  EXPECT_FALSE(reply.hard_failure);
  EXPECT_EQ(bios_status(reply.bytes[0], reply.bytes[1], reply.bytes[2]), kBadCrc);
}

TEST(KernelFloppyController, ReportsHardFailuresErrnosAndResets) {
  std::vector<std::pair<unsigned long, void*>> calls;
  KernelFloppyController controller(
      [&](unsigned long r, void* argument) {
        calls.emplace_back(r, argument);
        if (r == static_cast<unsigned long>(FDRAWCMD)) {
          static_cast<floppy_raw_cmd*>(argument)->flags |= FD_RAW_HARDFAILURE;
          return EIO;
        }
        return 0;
      },
      kRate300k);
  FloppyController::Reply reply;
  EXPECT_EQ(controller.raw_command(seek_command(0, 0, 10), nullptr, reply), EIO);
  EXPECT_TRUE(reply.hard_failure);
  EXPECT_EQ(controller.reset(), 0);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].first, static_cast<unsigned long>(FDRESET));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(calls[1].second), std::uintptr_t{FD_RESET_ALWAYS});
}

TEST(LinuxDevices, OnlyFloppyBlockDevicesAreFloppyDrives) {
  testing::TempDir dir;
  dir.write("image.trd", std::string_view("x"));
  EXPECT_TRUE(classify_device(dir.file("nothing")).missing);
  DriveQuery file = classify_device(dir.file("image.trd"));
  EXPECT_FALSE(file.missing);
  EXPECT_EQ(file.device_type, kFixedDiskType);
  DriveQuery null = classify_device("/dev/null");
  EXPECT_FALSE(null.missing);
  EXPECT_EQ(null.device_type, kFixedDiskType);
  EXPECT_EQ(device_path(1), "/dev/fd1");
  EXPECT_EQ(rate_for_rps(5), kRate250k);
  EXPECT_EQ(rate_for_rps(6), kRate300k);
  LinuxDiskette diskette;
  for (int drive : {0, 3, 26, -20}) EXPECT_TRUE(diskette.query_drive(drive).missing) << drive;
}

}  // namespace
}  // namespace zx::floppy
