#include "slide/SampleSlide.h"

#include "platform/DataFile.h"
#include "platform/ImageLoader.h"
#include "slide/QL_Interface.h"
#include "slide/TmapFormat.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace sample {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSlow = kTwoPi / 20480.0;         // slow waves, along x
constexpr double kSlowY = 0.7 * kTwoPi / 20480.0;  // and along y
constexpr double kFastX = kTwoPi / 512.0;
constexpr double kFastY = kTwoPi / 384.0;

// The per-axis factors of the pattern; the pattern is a sum of products
// of these, so a block needs them once per column and once per row.
struct AxisX {
    double slowSin, slowCos, fastSin, fastCos;
    explicit AxisX(int x)
        : slowSin(std::sin(kSlow * x)),
          slowCos(std::cos(kSlow * x)),
          fastSin(std::sin(kFastX * x)),
          fastCos(std::cos(kFastX * x))
    {
    }
};
struct AxisY {
    double slowSin, slowCos, fastSin, fastCos;
    explicit AxisY(int y)
        : slowSin(std::sin(kSlowY * y)),
          slowCos(std::cos(kSlowY * y)),
          fastSin(std::sin(kFastY * y)),
          fastCos(std::cos(kFastY * y))
    {
    }
};

struct Tint {
    double r, g, b, fastAmplitude;
    Tint(int level, int layer)
        : r(16.0 * ((level * 5) % 7) - 48.0),
          g(12.0 * ((level * 3) % 5) - 24.0),
          b(25.0 * layer),
          fastAmplitude(50.0 / static_cast<double>(1 << std::clamp(level, 0, 15)))
    {
    }
};

inline uint8_t Channel(double v)
{
    v = v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v);
    return static_cast<uint8_t>(v + 0.5);
}

// Inlined into the block filler: it runs once per pixel of every sample.
[[gnu::always_inline]] inline Bgr Colour(const AxisX& ax, const AxisY& ay, const Tint& t)
{
    const double wave1 = ax.slowSin * ay.slowCos + ax.slowCos * ay.slowSin;  // sin(x + y)
    const double wave2 = ax.slowCos * ay.slowCos - ax.slowSin * ay.slowSin;  // cos(x + y)
    // Two fast waves a quarter period apart, so that every channel does not
    // stand still where one of them does.
    const double fast1 = t.fastAmplitude * (ax.fastSin * ay.fastCos);
    const double fast2 = t.fastAmplitude * (ax.fastCos * ay.fastSin);
    Bgr c;
    c.r = Channel(150.0 + 60.0 * wave1 + fast1 + t.r);
    c.g = Channel(135.0 + 50.0 * wave2 + fast2 + t.g);
    c.b = Channel(165.0 - 45.0 * wave1 + 30.0 * wave2 - 0.5 * (fast1 + fast2) + t.b);
    return c;
}

// ---- The cell detail ------------------------------------------------------------------
//
// A brick-laid grid of cells (walls along the cell borders, every other row
// shifted by half a cell), one round nucleus per cell at a place and size of
// its own, and the level-0 coordinates of every fourth cell printed in its
// top-left corner. A pixel that covers f x f level-0 pixels shows the part
// of each that it covers (the walls exactly, the nuclei with an edge one
// pixel wide, the print for f up to 4), so coarse levels show the same
// cells blurred instead of aliased.

constexpr int kCell = 96;  // level-0 pixels
constexpr int kWall = 3;
constexpr int kLabelEvery = 4;  // cells
constexpr int kGlyphScale = 3;  // level-0 pixels per font pixel
constexpr int kGlyphAdvance = 4 * kGlyphScale;
constexpr int kLineAdvance = 7 * kGlyphScale;
constexpr int kLabelInset = kWall + 4;

// 3 x 5 digits, one row per 3 bits, top row first.
constexpr uint16_t kDigits[10] = {
    0b111'101'101'101'111, 0b010'110'010'010'111, 0b111'001'111'100'111, 0b111'001'111'001'111, 0b101'101'111'001'001,
    0b111'100'111'001'111, 0b111'100'111'101'111, 0b111'001'010'010'010, 0b111'101'111'101'111, 0b111'101'111'001'111,
};

// Division rounding down, by a constant the compiler turns into a multiply.
template <int64_t B>
int64_t FloorDiv(int64_t a)
{
    return a >= 0 ? a / B : -((-a + B - 1) / B);
}

