// Loading the imaging module on first use, and the picture functions that go through it.
//
// The module is looked for only beside the running program (found through /proc/self/exe),
// never through the library search path or the current directory: a module found in a
// place someone else may write would run their code inside every picture job.
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "screens/pcx_picture.h"
#include "screens/imaging_module.h"

namespace zx::screens {
namespace detail {
namespace {

struct LoadedModule {
  const ImagingTable* table = nullptr;
  std::string error;  // the loader's words when table is nullptr
};

LoadedModule load_module() {
  std::error_code ec;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {nullptr, "the running program cannot be found: " + ec.message()};
  std::filesystem::path dir = program.parent_path();
  const std::filesystem::path candidates[] = {dir.parent_path() / "lib" / "zxferry" / "modules" / kImagingModuleName,
                                              dir / kImagingModuleName};
  std::string first_error;
  for (const auto& path : candidates) {
    bool exists = std::filesystem::exists(path, ec);
    // A bare name would be searched for on the library path: the path is always absolute.
    // Lazy binding: the module itself is linked with no undefined symbols and bound in
    // full at load (-z now), so a library that lacks what it calls still fails here; the
    // libraries it brings bind what they call as they call it, as in a program linked
    // with them, instead of all of their thousands of symbols before the first picture.
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      std::string text = why ? why : path.string() + ": cannot be loaded";
      // The error of a module that is there but fails to load says more than that of one
      // that is missing.
      if (first_error.empty() || exists) first_error = text;
      if (exists) break;
      continue;
    }
    using Entry = const ImagingTable* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, kImagingEntry));
    const ImagingTable* table = entry ? entry() : nullptr;
    if (table == nullptr) return {nullptr, path.string() + ": has no " + kImagingEntry};
    if (table->layout != kImagingLayout)
      return {nullptr, path.string() + ": built for another version (table layout " + std::to_string(table->layout) +
                           ", this program wants " + std::to_string(kImagingLayout) + ")"};
    // Kept loaded for the rest of the process: the libraries it brings keep state.
    return {table, ""};
  }
  return {nullptr, first_error};
}

const LoadedModule& loaded_module() {
  static const LoadedModule loaded = load_module();
  return loaded;
}

PictureError no_imaging() { return PictureError{PictureErrorKind::no_imaging, imaging_load_error()}; }

}  // namespace

const ImagingTable* imaging() { return loaded_module().table; }

Result<std::pair<int, int>, PictureError> ping_picture(ByteSpan file) {
  auto kind = sniff_picture(file);
  if (!kind) return fail(PictureError{PictureErrorKind::not_a_picture, ""});
  const ImagingTable* table = imaging();
  if (table == nullptr) return fail(no_imaging());
  return table->ping(file, *kind);
}

