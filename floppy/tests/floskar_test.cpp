// floskar's whole run in-process against the simulated drive, and the built program
// for what needs no drive.
#include "floppy/floskar_run.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <sstream>

#include "floppy/simulated_diskette.h"
#include "platform/memory.h"
#include "platform/program.h"
#include "testing/program_runner.h"

namespace zx::floppy {
namespace {

using Sim = SimulatedDiskette;

constexpr std::string_view kBanner =
    "\nfloskar-Write TR-DOS Disk to File/Read TR-DOS Disk from File.\nzxferry, 1996\n\n";
constexpr std::string_view kSyntax =
    "Syntax Error.\n\nSyntax is:   floskar <drive>: <file>  (write Diskette to file)\n"
    "             floskar <file> <drive>:  (read Diskette from file)\n\n"
    "Exapmles: floskar A: C:\\DISKS\\MYDISK.TRD\n          floskar C:\\DISKS\\GAMES.TRD A:\n\n";
constexpr std::size_t kLargeBudget = std::size_t{1} << 32;

Byte disk_type(int cylinders, int sides) {
  // 0x16 80 x 2, 0x17 40 x 2, 0x18 80 x 1, 0x19 40 x 1
  return static_cast<Byte>((sides == 2 ? 0x16 : 0x18) | (cylinders == 40 ? 0x01 : 0));
}

// A TR-DOS diskette of this geometry: every sector its own bytes, and a system sector
// (offset 2048) with the disk type, free sectors, identification and label.
ByteVector tr_dos_disk(int cylinders, int sides, std::string_view label = "GAMES 12", std::uint16_t space = 1234,
                       Byte id = 0x10, Byte seed = 1) {
  ByteVector image(static_cast<std::size_t>(cylinders * sides) * kTrackSize);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<Byte>((i / kSectorSize) * 13 + i % 247 + seed);
  MutableByteSpan system = MutableByteSpan(image).subspan(2048, kSectorSize);
  std::fill(system.begin(), system.end(), Byte{0});
  system[0xE3] = disk_type(cylinders, sides);
  put_le16(system, 0xE5, space);
  system[0xE7] = id;
  for (std::size_t i = 0; i < 8; ++i) system[0xF5 + i] = i < label.size() ? static_cast<Byte>(label[i]) : ' ';
  return image;
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class Floskar : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_memory_budget(kLargeBudget); }
  void TearDown() override { platform::set_memory_budget(kLargeBudget); }

  Outcome run(const std::vector<std::string>& args, Sim& sim, const std::string& keys = "") {
    std::ostringstream out, err;
    Streams streams(out, err);
    ScriptedPromptKeys answers(keys);
    FloskarConsole console{streams, answers, [&sim] { return sim.break_pressed(); }};
    Outcome outcome;
    outcome.status = run_floskar(args, sim, console);
    outcome.out = out.str();
    outcome.err = err.str();
    // At every end the BIOS's own parameter table is back.
    EXPECT_EQ(sim.param_table(), kBiosParamTable);
    return outcome;
  }

  // Every file in the directory; a temporary image left behind would show here.
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& [name, bytes] : dir.files()) result.push_back(name);
    return result;
  }

  std::string path(const std::string& name) const { return dir.file(name); }

  testing::TempDir dir;
};

// ---- the command line ----

TEST_F(Floskar, SyntaxErrorsTouchNothing) {
  const std::vector<std::vector<std::string>> rows = {
      {},
      {"A:"},
      {"disk.trd"},
      {"A:", "B:"},              // two drives
      {"AB", "disk.trd"},        // two characters make a drive, and B is no colon
      {"disk.trd", "A"},         // the second argument must then be the drive
      {"disk.trd", "A::"},
      {"A;", "disk.trd"},
      {"", "A:"},                // no file name
      {"A:", ""},
  };
  for (const auto& args : rows) {
    Sim sim(80, 2, tr_dos_disk(80, 2));
    Outcome outcome = run(args, sim);
    EXPECT_EQ(outcome.status, 1) << ::testing::PrintToString(args);
    EXPECT_EQ(outcome.out, kBanner);
    EXPECT_EQ(outcome.err, kSyntax);
    EXPECT_TRUE(sim.events().empty());
  }
  EXPECT_TRUE(names().empty());
}

