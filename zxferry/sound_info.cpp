#include "zxferry/sound_info.h"

#include <cmath>
#include <cstdio>

#include "audio/decoder.h"
#include "audio/render.h"
#include "tape/tzx.h"
#include "zxferry/names.h"

namespace zx::ferry {

using nlohmann::json;

namespace {

// Measured values to a thousandth, which is all a listing needs.
double rounded(double value) { return std::round(value * 1000.0) / 1000.0; }
long long whole(double value) { return std::llround(value); }

json block_json(const audio::TzxBlockPlan& block) {
  json b = {{"id", block.id}, {"kind", tape::tzx_block_name(block.id)}};
  if (block.id != tape::kTzxPause) b["pulses"] = block.pulses;
  if (block.id == tape::kTzxPureTone) b["pulse_length"] = block.pulse_length;
  return b;
}

json describe_block(const audio::DataBlock& block, Byte id, json b) {
  b["end"] = block.end;
  b["id"] = id;
  b["kind"] = tape::tzx_block_name(id);
  describe_tape_data(b, block.bytes);
  b["checksum"] = audio::checksum_state_name(block.checksum);
  const audio::BlockTimings& t = block.timings;
  b["timings"] = {{"pilot", whole(t.pilot)}, {"pilot_pulses", t.pilot_pulses}, {"sync1", whole(t.sync1)},
                  {"sync2", whole(t.sync2)},  {"zero", whole(t.zero)},          {"one", whole(t.one)}};
  b["pause"] = block.pause_ms;
  b["confidence"] = rounded(block.confidence);
  b["weak_bits"] = block.weak_bits;
  b["cut"] = block.cut;
  if (!block.repairs.empty()) {
    json repairs = json::array();
    for (const audio::BitRepair& r : block.repairs)
      repairs.push_back({{"byte", r.byte}, {"bit", r.bit}, {"margin", rounded(r.margin)},
                         {"sureness", rounded(r.sureness)}});
    b["repairs"] = repairs;
  }
  return b;
}

// A stretch with the blocks it is written as: "pure tone" when they are all tones (with
// a pause block perhaps), else "pulses". A stretch with no pulses and no pause would
// write no block and gets no id (the decoder keeps none such).
json describe_stretch(const audio::PulseStretch& stretch, const std::vector<audio::TzxBlockPlan>& blocks, json b) {
  if (!blocks.empty()) {
    b["id"] = blocks.front().id;
    b["kind"] = tape::tzx_block_name(blocks.front().id);
  }
  json written = json::array();
  const audio::TzxBlockPlan* tone = nullptr;
  bool other = false;
  for (const audio::TzxBlockPlan& block : blocks) {
    written.push_back(block_json(block));
    if (block.id == tape::kTzxPureTone && tone == nullptr) tone = &block;
    if (block.id != tape::kTzxPureTone && block.id != tape::kTzxPause) other = true;
  }
  b["tzx_blocks"] = written;
  const bool pure_tone = tone != nullptr && !other;
  b["signal"] = pure_tone ? "pure tone" : "pulses";
  b["pulses"] = stretch.pulses.size();
  if (pure_tone) b["pulse_length"] = tone->pulse_length;
  b["tstates"] = stretch.length();
  b["duration"] = sound_time(stretch.length());
  b["pause"] = stretch.pause_ms;
  return b;
}

json summary_of(const SoundTally& t) {
  return {{"blocks", t.blocks}, {"good", t.good},     {"repaired", t.repaired},
          {"voted", t.voted},   {"bad", t.bad},       {"stretches", t.stretches}};
}

std::string fixed(const json& value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value.get<double>());
  return text;
}

}  // namespace

json describe_sound_item(const audio::TapeItem& item, std::size_t number, bool stereo,
                         std::uint16_t tstates_per_sample, bool keep_raw) {
  json b;
  b["number"] = number;
  const std::uint64_t start = std::visit([](const auto& x) { return x.start; }, item);
  b["at"] = sound_time(start);
  b["start"] = start;
  if (stereo) b["channel"] = std::visit([](const auto& x) { return x.source; }, item);
  const std::vector<audio::TzxBlockPlan> blocks = audio::tzx_blocks_of(item, tstates_per_sample, keep_raw);
  if (const auto* block = std::get_if<audio::DataBlock>(&item)) return describe_block(*block, blocks.front().id, std::move(b));
  return describe_stretch(std::get<audio::PulseStretch>(item), blocks, std::move(b));
}

