// zxferry info: what each file is and what it holds, as text or as one JSON document.
// Both forms stream: a tape's blocks are written as they are described, and the JSON
// document's frame is written by hand around each file's value, in the layout the JSON
// library gives a whole document (two-space indents), so that no listing is ever held
// whole as JSON values. The file whose turn it is in the input order writes its listing
// straight to the report as it goes, so that a listing is never held whole as text
// either; a file described ahead of its turn on another thread keeps its text until then.
#include <mutex>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "zxferry/batch.h"
#include "zxferry/commands.h"
#include "zxferry/info.h"
#include "zxferry/plan.h"
#include "zxferry/sound_info.h"
#include "zxferry/version.h"

namespace zx::ferry {

namespace {

using nlohmann::json;

// The report, shared by the threads of a run: the data of the file whose turn it is goes
// to it at once; every other file's outcome is delivered whole when its turn comes.
class InOrderReport {
 public:
  explicit InOrderReport(Report& report) : report_(report) {}

  // Writes text of file i now if it is i's turn, and says whether it did.
  bool write_if_turn(std::size_t i, std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (i != turn_) return false;
    if (!streaming_) report_.clear_progress();
    streaming_ = true;
    report_.data(text);
    return true;
  }
  // The rest of file i's outcome (its data not yet written, its messages); the turn
  // passes to the next file.
  void deliver(std::size_t i, const Outcome& outcome, int& status) {
    std::lock_guard<std::mutex> lock(mutex_);
    report_.clear_progress();
    report_.deliver(outcome, status);
    turn_ = i + 1;
    streaming_ = false;
  }
  // The progress bar, but not over a listing being written.
  void progress(std::size_t done, std::size_t total) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!streaming_) report_.progress(done, total);
  }

 private:
  Report& report_;
  std::mutex mutex_;
  std::size_t turn_ = 0;
  bool streaming_ = false;
};

// One file's data: gathered, and handed to the report a large piece at a time as soon as
// it is the file's turn; what is left goes into its outcome at the end.
class FileData {
 public:
  FileData(InOrderReport& report, std::size_t index) : report_(report), index_(index) {}
  void print(std::string_view text) {
    pending_.append(text);
    if (pending_.size() < next_try_) return;
    if (report_.write_if_turn(index_, pending_)) {
      pending_.clear();
    } else {
      next_try_ = pending_.size() + kPiece;
    }
  }
  void finish(Outcome& outcome) {
    outcome.print(pending_);
    pending_.clear();
  }

 private:
  // Large enough that the report is written in large blocks and asked seldom.
  static constexpr std::size_t kPiece = std::size_t{64} << 10;
  InOrderReport& report_;
  std::size_t index_;
  std::string pending_;
  std::size_t next_try_ = kPiece;
};

// value.dump(2) with every line after the first indented by indent more spaces: the text
// of value where it stands that deep inside the document.
std::string dump_at(const json& value, std::size_t indent) {
  const std::string text = value.dump(2);
  const std::string margin(indent, ' ');
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out.push_back(c);
    if (c == '\n') out += margin;
  }
  return out;
}

// Where a file's value stands in the document, and where its blocks stand in it.
constexpr std::size_t kFileIndent = 4;
constexpr std::size_t kBlockIndent = 8;
// Stands for the blocks in a file's value until they are written in its place.
const char kBlocksMark[] = "\x01zxferry blocks\x01";

// The text listing: the heading, then each block's line as it comes.
class TextListing final : public BlockListing {
 public:
  explicit TextListing(FileData& o) : o_(o) {}
  void begin(const json& file, std::size_t blocks) override {
    o_.print(render_text_heading(file, blocks));
    begun = true;
  }
  void block(const json& b) override { o_.print(render_text_block(b)); }
  bool begun = false;

 private:
  FileData& o_;
};

