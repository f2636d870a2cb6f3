#pragma once
// An independent reader of TMAP file sets for the builder's tests, written
// from the format tables alone: it parses the index byte by byte (no engine
// code), checks everything a reader relies on, and decodes blocks with
// TurboJPEG directly.
//
// Checks: "TMAP0" and version '5', a 192-byte header, the record checksum
// over the raw record bytes, the file size of the index, data files 1 to
// 32 that all exist, the block entries in use for the zoom step and level
// count (the rest zero), every used block inside its data file and a JPEG
// of exactly block width x block height, no level records for three levels
// or fewer and only levels 3 to L-1 otherwise, the overview the last block
// of the last data file with the header's overview size.

#include <turbojpeg.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tmapcheck {

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
inline int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }
inline int16_t I16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

struct Entry {
    int level = 0, subColumn = 0, subRow = 0;
    uint32_t offset = 0, size = 0;
};

struct Tile {
    int dataFile = 0, layer = 0, column = 0, row = 0;
    int32_t x = 0, y = 0;
    int displacement[4] = {0, 0, 0, 0};
    std::vector<Entry> entries;  // the entries in use (empty for an empty record)
};

struct LevelBlock {
    int dataFile = 0, level = 0;
    int32_t x = 0, y = 0;
    uint32_t offset = 0, size = 0;
};

struct Slide {
    std::string error;  // empty when every check passed
    int layers = 0, dataFiles = 0, levels = 0, bits = 0, zoomStep = 0, magnification = 0;
    int columns = 0, rows = 0, frameWidth = 0, frameHeight = 0, blockWidth = 0, blockHeight = 0;
    int overviewWidth = 0, overviewHeight = 0;
    int32_t width = 0, height = 0, overviewOffset = 0;
    std::vector<uint8_t> header;
    std::vector<Tile> tiles;
    std::vector<LevelBlock> levelBlocks;
    std::vector<std::vector<uint8_t>> files;  // the data files' bytes

    // Decodes a block into packed rows (BGR or grey); empty on failure.
    std::vector<uint8_t> Decode(int file, uint32_t offset, uint32_t size, int width, int height) const
    {
        std::vector<uint8_t> px;
        if (file < 0 || file >= static_cast<int>(files.size()) || uint64_t{offset} + size > files[file].size())
            return px;
        tjhandle h = tjInitDecompress();
        px.resize(static_cast<size_t>(width) * height * (bits / 8));
        if (tjDecompress2(h, files[file].data() + offset, size, px.data(), width, 0, height,
                          bits == 8 ? TJPF_GRAY : TJPF_BGR, 0) != 0)
            px.clear();
        tjDestroy(h);
        return px;
    }
};

// Length of the JPEG stream at p (through its EOI marker), 0 when none.
inline size_t JpegLength(const uint8_t* p, size_t n)
{
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return 0;
    size_t i = 2;
    while (i + 2 <= n) {
        if (p[i] != 0xFF)
            return 0;
        const uint8_t marker = p[i + 1];
        if (marker == 0xD9)
            return i + 2;
        if (i + 4 > n)
            return 0;
        const size_t len = (p[i + 2] << 8) | p[i + 3];
        i += 2 + len;
        if (marker == 0xDA) {  // entropy-coded data up to the next real marker
            while (i + 1 < n && !(p[i] == 0xFF && p[i + 1] != 0x00 && (p[i + 1] < 0xD0 || p[i + 1] > 0xD7)))
                ++i;
        }
    }
    return 0;
}

inline bool JpegSize(const uint8_t* p, size_t n, int* w, int* h)
{
    tjhandle t = tjInitDecompress();
    int sub = 0, cs = 0;
    const bool ok = tjDecompressHeader3(t, p, static_cast<unsigned long>(n), w, h, &sub, &cs) == 0;
    tjDestroy(t);
    return ok;
}

inline std::string DataFileName(const std::string& index, int k)
{
    const size_t dot = index.find_last_of('.');
    return index.substr(0, dot + 1) + "DT" + std::to_string(k);
}

