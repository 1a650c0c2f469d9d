// FDI images of any maker: the general reader over the suite's layout and over foreign
// layouts built here (interleaved sectors, another data offset, additional header bytes,
// tracks of other formats), the TR-DOS volume and its warnings, and the writer, checked
// against haskon, corvane and dornick.
#include "fdi/fdi_disk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "testing/program_runner.h"

namespace zx::fdi {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::ProgramRun;
using testing::TempDir;
using trdos::DiskErrorKind;

std::string all(const trdos::Warnings& warnings) {
  std::string text;
  for (const std::string& w : warnings) text += w + "\n";
  return text;
}

ByteVector counting(std::size_t size, unsigned seed = 1) {
  ByteVector bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<Byte>(seed + i * 7 + i / 253);
  return bytes;
}

trdos::Disk sample_disk(Byte disk_type = trdos::kDiskType80x2) {
  trdos::Disk disk = trdos::new_disk(disk_type, "fdi test");
  EXPECT_TRUE(trdos::add_file(disk, trdos::make_code_file("screen", 16384, counting(6912, 3))).ok());
  EXPECT_TRUE(trdos::add_file(disk, trdos::make_code_file("code", 32768, counting(5000, 4))).ok());
  return disk;
}

ByteVector sample_trd(Byte disk_type = trdos::kDiskType80x2) { return *trdos::write_trd(sample_disk(disk_type)); }

// ---- A builder of FDI files in any layout ----------------------------------------

struct SectorSpec {
  Byte cylinder, head, number, size_code, flags;
  ByteVector bytes;  // 128 << size_code bytes
};

struct FdiSpec {
  std::uint16_t cylinders = 0, heads = 0;
  ByteVector extra;
  std::string text = "made by another tool";
  bool text_first = true;           // the text right after the header records (else after the data)
  bool reverse_track_data = false;  // the tracks' data in reverse order in the data area
  std::vector<std::vector<SectorSpec>> tracks;
};

ByteVector build_fdi(const FdiSpec& spec) {
  ByteVector records;
  std::vector<ByteVector> track_data;
  for (const auto& track : spec.tracks) {
    ByteVector data;
    for (const SectorSpec& s : track) append_bytes(data, s.bytes);
    track_data.push_back(data);
  }
  // Data offsets of the tracks within the data area.
  std::vector<std::size_t> offsets(spec.tracks.size());
  std::size_t at = 0;
  for (std::size_t k = 0; k < spec.tracks.size(); ++k) {
    const std::size_t t = spec.reverse_track_data ? spec.tracks.size() - 1 - k : k;
    offsets[t] = at;
    at += track_data[t].size();
  }
  for (std::size_t t = 0; t < spec.tracks.size(); ++t) {
    append_le32(records, static_cast<std::uint32_t>(offsets[t]));
    append_le16(records, 0);
    records.push_back(static_cast<Byte>(spec.tracks[t].size()));
    std::size_t within = 0;
    for (const SectorSpec& s : spec.tracks[t]) {
      records.insert(records.end(), {s.cylinder, s.head, s.number, s.size_code, s.flags});
      append_le16(records, static_cast<std::uint32_t>(within));
      within += s.bytes.size();
    }
  }
  const std::size_t records_end = 14 + spec.extra.size() + records.size();
  const std::size_t text_offset = spec.text_first ? records_end : records_end + at;
  const std::size_t data_offset = spec.text_first ? records_end + spec.text.size() + 1 : records_end;
  ByteVector out;
  append_text(out, "FDI");
  out.push_back(0);
  append_le16(out, spec.cylinders);
  append_le16(out, spec.heads);
  append_le16(out, static_cast<std::uint32_t>(text_offset));
  append_le16(out, static_cast<std::uint32_t>(data_offset));
  append_le16(out, static_cast<std::uint32_t>(spec.extra.size()));
  append_bytes(out, spec.extra);
  append_bytes(out, records);
  auto put_text = [&] {
    append_text(out, spec.text);
    out.push_back(0);
  };
  if (spec.text_first) put_text();
  for (std::size_t k = 0; k < spec.tracks.size(); ++k) {
    const std::size_t t = spec.reverse_track_data ? spec.tracks.size() - 1 - k : k;
    append_bytes(out, track_data[t]);
  }
  if (!spec.text_first) put_text();
  return out;
}

// The sectors of a TR-DOS track t of a volume in an interleaved order, with the real head
// number in their IDs, as some emulators write them.
std::vector<SectorSpec> trdos_track(ByteSpan volume, std::size_t t, std::uint16_t heads,
                                    const std::vector<int>& order) {
  std::vector<SectorSpec> sectors;
  for (int number : order) {
    const std::size_t at = t * 4096 + static_cast<std::size_t>(number - 1) * 256;
    sectors.push_back({static_cast<Byte>(t / heads), static_cast<Byte>(t % heads), static_cast<Byte>(number), 1, 0x02,
                       ByteVector(volume.begin() + static_cast<std::ptrdiff_t>(at),
                                  volume.begin() + static_cast<std::ptrdiff_t>(at + 256))});
  }
  return sectors;
}

const std::vector<int> kInterleave = {1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 8, 16};
const std::vector<int> kSkewed = {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4, 5};

// A foreign image of a whole TR-DOS volume.
FdiSpec foreign_spec(ByteSpan volume, std::uint16_t cylinders, std::uint16_t heads) {
  FdiSpec spec;
  spec.cylinders = cylinders;
  spec.heads = heads;
  spec.extra = {1, 2, 3, 4, 5};
  spec.reverse_track_data = true;
  for (std::size_t t = 0; t < std::size_t{cylinders} * heads; ++t) {
    spec.tracks.push_back(trdos_track(volume, t, heads, t % 2 ? kSkewed : kInterleave));
  }
  return spec;
}

// ---- The reader ---------------------------------------------------------------------

TEST(FdiReader, FollowsTheRecordsOfAForeignLayout) {
  const ByteVector trd = sample_trd();
  const ByteVector file = build_fdi(foreign_spec(trd, 80, 2));
  auto read = read_fdi(file);
  ASSERT_TRUE(read.ok()) << read.error().detail;
  EXPECT_EQ(all(read->warnings), "");
  const FdiImage& image = read->image;
  EXPECT_EQ(image.cylinders, 80);
  EXPECT_EQ(image.heads, 2);
  EXPECT_EQ(image.extra, (ByteVector{1, 2, 3, 4, 5}));
  EXPECT_EQ(image.description, "made by another tool");
  ASSERT_EQ(image.tracks.size(), 160u);
  EXPECT_EQ(image.tracks[3].sectors[0].number, 6);
  EXPECT_EQ(image.tracks[3].sectors[0].head, 1);
  EXPECT_EQ(image.tracks[3].sectors[0].cylinder, 1);
  EXPECT_EQ(recognise_fdi(file).sureness, Sureness::certain);

  VolumeBytes volume = trdos_volume(image, file);
  EXPECT_EQ(all(volume.warnings), "");
  EXPECT_EQ(volume.trd, trd);
  auto disk = read_fdi_disk(file);
  ASSERT_TRUE(disk.ok());
  EXPECT_EQ(*trdos::write_trd(disk->disk), trd);
}

TEST(FdiReader, ReportsSectorsMissingOddBadOrForeign) {
  const ByteVector trd = sample_trd();
  struct Case {
    const char* what;
    std::function<void(std::vector<SectorSpec>&)> change;  // on track 3
    const char* warning;
  } cases[] = {
      {"a missing sector", [](auto& s) { s.erase(s.begin() + 4); },
       "track 3 (cylinder 1 head 1): sectors 10 are missing and read as zeros"},
      {"a sector of 512 bytes",
       [](auto& s) {
         s[0].size_code = 2;
         s[0].flags = 0x04;
         s[0].bytes.resize(512, 0xEE);
       },
       "track 3 (cylinder 1 head 1): sectors 6 are not 256 bytes; their first 256 bytes are taken"},
      {"a sector of 128 bytes",
       [](auto& s) {
         s[1].size_code = 0;
         s[1].flags = 0x01;
         s[1].bytes.resize(128);
       },
       "sectors 7 are not 256 bytes"},
      {"a bad CRC", [](auto& s) { s[2].flags = 0x00; }, "track 3 (cylinder 1 head 1): sectors 8 are flagged bad (CRC)"},
      {"a CRC good only for another size", [](auto& s) { s[2].flags = 0x04; }, "sectors 8 are flagged bad (CRC)"},
      {"a deleted data mark", [](auto& s) { s[3].flags = 0x82; }, "sectors 9 carry a deleted data mark"},
      {"a sector of another number",
       [](auto& s) {
         s.push_back({1, 1, 200, 1, 2, ByteVector(256, 1)});
       },
       "sectors numbered 200 are not TR-DOS sectors"},
      {"a number twice",
       [](auto& s) {
         SectorSpec copy = s[0];
         copy.bytes.assign(256, 0x55);
         s.push_back(copy);
       },
       "sectors 6 occur twice; the first is taken"},
  };
  for (const Case& c : cases) {
    FdiSpec spec = foreign_spec(trd, 80, 2);
    c.change(spec.tracks[3]);
    const ByteVector file = build_fdi(spec);
    auto read = read_fdi(file);
    ASSERT_TRUE(read.ok()) << c.what << ": " << read.error().detail;
    VolumeBytes volume = trdos_volume(read->image, file);
    EXPECT_THAT(all(volume.warnings), HasSubstr(c.warning)) << c.what;
    EXPECT_EQ(volume.warnings.size(), 1u) << c.what << ": " << all(volume.warnings);
  }

  // The bytes that each case takes.
  FdiSpec spec = foreign_spec(trd, 80, 2);
  spec.tracks[3].erase(spec.tracks[3].begin() + 4);  // sector 10
  spec.tracks[3][0].size_code = 2;                   // sector 6, 512 bytes
  spec.tracks[3][0].bytes.resize(512, 0xEE);
  spec.tracks[3][1].size_code = 0;  // sector 7, 128 bytes
  spec.tracks[3][1].bytes.resize(128);
  const ByteVector file = build_fdi(spec);
  VolumeBytes volume = trdos_volume(read_fdi(file)->image, file);
  ByteVector expected = trd;
  std::fill_n(expected.begin() + 3 * 4096 + 9 * 256, 256, 0);        // missing
  std::fill_n(expected.begin() + 3 * 4096 + 6 * 256 + 128, 128, 0);  // the rest after 128 bytes
  EXPECT_EQ(volume.trd, expected);
}

TEST(FdiReader, AnImageLikeAProtectedDemoDiskIsReadWithItsForeignTracksNamed) {
  // Modelled on a real demo disk: 79 cylinders, track 0 one 1024-byte sector numbered 9,
  // the TR-DOS sectors of track 1 skewed, every other track five 1024-byte sectors
  // numbered 192-196, the text before the data.
  const ByteVector trd = sample_trd();
  FdiSpec spec;
  spec.cylinders = 79;
  spec.heads = 2;
  spec.tracks.push_back({{0, 0, 9, 3, 0x08, counting(1024, 1)}});
  spec.tracks.push_back(trdos_track(trd, 1, 2, kSkewed));
  for (std::size_t t = 2; t < 158; ++t) {
    std::vector<SectorSpec> track;
    for (std::size_t k = 0; k < 5; ++k) {
      track.push_back({static_cast<Byte>(t / 2), static_cast<Byte>(t % 2), static_cast<Byte>(192 + (k + t) % 5), 3,
                       0x08, counting(1024, static_cast<unsigned>(t))});
    }
    spec.tracks.push_back(track);
  }
  const ByteVector file = build_fdi(spec);
  EXPECT_EQ(recognise_fdi(file).sureness, Sureness::certain);
  auto read = read_fdi(file);
  ASSERT_TRUE(read.ok());
  VolumeBytes volume = trdos_volume(read->image, file);
  EXPECT_EQ(volume.trd.size(), 158u * 4096);
  const std::string warnings = all(volume.warnings);
  EXPECT_THAT(warnings, HasSubstr("track 0 (cylinder 0 head 0): sectors 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, "
                                  "15, 16 are missing and read as zeros"));
  EXPECT_THAT(warnings, HasSubstr("track 0 (cylinder 0 head 0): sectors 9 are not 256 bytes"));
  EXPECT_THAT(warnings, HasSubstr("track 2 (cylinder 1 head 0): no TR-DOS sectors (it holds sectors numbered 194, "
                                  "195, 196, 192, 193); read as zeros\n"));
  EXPECT_EQ(volume.warnings.size(), 2u + 156u);
  EXPECT_THAT(warnings, Not(HasSubstr("track 1 ")));
  EXPECT_TRUE(std::equal(volume.trd.begin() + 4096, volume.trd.begin() + 8192, trd.begin() + 4096));
  // No TR-DOS catalogue: the disk itself cannot be read, and says why.
  auto disk = read_fdi_disk(file);
  ASSERT_FALSE(disk.ok());
  EXPECT_EQ(disk.error().kind, DiskErrorKind::not_recognised);
}

// When no TR-DOS catalogue can be read, track 0 tells why, in words; a track 0 that has
// what TR-DOS needs leaves the catalogue's own reason.
TEST(FdiReader, ANoVolumeReasonNamesWhatTrackZeroHolds) {
  struct Row {
    const char* what;
    std::vector<SectorSpec> track0;
    std::string reason;
  };
  auto sector = [](Byte number, Byte size_code) {
    return SectorSpec{0, 0, number, size_code, static_cast<Byte>(1u << size_code), ByteVector(128u << size_code, 0xFF)};
  };
  const std::vector<Row> rows{
      {"one large sector",
       {sector(9, 3)},
       "track 0 holds one 1024-byte sector numbered 9 and none of the 256-byte sectors 1 to 16 in which TR-DOS "
       "keeps its catalogue (sectors 1 to 8) and the disk's description (sector 9); no file can be read from it "
       "(a copy-protected disk, or one of another system)"},
      {"sectors of two sizes, other numbers",
       {sector(192, 3), sector(193, 3), sector(17, 1)},
       "track 0 holds 2 1024-byte sectors numbered 192, 193 and one 256-byte sector numbered 17 and none of the "
       "256-byte sectors 1 to 16"},
      {"no sectors at all", {}, "track 0 holds no sectors, so none of the 256-byte sectors 1 to 16"},
      {"TR-DOS sectors but not the ninth",
       {sector(1, 1), sector(2, 1), sector(9, 2)},
       "track 0 holds 2 256-byte sectors numbered 1, 2 and one 512-byte sector numbered 9 but no 256-byte sector 9, "
       "in which TR-DOS describes the disk; no file can be read from it"},
      {"the ninth sector there but blank",
       {sector(9, 1)},
       "track 0 sector 9, where TR-DOS describes the disk, has no TR-DOS identification (its byte 231 is 0xFF, not "
       "0x10); no file can be read from it"},
  };
  for (const Row& row : rows) {
    FdiSpec spec;
    spec.cylinders = 1;
    spec.heads = 1;
    spec.tracks.push_back(row.track0);
    auto disk = read_fdi_disk(build_fdi(spec));
    ASSERT_FALSE(disk.ok()) << row.what;
    EXPECT_THAT(disk.error().detail, HasSubstr(row.reason)) << row.what;
    EXPECT_EQ(disk.error().kind, DiskErrorKind::not_recognised) << row.what;
  }
}

TEST(FdiReader, MalformedFilesFailAtTheirPlace) {
  // One track of 16 sectors, the text after the data (its offset fits 16 bits here).
  const ByteVector trd = sample_trd(trdos::kDiskType40x1);
  FdiSpec small = foreign_spec(trd, 1, 1);
  small.text_first = false;
  const ByteVector good = build_fdi(small);
  auto with = [&](auto change) {
    ByteVector file = good;
    change(file);
    return file;
  };
  const std::size_t first_record = 14 + 5;
  const std::size_t records_end = first_record + 119;
  struct Case {
    const char* what;
    ByteVector file;
    DiskErrorKind kind;
    const char* detail;
    Sureness sureness;
  } cases[] = {
      {"no signature", with([](ByteVector& f) { f[2] = 'X'; }), DiskErrorKind::not_recognised, "no \"FDI\" signature",
       Sureness::none},
      {"two bytes", ByteVector{'F', 'D'}, DiskErrorKind::not_recognised, "no \"FDI\" signature", Sureness::none},
      {"a header cut short", with([](ByteVector& f) { f.resize(13); }), DiskErrorKind::truncated,
       "ends inside the 14-byte header", Sureness::likely},
      {"additional information past the end", with([](ByteVector& f) {
         f.resize(3000);
         put_le16(f, 12, 60000);
       }),
       DiskErrorKind::truncated, "60000 bytes of additional information", Sureness::likely},
      {"more tracks than records", with([&](ByteVector& f) {
         f.resize(records_end);
         put_le16(f, 4, 2);
       }),
       DiskErrorKind::truncated, "the record of track 1 (cylinder 1 head 0) runs past the end", Sureness::likely},
      {"a track record cut", with([&](ByteVector& f) { f.resize(first_record + 5); }), DiskErrorKind::truncated,
       "the record of track 0 (cylinder 0 head 0) runs past the end", Sureness::likely},
      {"a sector record cut", with([&](ByteVector& f) { f.resize(first_record + 7 + 10); }), DiskErrorKind::truncated,
       "sector record 1 of track 0 runs past the end", Sureness::likely},
      {"a size code above 6", with([&](ByteVector& f) { f[first_record + 7 + 3] = 7; }), DiskErrorKind::inconsistent,
       "size code 7", Sureness::likely},
  };
  for (const Case& c : cases) {
    auto read = read_fdi(c.file);
    ASSERT_FALSE(read.ok()) << c.what;
    EXPECT_EQ(read.error().kind, c.kind) << c.what;
    EXPECT_THAT(read.error().detail, HasSubstr(c.detail)) << c.what;
    EXPECT_EQ(recognise_fdi(c.file).sureness, c.sureness) << c.what;
  }

  struct Warned {
    const char* what;
    ByteVector file;
    const char* warning;
  } warned[] = {
      {"a text without its end mark", with([](ByteVector& f) { f.pop_back(); }),
       "the description text has no end mark"},
      {"a text past the end", with([](ByteVector& f) { put_le16(f, 8, 65000); }), "offset 65000 lies past the end"},
      {"data cut short", with([](ByteVector& f) { f.resize(f.size() - 2000); }),
       "the data of 8 sectors run past the end of the file"},
  };
  for (const Warned& c : warned) {
    auto read = read_fdi(c.file);
    ASSERT_TRUE(read.ok()) << c.what << ": " << read.error().detail;
    EXPECT_THAT(all(read->warnings), HasSubstr(c.warning)) << c.what;
    EXPECT_EQ(recognise_fdi(c.file).sureness, Sureness::likely) << c.what;
  }
  // The sectors of a cut image keep the bytes that are there.
  ByteVector cut = good;
  cut.resize(cut.size() - 100 - std::string("made by another tool").size() - 1);
  auto read = read_fdi(cut);
  ASSERT_TRUE(read.ok());
  VolumeBytes volume = trdos_volume(read->image, cut);
  EXPECT_THAT(all(volume.warnings), HasSubstr("track 0 (cylinder 0 head 0): sectors 16 run past the end of the file"));
}

// ---- The writer -------------------------------------------------------------------

TEST(FdiWriter, EveryGeometryWritesAndReadsBack) {
  for (Byte type : {trdos::kDiskType80x2, trdos::kDiskType40x2, trdos::kDiskType80x1, trdos::kDiskType40x1}) {
    const trdos::DiskGeometry g = trdos::geometry_of(type);
    auto file = write_fdi_disk(sample_disk(type));
    ASSERT_TRUE(file.ok());
    const std::size_t tracks = static_cast<std::size_t>(g.cylinders * g.sides);
    EXPECT_EQ(file->size(), 14 + tracks * 119 + 274 + tracks * 4096) << int{type};
    auto read = read_fdi(*file);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(all(read->warnings), "");
    EXPECT_EQ(read->image.cylinders, g.cylinders);
    EXPECT_EQ(read->image.heads, g.sides);
    EXPECT_EQ(read->image.description, "FDI image made by zxferry");
    EXPECT_EQ(recognise_fdi(*file).sureness, Sureness::certain);
    VolumeBytes volume = trdos_volume(read->image, *file);
    EXPECT_EQ(all(volume.warnings), "");
    EXPECT_EQ(volume.trd, sample_trd(type)) << int{type};
  }
  auto unknown = write_fdi(ByteVector(100), 0x33);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().kind, DiskErrorKind::not_recognised);
  auto too_long = write_fdi(ByteVector(163840 + 1), trdos::kDiskType40x1);
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().kind, DiskErrorKind::disk_full);
  // A shorter volume is zero-filled to its geometry.
  auto short_volume = write_fdi(ByteVector(4096, 7), trdos::kDiskType40x1);
  ASSERT_TRUE(short_volume.ok());
  EXPECT_EQ(short_volume->size(), 14 + 40 * 119 + 274 + 163840u);
}