TEST_F(Floskar, CommandLineFormsPickDirectionDriveAndFile) {
  struct Row {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the directory
    int sim_drive;
    bool to_file;
    const char* file;
  };
  const Row rows[] = {
      {"drive first copies the diskette to the file", {"A:", "@/one.trd"}, 1, true, "one.trd"},
      {"lower-case drive letter", {"b:", "@/Two.TRD"}, 2, true, "Two.TRD"},
      {"arguments after the second are ignored", {"a:", "@/three.trd", "B:", "x"}, 1, true, "three.trd"},
      {"file first writes the file to the diskette", {"@/image.trd", "B:"}, 2, false, "image.trd"},
  };
  for (const Row& row : rows) {
    Sim source(40, 1, tr_dos_disk(40, 1, "SOURCE", 1, 0x10, 9));
    ASSERT_EQ(run({"A:", path("image.trd")}, source).status, 0);

    Sim sim(40, 1, tr_dos_disk(40, 1), row.sim_drive);
    std::vector<std::string> args = row.args;
    for (std::string& arg : args)
      if (arg[0] == '@') arg = dir.path() + arg.substr(1);
    Outcome outcome = run(args, sim);
    EXPECT_EQ(outcome.status, 0) << row.name << outcome.err;
    EXPECT_TRUE(outcome.err.empty()) << row.name;
    // The name is used and shown as typed, in its own case.
    EXPECT_NE(outcome.out.find(dir.path() + "/" + row.file), std::string::npos) << row.name;
    if (row.to_file) {
      EXPECT_EQ(dir.read(row.file), sim.image()) << row.name;
      EXPECT_EQ(sim.writes(), 0) << row.name;
    } else {
      EXPECT_EQ(sim.image(), source.image()) << row.name;
    }
  }
}

// ---- both directions for every geometry ----

TEST_F(Floskar, FortyByTwoDiskToFileShowsTheDiskAndCopiesIt) {
  Sim sim(40, 2, tr_dos_disk(40, 2, "MY LABEL", 500));
  Outcome outcome = run({"A:", path("disk.trd")}, sim);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, std::string(kBanner) +
                             "Information from the floppy:\n"
                             "Disk label   : MY LABEL\n"
                             "Tracks       : 40\n"
                             "Sectors/Track: 16\n"
                             "Sides        :  2\n"
                             "Bytes total  : 323584\n"
                             "Bytes free   : 128000\n"
                             "\n"
                             "327680 Bytes available for 40 Cylinders.\n"
                             "\n"
                             "Reading 40 Cylinders from  0 to 39 - Writing to File " +
                             path("disk.trd") + "\n");
  ByteVector file = dir.read("disk.trd");
  EXPECT_EQ(file.size(), 40u * 2 * 4096);
  EXPECT_EQ(file, sim.image());
  EXPECT_EQ(names(), std::vector<std::string>{"disk.trd"});
}

struct Geometry {
  const char* name;
  int cylinders, sides;
  const char* total_line;
  const char* reading_line;
  const char* writing_line;
};

class EveryGeometry : public Floskar, public ::testing::WithParamInterface<Geometry> {};

