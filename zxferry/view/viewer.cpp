#include "zxferry/view/viewer.h"

#include "platform/file.h"

namespace zx::view {

ViewKey view_key(const std::string& name) {
  if (name == "right" || name == "down" || name == "pgdn" || name == " " || name == "n") return ViewKey::next;
  if (name == "left" || name == "up" || name == "pgup" || name == "p") return ViewKey::previous;
  if (name == "c") return ViewKey::palette;
  if (name == "s") return ViewKey::save;
  if (name == "escape" || name == "q") return ViewKey::quit;
  return ViewKey::none;
}

Viewer::Viewer(std::vector<screens::FoundScreen> screens, std::string save_prefix)
    : screens_(std::move(screens)), prefix_(std::move(save_prefix)) {}

const std::string& Viewer::palette_name() const {
  static std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (auto n : screens::palette_names()) out.emplace_back(n);
    return out;
  }();
  return names[palette_ % names.size()];
}

std::string Viewer::title() const {
  if (screens_.empty()) return "no screen";
  return std::to_string(index_ + 1) + "/" + std::to_string(screens_.size()) + " " + screens_[index_].where + " - " +
         palette_name();
}

bool Viewer::press(ViewKey key) {
  if (screens_.empty()) return key != ViewKey::quit;
  switch (key) {
    case ViewKey::next: index_ = (index_ + 1) % screens_.size(); break;
    case ViewKey::previous: index_ = (index_ + screens_.size() - 1) % screens_.size(); break;
    case ViewKey::palette: palette_ = (palette_ + 1) % screens::palette_names().size(); break;
    case ViewKey::save: {
      auto png = screens::encode_picture({frame()}, screens::PictureFormat::png);
      // An earlier picture of the same name stays: the new one takes the next suffix.
      std::string name = prefix_ + "_" + std::to_string(index_ + 1) + ".png";
      for (int n = 2; platform::exists(name); ++n)
        name = prefix_ + "_" + std::to_string(index_ + 1) + "-" + std::to_string(n) + ".png";
      if (png && platform::write_whole_file(name, *png))
        message_ = "saved " + name;
      else
        message_ = "cannot write " + name;
      break;
    }
    case ViewKey::quit: return false;
    case ViewKey::none: break;
  }
  return true;
}

screens::RgbImage Viewer::frame() const {
  if (screens_.empty()) return screens::RgbImage{screens::kWidth, screens::kHeight,
                                                std::vector<std::uint32_t>(screens::kWidth * screens::kHeight, 0)};
  screens::RenderOptions o;
  o.palette = *screens::palette_by_name(palette_name());
  o.flash_phase = phase_;
  return screens::render_found(screens_[index_], o);
}

}  // namespace zx::view
