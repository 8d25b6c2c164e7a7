// A small bitmap font for the labels of the cue plot: printable ASCII in cells of 5 x 8 pixels
// (capitals and digits 7 high, one row for descenders), drawn at any whole-number scale.
#pragma once
#include <stdint.h>

#include <string>

#include "indexed_image.h"

namespace font {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 8;
constexpr int kAdvance = 6;  // glyph and one column of space

// Pixels `text` takes across at `scale` (no trailing space).
int textWidth(const std::string& text, int scale);
// Draws `text` with its top-left corner at (x, y); characters outside printable ASCII draw as '?'.
void drawText(IndexedImage& image, int x, int y, const std::string& text, uint8_t colour, int scale);

}  // namespace font
