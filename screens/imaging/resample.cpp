#include "screens/imaging/imaging.h"

#include <vips/vips.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace zx::screens::imaging {
namespace {

void init_vips() {
  static std::once_flag once;
  std::call_once(once, [] {
    VIPS_INIT("zxferry");
    // One thread per picture (callers run pictures side by side) and no cache of
    // operations between pictures.
    vips_concurrency_set(1);
    vips_cache_set_max(0);
  });
}

struct Unref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using ImagePtr = std::unique_ptr<VipsImage, Unref>;

}  // namespace

std::optional<std::vector<float>> resample(const std::vector<float>& rgb, int width, int height, int tw, int th,
                                           Filter filter) {
  init_vips();
  ImagePtr in(vips_image_new_from_memory(rgb.data(), rgb.size() * sizeof(float), width, height, 3, VIPS_FORMAT_FLOAT));
  if (!in) return std::nullopt;
  double hscale = static_cast<double>(tw) / width, vscale = static_cast<double>(th) / height;
  VipsImage* raw = nullptr;
  int status;
  if (filter == Filter::area && hscale <= 1.0 && vscale <= 1.0)
    status = vips_shrink(in.get(), &raw, 1.0 / hscale, 1.0 / vscale, nullptr);
  else
    status = vips_resize(in.get(), &raw, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LANCZOS3, nullptr);
  if (status != 0) {
    vips_error_clear();
    return std::nullopt;
  }
  ImagePtr out(raw);
  // Rounding may leave the result a pixel off: cut or extend (repeating the edge) to the
  // exact size.
  if (vips_image_get_width(out.get()) != tw || vips_image_get_height(out.get()) != th) {
    VipsImage* fixed = nullptr;
    if (vips_embed(out.get(), &fixed, 0, 0, tw, th, "extend", VIPS_EXTEND_COPY, nullptr) != 0) {
      vips_error_clear();
      return std::nullopt;
    }
    out.reset(fixed);
  }
  std::size_t size = 0;
  void* memory = vips_image_write_to_memory(out.get(), &size);
  if (memory == nullptr || size != static_cast<std::size_t>(tw) * static_cast<std::size_t>(th) * 3 * sizeof(float)) {
    g_free(memory);
    vips_error_clear();
    return std::nullopt;
  }
  std::vector<float> result(static_cast<std::size_t>(tw) * static_cast<std::size_t>(th) * 3);
  std::memcpy(result.data(), memory, size);
  g_free(memory);
  return result;
}

}  // namespace zx::screens::imaging