TEST_P(EveryGeometry, CopiesBothWaysByteForByte) {
  const Geometry& g = GetParam();
  Sim source(g.cylinders, g.sides, tr_dos_disk(g.cylinders, g.sides, "SOURCE", 77));
  Outcome read = run({"A:", path("disk.trd")}, source);
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(dir.read("disk.trd"), source.image());
  EXPECT_EQ(dir.read("disk.trd").size(), static_cast<std::size_t>(g.cylinders * g.sides) * 4096);
  EXPECT_NE(read.out.find(std::string("Tracks       : ") + std::to_string(g.cylinders) + "\n"), std::string::npos);
  EXPECT_NE(read.out.find(std::string("Sides        :  ") + std::to_string(g.sides) + "\n"), std::string::npos);
  EXPECT_NE(read.out.find(g.total_line), std::string::npos);
  EXPECT_NE(read.out.find("Bytes free   : 19712\n"), std::string::npos);
  EXPECT_NE(read.out.find(g.reading_line + std::string(" - Writing to File ")), std::string::npos);

  // A formatted diskette of the same geometry takes the image.
  Sim target(g.cylinders, g.sides, tr_dos_disk(g.cylinders, g.sides, "BLANK", 9, 0x10, 200));
  Outcome written = run({path("disk.trd"), "A:"}, target);
  ASSERT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(target.image(), source.image());
  EXPECT_EQ(written.out, std::string(kBanner) + "Information from the floppy:\nDisk label   : BLANK   \n" +
                             "Tracks       : " + std::to_string(g.cylinders) +
                             "\nSectors/Track: 16\nSides        :  " + std::to_string(g.sides) + "\n\n" +
                             "Information from the Image-File\nDisk label   : SOURCE  \nTracks       : " +
                             std::to_string(g.cylinders) + "\nSectors/Track: 16\nSides        : " +
                             std::to_string(g.sides) + "\n\n" + std::to_string(g.cylinders * g.sides * 4096) +
                             " Bytes available for " + std::to_string(g.cylinders) + " Cylinders.\n\n" +
                             "Reading from file " + path("disk.trd") + " " + g.writing_line + "\n");
  // Sides are written head 0 then head 1, cylinder by cylinder.
  auto transfers = target.transfers();
  ASSERT_FALSE(transfers.empty());
  EXPECT_EQ(transfers.back().track, g.cylinders - 1);
  EXPECT_EQ(transfers.back().head, g.sides - 1);
  EXPECT_EQ(target.writes(), g.cylinders * g.sides * 16);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EveryGeometry,
    ::testing::Values(Geometry{"eighty_by_two", 80, 2, "Bytes total  : 651264\n", "Reading 80 Cylinders from  0 to 79",
                               "- Writing 80 Cylinders from  0 to 79"},
                      Geometry{"forty_by_two", 40, 2, "Bytes total  : 323584\n", "Reading 40 Cylinders from  0 to 39",
                               "- Writing 40 Cylinders from  0 to 39"},
                      Geometry{"eighty_by_one", 80, 1, "Bytes total  : 323584\n", "Reading 80 Cylinders from  0 to 79",
                               "- Writing 80 Cylinders from  0 to 79"},
                      Geometry{"forty_by_one", 40, 1, "Bytes total  : 159744\n", "Reading 40 Cylinders from  0 to 39",
                               "- Writing 40 Cylinders from  0 to 39"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Floskar, ReplacesAnExistingFileOnlyWhenTheCopyIsComplete) {
  dir.write("disk.trd", std::string_view("old contents"));
  Sim sim(40, 1, tr_dos_disk(40, 1));
  bool old_seen_during_copy = false;
  sim.at_cylinder(39, [&] { old_seen_during_copy = testing::text_of(dir.read("disk.trd")) == "old contents"; });
  EXPECT_EQ(run({"A:", path("disk.trd")}, sim).status, 0);
  EXPECT_TRUE(old_seen_during_copy);
  EXPECT_EQ(dir.read("disk.trd"), sim.image());
  EXPECT_EQ(names(), std::vector<std::string>{"disk.trd"});
}

// ---- batches under a small budget ----

TEST_F(Floskar, SmallBudgetCopiesToTheFileInBatches) {
  // The probe's 256 bytes stay taken in this direction: three buffers and the reserve.
  platform::set_memory_budget(256 + 3 * 8192 + 4000);
  Sim sim(80, 2, tr_dos_disk(80, 2));
  std::vector<std::uint64_t> written_before;  // file bytes when cylinders 3 and 78 are first read
  auto temp_size = [&] {
    for (const auto& [name, bytes] : dir.files())
      if (name.find(".floskar-") != std::string::npos) written_before.push_back(bytes.size());
  };
  sim.at_cylinder(3, temp_size);
  sim.at_cylinder(78, temp_size);
  Outcome outcome = run({"A:", path("disk.trd")}, sim);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(dir.read("disk.trd"), sim.image());
  const std::string name = path("disk.trd");
  EXPECT_NE(outcome.out.find("\n24576 Bytes available for 3 Cylinders.\n\n"
                             "Reading  3 Cylinders from  0 to  2 - Writing to File " + name + "\n"
                             "Reading  3 Cylinders from  3 to  5 - Writing to File " + name + "\n"),
            std::string::npos);
  EXPECT_TRUE(outcome.out.ends_with("Reading  3 Cylinders from 75 to 77 - Writing to File " + name + "\n" +
                                    "Reading  2 Cylinders from 78 to 79 - Writing to File " + name + "\n"));
  // Each batch is in the file before the next one is read.
  EXPECT_EQ(written_before, (std::vector<std::uint64_t>{3 * 8192, 78 * 8192}));
}

TEST_F(Floskar, SmallBudgetWritesTheDisketteInBatchesAfterFreeingTheProbe) {
  Sim source(40, 1, tr_dos_disk(40, 1, "SOURCE", 5, 0x10, 3));
  ASSERT_EQ(run({"A:", path("disk.trd")}, source).status, 0);

  // Exactly three one-sided buffers and the reserve: the probe's buffer must be free.
  platform::set_memory_budget(3 * 4096 + 4000);
  Sim sim(40, 1, tr_dos_disk(40, 1));
  Outcome outcome = run({path("disk.trd"), "A:"}, sim);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(sim.image(), source.image());
  const std::string reading = "Reading from file " + path("disk.trd") + " ";
  EXPECT_NE(outcome.out.find("12288 Bytes available for 3 Cylinders.\n\n" + reading +
                             "- Writing  3 Cylinders from  0 to  2\n" + reading +
                             "- Writing  3 Cylinders from  3 to  5\n"),
            std::string::npos);
  EXPECT_TRUE(outcome.out.ends_with(reading + "- Writing  1 Cylinders from 39 to 39\n"));
}

TEST_F(Floskar, IgnoredSectorReadsAsZerosNotAsTheBufferBefore) {
  platform::set_memory_budget(256 + 3 * 8192 + 4000);
  Sim sim(80, 2, tr_dos_disk(80, 2));
  sim.fail_sector(4, 1, 3, kBadCrc, Sim::kAlways, Operation::read);
  Outcome outcome = run({"A:", path("disk.trd")}, sim, "i");
  ASSERT_EQ(outcome.status, 0);
  EXPECT_NE(outcome.err.find("Read-Error Drive A: .\nError 16: Sector: 3 Side: 1 Track: 4"), std::string::npos);
  EXPECT_NE(outcome.out.find("Bad CRC.\n"), std::string::npos);
  ByteVector expected = sim.image();
  std::size_t bad = ((4 * 2 + 1) * 16 + 2) * kSectorSize;
  std::fill(expected.begin() + static_cast<std::ptrdiff_t>(bad), expected.begin() + static_cast<std::ptrdiff_t>(bad + kSectorSize), Byte{0});
  EXPECT_EQ(dir.read("disk.trd"), expected);
}

// ---- memory ----

TEST_F(Floskar, TooLittleMemoryEndsWithStatusFour) {
  {
    platform::set_memory_budget(255);
    Sim sim(80, 2, tr_dos_disk(80, 2));
    Outcome outcome = run({"A:", path("disk.trd")}, sim);
    EXPECT_EQ(outcome.status, 4);
    EXPECT_EQ(outcome.err, "Not enough Memory.\n");
    EXPECT_EQ(outcome.out, kBanner);
    EXPECT_TRUE(sim.transfers().empty());
  }
  {
    // The probe fits, but not one cylinder buffer with the reserve.
    platform::set_memory_budget(256 + 8192 + 3999);
    Sim sim(80, 2, tr_dos_disk(80, 2));
    Outcome outcome = run({"A:", path("disk.trd")}, sim);
    EXPECT_EQ(outcome.status, 4);
    EXPECT_EQ(outcome.err, "Not enough Memory.\n");
    EXPECT_EQ(outcome.out.find("Bytes available"), std::string::npos);
    EXPECT_EQ(sim.transfers().size(), 1u);  // the system sector
  }
  EXPECT_TRUE(names().empty());
}

// ---- the drive ----

TEST_F(Floskar, DriveChecksEndWithTheirStatus) {
  struct Row {
    const char* name;
    std::function<void(Sim&)> setup;
    std::string drive;
    int status;
    const char* err;
  };
  const Row rows[] = {
      {"drive letter without a drive", [](Sim&) {}, "B:", 3, "Drive does not exist.\n"},
      {"missing drive", [](Sim& sim) { sim.set_missing(); }, "A:", 3, "Drive does not exist.\n"},
      {"character that is no drive letter", [](Sim&) {}, "1:", 3, "Drive does not exist.\n"},
      {"fixed disk", [](Sim& sim) { sim.set_fixed_disk(); }, "A:", 8, "Wexmoor does not handle fixed disks.\n"},
  };
  for (const Row& row : rows) {
    Sim sim(80, 2, tr_dos_disk(80, 2));
    row.setup(sim);
    Outcome outcome = run({row.drive, path("disk.trd")}, sim);
    EXPECT_EQ(outcome.status, row.status) << row.name;
    EXPECT_EQ(outcome.err, row.err) << row.name;
    EXPECT_EQ(outcome.out, kBanner) << row.name;
    EXPECT_TRUE(sim.transfers().empty()) << row.name;
  }
  EXPECT_TRUE(names().empty());
}

TEST_F(Floskar, DiskWithoutTrDosIdentificationIsRefusedOnStandardOutput) {
  for (bool to_file : {true, false}) {
    Sim sim(80, 2, tr_dos_disk(80, 2, "DOS DISK", 0, 0x00));
    std::vector<std::string> args = to_file ? std::vector<std::string>{"A:", path("disk.trd")}
                                            : std::vector<std::string>{path("disk.trd"), "A:"};
    Outcome outcome = run(args, sim);
    EXPECT_EQ(outcome.status, 14);
    EXPECT_EQ(outcome.out, std::string(kBanner) + "Non TR-Dos disk.\n");
    EXPECT_EQ(outcome.err, "");
  }
  EXPECT_TRUE(names().empty());
}

TEST_F(Floskar, UnreadableSystemSectorAsksFirst) {
  struct Row {
    const char* keys;
    int status;
    int prompts;
  };
  const Row rows[] = {
      {"A", 255, 1},
      {"", 255, 1},   // end of input is Abort
      {"I", 14, 1},   // nothing was read: no TR-DOS identification
      {"RA", 255, 2},
  };
  for (const Row& row : rows) {
    Sim sim(80, 2, tr_dos_disk(80, 2));
    sim.fail_sector(Sim::kAny, Sim::kAny, Sim::kAny, kBadAddressMark);  // an unformatted diskette
    Outcome outcome = run({path("disk.trd"), "A:"}, sim, row.keys);
    EXPECT_EQ(outcome.status, row.status) << row.keys;
    std::string report = "\nRead-Error Drive A: .\nError 2: Sector: 9 Side: 0 Track: 0  System Sector\n";
    EXPECT_EQ(outcome.err.find(report), 0u) << row.keys;
    std::size_t prompts = 0;
    for (std::size_t at = outcome.err.find("(A)bort"); at != std::string::npos; at = outcome.err.find("(A)bort", at + 1))
      ++prompts;
    EXPECT_EQ(prompts, static_cast<std::size_t>(row.prompts)) << row.keys;
    EXPECT_EQ(sim.writes(), 0);
  }
}

// ---- the image file ----

TEST_F(Floskar, FileThatCannotBeOpenedEndsWithStatusSix) {
  dir.make_directory("folder");
  struct Row {
    const char* name;
    std::vector<std::string> args;
  };
  const Row rows[] = {
      {"directory of the new image is missing", {"A:", path("nowhere/disk.trd")}},
      {"new image would replace a directory", {"A:", path("folder")}},
      {"image to write does not exist", {path("missing.trd"), "A:"}},
      {"image to write is a directory", {path("folder"), "A:"}},
  };
  for (const Row& row : rows) {
    Sim sim(80, 2, tr_dos_disk(80, 2));
    Outcome outcome = run(row.args, sim);
    const std::string& file = row.args[0] == "A:" ? row.args[1] : row.args[0];
    EXPECT_EQ(outcome.status, 6) << row.name;
    EXPECT_EQ(outcome.err, "File " + file + " cannot be openend.\n") << row.name;
    EXPECT_EQ(sim.writes(), 0) << row.name;
  }
  EXPECT_TRUE(names().empty());
}

// What the image may replace: a rename would put a plain file in the place of a device,
// a FIFO or a socket (run as root, /dev/null would become a file for the whole system),
// so those are refused before any sector is copied; a FIFO and a socket stand in for a
// device here. A symbolic link is followed, so the real file is replaced and the link
// stays a link.
TEST_F(Floskar, ImageReplacesOnlyARegularFileAndFollowsLinks) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0666), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = path("sock");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::symlink("fifo", path("to-fifo").c_str()), 0);

  struct Row {
    const char* name;
    const char* target;
  };
  const Row refused[] = {
      {"a FIFO", "fifo"},
      {"a socket", "sock"},
      {"a link to a FIFO", "to-fifo"},
  };
  for (const Row& row : refused) {
    const std::string target = path(row.target);
    Sim sim(40, 1, tr_dos_disk(40, 1));
    Outcome outcome = run({"A:", target}, sim);
    EXPECT_EQ(outcome.status, 6) << row.name;
    EXPECT_EQ(outcome.err, "File " + target + " is no regular file and cannot be replaced.\n") << row.name;
    EXPECT_LE(sim.transfers().size(), 1u) << row.name << ": nothing but the system sector is read";
  }
  struct stat info {};
  EXPECT_EQ(::stat(path("fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(::stat(path("sock").c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  ::close(sock);

  // Links to a regular file, in this directory and in another, and a link to nothing.
  dir.write("images/real.trd", std::string_view("old image"));
  ASSERT_EQ(::symlink("images/real.trd", path("link.trd").c_str()), 0);
  ASSERT_EQ(::symlink("real.trd", path("images/same.trd").c_str()), 0);
  ASSERT_EQ(::symlink("images/new.trd", path("dangling.trd").c_str()), 0);
  const ByteVector disk = tr_dos_disk(40, 1, "LINKED");
  for (const char* link : {"link.trd", "images/same.trd", "dangling.trd"}) {
    Sim sim(40, 1, disk);
    Outcome outcome = run({"A:", path(link)}, sim);
    EXPECT_EQ(outcome.status, 0) << link << outcome.err;
    struct stat link_info {};
    ASSERT_EQ(::lstat(path(link).c_str(), &link_info), 0) << link;
    EXPECT_TRUE(S_ISLNK(link_info.st_mode)) << link << ": the link stays a link";
    EXPECT_EQ(dir.read(link), disk) << link << ": the file it leads to is the image";
  }
  EXPECT_EQ(dir.read("images/new.trd"), disk);
  for (const std::string& name : names()) EXPECT_EQ(name.find(".floskar-"), std::string::npos) << name;
}

// A signal that ends the copy midway leaves no temporary image behind, and the earlier
// file of the target's name as it was. The run happens in a child process, which the
// signal ends.
TEST_F(Floskar, SignalThatEndsTheCopyRemovesTheTemporaryImage) {
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    dir.write("disk.trd", std::string_view("earlier image"));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Sim sim(40, 1, tr_dos_disk(40, 1));
      sim.at_cylinder(20, [signal_number] { ::raise(signal_number); });
      std::ostringstream out, err;
      Streams streams(out, err);
      ScriptedPromptKeys answers("");
      FloskarConsole console{streams, answers, [] { return false; }};
      run_floskar({"A:", path("disk.trd")}, sim, console);
      ::_exit(0);  // not reached when the signal ends the run
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << strsignal(signal_number);
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), signal_number);
    }
    EXPECT_EQ(names(), std::vector<std::string>{"disk.trd"}) << strsignal(signal_number);
    EXPECT_EQ(testing::text_of(dir.read("disk.trd")), "earlier image") << strsignal(signal_number);
  }
}