// Level-0 pixels of [0, t) that lie on walls of period kCell starting at
// `phase`.
int64_t WallPixelsBefore(int64_t t, int64_t phase)
{
    const int64_t u = t - phase;
    const int64_t whole = FloorDiv<kCell>(u);
    return whole * kWall + std::min<int64_t>(u - whole * kCell, kWall);
}

// Share of [a, a + f) on walls.
double WallCover(int64_t a, int f, int64_t phase)
{
    return static_cast<double>(WallPixelsBefore(a + f, phase) - WallPixelsBefore(a, phase)) / f;
}

uint32_t Hash(int64_t c, int64_t r)
{
    uint32_t h = static_cast<uint32_t>(c) * 0x9E3779B1u ^ static_cast<uint32_t>(r) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// Whether level-0 point (x, y) is printed: a digit of the coordinates of
// the labelled cell it lies in.
bool Inked(int64_t x, int64_t y)
{
    const int64_t row = FloorDiv<kCell>(y);
    if (row % kLabelEvery != 0)
        return false;  // labelled rows are never shifted
    const int64_t col = FloorDiv<kCell>(x);
    if (col % kLabelEvery != 0)
        return false;
    const int64_t cx = col * kCell, cy = row * kCell;
    const int64_t lx = x - cx - kLabelInset, ly = y - cy - kLabelInset;
    if (lx < 0 || ly < 0 || ly >= 2 * kLineAdvance)
        return false;
    const int line = static_cast<int>(ly / kLineAdvance);
    const int gy = static_cast<int>(ly % kLineAdvance) / kGlyphScale;
    const int64_t glyph = lx / kGlyphAdvance;
    const int gx = static_cast<int>(lx % kGlyphAdvance) / kGlyphScale;
    if (gy >= 5 || gx >= 3)
        return false;
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(line == 0 ? cx : cy));
    if (glyph >= n)
        return false;
    const uint16_t bits = kDigits[digits[glyph] - '0'];
    return (bits >> ((4 - gy) * 3 + (2 - gx))) & 1;
}

// Share of the f x f pixel at (x, y) that the cell's nucleus covers.
double NucleusCover(int64_t x, int64_t y, int f)
{
    const double px = static_cast<double>(x) + 0.5 * f, py = static_cast<double>(y) + 0.5 * f;
    const int64_t row = FloorDiv<kCell>(static_cast<int64_t>(py));
    const int64_t shift = (row & 1) ? kCell / 2 : 0;
    const int64_t col = FloorDiv<kCell>(static_cast<int64_t>(px) - shift);
    const uint32_t h = Hash(col, row);
    const double radius = 12.0 + static_cast<double>(h & 7u);
    const double cx = static_cast<double>(col * kCell + shift) + kCell / 2 + static_cast<double>((h >> 3) % 25u) - 12.0;
    const double cy = static_cast<double>(row * kCell) + kCell / 2 + static_cast<double>((h >> 8) % 25u) - 12.0;
    const double d2 = (px - cx) * (px - cx) + (py - cy) * (py - cy);
    const double reach = radius + f;
    if (d2 >= reach * reach)
        return 0.0;  // the edge lies more than a pixel away
    const double d = std::sqrt(d2);
    const double edge = std::clamp((radius - d) / f + 0.5, 0.0, 1.0);
    // A nucleus smaller than the pixel covers at most its own area of it.
    const double area = 3.14159265358979 * radius * radius / (static_cast<double>(f) * f);
    return std::min(edge, area);
}

// Share of the f x f pixel at (x, y) that is printed.
double InkCover(int64_t x, int64_t y, int f)
{
    if (f > 4)
        return 0.0;
    // Most pixels lie in no labelled cell's print band.
    const int64_t row = FloorDiv<kCell>(y), lastRow = FloorDiv<kCell>(y + f - 1);
    const int64_t band = y - row * kCell - kLabelInset;
    if (row == lastRow && (row % kLabelEvery != 0 || band + f <= 0 || band >= 2 * kLineAdvance))
        return 0.0;
    int inked = 0;
    for (int j = 0; j < f; ++j)
        for (int i = 0; i < f; ++i)
            inked += Inked(x + i, y + j);
    return static_cast<double>(inked) / (f * f);
}

inline double Mix(double base, double ink, double share) { return base + (ink - base) * share; }

