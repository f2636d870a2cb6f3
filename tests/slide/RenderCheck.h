#pragma once
// Comparing a rendered region of a sample slide with the pattern it shows.

#include "platform/Dib.h"
#include "slide/SampleSlide.h"

#include "SampleCheck.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace rendercheck {

// Picture pixel (i, j) of a region rendered from level-0 (x0, y0) with
// factor f shows level-0 point (x0 + i f, y0 + j f). layerAt gives the
// focal layer whose block covers that point (null: layer 0 everywhere).
// Pixels whose point lies outside width x height are skipped.
inline samplecheck::Error Compare(const CDib& picture, int x0, int y0, int factor, int level, int imageWidth,
                                  int imageHeight, const std::function<int(int, int)>& layerAt = {})
{
    std::vector<uint8_t> got, want;
    for (int j = 0; j < picture.GetHeight(); ++j) {
        const int y = y0 + j * factor;
        if (y < 0 || y >= imageHeight)
            continue;
        const uint8_t* row = picture.GetRow(j);
        for (int i = 0; i < picture.GetWidth(); ++i) {
            const int x = x0 + i * factor;
            if (x < 0 || x >= imageWidth)
                continue;
            const sample::Bgr c = sample::SampleColour(x, y, level, layerAt ? layerAt(x, y) : 0);
            want.insert(want.end(), {c.b, c.g, c.r});
            got.insert(got.end(), row + i * 3, row + i * 3 + 3);
        }
    }
    return samplecheck::Compare(got, want);
}

// Every pixel of the picture whose level-0 point lies outside the image
// equals grey.
inline bool OutsideIs(const CDib& picture, int x0, int y0, int factor, int imageWidth, int imageHeight, uint8_t grey)
{
    for (int j = 0; j < picture.GetHeight(); ++j)
        for (int i = 0; i < picture.GetWidth(); ++i) {
            const int x = x0 + i * factor, y = y0 + j * factor;
            if (x < imageWidth && y < imageHeight && x >= 0 && y >= 0)
                continue;
            const uint8_t* px = picture.GetRow(j) + i * 3;
            if (px[0] != grey || px[1] != grey || px[2] != grey)
                return false;
        }
    return true;
}

}  // namespace rendercheck