TEST_F(Floskar, FileWithoutASystemSectorIsNoDisketteImage) {
  ByteVector image = tr_dos_disk(80, 2);
  ByteVector no_id = image;
  no_id[2048 + 0xE7] = 0x11;
  const std::pair<const char*, ByteVector> rows[] = {
      {"ends inside the system sector", ByteVector(image.begin(), image.begin() + 2303)},
      {"empty", ByteVector{}},
      {"no TR-DOS identification", no_id},
  };
  for (const auto& [name, bytes] : rows) {
    dir.write("image.trd", bytes);
    Sim sim(80, 2, tr_dos_disk(80, 2));
    Outcome outcome = run({path("image.trd"), "a:"}, sim);
    EXPECT_EQ(outcome.status, 9) << name;
    EXPECT_EQ(outcome.err, "File " + path("image.trd") + " is no diskette image.\n") << name;
    EXPECT_EQ(outcome.out.find("Image-File"), std::string::npos) << name;
    EXPECT_EQ(sim.writes(), 0) << name;
    EXPECT_EQ(dir.read("image.trd"), bytes) << name;
  }
}

TEST_F(Floskar, GeometryMismatchStopsBeforeAnySectorIsWritten) {
  struct Row {
    int image_cylinders, image_sides, disk_cylinders, disk_sides;
  };
  const Row rows[] = {{80, 2, 40, 2}, {40, 2, 80, 2}, {80, 1, 80, 2}, {40, 1, 40, 2}, {80, 2, 80, 1}};
  for (const Row& row : rows) {
    dir.write("image.trd", tr_dos_disk(row.image_cylinders, row.image_sides));
    Sim sim(row.disk_cylinders, row.disk_sides, tr_dos_disk(row.disk_cylinders, row.disk_sides));
    const ByteVector before = sim.image();
    Outcome outcome = run({path("image.trd"), "A:"}, sim);
    EXPECT_EQ(outcome.status, 11) << row.image_cylinders << "x" << row.image_sides;
    EXPECT_EQ(outcome.err, "Source File and Destination Disk have different formats.\n");
    EXPECT_TRUE(outcome.out.ends_with("Information from the Image-File\nDisk label   : GAMES 12\nTracks       : " +
                                      std::to_string(row.image_cylinders) + "\nSectors/Track: 16\nSides        : " +
                                      std::to_string(row.image_sides) + "\n\n"));
    EXPECT_EQ(sim.writes(), 0);
    EXPECT_EQ(sim.image(), before);
  }
}

