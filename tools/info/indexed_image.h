// A picture of palette indices, the form the cue plot is drawn in and written as PNG.
#pragma once
#include <stdint.h>

#include <vector>

struct Rgb {
    uint8_t r, g, b;
};

struct IndexedImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // row by row, one palette index each
    std::vector<Rgb> palette;     // at most 256 colours

    IndexedImage(int w, int h, uint8_t background) : width(w), height(h), pixels(size_t(w) * size_t(h), background) {}
    void set(int x, int y, uint8_t colour) {
        if (x >= 0 && y >= 0 && x < width && y < height) pixels[size_t(y) * size_t(width) + size_t(x)] = colour;
    }
    uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    void fill(int x, int y, int w, int h, uint8_t colour) {
        for (int yy = y; yy < y + h; ++yy)
            for (int xx = x; xx < x + w; ++xx) set(xx, yy, colour);
    }
};
