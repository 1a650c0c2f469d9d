// The working screen of the picture converter, on graphics page 1 (pixel coordinates):
//
//   title              (0, 0), index 15
//   ZX window          area (320, 20) 256 x 192, label "ZX Spectrum"
//   source window      area (2, 20) 256 x 192, label "IBM PC"
//   help panel         area (2, 226) 160 x 80, label "Help", the menu lines inside
//   contrast panel     area (270, 226) 320 x 40, label "Contrast", 16 swatches
//   put colour panel   area (270, 280) 150 x 40, label "Put Color"
//   status line        black bar (0, 342)-(639, 349), text at (8, 342)
//
// A framed area at (x, y) of size w x h has the outline (x - 2, y - 2)-(x + w + 1,
// y + h + 1) and its label at (x + 2, y - 10); frames and labels in index 9.
#pragma once

#include <string_view>

#include "platform/display/display.h"
#include "screens/pcx_convert.h"

namespace zx::pcx {

constexpr int kFrameColour = 9;
constexpr int kKeepColour = 8;  // ink or paper choice: keep the cell's value
constexpr int kKeepBright = 2;  // bright choice: keep

// The colour the cell editor puts: ink and paper choices 0..8 (8 keeps), bright 0..2
// (2 keeps, and picks the automatic conversion's bright from the dominant colour).
struct PutColour {
  int ink = 7;
  int paper = 0;
  int bright = 0;
};

// The put colour applied to a cell, keeping what its choices say to keep.
void apply_put_colour(const PutColour& put, CellColour& cell);

// Draws the whole working screen: the display palette, page 1 active and visible and
// cleared, the title, the framed areas, the menu, the swatches, the put colour panel,
// "Ready" and the choice frames.
void draw_working_screen(display::Display& display, const ContrastTable& contrast, const PutColour& put);

// Clears the status bar and writes the text in the drawing colour.
void show_status(display::Display& display, std::string_view text);

// The frames that mark the current choices, drawn in the given colour (0 erases them).
void draw_ink_frame(display::Display& display, int choice, int colour);
void draw_paper_frame(display::Display& display, int choice, int colour);
void draw_bright_frame(display::Display& display, int choice, int colour);
void draw_choice_frames(display::Display& display, const PutColour& put, int colour);

}  // namespace zx::pcx