namespace {

// The pixels of a BMP that its file does not hold, black: the rows after the last whole
// one in the file, and the pixels of a row cut part way. Rows lie in the file bottom row
// first unless the height is negative.
void blacken_missing(StoredPicture& picture, const BmpLayout& layout, std::size_t file_size) {
  if (static_cast<std::uint64_t>(picture.width) != layout.width ||
      static_cast<std::uint64_t>(picture.height) != layout.height)
    return;
  const std::uint64_t present = file_size > layout.data_offset ? file_size - layout.data_offset : 0;
  const std::uint64_t whole_rows = present / layout.row_size;
  const std::uint64_t cut_row_pixels = present % layout.row_size * 8 / layout.bits;
  const auto channels = static_cast<std::size_t>(picture.channels);
  for (std::uint64_t row = whole_rows; row < layout.height; ++row) {
    const std::uint64_t y = layout.top_down ? row : layout.height - 1 - row;
    for (std::uint64_t x = row == whole_rows ? cut_row_pixels : 0; x < layout.width; ++x) {
      std::uint16_t* pixel = picture.samples.data() + (y * layout.width + x) * channels;
      pixel[0] = pixel[1] = pixel[2] = 0;
      if (channels == 4) pixel[3] = 65535;
    }
  }
}

std::string compression_text(std::uint32_t compression) {
  switch (compression) {
    case 1:
    case 2: return "its run-length coded pixel data cannot be decoded";
    case 4: return "its JPEG-coded pixel data cannot be decoded";
    case 5: return "its PNG-coded pixel data cannot be decoded";
    default: return "its headers or pixel data cannot be decoded";
  }
}

// A BMP: its headers checked here, so that what is wrong is said in our words; pixel data
// cut short are read as far as they go (the library refuses them), the rest black.
Result<StoredPicture, PictureError> decode_bmp(const ImagingTable& table, ByteSpan file) {
  auto layout = bmp_layout(file);
  if (!layout) return fail(PictureError{PictureErrorKind::unreadable, "damaged BMP: " + layout.error()});
  // A BMP has alpha only in the header forms with an alpha mask and at 16 or 32 bits;
  // the library reads the spare palette byte of older forms as alpha.
  const bool allow_alpha = get_le32(file, 14) >= 56 && layout->bits >= 16;
  const std::size_t missing = bmp_missing_bytes(file);
  ByteVector whole;
  if (missing > 0) {
    // The rows the file lacks as zeros, and a file size field that counts them.
    whole.assign(file.begin(), file.end());
    whole.resize(file.size() + missing, 0);
    put_le32(whole, 2, static_cast<std::uint32_t>(whole.size()));
  }
  auto decoded = table.decode(missing > 0 ? ByteSpan(whole) : file, PictureKind::bmp, allow_alpha, 0, 0);
  if (!decoded) {
    if (decoded.error().kind != PictureErrorKind::unreadable) return decoded;
    return fail(PictureError{PictureErrorKind::unreadable, "damaged BMP: " + compression_text(layout->compression)});
  }
  if (missing > 0) blacken_missing(*decoded, *layout, file.size());
  return decoded;
}

}  // namespace

Result<StoredPicture, PictureError> decode_stored(ByteSpan file, int reduce_width, int reduce_height) {
  auto kind = sniff_picture(file);
  if (!kind) return fail(PictureError{PictureErrorKind::not_a_picture, ""});
  if (*kind == PictureKind::pcx) {
    // PCX goes to the suite's own reader, which needs no module.
    auto pcx = pcx::decode_pcx_picture(file, kMaxPixels);
    if (!pcx) {
      auto e = pcx.error();
      return fail(PictureError{e == pcx::PcxPictureError::too_large ? PictureErrorKind::too_large
                               : e == pcx::PcxPictureError::not_pcx ? PictureErrorKind::not_a_picture
                                                                    : PictureErrorKind::unreadable,
                               pcx::pcx_picture_error_text(e)});
    }
    StoredPicture stored;
    stored.width = pcx->width;
    stored.height = pcx->height;
    stored.samples.resize(pcx->rgb.size());
    for (std::size_t i = 0; i < pcx->rgb.size(); ++i) stored.samples[i] = static_cast<std::uint16_t>(pcx->rgb[i] * 257);
    return stored;
  }
  const ImagingTable* table = imaging();
  if (table == nullptr) return fail(no_imaging());
  if (*kind == PictureKind::bmp) return decode_bmp(*table, file);
  return table->decode(file, *kind, true, reduce_width, reduce_height);
}

std::optional<std::vector<float>> resample(const std::vector<float>& rgb, int width, int height, int target_width,
                                           int target_height, Filter filter) {
  const ImagingTable* table = imaging();
  if (table == nullptr) return std::nullopt;
  return table->resample(rgb, width, height, target_width, target_height, filter);
}

}  // namespace detail

bool init_picture_library() {
  const detail::ImagingTable* table = detail::imaging();
  if (table == nullptr) return false;
  table->init();
  return true;
}

std::string imaging_load_error() {
  const auto& loaded = detail::loaded_module();
  if (loaded.table != nullptr) return "";
  return std::string("pictures need ") + detail::kImagingModuleName + ": " + loaded.error;
}

}  // namespace zx::screens