TEST_F(Floskar, ImageShorterThanTheDisketteFailsAtTheBatchPastItsEnd) {
  ByteVector image = tr_dos_disk(80, 2, "SHORT", 1, 0x10, 40);
  image.resize(45 * 8192);
  dir.write("image.trd", image);
  platform::set_memory_budget(20 * 8192 + 4000);
  Sim sim(80, 2, tr_dos_disk(80, 2));
  const ByteVector before = sim.image();
  Outcome outcome = run({path("image.trd"), "A:"}, sim);
  EXPECT_EQ(outcome.status, 12);
  EXPECT_EQ(outcome.err, "Error reading from File " + path("image.trd") + "\n");
  EXPECT_TRUE(outcome.out.ends_with("- Writing 20 Cylinders from 20 to 39\nReading from file " + path("image.trd") +
                                    " "));
  // The two whole batches are on the diskette; nothing of the third.
  const std::size_t written = 40 * 8192;
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + written, sim.image().begin()));
  EXPECT_TRUE(std::equal(before.begin() + written, before.end(), sim.image().begin() + written));
  EXPECT_EQ(sim.writes(), 40 * 32);
}

TEST_F(Floskar, LongerImageWritesOnlyWhatTheDisketteHolds) {
  ByteVector image = tr_dos_disk(40, 1, "LONG", 1, 0x10, 50);
  const ByteVector disk_part = image;
  image.resize(image.size() + 5000, 0xAB);
  dir.write("image.trd", image);
  Sim sim(40, 1, tr_dos_disk(40, 1));
  EXPECT_EQ(run({path("image.trd"), "A:"}, sim).status, 0);
  EXPECT_EQ(sim.image(), disk_part);
}