inline Slide Check(const std::string& path)
{
    Slide s;
    const std::vector<uint8_t> f = ReadFile(path);
    auto fail = [&](const std::string& why) {
        s.error = why;
        return s;
    };
    if (f.size() < 192)
        return fail("index shorter than a header");
    if (std::string(f.begin(), f.begin() + 5) != "TMAP0" || f[5] != '5')
        return fail("magic or version");
    s.header.assign(f.begin(), f.begin() + 192);
    const uint8_t* h = f.data();
    s.layers = h[6];
    s.dataFiles = h[8];
    s.levels = h[9];
    s.bits = h[10];
    s.zoomStep = h[12];
    s.magnification = I16(h + 24);
    s.columns = I16(h + 26);
    s.rows = I16(h + 28);
    s.frameWidth = I16(h + 30);
    s.frameHeight = I16(h + 32);
    s.blockWidth = I16(h + 34);
    s.blockHeight = I16(h + 36);
    s.overviewWidth = I16(h + 38);
    s.overviewHeight = I16(h + 40);
    const int32_t tileCount = I32(h + 20), levelCount = I32(h + 44);
    s.width = I32(h + 48);
    s.height = I32(h + 52);
    s.overviewOffset = I32(h + 56);
    if (I32(h + 60) != 0)
        return fail("extra block");
    for (int i = 64; i < 192; ++i)
        if (h[i] != 0)
            return fail("reserved header bytes not zero");
    if (s.dataFiles < 1 || s.dataFiles > 32 || s.levels < 1 || s.levels > 10 || (s.bits != 8 && s.bits != 24))
        return fail("header counts");
    if (tileCount < 0 || levelCount < 0 ||
        f.size() != 192 + size_t(tileCount) * 308 + size_t(levelCount) * 20)
        return fail("index size does not match the record counts");
    unsigned sum = 0;
    for (size_t i = 192; i < f.size(); ++i)
        sum += f[i];
    if ((sum & 0xFF) != h[11])
        return fail("checksum");

    for (int k = 0; k < s.dataFiles; ++k) {
        std::ifstream probe(DataFileName(path, k), std::ios::binary);
        if (!probe)
            return fail("data file " + std::to_string(k) + " missing");
        s.files.push_back(ReadFile(DataFileName(path, k)));
    }

    int inUse = 0;
    if (s.zoomStep == 2)
        inUse = s.levels == 1 ? 16 : (s.levels == 2 ? 20 : 21);
    else if (s.zoomStep == 4)
        inUse = s.levels == 1 ? 16 : 17;
    const auto blockOk = [&](int file, uint32_t offset, uint32_t size) {
        if (file >= s.dataFiles || size == 0 || uint64_t{offset} + size > s.files[file].size())
            return false;
        const uint8_t* p = s.files[file].data() + offset;
        int w = 0, hh = 0;
        return JpegLength(p, size) == size && JpegSize(p, size, &w, &hh) && w == s.blockWidth &&
               hh == s.blockHeight;
    };
    for (int32_t t = 0; t < tileCount; ++t) {
        const uint8_t* r = f.data() + 192 + size_t(t) * 308;
        Tile tile;
        tile.dataFile = r[0];
        tile.layer = static_cast<int8_t>(r[1]);
        for (int i = 0; i < 4; ++i)
            tile.displacement[i] = static_cast<int8_t>(r[4 + i]);
        tile.column = I16(r + 8);
        tile.row = I16(r + 10);
        tile.x = I32(r + 12);
        tile.y = I32(r + 16);
        const bool empty = U32(r + 20 + 8) == 0;
        for (int e = 0; e < 24; ++e) {
            const uint8_t* b = r + 20 + e * 12;
            Entry entry{b[0], b[1], b[2], U32(b + 4), U32(b + 8)};
            if (empty || e >= inUse) {
                for (int i = 0; i < 12; ++i)
                    if (b[i] != 0)
                        return fail("entry beyond those in use not zero");
                continue;
            }
            if (!blockOk(tile.dataFile, entry.offset, entry.size))
                return fail("tile block " + std::to_string(t) + "/" + std::to_string(e) + " is no block");
            tile.entries.push_back(entry);
        }
        if (empty && t < s.columns * s.rows && (tile.column != -1 || tile.row != -1))
            return fail("empty slot without column and row -1");
        s.tiles.push_back(tile);
    }
    for (int32_t l = 0; l < levelCount; ++l) {
        const uint8_t* r = f.data() + 192 + size_t(tileCount) * 308 + size_t(l) * 20;
        LevelBlock b{r[0], r[1], I32(r + 4), I32(r + 8), U32(r + 12), U32(r + 16)};
        if (s.levels <= 3 || b.level < 3 || b.level >= s.levels)
            return fail("level record of an unexpected level");
        if (!blockOk(b.dataFile, b.offset, b.size))
            return fail("level block " + std::to_string(l) + " is no block");
        s.levelBlocks.push_back(b);
    }

    const std::vector<uint8_t>& last = s.files.back();
    if (s.overviewOffset < 0 || size_t(s.overviewOffset) >= last.size())
        return fail("overview offset");
    const size_t length = JpegLength(last.data() + s.overviewOffset, last.size() - s.overviewOffset);
    int w = 0, hh = 0;
    if (length == 0 || s.overviewOffset + length != last.size())
        return fail("the overview is not the last block of the last data file");
    if (!JpegSize(last.data() + s.overviewOffset, length, &w, &hh) || w != s.overviewWidth ||
        hh != s.overviewHeight)
        return fail("overview size");
    return s;
}

}  // namespace tmapcheck
