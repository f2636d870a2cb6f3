#pragma once
// Test helpers for slide tests: temporary folders, raw file access, and an
// index-file writer of our own that lays out versions 2 to 5 byte by byte
// from the format tables, independent of the engine's writer.

#include "support/TempDir.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testfiles {

using TempDir = testsupport::TempDir;

inline std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Appends little-endian numbers and raw bytes.
class Bytes {
public:
    Bytes& u8(unsigned v) { m_b.push_back(static_cast<uint8_t>(v)); return *this; }
    Bytes& i16(int v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
    Bytes& i32(int64_t v)
    {
        for (int i = 0; i < 4; ++i)
            u8(static_cast<unsigned>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Bytes& zeros(size_t n) { m_b.insert(m_b.end(), n, 0); return *this; }
    Bytes& raw(const std::vector<uint8_t>& v) { m_b.insert(m_b.end(), v.begin(), v.end()); return *this; }
    Bytes& chars(const char* s)
    {
        while (*s)
            u8(static_cast<unsigned char>(*s++));
        return *this;
    }
    const std::vector<uint8_t>& data() const { return m_b; }
    size_t size() const { return m_b.size(); }

private:
    std::vector<uint8_t> m_b;
};

// One block entry as the tables give it (12 bytes; version 2 keeps a
// scale in place of the level and has no size).
struct Entry {
    unsigned levelOrScale = 0, subColumn = 0, subRow = 0, reserved = 0;
    uint32_t offset = 0, size = 0;
};

struct TileRec {
    unsigned dataFile = 0;
    int layer = 0;          // versions 4 and 5
    unsigned byte1 = 0;     // versions 2 and 3: the unread byte at 1
    int dxAbove = 0, dyAbove = 0, dxLeft = 0, dyLeft = 0;  // version 5
    int column = 0, row = 0, x = 0, y = 0;
    std::vector<Entry> entries;  // up to 24
};

struct LevelRec {
    unsigned dataFile = 0, levelOrScale = 0;
    int x = 0, y = 0;
    uint32_t offset = 0, size = 0;
};

struct Header {
    int version = 5;
    unsigned layers = 0, byte7 = 0, dataFiles = 1, levels = 3, bpp = 24, checksum = 0, zoom = 2, byte13 = 10,
             option = 0, redBlue = 0;
    float pixelSize = 0.0001f;
    int tileCount = -1;  // -1: the number of records given
    int magnification = 40, columns = 0, rows = 0, frameW = 1280, frameH = 960, blockW = 320, blockH = 240,
        overviewW = 100, overviewH = 80, reserved42 = 0;
    int levelCount = -1;  // -1: the number of records given
    int imageW = 2560, imageH = 1920, overviewOffset = 0, extraLength = 0;
};

inline void PutEntry(Bytes& b, const Entry& e, int version)
{
    b.u8(e.levelOrScale).u8(e.subColumn).u8(e.subRow).u8(e.reserved).i32(e.offset);
    if (version != 2)
        b.i32(e.size);
}

inline void PutTile(Bytes& b, const TileRec& t, int version)
{
    if (version == 5) {
        b.u8(t.dataFile).u8(static_cast<unsigned>(t.layer)).i16(0);
        b.u8(static_cast<unsigned>(t.dxAbove)).u8(static_cast<unsigned>(t.dyAbove));
        b.u8(static_cast<unsigned>(t.dxLeft)).u8(static_cast<unsigned>(t.dyLeft));
        b.i16(t.column).i16(t.row).i32(t.x).i32(t.y);
    } else if (version == 4) {
        b.u8(t.dataFile).u8(static_cast<unsigned>(t.layer)).i16(0x5A5A).i16(t.column).i16(t.row).i32(t.x).i32(t.y);
    } else {
        b.u8(t.dataFile).u8(t.byte1).i16(t.column).i16(t.row).i16(0x5A5A).i32(t.x).i32(t.y);
    }
    for (int i = 0; i < 24; ++i)
        PutEntry(b, i < static_cast<int>(t.entries.size()) ? t.entries[static_cast<size_t>(i)] : Entry{}, version);
}

inline void PutLevel(Bytes& b, const LevelRec& l, int version)
{
    b.u8(l.dataFile).u8(l.levelOrScale).i16(0).i32(l.x).i32(l.y).i32(l.offset);
    if (version != 2)
        b.i32(l.size);
}

// Header bytes (60 for versions 2 to 4, 192 for version 5).
inline Bytes PutHeader(const Header& h, int tiles, int levels)
{
    Bytes b;
    b.chars("TMAP0").u8('0' + static_cast<unsigned>(h.version));
    b.u8(h.layers).u8(h.byte7).u8(h.dataFiles).u8(h.levels).u8(h.bpp).u8(h.checksum).u8(h.zoom).u8(h.byte13);
    b.u8(h.option).u8(h.redBlue);
    uint32_t px;
    static_assert(sizeof px == sizeof h.pixelSize);
    std::memcpy(&px, &h.pixelSize, sizeof px);
    b.i32(px);
    b.i32(h.tileCount >= 0 ? h.tileCount : tiles);
    b.i16(h.magnification).i16(h.columns).i16(h.rows).i16(h.frameW).i16(h.frameH).i16(h.blockW).i16(h.blockH);
    b.i16(h.overviewW).i16(h.overviewH).i16(h.reserved42);
    b.i32(h.levelCount >= 0 ? h.levelCount : levels);
    b.i32(h.imageW).i32(h.imageH).i32(h.overviewOffset);
    if (h.version == 5)
        b.i32(h.extraLength).zeros(128);
    return b;
}

// The records' part of the file (what the checksum covers once in the
// version-5 layout): here simply their bytes as laid out.
inline Bytes PutRecords(const std::vector<TileRec>& tiles, const std::vector<LevelRec>& levels, int version)
{
    Bytes b;
    for (const TileRec& t : tiles)
        PutTile(b, t, version);
    for (const LevelRec& l : levels)
        PutLevel(b, l, version);
    return b;
}

inline unsigned Sum(const std::vector<uint8_t>& v)
{
    unsigned s = 0;
    for (uint8_t x : v)
        s += x;
    return s & 0xFF;
}

// A whole index file. For versions 3 to 5 the checksum is computed over
// the records in the version-5 layout unless fixChecksum is false.
// gapBefore inserts that many bytes between header and records (version
// 2's records may begin at 120).
inline std::vector<uint8_t> MakeIndex(Header h, const std::vector<TileRec>& tiles,
                                      const std::vector<LevelRec>& levels, bool fixChecksum = true,
                                      std::vector<uint8_t> gapBefore = {})
{
    if (fixChecksum && h.version >= 3) {
        // Version-5 layout of the same records: what the reader converts to.
        std::vector<TileRec> v5 = tiles;
        if (h.version == 3)
            for (TileRec& t : v5)
                t.layer = 0;
        if (h.version <= 4)
            for (TileRec& t : v5)
                t.dxAbove = t.dyAbove = t.dxLeft = t.dyLeft = 0;
        h.checksum = Sum(PutRecords(v5, levels, 5).data());
    }
    Bytes b = PutHeader(h, static_cast<int>(tiles.size()), static_cast<int>(levels.size()));
    b.raw(gapBefore);
    b.raw(PutRecords(tiles, levels, h.version).data());
    return b.data();
}

}  // namespace testfiles