// A size limit on the files the process writes stands in for a full disk: writes past
// it fail with EFBIG, as they fail with ENOSPC on a full file system. The test process
// starts as floskar's main does; without that the limit's signal would end it.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    platform::start_program();
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &previous_); }

 private:
  rlimit previous_{};
};

TEST_F(Floskar, FullDiskForTheImageLeavesNoImageAndTheOldFileAsItWas) {
  dir.write("disk.trd", std::string_view("keep me"));
  Sim sim(80, 2, tr_dos_disk(80, 2));
  Outcome outcome;
  {
    FileSizeLimit limit(100000);
    outcome = run({"A:", path("disk.trd")}, sim);
  }
  EXPECT_EQ(outcome.status, 7);
  EXPECT_EQ(outcome.err, "Disk Full - File: " + path("disk.trd") + "\n");
  EXPECT_EQ(testing::text_of(dir.read("disk.trd")), "keep me");
  EXPECT_EQ(names(), std::vector<std::string>{"disk.trd"});
}

TEST_F(Floskar, ImageThatCannotTakeTheTargetsPlaceIsAWriteError) {
  Sim sim(40, 1, tr_dos_disk(40, 1));
  // While the last cylinder is read, a directory appears under the target's name.
  sim.at_cylinder(39, [&] { dir.make_directory("disk.trd"); });
  Outcome outcome = run({"A:", path("disk.trd")}, sim);
  EXPECT_EQ(outcome.status, 13);
  EXPECT_EQ(outcome.err, "Error writing to file " + path("disk.trd") + "\n");
  EXPECT_TRUE(names().empty());
}