// The JSON listing: the file's value up to its "blocks", each block, then the rest of
// the value, which begin already knows.
class JsonListing final : public BlockListing {
 public:
  explicit JsonListing(FileData& o) : o_(o) {}
  void begin(const json& file, std::size_t blocks) override {
    json marked = file;
    make_json_safe(marked);
    marked["blocks"] = kBlocksMark;
    const std::string text = dump_at(marked, kFileIndent);
    const std::string mark = json(kBlocksMark).dump();
    const std::size_t at = text.find(mark);
    o_.print(std::string_view(text).substr(0, at));
    rest_ = text.substr(at + mark.size());
    blocks_ = blocks;
    o_.print(blocks_ == 0 ? "[]" : "[");
    begun = true;
  }
  void block(const json& b) override {
    json safe = b;
    make_json_safe(safe);
    o_.print(written_++ == 0 ? "\n" + std::string(kBlockIndent, ' ') : ",\n" + std::string(kBlockIndent, ' '));
    o_.print(dump_at(safe, kBlockIndent));
  }
  // The end of the file's value, after its last block.
  void end() {
    if (blocks_ != 0) o_.print("\n" + std::string(kBlockIndent - 2, ' ') + "]");
    o_.print(rest_);
  }
  bool begun = false;

 private:
  FileData& o_;
  std::string rest_;
  std::size_t blocks_ = 0;
  std::size_t written_ = 0;
};

// The description of a file that could be read: sound by what the decoder finds in it,
// everything else by its format.
json describe_input(const std::string& path, ByteSpan bytes, const ConvertOptions& sound, BlockListing& listing) {
  if (auto described = describe_sound(path, bytes, sound, listing)) return std::move(*described);
  return describe_file(path, bytes, listing);
}

// Describes file i of the run into its data, and fails its outcome when it is not
// recognised or cannot be read.
void describe_one(const InfoArgs& args, const ConvertOptions& sound, FileSystem& files, std::size_t i, FileData& out,
                  Outcome& o) {
  const std::string& path = args.files[i];
  // A recording in a file is decoded as it is read, never read whole.
  auto stream = open_sound_stream(files, path, sound);
  auto bytes = stream ? Result<InputFile, std::string>(InputFile()) : files.open_input(path);
  auto describe = [&](BlockListing& listing) {
    if (stream) return describe_sound_stream(path, *stream, sound, listing);
    return bytes ? describe_input(path, bytes->bytes(), sound, listing) : describe_unreadable(path, bytes.error());
  };
  json doc;
  if (args.json) {
    if (i != 0) out.print(",\n");
    out.print(std::string(kFileIndent, ' '));
    JsonListing listing(out);
    doc = describe(listing);
    if (listing.begun) {
      listing.end();
    } else {
      json safe = doc;
      make_json_safe(safe);
      out.print(dump_at(safe, kFileIndent));
    }
  } else {
    TextListing listing(out);
    doc = describe(listing);
    out.print(listing.begun ? render_text_rest(doc) : render_text(doc));
  }
  out.finish(o);
  if (!doc["recognised"].get<bool>())
    o.fail(path, doc.contains("error") ? doc["error"].get<std::string>()
                                        : "not recognised: " + doc["why"].get<std::string>());
}

}  // namespace

int run_info(const InfoArgs& args, FileSystem& files, Report& report) {
  ConvertOptions sound;
  sound.repair = args.repair;
  if (args.json) report.data(args.files.empty() ? "{\n  \"files\": []" : "{\n  \"files\": [\n");
  const std::size_t count = args.files.size();
  std::vector<Outcome> outcomes(count);
  InOrderReport in_order(report);
  int status = 0;
  run_in_order(
      count, threads_for(args.common.jobs, files, args.files),
      [&](std::size_t i) {
        FileData out(in_order, i);
        describe_one(args, sound, files, i, out, outcomes[i]);
      },
      [&](std::size_t i) {
        in_order.deliver(i, outcomes[i], status);
        outcomes[i] = Outcome();
      },
      [&](std::size_t done, std::size_t total) { in_order.progress(done, total); });
  report.clear_progress();
  if (args.json)
    report.data(std::string(args.files.empty() ? "" : "\n  ]") + ",\n  \"zxferry\": " + json(ZXFERRY_VERSION).dump() +
                "\n}\n");
  return status;
}

}  // namespace zx::ferry
