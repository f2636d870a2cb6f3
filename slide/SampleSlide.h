#pragma once
// Synthetic slides for tests, benchmarks and demonstrations.
//
// The picture is a smooth pattern of level-0 coordinates: two slow waves
// (period 20480 level-0 pixels) carry the colour across the whole slide and
// two faster ones (512 by 384 pixels) make neighbouring blocks differ; the
// faster waves fade with the level so coarse blocks stay smooth enough for
// JPEG. Each level and each focal layer adds a tint of its own, so a block
// of the wrong place, level or layer shows at once, while JPEG coding stays
// within a few grey levels of the pattern.
//
// Pixel (i, j) of a block of level L whose top-left corner lies at level-0
// (x, y) shows SampleColour(x + i * f, y + j * f, L, layer), f being the
// zoom step to the power L. Overview pixel (i, j) shows
// SampleColour(i * D, j * D, kOverviewLevel, 0), D being the overview
// divisor (image width / overview width, rounded up to the power of two
// the writer chose; MakeSampleSlide reports it).

#include "slide/KvTypes.h"

#include <cstdint>
#include <string>

namespace sample {

struct Bgr {
    uint8_t b = 0;
    uint8_t g = 0;
    uint8_t r = 0;
    friend bool operator==(const Bgr&, const Bgr&) = default;
};

// The level value with which the overview is drawn.
constexpr int kOverviewLevel = 15;

// Colour of level-0 point (x, y) in a block of level (0 to 15) on a focal
// layer.
Bgr SampleColour(int level0X, int level0Y, int level, int layer);

// The same with fine detail at full resolution: a brick-laid grid of cells
// 96 level-0 pixels wide with walls 3 pixels thick, one round nucleus per
// cell at a place and of a size of its own, and the level-0 coordinates of
// every fourth cell's corner printed in it (digits 9 x 15 pixels). The pixel
// at (x, y) stands for the footprint x footprint level-0 pixels from there
// and shows the share of walls, nucleus and print it covers, so coarser
// levels show the same cells blurred; the print shows up to a footprint of
// 4. Where no detail lies the colour is SampleColour's.
Bgr SampleCellColour(int level0X, int level0Y, int footprint, int level, int layer);

// Fills a top-down, unpadded BGR buffer of width * height pixels whose
// pixel (i, j) shows level-0 point (x0 + i * factor, y0 + j * factor).
// Gives the same bytes as SampleColour pixel by pixel, or with cells as
// SampleCellColour with the factor as footprint.
void FillSampleBlock(uint8_t* pixels, int width, int height, int x0, int y0, int factor, int level, int layer,
                     bool cells = false);

struct SampleOptions {
    int width = 24000;  // level-0 pixels
    int height = 18000;
    int levels = 6;         // 1 to 10
    int layers = 0;         // focal layers on each side: layers -n..n
    int zoomStep = 2;       // 2 or 4
    int frameWidth = 1280;  // multiples of 4; blocks are frame / 4
    int frameHeight = 960;
    int quality = 75;                       // JPEG quality 1 to 100
    int64_t dataFileMaxBytes = 2000000000;  // a new data file starts once one is larger
    int magnification = 40;
    float pixelSize = 0.0001f;
    int threads = 4;  // coding threads (1 or more)
    // Cells at full resolution over the pattern (SampleCellColour), so the
    // picture sharpens visibly level by level; off: the smooth pattern.
    bool cells = false;
    // Write only the index: block offsets and sizes are made up and no data
    // file is written (for index benchmarks).
    bool indexOnly = false;
};

struct SampleResult {
    int dataFiles = 0;
    int tileRecords = 0;
    int levelRecords = 0;
    int overviewWidth = 0;
    int overviewHeight = 0;
    int overviewDivisor = 0;
    friend bool operator==(const SampleResult&, const SampleResult&) = default;
};

// Writes a slide at path (a name with an extension, such as "S.TMAP") and
// its data files: frames of 4 x 4 blocks on a regular grid; tile records
// carrying levels 0 to 2 (zoom step 2) or 0 and 1 (zoom step 4); level
// records for the coarser levels, cut from the whole mosaic; the main
// plane everywhere and the other focal layers over the middle half of the
// frame grid; the overview as the last block of the last data file.
// KV_OK, KV_INVALID (bad options, why says which), KV_FILE_ERROR,
// KV_NO_MEMORY or KV_TOO_MANY_FILES.
KV_RV MakeSampleSlide(const std::string& path, const SampleOptions& options, SampleResult* result = nullptr,
                      std::string* why = nullptr);

}  // namespace sample
