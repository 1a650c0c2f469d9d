#include "zxferry/sound_info.h"

#include <cmath>
#include <cstdio>

#include "audio/render.h"
#include "tape/tzx.h"
#include "zxferry/names.h"

namespace zx::ferry {

using nlohmann::json;

namespace {

// Measured values to a thousandth, which is all a listing needs.
double rounded(double value) { return std::round(value * 1000.0) / 1000.0; }
long long whole(double value) { return std::llround(value); }

// A stretch whose pulses are all within a tenth of the first one's length is a tone (a
// pilot with no block after it, a leader), but for the last two: the edge that ends the
// signal and the silence after it. Anything else is kept as the pulses it is.
constexpr double kToneTolerance = 0.1;
constexpr std::size_t kFewestTonePulses = 8;
constexpr std::size_t kTonesEnd = 2;

std::optional<double> tone_length(const audio::PulseStretch& stretch) {
  const std::vector<audio::Pulse>& pulses = stretch.pulses;
  if (pulses.size() < kFewestTonePulses + kTonesEnd) return std::nullopt;
  const double first = pulses.front().tstates;
  std::size_t count = 0;
  double sum = 0;
  for (; count < pulses.size() && std::abs(pulses[count].tstates - first) <= first * kToneTolerance; ++count)
    sum += pulses[count].tstates;
  if (count + kTonesEnd < pulses.size()) return std::nullopt;
  return sum / static_cast<double>(count);
}

// The TZX block a decoded data block becomes (as audio::tzx_of writes it).
Byte block_id(const audio::DataBlock& block) {
  return block.standard_speed && block.bytes.size() <= 0xFFFF ? tape::kTzxStandardSpeed : tape::kTzxTurboSpeed;
}

json describe_block(const audio::DataBlock& block, json b) {
  const Byte id = block_id(block);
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

json describe_stretch(const audio::PulseStretch& stretch, json b) {
  b["id"] = tape::kTzxDirectRecording;
  b["kind"] = tape::tzx_block_name(tape::kTzxDirectRecording);
  const auto tone = tone_length(stretch);
  b["signal"] = tone ? "pure tone" : "pulses";
  b["pulses"] = stretch.pulses.size();
  if (tone) b["pulse_length"] = whole(*tone);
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

json describe_sound_item(const audio::TapeItem& item, std::size_t number, bool stereo) {
  json b;
  b["number"] = number;
  const std::uint64_t start = std::visit([](const auto& x) { return x.start; }, item);
  b["at"] = sound_time(start);
  b["start"] = start;
  if (stereo) b["channel"] = std::visit([](const auto& x) { return x.source; }, item);
  if (const auto* block = std::get_if<audio::DataBlock>(&item)) return describe_block(*block, std::move(b));
  return describe_stretch(std::get<audio::PulseStretch>(item), std::move(b));
}

std::optional<json> describe_sound(const std::string& path, ByteSpan bytes, const ConvertOptions& options,
                                   BlockListing& listing) {
  auto decoding = decode_sound_input(bytes, path, options);
  if (!decoding) return std::nullopt;
  json file;
  file["path"] = path;
  file["size"] = bytes.size();
  file["recognised"] = true;
  if (!*decoding) {
    // A pulse file that its reader refuses, or a recording that cannot be read to its end.
    const audio::TapeKind kind = audio::tape_kind_of(bytes);
    file["format"] = kind == audio::TapeKind::csw ? "csw" : kind == audio::TapeKind::pzx ? "pzx" : "sound";
    file["sureness"] = "certain";
    file["error"] = decoding->error();
    return file;
  }
  const SoundDecoding& d = **decoding;
  file["format"] = d.format;
  file["sureness"] = "certain";
  if (d.sample_rate > 0) file["sample_rate"] = d.sample_rate;
  if (d.recording()) file["channels"] = d.channels;
  file["seconds"] = rounded(static_cast<double>(d.tstates) / audio::kTstatesPerSecond);
  file["duration"] = sound_time(d.tstates);
  file["sound_summary"] = summary_of(tally_of(d.items));
  listing.begin(file, d.items.size());
  for (std::size_t i = 0; i < d.items.size(); ++i) listing.block(describe_sound_item(d.items[i], i + 1, d.channels == 2));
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