ByteVector shipped_template(const std::string& name) {
  auto bytes = platform::read_whole_file(std::string(ZX_DATA_DIR) + "/" + name);
  EXPECT_TRUE(bytes.ok()) << name;
  return bytes.ok() ? *bytes : ByteVector{};
}

TEST(FdiWriter, ANewDiskHasTheBytesHaskonWrites) {
  TempDir dir;
  dir.write("haskon.hdr", shipped_template("haskon.hdr"));
  ProgramRun run = testing::run_program_in(dir, "haskon", {"new.fdi"});
  ASSERT_EQ(run.status, 0) << run.out;
  auto ours = write_fdi_disk(trdos::new_disk(trdos::kDiskType80x2, "From IBM"), "FDI image made by zxferry haskon");
  ASSERT_TRUE(ours.ok());
  EXPECT_EQ(*ours, dir.read("new.fdi"));
}

TEST(FdiRoundTrip, TheSuitesImagesGiveDornicksTrdAndComeBack) {
  // An image of the suite, filled by corvane, read by us and by dornick.
  TempDir dir;
  for (const char* name : {"haskon.hdr", "corvane.hdr"}) dir.write(name, shipped_template(name));
  ASSERT_EQ(testing::run_program_in(dir, "haskon", {"disk.fdi"}).status, 0);
  dir.write("GAME.BIN", counting(9000, 5));
  dir.write("NOTES.TXT", counting(300, 6));
  ASSERT_EQ(testing::run_program_in(dir, "corvane", {"disk.fdi", "GAME.BIN"}).status, 0);
  ASSERT_EQ(testing::run_program_in(dir, "corvane", {"disk.fdi", "NOTES.TXT"}).status, 0);
  ASSERT_EQ(testing::run_program_in(dir, "corvane", {"disk.fdi", "GAME.BIN"}).status, 0);  // replaces the first
  ProgramRun run = testing::run_program_in(dir, "dornick", {"disk.fdi", "disk.trd"});
  ASSERT_EQ(run.status, 0) << run.out;
  const ByteVector fdi = dir.read("disk.fdi");
  const ByteVector trd = dir.read("disk.trd");

  auto read = read_fdi(fdi);
  ASSERT_TRUE(read.ok());
  VolumeBytes volume = trdos_volume(read->image, fdi);
  EXPECT_EQ(all(volume.warnings), "");
  EXPECT_EQ(volume.trd, trd);

  // Cut inside the data area: dornick fills the rest of its TRD with zeros, and so do we.
  ByteVector cut = fdi;
  cut.resize(19328 + 5 * 4096 + 1000);
  dir.write("cut.fdi", cut);
  ProgramRun cut_run = testing::run_program_in(dir, "dornick", {"cut.fdi", "cut.trd"});
  ASSERT_EQ(cut_run.status, 0) << cut_run.out;
  auto cut_read = read_fdi(cut);
  ASSERT_TRUE(cut_read.ok());
  VolumeBytes cut_volume = trdos_volume(cut_read->image, cut);
  EXPECT_EQ(cut_volume.trd, dir.read("cut.trd"));
  EXPECT_THAT(all(cut_volume.warnings), HasSubstr("track 5 (cylinder 2 head 1): sectors 4, 5, 6, 7, 8, 9, 10, 11, 12, "
                                                  "13, 14, 15, 16 run past the end of the file"));
  EXPECT_THAT(all(cut_volume.warnings), HasSubstr("tracks 6 to 159 lie past the end of the file; read as zeros\n"));
  EXPECT_EQ(cut_volume.warnings.size(), 2u) << all(cut_volume.warnings);

  auto disk = read_fdi_disk(fdi);
  ASSERT_TRUE(disk.ok());
  EXPECT_EQ(all(disk->warnings), "");
  ASSERT_EQ(disk->disk.files.size(), 3u);
  EXPECT_TRUE(disk->disk.files[0].deleted);
  // TRD -> FDI -> TRD gives the same volume, and the same FDI again.
  auto again = write_fdi(trd, trdos::kDiskType80x2, "FDI image made by zxferry corvane");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(trdos_volume(read_fdi(*again)->image, *again).trd, trd);
  EXPECT_TRUE(std::equal(again->begin() + 19328, again->end(), fdi.begin() + 19328));
}