// The smooth pattern's colour with walls, nucleus and print laid over it.
Bgr WithCells(Bgr c, double wall, double nucleus, double ink, const Tint& t)
{
    double r = c.r, g = c.g, b = c.b;
    r = Mix(r, 125.0 + t.r, 0.8 * wall);
    g = Mix(g, 55.0 + t.g, 0.8 * wall);
    b = Mix(b, 120.0 + t.b, 0.8 * wall);
    r = Mix(r, 70.0 + t.r, 0.85 * nucleus);
    g = Mix(g, 35.0 + t.g, 0.85 * nucleus);
    b = Mix(b, 140.0 + t.b, 0.85 * nucleus);
    r = Mix(r, 20.0, ink);
    g = Mix(g, 20.0, ink);
    b = Mix(b, 20.0, ink);
    return Bgr{Channel(b), Channel(g), Channel(r)};
}

// The smooth pattern at (x, y) with the cells over the f x f pixels there.
Bgr CellColour(const AxisX& ax, const AxisY& ay, const Tint& t, int64_t x, int64_t y, int f, double wallX)
{
    const double wallY = WallCover(y, f, 0);
    const double wall = 1.0 - (1.0 - wallX) * (1.0 - wallY);
    return WithCells(Colour(ax, ay, t), wall, NucleusCover(x, y, f), InkCover(x, y, f), t);
}

// Walls across x for the row of cells the pixel's centre lies in (every
// other row is shifted by half a cell).
int64_t WallPhase(int64_t y, int f) { return (FloorDiv<kCell>(y + f / 2) & 1) ? kCell / 2 : 0; }

}  // namespace

Bgr SampleColour(int level0X, int level0Y, int level, int layer)
{
    return Colour(AxisX(level0X), AxisY(level0Y), Tint(level, layer));
}

Bgr SampleCellColour(int level0X, int level0Y, int footprint, int level, int layer)
{
    const int f = std::max(1, footprint);
    return CellColour(AxisX(level0X), AxisY(level0Y), Tint(level, layer), level0X, level0Y, f,
                      WallCover(level0X, f, WallPhase(level0Y, f)));
}

void FillSampleBlock(uint8_t* pixels, int width, int height, int x0, int y0, int factor, int level, int layer,
                     bool cells)
{
    std::vector<AxisX> xs;
    xs.reserve(static_cast<size_t>(width));
    for (int i = 0; i < width; ++i)
        xs.emplace_back(x0 + i * factor);
    // With cells, the walls across x for the two kinds of cell rows.
    const int f = std::max(1, factor);
    std::vector<double> walls[2];
    if (cells) {
        for (int phase = 0; phase < 2; ++phase) {
            walls[phase].reserve(static_cast<size_t>(width));
            for (int i = 0; i < width; ++i)
                walls[phase].push_back(WallCover(int64_t{x0} + int64_t{i} * factor, f, phase ? kCell / 2 : 0));
        }
    }
    const Tint tint(level, layer);
    for (int j = 0; j < height; ++j) {
        const int y = y0 + j * factor;
        const AxisY ay(y);
        uint8_t* p = pixels + static_cast<size_t>(j) * static_cast<size_t>(width) * 3;
        const std::vector<double>& rowWalls = walls[cells && WallPhase(y, f) != 0 ? 1 : 0];
        for (int i = 0; i < width; ++i, p += 3) {
            const AxisX& ax = xs[static_cast<size_t>(i)];
            const Bgr c = cells ? CellColour(ax, ay, tint, int64_t{x0} + int64_t{i} * factor, y, f,
                                             rowWalls[static_cast<size_t>(i)])
                                : Colour(ax, ay, tint);
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
    }
}

namespace {

// One block to code: its place at level 0, its size and level.
struct BlockJob {
    int x = 0, y = 0, width = 0, height = 0, factor = 1, level = 0, layer = 0;
};

// One unit that lands in a single data file: a frame's blocks, a level
// record's block, or the overview.
struct Unit {
    enum Kind { Frame, Level, Overview } kind = Frame;
    int record = 0;  // index into the tile or level records
    std::vector<BlockJob> blocks;
};

void ParallelFor(size_t count, int threads, const std::function<void(size_t)>& body)
{
    std::atomic<size_t> next{0};
    const auto worker = [&] {
        for (size_t i = next++; i < count; i = next++)
            body(i);
    };
    const int extra = std::max(0, std::min<int>(threads, static_cast<int>(count)) - 1);
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(extra));
    for (int t = 0; t < extra; ++t)
        pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool)
        t.join();
}

