#include "zxferry/view/play_device.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <ostream>

#include "platform/file.h"

namespace zx::view {

namespace {

// How far ahead of what is heard samples are queued, and how long a device may take
// no sound before it counts as stopped.
constexpr std::uint32_t kAheadMs = 250;
constexpr std::uint32_t kStalledMs = 3000;

class SdlSoundOut final : public SoundOut {
 public:
  SdlSoundOut(SDL_AudioDeviceID device, std::uint32_t rate, std::uint32_t buffer)
      : device_(device), rate_(rate), buffer_(buffer) {}
  ~SdlSoundOut() override {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  SdlSoundOut(const SdlSoundOut&) = delete;
  SdlSoundOut& operator=(const SdlSoundOut&) = delete;

  Status<std::string> write(std::span<const std::int16_t> samples) override {
    const auto bytes = static_cast<Uint32>(samples.size_bytes());
    if (SDL_QueueAudio(device_, samples.data(), bytes) != 0)
      return fail(std::string("the sound device took no sound: ") + SDL_GetError());
    queued_ += samples.size();
    if (!started_) {
      SDL_PauseAudioDevice(device_, 0);
      started_ = true;
    }
    return wait_until(static_cast<Uint32>(rate_ * kAheadMs / 1000 * sizeof(std::int16_t)));
  }
  std::uint64_t heard() const override {
    const std::uint64_t waiting = SDL_GetQueuedAudioSize(device_) / sizeof(std::int16_t);
    return queued_ > waiting ? queued_ - waiting : 0;
  }
  Status<std::string> finish() override {
    ZX_TRY(wait_until(0));
    // The device's own buffer still holds the last samples.
    SDL_Delay(buffer_ * 1000 / rate_ + 50);
    return {};
  }

 private:
  // Waits while more than bytes are queued; a queue that does not shrink for a while
  // means the device has stopped.
  Status<std::string> wait_until(Uint32 bytes) {
    Uint32 queued = SDL_GetQueuedAudioSize(device_);
    Uint64 since = SDL_GetTicks64();
    while (queued > bytes) {
      SDL_Delay(5);
      const Uint32 now = SDL_GetQueuedAudioSize(device_);
      if (now != queued) {
        queued = now;
        since = SDL_GetTicks64();
      } else if (SDL_GetTicks64() - since > kStalledMs) {
        return fail(std::string("the sound device stopped playing"));
      }
    }
    return {};
  }

  SDL_AudioDeviceID device_;
  std::uint32_t rate_;
  std::uint32_t buffer_;  // samples in the device's buffer
  std::uint64_t queued_ = 0;
  bool started_ = false;
};

// Standard error pointed at /dev/null while it lives. The sound libraries SDL loads (ALSA
// above all) write their own diagnostics there when they find no card; the program says
// once, in its own words, why there is no sound.
class QuietStandardError {
 public:
  QuietStandardError() : saved_(::dup(STDERR_FILENO)) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_;
};

Result<SDL_AudioDeviceID, std::string> open_device(std::uint32_t rate, SDL_AudioSpec& have) {
  QuietStandardError quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::string reason = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return fail("no sound device: " + (reason.empty() ? std::string("none could be opened") : reason));
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  const char* requested = SDL_getenv("SDL_AUDIODRIVER");
  const std::string current = driver != nullptr ? driver : "";
  if ((current == "dummy" || current == "disk") && (requested == nullptr || current != requested)) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return fail(std::string("no sound device to play on"));
  }
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(rate);
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 2048;
  // No changes allowed: SDL converts to what the device takes, so the samples are ours.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    std::string reason = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return fail("no sound device: " + reason);
  }
  return device;
}

}  // namespace

Result<std::unique_ptr<SoundOut>, std::string> open_sound_device(std::uint32_t rate) {
  // The program ends on Ctrl-C as any other; SDL need not catch it.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_AudioSpec have{};
  ZX_TRY_ASSIGN(device, open_device(rate, have));
  return std::unique_ptr<SoundOut>(std::make_unique<SdlSoundOut>(*device, rate, have.samples));
}

int run_play(const std::string& file, std::ostream& err) {
  auto bytes = platform::read_input(file);
  if (!bytes) {
    err << "zxferry: " << file << ": cannot read: " << platform::stream_error_text(bytes.error()) << "\n";
    return 1;
  }
  auto tape = prepare_play(*bytes);
  if (!tape) {
    err << "zxferry: " << file << ": " << tape.error() << "\n";
    return 1;
  }
  const PlayOptions options;
  auto device = open_sound_device(options.rate);
  if (!device) {
    err << "zxferry: play: " << device.error() << "\n";
    return 1;
  }
  StatusLine line(err, ::isatty(STDERR_FILENO) == 1);
  auto played = play(*tape, options, **device, line.callback());
  line.end();
  if (!played) {
    err << "zxferry: " << file << ": " << played.error() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace zx::view
