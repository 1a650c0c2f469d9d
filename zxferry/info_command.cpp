// zxferry info: what each file is and what it holds, as text or as one JSON document.
// Both forms stream: a tape's blocks are written as they are described, and the JSON
// document's frame is written by hand around each file's value, in the layout the JSON
// library gives a whole document (two-space indents), so that no listing is ever held
// whole as JSON values.
#include <nlohmann/json.hpp>

#include "zxferry/commands.h"
#include "zxferry/info.h"
#include "zxferry/plan.h"
#include "zxferry/sound_info.h"
#include "zxferry/version.h"

namespace zx::ferry {

namespace {

using nlohmann::json;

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
  explicit TextListing(Outcome& o) : o_(o) {}
  void begin(const json& file, std::size_t blocks) override {
    o_.print(render_text_heading(file, blocks));
    begun = true;
  }
  void block(const json& b) override { o_.print(render_text_block(b)); }
  bool begun = false;

 private:
  Outcome& o_;
};

// The JSON listing: the file's value up to its "blocks", each block, then the rest of
// the value, which begin already knows.
class JsonListing final : public BlockListing {
 public:
  explicit JsonListing(Outcome& o) : o_(o) {}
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
  Outcome& o_;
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

}  // namespace

int run_info(const InfoArgs& args, FileSystem& files, Report& report) {
  ConvertOptions sound;
  sound.repair = args.repair;
  if (args.json) report.data(args.files.empty() ? "{\n  \"files\": []" : "{\n  \"files\": [\n");
  int status = run_outcomes(
      args.files.size(), threads_for(args.common.jobs, files, args.files),
      [&](std::size_t i, Outcome& o) {
        const std::string& path = args.files[i];
        auto bytes = files.open_input(path);
        json doc;
        if (args.json) {
          if (i != 0) o.print(",\n");
          o.print(std::string(kFileIndent, ' '));
          JsonListing listing(o);
          doc = bytes ? describe_input(path, bytes->bytes(), sound, listing) : describe_unreadable(path, bytes.error());
          if (listing.begun) {
            listing.end();
          } else {
            json safe = doc;
            make_json_safe(safe);
            o.print(dump_at(safe, kFileIndent));
          }
        } else {
          TextListing listing(o);
          doc = bytes ? describe_input(path, bytes->bytes(), sound, listing) : describe_unreadable(path, bytes.error());
          o.print(listing.begun ? render_text_rest(doc) : render_text(doc));
        }
        if (!doc["recognised"].get<bool>())
          o.fail(path, doc.contains("error") ? doc["error"].get<std::string>()
                                              : "not recognised: " + doc["why"].get<std::string>());
      },
      report);
  if (args.json)
    report.data(std::string(args.files.empty() ? "" : "\n  ]") + ",\n  \"zxferry\": " + json(ZXFERRY_VERSION).dump() +
                "\n}\n");
  return status;
}

}  // namespace zx::ferry
