// The text form of a description, printed from the JSON value so that both forms always
// say the same.
#include <algorithm>
#include <cstdio>

#include "zxferry/info.h"
#include "zxferry/names.h"
#include "zxferry/sound_info.h"

namespace zx::ferry {

using nlohmann::json;

namespace {

// Every text printed comes from a file or a path: shown with its control bytes escaped.
std::string shown(const json& text) { return shown_text(text.get<std::string>()); }

std::string hex(unsigned value, int digits = 2) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

}  // namespace

namespace {

std::string number(const json& j, const char* key) { return j.contains(key) ? j[key].dump() : std::string("-"); }

std::string header_text(const json& h) {
  std::string text = shown(h["type"]) + " \"" + shown(h["name"]) + "\" length " +
                     h["length"].dump();
  if (h.contains("autostart"))
    text += h["autostart"].is_null() ? " no autostart" : " autostart line " + h["autostart"].dump();
  if (h.contains("program_length")) text += " program " + h["program_length"].dump();
  if (h.contains("start")) text += " start " + h["start"].dump();
  if (h.contains("variable")) text += " variable " + hex(h["variable"].get<unsigned>());
  return text;
}

std::string block_text(const json& b) {
  char lead[64];
  std::snprintf(lead, sizeof lead, "  %4s ", b["number"].dump().c_str());
  std::string text = lead;
  if (b.contains("at")) text += shown(b["at"]) + " ";  // where in a recording it was found
  if (b.contains("id")) text += hex(b["id"].get<unsigned>()) + " " + shown(b["kind"]) + ": ";
  if (b.contains("flag")) {
    text += b.contains("header") ? "header " + header_text(b["header"]) + ", "
                                 : "data " + b["data_length"].dump() + " bytes, ";
    text += "flag " + hex(b["flag"].get<unsigned>()) + ", checksum " + shown(b["checksum"]);
  } else if (b.contains("data_length")) {
    text += "empty";
  }
  for (const char* key : {"pulses", "pulse_length", "repetitions", "jump", "level", "seconds", "length"})
    if (b.contains(key)) text += std::string(" ") + key + " " + b[key].dump();
  for (const char* key : {"name", "text", "identification"})
    if (b.contains(key)) text += " \"" + shown(b[key]) + "\"";
  if (b.contains("calls")) text += " calls " + b["calls"].dump();
  if (b.contains("selections")) text += " " + std::to_string(b["selections"].size()) + " selections";
  if (b.contains("texts")) text += " " + std::to_string(b["texts"].size()) + " texts";
  if (b.contains("not_decoded_because")) text += "not decoded: " + shown(b["not_decoded_because"]);
  text += sound_item_text(b);
  if (b.contains("pause")) text += ", pause " + b["pause"].dump() + " ms";
  return text + "\n";
}

}  // namespace

namespace {

std::string heading_text(const json& file, std::optional<std::size_t> blocks) {
  std::string out = shown(file["format"]) + " (" + shown(file["sureness"]);
  if (file.contains("note")) out += ": " + shown(file["note"]);
  if (file.contains("tie_broken_by_extension")) out += "; the extension broke a tie";
  out += "), " + file["size"].dump() + " bytes" + sound_heading_text(file);
  if (file.contains("revision")) out += ", revision " + shown(file["revision"]);
  if (blocks) out += ", " + std::to_string(*blocks) + " blocks";
  return out + "\n";
}

// A run of tracks of one layout. One size for all is said once; several: each sector's,
// in record order.
std::string layout_text(const json& layout) {
  std::string sizes;
  const json& all = layout["sizes"];
  bool one_size = std::all_of(all.begin(), all.end(), [&](const json& size) { return size == all.front(); });
  for (const json& size : all) {
    if (!sizes.empty()) sizes += " ";
    sizes += size.dump();
    if (one_size) break;
  }
  const std::size_t count = layout["tracks"].get<std::size_t>();
  return "    " + std::to_string(count) + (count == 1 ? " track" : " tracks") + " (from track " +
         layout["first_track"].dump() + ") of " + layout["sectors"].dump() +
         (layout["sectors"].get<std::size_t>() == 1 ? " sector" : " sectors") +
         (sizes.empty() ? std::string() : (one_size ? " of " : ": ") + sizes + " bytes") + "\n";
}

std::string fdi_text(const json& f) {
  std::string out = "  FDI image: " + f["cylinders"].dump() + " cylinders, " + f["heads"].dump() + " heads, " +
                    f["tracks"].dump() + " tracks";
  if (f["write_protected"].get<bool>()) out += ", write-protected";
  if (!shown(f["description"]).empty()) out += ", \"" + shown(f["description"]) + "\"";
  out += "\n";
  for (const json& layout : f["layouts"]) out += layout_text(layout);
  return out;
}

std::string catalogue_text(const json& file) {
  std::string out = "  " + shown(file["geometry"]) + ", label \"" + shown(file["label"]) +
                    "\", " + file["free_sectors_counted"].dump() + " free sectors, " +
                    file["deleted_files_counted"].dump() +
                    " deleted files, " + std::to_string(file["files"].size()) + " files\n";
  for (const json& f : file["files"]) {
    char line[160];
    std::snprintf(line, sizeof line, "  %-8s %s start %5s length %5s sectors %3s at track %3s sector %2s%s\n",
                  shown(f["name"]).c_str(), shown(f["type"]).c_str(),
                  f["start"].dump().c_str(), f["length"].dump().c_str(), f["sectors"].dump().c_str(),
                  f["track"].dump().c_str(), f["sector"].dump().c_str(), f["deleted"].get<bool>() ? " deleted" : "");
    out += line;
  }
  return out;
}

// A Hobeta or archive header, its members, a picture's kind and the warnings.
std::string details_text(const json& file) {
  std::string out;
  if (file.contains("header") && !file.contains("blocks")) {
    const json& h = file["header"];
    out += "  \"" + shown(h["name"]) + "\" type " + shown(h["type"]) + " start " +
           h["start"].dump() + " length " + h["length"].dump() + " sectors " + h["sectors"].dump() + ", checksum " +
           (h["checksum_good"].get<bool>() ? "good" : "bad") + "\n";
  }
  if (file.contains("members"))
    for (const json& m : file["members"])
      out += "  " + shown(m["name"]) + " " + shown(m["type"]) + " length " +
             m["length"].dump() + " packed " + m["packed_size"].dump() + " " + shown(m["method"]) + "\n";
  if (file.contains("kind") && !file.contains("blocks"))
    out += "  " + shown(file["kind"]) + ", " + number(file, "width") + " x " + number(file, "height") + "\n";
  if (file.contains("warnings"))
    for (const json& w : file["warnings"]) out += "  warning: " + shown(w) + "\n";
  return out;
}

}  // namespace

std::string render_text_heading(const json& file, std::optional<std::size_t> blocks) {
  std::string out = shown(file["path"]) + ": ";
  if (file.contains("error") && !file.contains("format")) return out + shown(file["error"]) + "\n";
  if (!file["recognised"].get<bool>()) {
    out += "not recognised";
    if (file.contains("guess")) out += " (nearest: " + shown(file["guess"]) + ")";
    return out + ": " + shown(file["why"]) + "\n";
  }
  return out + heading_text(file, blocks);
}

std::string render_text_block(const json& block) { return block_text(block); }

std::string render_text_rest(const json& file) {
  if (!file.contains("format")) return {};
  std::string out;
  if (file.contains("fdi")) out += fdi_text(file["fdi"]);
  if (file.contains("geometry")) out += catalogue_text(file);
  if (file.contains("error")) out += "  cannot be read: " + shown(file["error"]) + "\n";
  out += sound_summary_line(file);
  return out + details_text(file);
}

std::string render_text(const json& file) {
  const bool has_blocks = file.contains("blocks");
  std::string out = render_text_heading(file, has_blocks ? std::optional(file["blocks"].size()) : std::nullopt);
  if (has_blocks)
    for (const json& b : file["blocks"]) out += block_text(b);
  return out + render_text_rest(file);
}

}  // namespace zx::ferry
