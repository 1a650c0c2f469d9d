// The diskette layer against the simulated drive: the status texts, the retry policy,
// the error report and prompt, the parameter table, cylinders and buffer allocation.
#include "floppy/layer.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <sstream>
#include <vector>

#include "floppy/dos_keys.h"
#include "floppy/simulated_diskette.h"
#include "platform/memory.h"

namespace zx::floppy {
namespace {

using Sim = SimulatedDiskette;

// Every sector of the image has its own bytes, so a sector in the wrong place shows.
ByteVector patterned_image(int cylinders, int sides) {
  ByteVector image(static_cast<std::size_t>(cylinders * sides) * kTrackSize);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<Byte>((i / kSectorSize) * 7 + i % 251);
  return image;
}

ByteSpan sector_of(const ByteVector& image, int sides, int track, int head, int sector) {
  std::size_t index = static_cast<std::size_t>((track * sides + head) * kSectorsPerTrack + sector - 1);
  return ByteSpan(image).subspan(index * kSectorSize, kSectorSize);
}

// The BIOS table patched for TR-DOS, as the program installs it.
void install_tr_dos_table(Sim& sim) {
  ParamTable table = sim.param_table();
  table[kParamSizeCodeOffset] = 1;
  table[kParamLastSectorOffset] = 16;
  sim.set_param_table(table);
}

std::vector<int> sectors_transferred(const Sim& sim) {
  std::vector<int> sectors;
  for (const auto& event : sim.transfers()) sectors.push_back(event.sector);
  return sectors;
}

class MemoryBudget : public ::testing::Test {
 protected:
  void TearDown() override { platform::set_memory_budget(std::size_t{1} << 32); }
};

TEST(StatusText, KnownCodesHaveTheirTextsAndOthersNone) {
  struct Row {
    std::uint8_t code;
    const char* text;
  };
  const Row rows[] = {
      {0x00, "No error"},          {0x01, "Unknown command"},     {0x02, "Bad address mark"},
      {0x03, "Disk is write protected"}, {0x04, "Sector not found"}, {0x05, "Reset failed"},
      {0x08, "DMA failure"},       {0x09, "DMA overrun"},         {0x0B, "Bad track flag"},
      {0x10, "Bad CRC."},          {0x11, "Data corrected"},      {0x20, "Controller failure"},
      {0x40, "Seeek error"},       {0x80, "Time out"},            {0xAA, "Drive not ready"},
      {0xBB, "Undefined error"},   {0xFF, "Sense operation failed"},
  };
  for (const Row& row : rows) {
    auto text = status_text(row.code);
    ASSERT_TRUE(text.has_value()) << int(row.code);
    EXPECT_EQ(*text, row.text) << int(row.code);
  }
  for (int code : {0x06, 0x07, 0x0A, 0x12, 0x21, 0x81, 0xFE}) EXPECT_FALSE(status_text(static_cast<std::uint8_t>(code)));
}

// ---- the report and the prompt ----

struct ReportRow {
  const char* name;
  Operation operation;
  std::uint8_t status;
  int drive, sector, head, track;
  const char* out;
  const char* err;
};

class Report : public ::testing::TestWithParam<ReportRow> {};

TEST_P(Report, GoesToItsStreams) {
  const ReportRow& row = GetParam();
  std::ostringstream out, err;
  Streams streams(out, err);
  ScriptedPromptKeys keys("I");
  ConsoleDiskError handler(streams, keys);
  EXPECT_EQ(handler.disk_error(row.drive, row.operation, row.status, row.sector, row.head, row.track),
            DiskErrorChoice::ignore);
  EXPECT_EQ(out.str(), row.out);
  EXPECT_EQ(err.str(), row.err);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Report,
    ::testing::Values(
        ReportRow{"system_sector_names_its_area", Operation::read, 0x04, 1, 9, 0, 0, "Sector not found",
                  "\nRead-Error Drive A: .\nError 4: Sector: 9 Side: 0 Track: 0  System Sector\n"
                  "(A)bort, (R)etry, (I)gnore ? I\n"},
        ReportRow{"catalogue_sector_names_its_area", Operation::write, 0x03, 2, 3, 0, 0, "Disk is write protected",
                  "\nWrite-Error Drive B: .\nError 3: Sector: 3 Side: 0 Track: 0  Catalogue area\n"
                  "(A)bort, (R)etry, (I)gnore ? I\n"},
        ReportRow{"sector_after_the_system_sector_ends_its_line_on_standard_output", Operation::read, 0x10, 1, 12, 0,
                  0, "Bad CRC.\n",
                  "\nRead-Error Drive A: .\nError 16: Sector: 12 Side: 0 Track: 0(A)bort, (R)etry, (I)gnore ? I\n"},
        ReportRow{"second_side_of_track_zero_is_no_system_area", Operation::read, 0x04, 1, 9, 1, 0,
                  "Sector not found\n",
                  "\nRead-Error Drive A: .\nError 4: Sector: 9 Side: 1 Track: 0(A)bort, (R)etry, (I)gnore ? I\n"},
        ReportRow{"sector_of_a_later_track", Operation::write, 0x80, 1, 2, 0, 79, "Time out\n",
                  "\nWrite-Error Drive A: .\nError 128: Sector: 2 Side: 0 Track: 79(A)bort, (R)etry, (I)gnore ? I\n"},
        ReportRow{"status_outside_the_table_is_unknown_on_standard_error", Operation::read, 0x06, 1, 5, 1, 40, "\n",
                  "\nRead-Error Drive A: Unknown error.\nError 6: Sector: 5 Side: 1 Track: 40"
                  "(A)bort, (R)etry, (I)gnore ? I\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Report, InterleavesBothStreamsInTheOrderWritten) {
  std::ostringstream both;
  Streams streams(both, both);
  ScriptedPromptKeys keys("r");
  ConsoleDiskError handler(streams, keys);
  EXPECT_EQ(handler.disk_error(1, Operation::read, 0x02, 14, 1, 3), DiskErrorChoice::retry);
  EXPECT_EQ(both.str(),
            "\nRead-Error Drive A: Bad address mark.\nError 2: Sector: 14 Side: 1 Track: 3\n"
            "(A)bort, (R)etry, (I)gnore ? R\n");
}

TEST(Prompt, AsksAgainUntilTheKeyIsAbortRetryOrIgnore) {
  struct Row {
    const char* keys;
    DiskErrorChoice choice;
    const char* echoed;  // the prompt lines after the report
  };
  const char* p = "(A)bort, (R)etry, (I)gnore ? ";
  const Row rows[] = {
      {"a", DiskErrorChoice::abort, "A\n"},
      {"R", DiskErrorChoice::retry, "R\n"},
      {"xq i", DiskErrorChoice::ignore, "X\n|Q\n| \n|I\n"},
      {"\x01r", DiskErrorChoice::retry, "\n|R\n"},
      {"", DiskErrorChoice::abort, "\n"},      // end of input: no answer can come
      {"zz", DiskErrorChoice::abort, "Z\n|Z\n|\n"},
  };
  for (const Row& row : rows) {
    std::ostringstream out, err;
    Streams streams(out, err);
    ScriptedPromptKeys keys(row.keys);
    ConsoleDiskError handler(streams, keys);
    EXPECT_EQ(handler.disk_error(1, Operation::read, 0x04, 1, 0, 1), row.choice) << row.keys;
    std::string expected;
    std::string echoed = row.echoed;
    for (std::size_t start = 0;;) {
      std::size_t bar = echoed.find('|', start);
      expected += p + echoed.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    std::string report = "\nRead-Error Drive A: .\nError 4: Sector: 1 Side: 0 Track: 1";
    EXPECT_EQ(err.str(), report + expected) << row.keys;
  }
}

// Keys as the console reads them, one after another, then no more.
DosKeys dos_keys(std::vector<console::Key> keys) {
  auto queue = std::make_shared<std::deque<console::Key>>(keys.begin(), keys.end());
  return DosKeys([queue] {
    if (queue->empty()) return console::Key{0, 0, true};
    console::Key key = queue->front();
    queue->pop_front();
    return key;
  });
}

TEST(DosKeys, AnExtendedKeyReadsAsZeroAndThenItsScanCode) {
  using console::Key;
  struct Row {
    const char* name;
    std::vector<Key> keys;
    std::string chars;  // what read_key_no_echo gives until the keys run out
  };
  const Row rows[] = {
      {"characters as they are", {Key{'r', 0}, Key{'A', 0}}, "rA"},
      {"Up is 0 and H", {Key{0, console::kScanUp}}, std::string("\0H", 2)},
      {"PgUp is 0 and I", {Key{0, console::kScanPgUp}, Key{'x', 0}}, std::string("\0Ix", 3)},
      {"a key without a known scan code is the 0 alone", {Key{0, 0}, Key{'a', 0}}, std::string("\0a", 2)},
      {"a scan code owed is given before the end of input", {Key{0, console::kScanIns}}, std::string("\0R", 2)},
  };
  for (const Row& row : rows) {
    DosKeys keys = dos_keys(row.keys);
    std::string chars;
    while (auto c = keys.read_key_no_echo()) chars += *c;
    EXPECT_EQ(chars, row.chars) << row.name;
  }
}

TEST(Prompt, AnArrowKeyIsNoAnswer) {
  // A terminal sends Up as ESC [ A: read as its bytes, the A would abort the copy.
  std::ostringstream out, err;
  Streams streams(out, err);
  DosKeys keys = dos_keys({console::Key{0, console::kScanUp}, console::Key{0, console::kScanLeft},
                           console::Key{'i', 0}});
  ConsoleDiskError handler(streams, keys);
  EXPECT_EQ(handler.disk_error(1, Operation::read, 0x04, 1, 0, 1), DiskErrorChoice::ignore);
  const std::string p = "(A)bort, (R)etry, (I)gnore ? ";
  EXPECT_EQ(err.str(), "\nRead-Error Drive A: .\nError 4: Sector: 1 Side: 0 Track: 1" + p + "\n" + p + "H\n" + p +
                           "\n" + p + "K\n" + p + "I\n");
}

// ---- the parameter table ----

TEST(ParamTable, InstallsTheTrDosSectorsAndRestoresTheBiosTableOnce) {
  Sim sim(80, 2, {});
  ParamTable bios = sim.param_table();
  {
    ParamTableSwap swap(sim);
    swap.save_param_table();
    EXPECT_TRUE(sim.events().empty());  // saving changes nothing
    swap.install_param_table();
    ParamTable expected = bios;
    expected[3] = 1;
    expected[4] = 16;
    EXPECT_EQ(sim.param_table(), expected);
    swap.restore_param_table();
    EXPECT_EQ(sim.param_table(), bios);
  }  // the exit procedure finds nothing more to restore
  ASSERT_EQ(sim.events().size(), 2u);
  EXPECT_EQ(sim.events()[1].table, bios);
}

TEST(ParamTable, GoesBackAtEveryEndAndOnlyWhenInstalled) {
  Sim sim(80, 2, {});
  const ParamTable bios = sim.param_table();
  {
    ParamTableSwap swap(sim);
    swap.save_param_table();
    swap.install_param_table();
  }
  EXPECT_EQ(sim.param_table(), bios);
  EXPECT_EQ(sim.events().size(), 2u);

  Sim untouched(80, 2, {});
  {
    ParamTableSwap swap(untouched);
    swap.save_param_table();
  }
  EXPECT_TRUE(untouched.events().empty());
}

TEST(ParamTable, SectorsCannotBeFoundWithTheBiosTable) {
  Sim sim(80, 2, patterned_image(80, 2));
  ByteVector buffer(kSectorSize);
  EXPECT_EQ(sim.transfer_sector(Operation::read, 0, 0, 0, 1, buffer), kSectorNotFound);
  install_tr_dos_table(sim);
  EXPECT_EQ(sim.transfer_sector(Operation::read, 0, 0, 0, 1, buffer), kNoError);
}

// ---- single transfers ----

TEST(transfer_sectors, StopsAtTheFirstFailureWithItsStatus) {
  Sim sim(80, 2, patterned_image(80, 2));
  install_tr_dos_table(sim);
  sim.fail_sector(2, 1, 7, kBadCrc);
  ByteVector buffer(16 * kSectorSize);
  TransferResult result = transfer_sectors(sim, Operation::read, 0, 3, 1, 2, 10, buffer);
  EXPECT_TRUE(result.failed);
  EXPECT_EQ(result.status, kBadCrc);
  EXPECT_EQ(sectors_transferred(sim), (std::vector<int>{3, 4, 5, 6, 7}));
}

TEST(transfer_sectors, BringsTheFirstSectorIntoTheTrackAndKeepsToTheBuffer) {
  Sim sim(80, 2, patterned_image(80, 2));
  install_tr_dos_table(sim);
  ByteVector buffer(2 * kSectorSize);
  TransferResult result = transfer_sectors(sim, Operation::read, 0, 17, 0, 0, 5, buffer);
  EXPECT_FALSE(result.failed);
  EXPECT_EQ(sectors_transferred(sim), (std::vector<int>{1, 2}));
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), sim.image().begin()));
}

// ---- the retry policy ----

struct RetryRow {
  const char* name;
  int fault_times;   // failures of sector 5 before it reads; Sim::kAlways for never
  const char* keys;
  TransferOutcome outcome;
  int prompts;
  int sector5_attempts;
  bool sector5_read;  // the buffer holds the sector's bytes (else the old ones)
  int transfers;
};

class RetryPolicy : public ::testing::TestWithParam<RetryRow> {};

TEST_P(RetryPolicy, TrackWithAnUnreadableFifthSector) {
  const RetryRow& row = GetParam();
  Sim sim(80, 2, patterned_image(80, 2));
  install_tr_dos_table(sim);
  sim.fail_sector(3, 1, 5, kSectorNotFound, row.fault_times);
  std::ostringstream out, err;
  Streams streams(out, err);
  ScriptedPromptKeys keys(row.keys);
  ConsoleDiskError handler(streams, keys);
  ByteVector buffer(kTrackSize, 0xEE);

  EXPECT_EQ(transfer_with_retry(sim, Operation::read, 1, 1, 1, 3, 16, buffer, handler), row.outcome);

  std::vector<int> sectors = sectors_transferred(sim);
  EXPECT_EQ(static_cast<int>(sectors.size()), row.transfers);
  EXPECT_EQ(std::count(sectors.begin(), sectors.end(), 5), row.sector5_attempts);
  std::string report = err.str();
  int prompts = 0;
  for (std::size_t at = report.find("(A)bort"); at != std::string::npos; at = report.find("(A)bort", at + 1))
    ++prompts;
  EXPECT_EQ(prompts, row.prompts);
  // Retry and Ignore reset the diskette system; Abort does not.
  int answered = static_cast<int>(keys.used()) - (row.outcome == TransferOutcome::aborted ? 1 : 0);
  EXPECT_EQ(sim.resets(), std::max(answered, 0));
  if (row.prompts > 0) {
    EXPECT_NE(report.find("Error 4: Sector: 5 Side: 1 Track: 3"), std::string::npos);
  }

  ByteSpan fifth = ByteSpan(buffer).subspan(4 * kSectorSize, kSectorSize);
  ByteSpan expected = sector_of(sim.image(), 2, 3, 1, 5);
  EXPECT_EQ(std::equal(fifth.begin(), fifth.end(), expected.begin()), row.sector5_read);
  if (!row.sector5_read) {
    EXPECT_TRUE(std::all_of(fifth.begin(), fifth.end(), [](Byte b) { return b == 0xEE; }));
  }
  if (row.outcome == TransferOutcome::done) {
    // Every other sector is there, the ones after the bad sector included.
    for (int s = 1; s <= 16; ++s) {
      if (s == 5) continue;
      ByteSpan got = ByteSpan(buffer).subspan(static_cast<std::size_t>(s - 1) * kSectorSize, kSectorSize);
      ByteSpan want = sector_of(sim.image(), 2, 3, 1, s);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin())) << "sector " << s;
    }
  }
}

