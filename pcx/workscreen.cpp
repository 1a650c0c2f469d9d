#include "pcx/workscreen.h"

#include "screens/screen.h"

namespace zx::pcx {

namespace {

constexpr const char* kMenu[] = {
    "1-Load PCX File", "2-New Fragment", "3-Save ZX picture", "4-B/W convert", "5-Color convert",
    "6-Set colors",    "7-Set contrast", "8-Auto Color",      "9-",            "0-Quit",
};

void framed_area(display::Display& display, int x, int y, int w, int h, std::string_view label) {
  display.rectangle(x - 2, y - 2, x + w + 1, y + h + 1);
  display.out_text(x + 2, y - 10, label);
}

void choice_frame(display::Display& display, int choice, int top, int colour) {
  display.set_color(colour);
  display.rectangle(273 + 10 * choice, top, 283 + 10 * choice, top + 9);
}

void draw_put_colour_panel(display::Display& display) {
  for (int c = 0; c < 8; ++c) {
    int x = 274 + 10 * c;
    for (int top : {284, 294}) {
      for (int y = top; y < top + 8; ++y) {
        for (int k = 0; k < 8; ++k) display.put_pixel(x + k, y, k < 4 ? 2 * c : 2 * c + 1);
      }
    }
  }
  display.out_text(354, 284, "t");
  display.out_text(354, 294, "t");
  display.out_text(275, 304, "0");
  display.out_text(285, 304, "1");
  display.out_text(295, 304, "t");
  display.out_text(364, 284, "INK");
  display.out_text(364, 294, "PAPER");
  display.out_text(364, 304, "BRIGHT");
}

}  // namespace

void apply_put_colour(const PutColour& put, CellColour& cell) {
  if (put.ink < kKeepColour) cell.ink = put.ink;
  if (put.paper < kKeepColour) cell.paper = put.paper;
  if (put.bright < kKeepBright) cell.bright = put.bright;
}

void draw_ink_frame(display::Display& display, int choice, int colour) { choice_frame(display, choice, 283, colour); }
void draw_paper_frame(display::Display& display, int choice, int colour) { choice_frame(display, choice, 293, colour); }
void draw_bright_frame(display::Display& display, int choice, int colour) { choice_frame(display, choice, 303, colour); }

void draw_choice_frames(display::Display& display, const PutColour& put, int colour) {
  draw_ink_frame(display, put.ink, colour);
  draw_paper_frame(display, put.paper, colour);
  draw_bright_frame(display, put.bright, colour);
}

void show_status(display::Display& display, std::string_view text) {
  display.bar(0, 342, 639, 349);
  display.out_text(8, 342, text);
}

void draw_working_screen(display::Display& display, const ContrastTable& contrast, const PutColour& put) {
  display.set_all_palette(screens::kDisplayEga);
  display.set_active_page(1);
  display.set_visible_page(1);
  display.clear_page();
  display.set_color(15);
  display.out_text(0, 0, "Graphics convertor IBM PC to ZX Spectrum");
  display.set_color(kFrameColour);
  framed_area(display, kZxX, kZxY, 256, 192, "ZX Spectrum");
  framed_area(display, kSourceX, kSourceY, 256, 192, "IBM PC");
  framed_area(display, 2, 226, 160, 80, "Help");
  framed_area(display, 270, 226, 320, 40, "Contrast");
  framed_area(display, 270, 280, 150, 40, "Put Color");
  for (int i = 0; i < 10; ++i) display.out_text(17, 226 + 8 * i, kMenu[i]);
  for (int level = 0; level < 16; ++level) draw_contrast_swatch(display, contrast, level);
  draw_put_colour_panel(display);
  show_status(display, "Ready");
  draw_choice_frames(display, put, kFrameColour);
}

}  // namespace zx::pcx