namespace {

json sound_file(const std::string& path, std::uint64_t size) {
  json file;
  file["path"] = path;
  file["size"] = size;
  file["recognised"] = true;
  return file;
}

// A sound that could not be decoded: a pulse file that its reader refuses, or a
// recording that cannot be read to its end.
void describe_failure(json& file, const std::string& format, const std::string& error) {
  file["format"] = format;
  file["sureness"] = "certain";
  file["error"] = error;
}

void describe_decoding(json& file, const SoundDecoding& d, const SoundTally& tally) {
  file["format"] = d.format;
  file["sureness"] = "certain";
  if (d.sample_rate > 0) file["sample_rate"] = d.sample_rate;
  if (d.recording()) file["channels"] = d.channels;
  file["seconds"] = rounded(static_cast<double>(d.tstates) / audio::kTstatesPerSecond);
  file["duration"] = sound_time(d.tstates);
  file["sound_summary"] = summary_of(tally);
}

// Each item described as it comes, its pulses let go: what info lists of a recording
// read as a stream.
class ItemDescriptions final : public audio::TapeItemSink {
 public:
  ItemDescriptions(bool stereo, std::uint16_t tstates_per_sample, bool keep_raw)
      : stereo_(stereo), tstates_per_sample_(tstates_per_sample), keep_raw_(keep_raw) {}
  void put(audio::TapeItem item) override {
    described.push_back(describe_sound_item(item, described.size() + 1, stereo_, tstates_per_sample_, keep_raw_));
    count_item(tally, item);
  }
  std::vector<json> described;
  SoundTally tally;

 private:
  bool stereo_;
  std::uint16_t tstates_per_sample_;
  bool keep_raw_;
};

}  // namespace

std::optional<json> describe_sound(const std::string& path, ByteSpan bytes, const ConvertOptions& options,
                                   BlockListing& listing) {
  auto decoding = decode_sound_input(bytes, path, options);
  if (!decoding) return std::nullopt;
  json file = sound_file(path, bytes.size());
  if (!*decoding) {
    const audio::TapeKind kind = audio::tape_kind_of(bytes);
    describe_failure(file, kind == audio::TapeKind::csw ? "csw" : kind == audio::TapeKind::pzx ? "pzx" : "sound",
                     decoding->error());
    return file;
  }
  const SoundDecoding& d = **decoding;
  describe_decoding(file, d, tally_of(d.items));
  listing.begin(file, d.items.size());
  for (std::size_t i = 0; i < d.items.size(); ++i)
    listing.block(describe_sound_item(d.items[i], i + 1, d.channels == 2, d.stretch_tstates_per_sample(), !options.repair));
  return file;
}

json describe_sound_stream(const std::string& path, SoundStream& stream, const ConvertOptions& options,
                           BlockListing& listing) {
  json file = sound_file(path, stream.size);
  SoundDecoding rate;
  rate.sample_rate = stream.reader.sample_rate();
  ItemDescriptions items(stream.reader.channels() == 2, rate.stretch_tstates_per_sample(), !options.repair);
  auto decoding = decode_sound_stream(stream, options, items);
  if (!decoding) {
    describe_failure(file, "sound", decoding.error());
    return file;
  }
  describe_decoding(file, *decoding, items.tally);
  listing.begin(file, items.described.size());
  for (const json& item : items.described) listing.block(item);
  return file;
}

std::string sound_heading_text(const json& file) {
  if (!file.contains("duration")) return "";
  std::string text;
  if (file.contains("sample_rate")) text += ", " + file["sample_rate"].dump() + " Hz";
  if (file.contains("channels")) text += file["channels"] == 1 ? ", mono" : ", stereo";
  return text + ", " + shown_text(file["duration"].get<std::string>());
}

std::string sound_item_text(const json& b) {
  if (!b.contains("at")) return "";
  std::string text;
  if (b.contains("signal")) {
    text = ", " + b["signal"].get<std::string>() + " over " + b["duration"].get<std::string>() + " kept as pulses";
    if (b["tzx_blocks"].size() > 1) {
      std::string blocks;
      for (const json& block : b["tzx_blocks"]) {
        char id[8];
        std::snprintf(id, sizeof id, "0x%02X", block["id"].get<unsigned>());
        blocks += (blocks.empty() ? "" : ", ") + std::string(id) + " " + block["kind"].get<std::string>();
        if (block.contains("pulses")) blocks += " of " + block["pulses"].dump();
      }
      text += ", written as " + blocks;
    }
  } else {
    if (b.contains("repairs")) {
      std::string repairs;
      for (const json& r : b["repairs"])
        repairs += (repairs.empty() ? "" : "; ") + std::string("byte ") + r["byte"].dump() + " bit " + r["bit"].dump() +
                   ", sureness " + fixed(r["sureness"], 2);
      text += " (" + repairs + ")";
    }
    if (b["cut"].get<bool>()) text += ", cut short";
    const json& t = b["timings"];
    text += "; pilot " + t["pilot"].dump() + " x " + t["pilot_pulses"].dump() + ", sync " + t["sync1"].dump() + "/" +
            t["sync2"].dump() + ", bits " + t["zero"].dump() + "/" + t["one"].dump() + "; confidence " +
            fixed(b["confidence"], 2);
  }
  if (b.contains("channel")) text += b["channel"] == 0 ? ", left channel" : ", right channel";
  return text;
}

std::string sound_summary_line(const json& file) {
  if (!file.contains("sound_summary")) return "";
  const json& s = file["sound_summary"];
  SoundTally t;
  t.blocks = s["blocks"];
  t.good = s["good"];
  t.repaired = s["repaired"];
  t.voted = s["voted"];
  t.bad = s["bad"];
  t.stretches = s["stretches"];
  return "  " + summary_text(t) + "\n";
}

}  // namespace zx::ferry