// Whole-run attempts read sectors 1 to 5 and stop there (5 transfers each); the single
// pass reads 1 to 4 once, sector 5 up to 9 times per round, then 6 to 16 once.
INSTANTIATE_TEST_SUITE_P(
    Cases, RetryPolicy,
    ::testing::Values(
        RetryRow{"fault_gone_within_the_whole_run_attempts", 3, "", TransferOutcome::done, 0, 4, true, 3 * 5 + 16},
        RetryRow{"fault_gone_in_the_sector_by_sector_pass", 12, "", TransferOutcome::done, 0, 13, true,
                 45 + 4 + 4 + 11},
        RetryRow{"ignore_goes_on_with_the_next_sector", Sim::kAlways, "I", TransferOutcome::done, 1, 18, false,
                 45 + 4 + 9 + 11},
        RetryRow{"retry_gives_nine_more_attempts", 20, "R", TransferOutcome::done, 1, 21, true, 45 + 4 + 12 + 11},
        RetryRow{"retry_that_fails_again_prompts_again", Sim::kAlways, "RRI", TransferOutcome::done, 3, 36, false,
                 45 + 4 + 27 + 11},
        RetryRow{"abort_stops_at_the_bad_sector", Sim::kAlways, "A", TransferOutcome::aborted, 1, 18, false,
                 45 + 4 + 9},
        RetryRow{"end_of_input_at_the_prompt_is_abort", Sim::kAlways, "", TransferOutcome::aborted, 1, 18, false,
                 45 + 4 + 9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RetryPolicy, WriteToAProtectedDiskReportsCodeThree) {
  Sim sim(80, 2, {});
  install_tr_dos_table(sim);
  sim.set_write_protected(true);
  std::ostringstream out, err;
  Streams streams(out, err);
  ScriptedPromptKeys keys("A");
  ConsoleDiskError handler(streams, keys);
  ByteVector buffer(kTrackSize, 0x55);
  EXPECT_EQ(transfer_with_retry(sim, Operation::write, 1, 1, 0, 7, 16, buffer, handler), TransferOutcome::aborted);
  EXPECT_EQ(out.str(), "Disk is write protected\n");
  EXPECT_NE(err.str().find("Write-Error Drive A: .\nError 3: Sector: 1 Side: 0 Track: 7"), std::string::npos);
  EXPECT_EQ(sim.writes(), 18);
  EXPECT_TRUE(std::all_of(sim.image().begin(), sim.image().end(), [](Byte b) { return b == 0; }));
}

// ---- cylinders ----

TEST_F(MemoryBudget, CylinderTouchesTheSidesItsBufferHolds) {
  for (int sides : {1, 2}) {
    Sim sim(40, sides, patterned_image(40, sides));
    install_tr_dos_table(sim);
    std::ostringstream out, err;
    Streams streams(out, err);
    ScriptedPromptKeys keys;
    ConsoleDiskError handler(streams, keys);
    auto buffer = CylinderBuffer::create(sides * 16);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->size(), static_cast<std::size_t>(sides) * kTrackSize);
    EXPECT_EQ(buffer->read_cylinder(sim, 11, 1, handler), TransferOutcome::done);

    auto transfers = sim.transfers();
    ASSERT_EQ(transfers.size(), static_cast<std::size_t>(16 * sides));
    for (std::size_t i = 0; i < transfers.size(); ++i) {
      EXPECT_EQ(transfers[i].track, 11);
      EXPECT_EQ(transfers[i].head, static_cast<int>(i / 16));
      EXPECT_EQ(transfers[i].sector, static_cast<int>(i % 16) + 1);
      EXPECT_EQ(transfers[i].bios_drive, 0);
    }
    ByteSpan cylinder = ByteSpan(sim.image()).subspan(11 * buffer->size(), buffer->size());
    EXPECT_TRUE(std::equal(cylinder.begin(), cylinder.end(), buffer->buffer().begin())) << sides;
  }
}

TEST_F(MemoryBudget, WrittenCylinderLandsOnItsTracks) {
  Sim sim(80, 2, {});
  install_tr_dos_table(sim);
  std::ostringstream out, err;
  Streams streams(out, err);
  ScriptedPromptKeys keys;
  ConsoleDiskError handler(streams, keys);
  auto buffer = CylinderBuffer::create(32);
  ASSERT_TRUE(buffer);
  for (std::size_t i = 0; i < buffer->size(); ++i) buffer->buffer()[i] = static_cast<Byte>(i / kSectorSize + 1);
  EXPECT_EQ(buffer->write_cylinder(sim, 79, 1, handler), TransferOutcome::done);
  ByteSpan last = ByteSpan(sim.image()).subspan(79 * 2 * kTrackSize);
  EXPECT_TRUE(std::equal(last.begin(), last.end(), buffer->buffer().begin()));
  EXPECT_TRUE(std::all_of(sim.image().begin(), sim.image().end() - 2 * kTrackSize, [](Byte b) { return b == 0; }));
}

// ---- the drive probe ----

TEST_F(MemoryBudget, ProbeReadsTheSystemSectorOfALocalFloppy) {
  Sim sim(80, 2, patterned_image(80, 2));
  install_tr_dos_table(sim);
  std::ostringstream out, err;
  Streams streams(out, err);
  ScriptedPromptKeys keys;
  ConsoleDiskError handler(streams, keys);
  auto probe = DriveProbe::create();
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->probe_drive(sim, 1, handler), TransferOutcome::done);
  EXPECT_FALSE(probe->missing());
  EXPECT_EQ(probe->device_type(), 0);
  ASSERT_EQ(sim.transfers().size(), 1u);
  EXPECT_EQ(sim.transfers()[0].sector, 9);
  ByteSpan system = ByteSpan(sim.image()).subspan(2048, kSectorSize);
  EXPECT_TRUE(std::equal(system.begin(), system.end(), probe->sector().begin()));
}