bool Invalid(std::string* why, const char* text)
{
    if (why)
        *why = text;
    return false;
}

// What failed on which file, with the system's reason.
bool FileFailed(std::string* why, const char* what, const std::string& path)
{
    const int error = errno;
    if (why)
        *why = std::string(what) + " " + path + (error != 0 ? std::string(": ") + std::strerror(error) : std::string());
    return false;
}

bool CheckOptions(const SampleOptions& o, std::string* why)
{
    if (o.width < 1 || o.height < 1)
        return Invalid(why, "width and height must be positive");
    if (o.levels < 1 || o.levels > tmap::kMaxLevels)
        return Invalid(why, "levels must be 1 to 10");
    if (o.layers < 0 || o.layers > 10)
        return Invalid(why, "layers must be 0 to 10");
    if (o.zoomStep != 2 && o.zoomStep != 4)
        return Invalid(why, "zoom step must be 2 or 4");
    if (o.frameWidth < 4 || o.frameHeight < 4 || o.frameWidth % 4 || o.frameHeight % 4 ||
        o.frameWidth / 4 > tmap::kMaxBlockSide || o.frameHeight / 4 > tmap::kMaxBlockSide ||
        int64_t{o.frameWidth / 4} * (o.frameHeight / 4) > tmap::kMaxBlockPixels)
        return Invalid(why, "frame sides must be multiples of 4 with blocks of at most 1024 x 1024 pixels");
    if (o.quality < 1 || o.quality > 100)
        return Invalid(why, "quality must be 1 to 100");
    if (o.dataFileMaxBytes < 1 || o.dataFileMaxBytes > 2000000000)
        return Invalid(why, "data-file size limit must be 1 to 2000000000 bytes");
    if (o.threads < 1)
        return Invalid(why, "threads must be 1 or more");
    const int cols = (o.width + o.frameWidth - 1) / o.frameWidth;
    const int rows = (o.height + o.frameHeight - 1) / o.frameHeight;
    if (cols > 32767 || rows > 32767)
        return Invalid(why, "too many frames for the frame grid");
    // The records the slide will have (the main plane everywhere, the other
    // layers over the middle half of the grid), within what a reader takes.
    // (Its level records, a third of its frames at most, always are.)
    TMAPHeader planned;
    planned.SetMagic(5);
    planned.SetFocalLayers(o.layers);
    planned.SetColumns(cols);
    planned.SetRows(rows);
    const int64_t layerFrames = int64_t{cols - cols / 4 * 2} * (rows - rows / 4 * 2);
    const std::string refusal =
        tmap::TileRecordRefusal(planned, int64_t{cols} * rows + 2 * int64_t{o.layers} * layerFrames);
    if (!refusal.empty()) {
        if (why)
            *why = refusal;
        return false;
    }
    return true;
}

}  // namespace