TEST(FdiRoundTrip, AForeignImageGoesToTrdToFdiToTrd) {
  const ByteVector trd = sample_trd(trdos::kDiskType80x1);
  const ByteVector foreign = build_fdi(foreign_spec(trd, 80, 1));
  auto first = read_fdi_disk(foreign);
  ASSERT_TRUE(first.ok()) << first.error().detail;
  auto middle = trdos::write_trd(first->disk);
  ASSERT_TRUE(middle.ok());
  EXPECT_EQ(*middle, trd);
  auto ours = write_fdi_disk(first->disk);
  ASSERT_TRUE(ours.ok());
  auto second = read_fdi_disk(*ours);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*trdos::write_trd(second->disk), trd);
}

// A volume as real disks hold it: data in the free sectors and in track 0's spare bytes.
ByteVector lived_in_trd() {
  ByteVector trd = sample_trd();
  for (std::size_t i = 2048; i < 2048 + 200; ++i) trd[i] = 0xE5;
  for (std::size_t i = 400000; i < 404000; ++i) trd[i] = 0x77;
  return trd;
}

TEST(FdiDiskToDisk, TrdToFdiToTrdCopiesEverySector) {
  const ByteVector trd = lived_in_trd();
  auto disk = trdos::read_trd(trd);
  ASSERT_TRUE(disk.ok());
  auto fdi = write_fdi_disk(disk->disk);
  ASSERT_TRUE(fdi.ok());
  auto back = read_fdi_disk(*fdi);
  ASSERT_TRUE(back.ok());
  auto again = trdos::write_trd(back->disk);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(*again == trd);
}