TEST_F(MemoryBudget, ProbeReadsNothingFromAMissingDriveOrAFixedDisk) {
  std::ostringstream out, err;
  Streams streams(out, err);
  ScriptedPromptKeys keys;
  ConsoleDiskError handler(streams, keys);
  {
    Sim sim(80, 2, {});
    auto probe = DriveProbe::create();
    EXPECT_EQ(probe->probe_drive(sim, 2, handler), TransferOutcome::done);  // the drive is A:
    EXPECT_TRUE(probe->missing());
    EXPECT_TRUE(sim.transfers().empty());
  }
  {
    Sim sim(80, 2, {});
    sim.set_fixed_disk();
    auto probe = DriveProbe::create();
    EXPECT_EQ(probe->probe_drive(sim, 1, handler), TransferOutcome::done);
    EXPECT_FALSE(probe->missing());
    EXPECT_EQ(probe->device_type(), kFixedDiskType);
    EXPECT_TRUE(sim.transfers().empty());
  }
  EXPECT_TRUE(err.str().empty());
}

// ---- buffers under the memory budget ----

TEST_F(MemoryBudget, BuffersAreTakenFromTheBudgetAndGivenBack) {
  platform::set_memory_budget(255);
  EXPECT_FALSE(DriveProbe::create());
  platform::set_memory_budget(8191);
  EXPECT_FALSE(CylinderBuffer::create(32));
  {
    auto buffer = CylinderBuffer::create(31);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(platform::memory_left(), 8191u - 31 * 256);
  }
  EXPECT_EQ(platform::memory_left(), 8191u);
}