KV_RV MakeSampleSlide(const std::string& path, const SampleOptions& o, SampleResult* result, std::string* why)
{
    if (!CheckOptions(o, why))
        return KV_INVALID;
    if (tmap::DataFileName(path, 0).empty()) {
        Invalid(why, "the slide name needs an extension");
        return KV_INVALID;
    }
    const int zoom = o.zoomStep;
    const int levels = o.levels;
    const int bw = o.frameWidth / 4, bh = o.frameHeight / 4;
    const int cols = (o.width + o.frameWidth - 1) / o.frameWidth;
    const int rows = (o.height + o.frameHeight - 1) / o.frameHeight;
    const int recordLevels = std::min(levels, zoom == 2 ? 3 : 2);  // levels the tile records carry

    // The frames' blocks, level by level, row by row, as the records list them.
    std::vector<BlockJob> frameBlocks;
    for (int level = 0, f = 1; level < recordLevels; ++level, f *= zoom) {
        const int per = 4 / f;  // blocks per frame side at this level
        for (int r = 0; r < per; ++r)
            for (int c = 0; c < per; ++c)
                frameBlocks.push_back({c * bw * f, r * bh * f, bw, bh, f, level, 0});
    }

    std::vector<TMAPTileRecord> tiles;
    std::vector<TMAPLevelRecord> levelRecords;
    std::vector<Unit> units;
    const auto addFrame = [&](int c, int r, int layer) {
        TMAPTileRecord rec;
        rec.layer = static_cast<int8_t>(layer);
        rec.column = static_cast<int16_t>(c);
        rec.row = static_cast<int16_t>(r);
        rec.x = c * o.frameWidth;
        rec.y = r * o.frameHeight;
        Unit unit{Unit::Frame, static_cast<int>(tiles.size()), {}};
        for (size_t e = 0; e < frameBlocks.size(); ++e) {
            BlockJob job = frameBlocks[e];
            rec.blocks[e].level = static_cast<uint8_t>(job.level);
            rec.blocks[e].subColumn = static_cast<uint8_t>(job.x / (bw * job.factor));
            rec.blocks[e].subRow = static_cast<uint8_t>(job.y / (bh * job.factor));
            job.x += rec.x;
            job.y += rec.y;
            job.layer = layer;
            unit.blocks.push_back(job);
        }
        tiles.push_back(rec);
        units.push_back(std::move(unit));
    };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            addFrame(c, r, 0);
    // The other focal layers cover the middle half of the frame grid.
    const int c0 = cols / 4, c1 = cols - cols / 4, r0 = rows / 4, r1 = rows - rows / 4;
    for (int layer = -o.layers; layer <= o.layers; ++layer) {
        if (layer == 0)
            continue;
        for (int r = r0; r < r1; ++r)
            for (int c = c0; c < c1; ++c)
                addFrame(c, r, layer);
    }

    int64_t coarsest = 1;
    for (int level = 0; level < levels; ++level) {
        const int64_t f = coarsest;
        if (level < levels - 1)
            coarsest *= zoom;
        if (level < recordLevels)
            continue;
        const int64_t spanX = int64_t{bw} * f, spanY = int64_t{bh} * f;
        for (int64_t y = 0; y < o.height; y += spanY) {
            for (int64_t x = 0; x < o.width; x += spanX) {
                TMAPLevelRecord rec;
                rec.level = static_cast<uint8_t>(level);
                rec.x = static_cast<int32_t>(x);
                rec.y = static_cast<int32_t>(y);
                units.push_back({Unit::Level,
                                 static_cast<int>(levelRecords.size()),
                                 {{rec.x, rec.y, bw, bh, static_cast<int>(f), level, 0}}});
                levelRecords.push_back(rec);
            }
        }
    }

    // The overview: one pixel for D x D level-0 pixels, D the coarsest
    // level's factor, doubled until the overview is at most 2048 wide.
    int64_t divisor = coarsest;
    while ((std::max(o.width, o.height) + divisor - 1) / divisor > 2048)
        divisor *= 2;
    const int ovw = static_cast<int>((o.width + divisor - 1) / divisor);
    const int ovh = static_cast<int>((o.height + divisor - 1) / divisor);
    units.push_back({Unit::Overview, 0, {{0, 0, ovw, ovh, static_cast<int>(divisor), kOverviewLevel, 0}}});

    // Code the units in batches on several threads, write them in order.
    std::vector<std::unique_ptr<CSafeFile>> files;
    int64_t fileSize = 0;
    int32_t overviewOffset = 0;
    const size_t batch = static_cast<size_t>(o.threads) * 16;
    std::vector<std::vector<std::vector<uint8_t>>> coded;
    for (size_t first = 0; first < units.size(); first += batch) {
        const size_t n = std::min(batch, units.size() - first);
        coded.assign(n, {});
        bool codedOk = true;
        if (!o.indexOnly) {
            std::atomic<bool> ok{true};
            ParallelFor(n, o.threads, [&](size_t i) {
                const Unit& unit = units[first + i];
                std::vector<uint8_t> pixels;
                for (const BlockJob& b : unit.blocks) {
                    pixels.resize(static_cast<size_t>(b.width) * static_cast<size_t>(b.height) * 3);
                    FillSampleBlock(pixels.data(), b.width, b.height, b.x, b.y, b.factor, b.level, b.layer, o.cells);
                    coded[i].emplace_back();
                    if (!CImageLoader::EncodeJpgBlock(pixels.data(), b.width, b.height, 24, o.quality, 0,
                                                      coded[i].back()))
                        ok = false;
                }
            });
            codedOk = ok;
        }
        if (!codedOk) {
            Invalid(why, "a block could not be coded");
            return KV_NO_MEMORY;
        }
        for (size_t i = 0; i < n; ++i) {
            const Unit& unit = units[first + i];
            // A new data file starts once the current one has grown beyond
            // the limit; a frame's blocks never straddle two files.
            if (files.empty() || (fileSize > o.dataFileMaxBytes && unit.kind != Unit::Overview)) {
                if (files.size() == tmap::kMaxDataFiles) {
                    Invalid(why, "more than 32 data files needed");
                    return KV_TOO_MANY_FILES;
                }
                files.push_back(std::make_unique<CSafeFile>());
                const std::string name = tmap::DataFileName(path, static_cast<int>(files.size()) - 1);
                errno = 0;
                if (!o.indexOnly && !files.back()->Open(name)) {
                    FileFailed(why, "cannot create the data file", name);
                    return KV_FILE_ERROR;
                }
                fileSize = 0;
            }
            const auto file = static_cast<uint8_t>(files.size() - 1);
            for (size_t b = 0; b < unit.blocks.size(); ++b) {
                const BlockJob& job = unit.blocks[b];
                const uint32_t size = o.indexOnly ? static_cast<uint32_t>(job.width * job.height / 10 + 700)
                                                  : static_cast<uint32_t>(coded[i][b].size());
                if (fileSize + size > INT32_MAX) {
                    Invalid(why, "a data file grew beyond 2 GiB");
                    return KV_FILE_ERROR;
                }
                const auto offset = static_cast<uint32_t>(fileSize);
                errno = 0;
                if (!o.indexOnly && !files.back()->Write(coded[i][b].data(), size)) {
                    FileFailed(why, "cannot write the data file",
                               tmap::DataFileName(path, static_cast<int>(files.size()) - 1));
                    return KV_FILE_ERROR;
                }
                fileSize += size;
                if (unit.kind == Unit::Frame) {
                    TMAPTileRecord& rec = tiles[static_cast<size_t>(unit.record)];
                    rec.dataFile = file;
                    rec.blocks[b].offset = offset;
                    rec.blocks[b].size = size;
                } else if (unit.kind == Unit::Level) {
                    TMAPLevelRecord& rec = levelRecords[static_cast<size_t>(unit.record)];
                    rec.dataFile = file;
                    rec.offset = offset;
                    rec.size = size;
                } else {
                    overviewOffset = static_cast<int32_t>(offset);
                }
            }
        }
    }
    if (!o.indexOnly) {
        for (size_t k = 0; k < files.size(); ++k) {
            errno = 0;
            if (!files[k]->Commit()) {
                FileFailed(why, "cannot write the data file", tmap::DataFileName(path, static_cast<int>(k)));
                return KV_FILE_ERROR;
            }
        }
    }

    TMAPInfo info;
    TMAPHeader& h = info.header;
    h.SetMagic(5);
    h.SetFocalLayers(o.layers);
    h.SetDataFileCount(static_cast<int>(files.size()));
    h.SetLevelCount(levels);
    h.SetBitsPerPixel(24);
    h.SetZoomStep(zoom);
    h.SetU8(tmap::kOffByte13, 10);
    h.SetPixelSize(o.pixelSize);
    h.SetTileRecordCount(static_cast<int32_t>(tiles.size()));
    h.SetMagnification(o.magnification);
    h.SetColumns(cols);
    h.SetRows(rows);
    h.SetFrameSize(o.frameWidth, o.frameHeight);
    h.SetBlockSize(bw, bh);
    h.SetOverviewSize(ovw, ovh);
    h.SetLevelRecordCount(static_cast<int32_t>(levelRecords.size()));
    h.SetImageSize(o.width, o.height);
    h.SetOverviewOffset(overviewOffset);
    info.tileRecords = tiles.data();
    info.levelRecords = levelRecords.data();
    CQL_Interface ql;
    errno = 0;
    if (ql.WriteTMAPInfo(path, &info) != KV_OK) {
        FileFailed(why, "cannot write the index file", path);
        return KV_FILE_ERROR;
    }
    if (result) {
        result->dataFiles = static_cast<int>(files.size());
        result->tileRecords = static_cast<int>(tiles.size());
        result->levelRecords = static_cast<int>(levelRecords.size());
        result->overviewWidth = ovw;
        result->overviewHeight = ovh;
        result->overviewDivisor = static_cast<int>(divisor);
    }
    return KV_OK;
}

}  // namespace sample