TEST(FdiDiskToDisk, EditingAnFdiKeepsItsHeaderTextAndEveryOtherByte) {
  ByteVector file = build_fdi(foreign_spec(lived_in_trd(), 80, 2));
  file[kWriteProtectOffset] = 1;
  const struct {
    const char* what;
    void (*edit)(trdos::Disk&);
    std::size_t most_changed;  // bytes of the file that may differ
  } rows[] = {
      {"nothing changed writes the file as it was", [](trdos::Disk&) {}, 0},
      {"remove changes the entry's first byte and the deleted count",
       [](trdos::Disk& d) { trdos::remove_file(d, trdos::find_files(d, "code").front()); }, 2},
      {"add changes the entry, the file's sector and the system sector's counts",
       [](trdos::Disk& d) { ASSERT_TRUE(trdos::add_file(d, trdos::make_code_file("note", 1, ByteVector(10, 9))).ok()); },
       16 + 256 + 5},
  };
  for (const auto& row : rows) {
    auto disk = read_fdi_disk(file);
    ASSERT_TRUE(disk.ok()) << row.what;
    row.edit(disk->disk);
    auto written = write_fdi_disk(disk->disk);
    ASSERT_TRUE(written.ok()) << row.what << ": " << written.error().detail;
    ASSERT_EQ(written->size(), file.size()) << row.what;
    std::size_t changed = 0;
    for (std::size_t i = 0; i < file.size(); ++i) changed += (*written)[i] != file[i];
    EXPECT_LE(changed, row.most_changed) << row.what;
    EXPECT_EQ((*written)[kWriteProtectOffset], 1) << row.what;
    auto read = read_fdi(*written);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->image.description, "made by another tool") << row.what;
    EXPECT_TRUE(trdos_volume(read->image, *written).trd == disk->disk.volume) << row.what;
  }
}

TEST(FdiDiskToDisk, ANewFileWhereTheImageHasNoSectorIsRefused) {
  FdiSpec spec = foreign_spec(lived_in_trd(), 80, 2);
  // The free sectors after the two files (track 4 on) are not in this image.
  for (std::size_t t = 4; t < spec.tracks.size(); ++t) spec.tracks[t].clear();
  const ByteVector file = build_fdi(spec);
  auto disk = read_fdi_disk(file);
  ASSERT_TRUE(disk.ok());
  ASSERT_TRUE(trdos::add_file(disk->disk, trdos::make_code_file("note", 40000, ByteVector(5000, 9))).ok());
  auto written = write_fdi_disk(disk->disk);
  ASSERT_FALSE(written.ok());
  EXPECT_THAT(written.error().detail, HasSubstr("is not in the FDI image"));
}

}  // namespace
}  // namespace zx::fdi