// ---- Ctrl-Break and Abort ----

TEST_F(Floskar, CtrlBreakEndsTheCopyAtTheNextCylinderAndErasesThePartialFile) {
  struct Row {
    const char* name;
    int break_cylinder;
    const char* message;
    int last_cylinder_read;
  };
  const Row rows[] = {
      {"pressed while the system sector is read: noticed at the batch start", 0, "\nUser abort.\n", 0},
      {"pressed inside a batch: noticed before the next cylinder", 4, "\nUser abort. Partial file @ erased.\n", 4},
      {"pressed on a batch's last cylinder: noticed at the next batch start", 5, "\nUser abort.\n", 5},
  };
  for (const Row& row : rows) {
    dir.write("disk.trd", std::string_view("earlier image"));
    platform::set_memory_budget(256 + 3 * 8192 + 4000);
    Sim sim(80, 2, tr_dos_disk(80, 2));
    sim.break_at_cylinder(row.break_cylinder);
    Outcome outcome = run({"A:", path("disk.trd")}, sim);
    std::string message = row.message;
    if (auto at = message.find('@'); at != std::string::npos) message.replace(at, 1, path("disk.trd"));
    EXPECT_EQ(outcome.status, 128) << row.name;
    EXPECT_EQ(outcome.err, message) << row.name;
    EXPECT_EQ(sim.transfers().back().track, row.last_cylinder_read) << row.name;
    EXPECT_EQ(testing::text_of(dir.read("disk.trd")), "earlier image") << row.name;
    EXPECT_EQ(names(), std::vector<std::string>{"disk.trd"}) << row.name;
  }
}