TEST_F(MemoryBudget, AllocationKeepsFourThousandBytesFreeAndStopsAtTheCylinders) {
  struct Row {
    const char* name;
    std::size_t budget;
    int highest, sides;
    int last;
  };
  const Row rows[] = {
      {"no memory at all gives no buffer", 0, 79, 2, -1},
      {"one buffer without the reserve is refused", 8192 + 3999, 79, 2, -1},
      {"one buffer with the reserve", 8192 + 4000, 79, 2, 0},
      {"three two-sided buffers", 3 * 8192 + 4000, 79, 2, 2},
      {"three one-sided buffers", 3 * 4096 + 4000, 39, 1, 2},
      {"never more buffers than cylinders", std::size_t{1} << 30, 39, 2, 39},
      {"a one-sided buffer is half as big", 8192 + 4000, 79, 1, 1},
  };
  for (const Row& row : rows) {
    platform::set_memory_budget(row.budget);
    CylinderBufferList list;
    EXPECT_EQ(allocate_cylinder_buffers(row.highest, row.sides, list), row.last) << row.name;
    ASSERT_EQ(list.size(), static_cast<std::size_t>(row.highest + 1)) << row.name;
    for (int i = 0; i <= row.highest; ++i) {
      EXPECT_EQ(list[static_cast<std::size_t>(i)] != nullptr, i <= row.last) << row.name << " slot " << i;
      if (list[static_cast<std::size_t>(i)]) {
        EXPECT_EQ(list[static_cast<std::size_t>(i)]->size(), static_cast<std::size_t>(row.sides) * 4096u);
      }
    }
    if (row.last >= 0) {
      EXPECT_GE(platform::memory_left(), kMemoryReserve) << row.name;
    }
    list.clear();
    EXPECT_EQ(platform::memory_left(), row.budget) << row.name;
  }
}

}  // namespace
}  // namespace zx::floppy
