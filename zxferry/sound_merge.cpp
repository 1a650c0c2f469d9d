// The takes are decoded one after another on this thread, so that the progress of each
// can be shown; each item is marked with the take it came from before the vote. A take
// in a file is decoded as it is read, and the pulses of every take's stretches wait in a
// temporary file (audio::StretchSpool) until the vote has chosen the ones written.
#include "zxferry/sound_merge.h"

#include <optional>

#include "audio/merge.h"
#include "zxferry/plan.h"
#include "zxferry/sound_convert.h"
#include "zxferry/sound_sources.h"

namespace zx::ferry {

namespace {

unsigned source_of(const audio::TapeItem& item) {
  return std::visit([](const auto& x) { return x.source; }, item);
}

// One take's items as they come, marked with the take and their stretches set aside.
class TakeItems final : public audio::TapeItemSink {
 public:
  TakeItems(audio::StretchSpool& spool, unsigned take) : spool_(spool), take_(take) {}
  void put(audio::TapeItem item) override {
    count_item(tally, item);
    std::visit([this](auto& x) { x.source = take_; }, item);
    if (auto* stretch = std::get_if<audio::PulseStretch>(&item)) spool_.set_aside(*stretch);
    items.push_back(std::move(item));
  }
  std::vector<audio::TapeItem> items;
  SoundTally tally;

 private:
  audio::StretchSpool& spool_;
  unsigned take_;
};

// "1-3, 5" of item numbers in order.
std::string ranges(const std::vector<std::size_t>& numbers) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    text += (text.empty() ? "" : ", ") + std::to_string(numbers[i]);
    if (j > i) text += "-" + std::to_string(numbers[j]);
    i = j + 1;
  }
  return text;
}

// Why the run cannot be made, or "".
std::string refused(const ConvertArgs& args) {
  if (args.inputs.size() < 2)
    return "--merge needs two or more takes of one tape (the two channels of a stereo recording are always merged)";
  if (!args.directory.empty() || args.output.empty()) return "--merge makes one tape: give -o OUTPUT";
  if (!args.picture_option.empty()) return args.picture_option + " is for pictures and screens; --merge makes a tape";
  if (args.options.from) return "--from reads the inputs as a tape or disk format; --merge takes sound";
  if (sound_target_of(args.to, args.output))
    return "--merge makes a tape or a disk image; play the merged tape into sound with a second convert";
  auto target = target_format(args.to, args.output);
  if (!target || !can_write(*target) || *target == Format::hobeta)
    return "cannot tell or cannot write the target format (give --to tap, tzx, trd, scl or fdi)";
  return "";
}

}  // namespace

std::string sources_text(const std::vector<audio::TapeItem>& items, const std::vector<std::string>& takes) {
  std::vector<std::vector<std::size_t>> numbers(takes.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const unsigned take = source_of(items[i]);
    if (take < takes.size()) numbers[take].push_back(i + 1);
  }
  std::string text;
  for (std::size_t t = 0; t < takes.size(); ++t) {
    if (numbers[t].empty()) continue;
    text += (text.empty() ? "" : "; ") + std::string(numbers[t].size() == 1 ? "block " : "blocks ") +
            ranges(numbers[t]) + " from " + takes[t];
  }
  return text;
}

int run_merge_convert(const ConvertArgs& args, FileSystem& files, Report& report) {
  if (const std::string why = refused(args); !why.empty()) return report.usage("convert", why);
  const Format target = *target_format(args.to, args.output);
  Outcome o;
  std::vector<std::vector<audio::TapeItem>> takes;
  audio::StretchSpool spool;
  int sample_rate = 0;
  for (std::size_t i = 0; i < args.inputs.size(); ++i) {
    const std::string& input = args.inputs[i];
    ConvertOptions options = args.options;
    options.sound_progress = sound_progress_for(report, input);
    TakeItems items(spool, static_cast<unsigned>(i));
    std::optional<Result<SoundDecoding, std::string>> decoding;
    if (auto stream = open_sound_stream(files, input, options)) {
      decoding = decode_sound_stream(*stream, options, items);
    } else {
      auto in = files.open_input(input);
      if (!in) {
        o.fail(input, in.error());
        continue;
      }
      decoding = decode_sound_input(in->bytes(), input, options);
      if (decoding && *decoding) {
        for (audio::TapeItem& item : (*decoding)->items) items.put(std::move(item));
      }
    }
    report.clear_progress();
    if (!decoding) {
      o.fail(input, "is not sound (a recording, a CSW or a PZX file); --merge takes the takes of one tape");
      continue;
    }
    if (!*decoding) {
      o.fail(input, decoding->error());
      continue;
    }
    o.say(input, summary_text(items.tally));
    if (sample_rate == 0) sample_rate = (*decoding)->sample_rate;
    takes.push_back(std::move(items.items));
  }
  int status = 0;
  if (o.failed()) {
    o.say(args.output, "not written");
    report.deliver(o, status);
    return status;
  }
  SoundDecoding merged;
  merged.sample_rate = sample_rate;
  merged.items = audio::merge_decodings(std::move(takes), audio::MergeClock::separate);
  std::vector<std::string> warnings;
  auto contents = contents_of_decoding(merged, args.options, warnings, &spool);
  if (!contents) {
    o.fail(args.output, contents.error());
  } else {
    o.say(args.output, "merged: " + summary_text(tally_of(merged.items)) + "; " + sources_text(merged.items, args.inputs));
    const Identities sources = identities_of(files, args.inputs);
    auto bytes = write_target(*contents, target, args.options, warnings);
    if (!bytes) {
      o.fail(args.output, bytes.error());
    } else {
      o.finish_warnings(args.output, warnings, args.common.strict);
      if (!o.failed()) {
        auto written = files.write_output(args.output, bytes->pieces, OutputOptions{args.common.force, &sources});
        if (!written) o.fail(args.output, written.error());
      }
    }
  }
  report.deliver(o, status);
  return status;
}

}  // namespace zx::ferry