TEST_F(Floskar, CtrlBreakWhileWritingTheDisketteStopsBeforeTheNextCylinder) {
  Sim source(40, 2, tr_dos_disk(40, 2, "SOURCE", 5, 0x10, 3));
  ASSERT_EQ(run({"A:", path("disk.trd")}, source).status, 0);
  Sim sim(40, 2, tr_dos_disk(40, 2));
  const ByteVector before = sim.image();
  sim.break_at_cylinder(5);
  Outcome outcome = run({path("disk.trd"), "A:"}, sim);
  EXPECT_EQ(outcome.status, 128);
  EXPECT_EQ(outcome.err, "\nUser abort.\n");
  const std::size_t written = 6 * 8192;
  EXPECT_TRUE(std::equal(source.image().begin(), source.image().begin() + written, sim.image().begin()));
  EXPECT_TRUE(std::equal(before.begin() + written, before.end(), sim.image().begin() + written));
  EXPECT_EQ(dir.read("disk.trd"), source.image());  // the input stays
}

TEST_F(Floskar, AbortAtADiskErrorEndsWith255AndLeavesNoImage) {
  Sim sim(80, 2, tr_dos_disk(80, 2));
  sim.fail_sector(10, 0, 16, kSectorNotFound);
  Outcome outcome = run({"A:", path("disk.trd")}, sim, "A");
  EXPECT_EQ(outcome.status, 255);
  EXPECT_NE(outcome.err.find("Read-Error Drive A: .\nError 4: Sector: 16 Side: 0 Track: 10(A)bort, (R)etry, "
                             "(I)gnore ? A\n"),
            std::string::npos);
  EXPECT_TRUE(outcome.out.ends_with("Reading 80 Cylinders from  0 to 79 Sector not found\n"));
  EXPECT_EQ(sim.transfers().back().track, 10);
  EXPECT_TRUE(names().empty());
}

TEST_F(Floskar, WriteProtectedDisketteAsksAndAbortKeepsTheImage) {
  Sim source(40, 1, tr_dos_disk(40, 1));
  ASSERT_EQ(run({"A:", path("disk.trd")}, source).status, 0);
  Sim sim(40, 1, tr_dos_disk(40, 1, "TARGET"));
  sim.set_write_protected(true);
  Outcome outcome = run({path("disk.trd"), "A:"}, sim, "xa");
  EXPECT_EQ(outcome.status, 255);
  EXPECT_TRUE(outcome.out.ends_with("- Writing 40 Cylinders from  0 to 39\nDisk is write protected"));
  EXPECT_NE(outcome.err.find("\nWrite-Error Drive A: .\nError 3: Sector: 1 Side: 0 Track: 0  Catalogue area\n"
                             "(A)bort, (R)etry, (I)gnore ? X\n(A)bort, (R)etry, (I)gnore ? A\n"),
            std::string::npos);
  EXPECT_EQ(dir.read("disk.trd"), source.image());
}

// ---- the built program, where no drive is needed ----

TEST(FloskarProgram, SyntaxErrorAndAMissingDrive) {
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Row rows[] = {
      {{"A:"}, 1, std::string(kSyntax)},
      {{"A:", "B:"}, 1, std::string(kSyntax)},
      {{"Q:", "disk.trd"}, 3, "Drive does not exist.\n"},
      {{"disk.trd", "z:"}, 3, "Drive does not exist.\n"},
  };
  for (const Row& row : rows) {
    testing::ProgramRun result = testing::run_program("floskar", row.args);
    EXPECT_EQ(result.status, row.status) << ::testing::PrintToString(row.args);
    EXPECT_EQ(result.out, kBanner);
    EXPECT_EQ(result.err, row.err);
    EXPECT_TRUE(result.files.empty());
  }
}

}  // namespace
}  // namespace zx::floppy
