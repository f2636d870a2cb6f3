/*
 * Reads and writes the header fields and the tile and level records of a TMAP index, and decides
 * whether an index and its blocks can be used. Header fields sit in a byte array reached through
 * offset accessors, and records are converted to and from fixed byte layouts that Checksum sums.
 * MaxIndexFileSize bounds the file's size from its head bytes alone. ValidateTmapGeometry checks
 * the parsed header against its record arrays and fixed limits, and CheckTmapBlocks checks that
 * each block lies inside its data file. Every count bound comes from the header's grid or level
 * geometry, capped by a constant, and each refusal can report its reason through an optional
 * string.
 */
#include "slide/TmapFormat.h"

#include "net/SlideAddress.h"
#include "platform/DataFile.h"

#include <algorithm>
#include <cstring>

using tmap::LoadU16;
using tmap::LoadU32;
using tmap::StoreU16;
using tmap::StoreU32;

namespace {

// Writes the reason only when why is non-null and always returns false, so callers can use it as
// ok = Fail(...) or return Fail(...).
bool Fail(std::string* why, const std::string& text)
{
    if (why)
        *why = text;
    return false;
}

// Focal layers of a slide: -n to n (versions 2 and 3 have the main plane
// alone).
int64_t FocalLayerCount(const TMAPHeader& h) { return h.Version() >= 4 ? 2 * int64_t{h.FocalLayers()} + 1 : 1; }

// Frames of the grid in every focal layer; 0 for a negative grid.
int64_t GridFrames(const TMAPHeader& h)
{
    // In 64 bits, so layers * columns * rows cannot overflow: version 4 with 2 focal layers has 5
    // layers, and a 100 x 80 grid gives 40000 frames.
    const int64_t columns = h.Columns(), rows = h.Rows();
    if (columns < 0 || rows < 0)
        return 0;
    return FocalLayerCount(h) * columns * rows;
}

// Block positions of every level (the document's grid cells), counted up
// to a little beyond kMaxLevelRecords; 0 for a size that is not positive.
int64_t LevelCells(const TMAPHeader& h)
{
    const int64_t w = h.ImageWidth(), ht = h.ImageHeight(), bw = h.BlockWidth(), bh = h.BlockHeight();
    if (w < 1 || ht < 1 || bw < 1 || bh < 1)
        return 0;
    // Each level's cell count matches the grid that CTileIndex::Build makes, w / (bw * factor) + 1
    // by ht / (bh * factor) + 1. For 1000 x 600 with 256-pixel blocks and step 2, level 0 adds 4 *
    // 3 = 12 and level 1 adds 2 * 2 = 4, giving 16.
    const int zoom = std::clamp(h.ZoomStep(), 2, 4);
    const int levels = std::clamp(h.LevelCount(), 1, tmap::kMaxLevels);
    int64_t cells = 0, factor = 1;
    // The loop stops once the sum passes kMaxLevelRecords, so the last level added can push the
    // total only one level's cells beyond it.
    for (int level = 0; level < levels && cells <= tmap::kMaxLevelRecords; ++level, factor *= zoom)
        cells += (w / (bw * factor) + 1) * (ht / (bh * factor) + 1);
    return cells;
}

// "count what, more than the bound" for a count beyond the smaller of the
// geometry's bound (described by geometry) and the cap; "" within both.
std::string CountRefusal(int64_t count, const char* what, int64_t geometryBound, const std::string& geometry,
                         int64_t cap)
{
    // Count 50 against bound 40 and cap 100 yields "50 tile records, more than the 40 frames of
    // its ..."; count 150 against bound 200 and cap 100 names the cap instead.
    if (count <= std::min(geometryBound, cap))
        return {};
    const std::string counted = std::to_string(count) + " " + what + ", more than the ";
    if (geometryBound <= cap)
        return counted + std::to_string(geometryBound) + " " + geometry;
    return counted + std::to_string(cap) + " any index may hold";
}

}  // namespace

int16_t TMAPHeader::GetI16(int off) const { return static_cast<int16_t>(LoadU16(bytes + off)); }
int32_t TMAPHeader::GetI32(int off) const { return static_cast<int32_t>(LoadU32(bytes + off)); }
uint32_t TMAPHeader::GetU32(int off) const { return LoadU32(bytes + off); }
// memcpy reinterprets the 32 loaded bits as a float without breaking aliasing rules; SetF32
// performs the reverse.
float TMAPHeader::GetF32(int off) const
{
    uint32_t raw = LoadU32(bytes + off);
    float v;
    std::memcpy(&v, &raw, sizeof v);
    return v;
}
void TMAPHeader::SetI16(int off, int16_t v) { StoreU16(bytes + off, static_cast<uint16_t>(v)); }
void TMAPHeader::SetI32(int off, int32_t v) { StoreU32(bytes + off, static_cast<uint32_t>(v)); }
void TMAPHeader::SetF32(int off, float v)
{
    uint32_t raw;
    std::memcpy(&raw, &v, sizeof raw);
    StoreU32(bytes + off, raw);
}

bool TMAPHeader::HasMagic() const { return std::memcmp(bytes, "TMAP0", 5) == 0; }

// The version is stored as the single character '0' + version right after the magic bytes.
void TMAPHeader::SetMagic(int version)
{
    std::memcpy(bytes, "TMAP0", 5);
    bytes[tmap::kOffVersion] = static_cast<uint8_t>('0' + version);
}

// Each side is narrowed to 16 bits, so a value above 32767 wraps when stored.
void TMAPHeader::SetFrameSize(int w, int h)
{
    SetI16(tmap::kOffFrameWidth, static_cast<int16_t>(w));
    SetI16(tmap::kOffFrameHeight, static_cast<int16_t>(h));
}
void TMAPHeader::SetBlockSize(int w, int h)
{
    SetI16(tmap::kOffBlockWidth, static_cast<int16_t>(w));
    SetI16(tmap::kOffBlockHeight, static_cast<int16_t>(h));
}
void TMAPHeader::SetOverviewSize(int w, int h)
{
    SetI16(tmap::kOffOverviewWidth, static_cast<int16_t>(w));
    SetI16(tmap::kOffOverviewHeight, static_cast<int16_t>(h));
}
void TMAPHeader::SetImageSize(int32_t w, int32_t h)
{
    SetI32(tmap::kOffImageWidth, w);
    SetI32(tmap::kOffImageHeight, h);
}

// The pointers are nulled after delete[], so a second call or a later null test finds nothing to
// free.
void FreeTMAPInfo(TMAPInfo& info)
{
    delete[] info.tileRecords;
    delete[] info.levelRecords;
    delete[] info.extra;
    info.tileRecords = nullptr;
    info.levelRecords = nullptr;
    info.extra = nullptr;
}

namespace tmap {

// Fixed part first: data file, layer, two reserved bytes and four displacements, then column and
// row at 8 and 10, and x and y at 12 and 16. Then all kBlockEntries entries follow from byte 20,
// including unused ones, each holding level, subColumn, subRow and reserved, with offset at 4 and
// size at 8.
void SerializeTileRecord(const TMAPTileRecord& r, uint8_t* out)
{
    out[0] = r.dataFile;
    out[1] = static_cast<uint8_t>(r.layer);
    out[2] = r.reserved[0];
    out[3] = r.reserved[1];
    out[4] = static_cast<uint8_t>(r.dxAbove);
    out[5] = static_cast<uint8_t>(r.dyAbove);
    out[6] = static_cast<uint8_t>(r.dxLeft);
    out[7] = static_cast<uint8_t>(r.dyLeft);
    StoreU16(out + 8, static_cast<uint16_t>(r.column));
    StoreU16(out + 10, static_cast<uint16_t>(r.row));
    StoreU32(out + 12, static_cast<uint32_t>(r.x));
    StoreU32(out + 16, static_cast<uint32_t>(r.y));
    for (int i = 0; i < kBlockEntries; ++i) {
        uint8_t* e = out + 20 + i * kBlockEntrySize;
        const TMAPBlockEntry& b = r.blocks[i];
        e[0] = b.level;
        e[1] = b.subColumn;
        e[2] = b.subRow;
        e[3] = b.reserved;
        StoreU32(e + 4, b.offset);
        StoreU32(e + 8, b.size);
    }
}

// Mirrors SerializeTileRecord; the signed fields get their sign back through the casts, so a layer
// byte of 0xFF reads as -1.
TMAPTileRecord ParseTileRecord(const uint8_t* in)
{
    TMAPTileRecord r;
    r.dataFile = in[0];
    r.layer = static_cast<int8_t>(in[1]);
    r.reserved[0] = in[2];
    r.reserved[1] = in[3];
    r.dxAbove = static_cast<int8_t>(in[4]);
    r.dyAbove = static_cast<int8_t>(in[5]);
    r.dxLeft = static_cast<int8_t>(in[6]);
    r.dyLeft = static_cast<int8_t>(in[7]);
    r.column = static_cast<int16_t>(LoadU16(in + 8));
    r.row = static_cast<int16_t>(LoadU16(in + 10));
    r.x = static_cast<int32_t>(LoadU32(in + 12));
    r.y = static_cast<int32_t>(LoadU32(in + 16));
    for (int i = 0; i < kBlockEntries; ++i)
        r.blocks[i] = ParseBlockEntry(in + 20 + i * kBlockEntrySize);
    return r;
}

TMAPBlockEntry ParseBlockEntry(const uint8_t* e)
{
    TMAPBlockEntry b;
    b.level = e[0];
    b.subColumn = e[1];
    b.subRow = e[2];
    b.reserved = e[3];
    b.offset = LoadU32(e + 4);
    b.size = LoadU32(e + 8);
    return b;
}

void SerializeLevelRecord(const TMAPLevelRecord& r, uint8_t* out)
{
    out[0] = r.dataFile;
    out[1] = r.level;
    out[2] = r.reserved[0];
    out[3] = r.reserved[1];
    StoreU32(out + 4, static_cast<uint32_t>(r.x));
    StoreU32(out + 8, static_cast<uint32_t>(r.y));
    StoreU32(out + 12, r.offset);
    StoreU32(out + 16, r.size);
}

TMAPLevelRecord ParseLevelRecord(const uint8_t* in)
{
    TMAPLevelRecord r;
    r.dataFile = in[0];
    r.level = in[1];
    r.reserved[0] = in[2];
    r.reserved[1] = in[3];
    r.x = static_cast<int32_t>(LoadU32(in + 4));
    r.y = static_cast<int32_t>(LoadU32(in + 8));
    r.offset = LoadU32(in + 12);
    r.size = LoadU32(in + 16);
    return r;
}

// An 8-bit sum of every serialised byte, since the unsigned total is truncated to 8 bits: a total
// of 300 gives 44. Level records reuse the tile buffer, and only their first kLevelRecordSize
// bytes are summed.
uint8_t Checksum(const TMAPTileRecord* tiles, size_t tileCount, const TMAPLevelRecord* levels, size_t levelCount)
{
    unsigned sum = 0;
    uint8_t buf[kTileRecordSize];
    for (size_t i = 0; i < tileCount; ++i) {
        SerializeTileRecord(tiles[i], buf);
        for (uint8_t b : buf)
            sum += b;
    }
    for (size_t i = 0; i < levelCount; ++i) {
        SerializeLevelRecord(levels[i], buf);
        for (int k = 0; k < kLevelRecordSize; ++k)
            sum += buf[k];
    }
    return static_cast<uint8_t>(sum);
}

int BlockEntriesInUse(int zoomStep, int levels)
{
    if (levels < 1)
        return 0;
    // For step 2, one level reads 16 entries, two levels read 20, and any more levels read 21; for
    // step 4 it is 16 or 17. Any other step reads no entries at all.
    if (zoomStep == 2)
        return levels == 1 ? 16 : (levels == 2 ? 20 : 21);
    if (zoomStep == 4)
        return levels == 1 ? 16 : 17;
    return 0;
}

namespace {

// Only a is upper-cased, so b must already be upper case: "tmap" matches "TMAP", but "TMAP" does
// not match "tmap".
bool EqualsNoCase(const std::string& a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = a[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != b[i])
            return false;
    }
    return true;
}

}  // namespace

std::string Extension(const std::string& path)
{
    const size_t dot = lumavo::net::ExtensionDot(path);
    // Empty when ExtensionDot finds no dot; otherwise everything after the dot.
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

bool IsReadableHeader(const TMAPHeader& h, ZeroBits zeroBits)
{
    const int version = h.Version();
    // With ZeroBits::Read24 a stored 0 counts as 24 bits per pixel; any other stored value must be
    // 8 or 24 in either case.
    const int bits = h.BitsPerPixel() == 0 && zeroBits == ZeroBits::Read24 ? 24 : h.BitsPerPixel();
    return h.HasMagic() && version >= 2 && version <= 5 && (bits == 8 || bits == 24);
}

// Runs the same checks in the same order but without the zero-bits allowance, so a header that
// IsReadableHeader accepts for 0 bits still gets a refusal here; "" when every check passes.
std::string HeaderRefusal(const TMAPHeader& h)
{
    if (!h.HasMagic())
        return "no TMAP index (the magic \"TMAP0\" is missing)";
    if (h.Version() < 2 || h.Version() > 5)
        return "version " + std::to_string(h.Version()) + " is none of 2 to 5";
    if (h.BitsPerPixel() != 8 && h.BitsPerPixel() != 24)
        return std::to_string(h.BitsPerPixel()) + " bits per pixel, neither 8 nor 24";
    return {};
}

// Case-insensitive, so "slide.tmap" and "slide.TMAP" both count.
bool IsTmapPath(const std::string& path) { return EqualsNoCase(Extension(path), "TMAP"); }

// Overwrites one byte in place at kOffRedBlue; false if either the open or the write fails.
bool WriteRedBlueFlag(const std::string& indexPath, uint8_t value)
{
    CDataFile file;
    return file.OpenReadWrite(indexPath) && file.WriteAt(&value, 1, tmap::kOffRedBlue);
}

uint8_t NormalisedRedBlue(int version, uint8_t stored)
{
    // In versions 2 to 4 a stored 0 reads as 1; otherwise only the low bit is kept, so version 5
    // with 2 stored gives 0 and version 3 with 3 stored gives 1.
    return version >= 2 && version <= 4 && stored == 0 ? 1 : static_cast<uint8_t>(stored & 1);
}

std::string DataFileName(const std::string& indexPath, int k)
{
    const size_t dot = lumavo::net::ExtensionDot(indexPath);
    if (dot == std::string::npos || k < 0 || k >= kMaxDataFiles)
        return {};
    // Swaps the extension for "DT" and the number: "a/slide.tmap" with k 3 gives "a/slide.DT3".
    return indexPath.substr(0, dot + 1) + "DT" + std::to_string(k);
}

int LevelsForGrid(int columns, int rows)
{
    int levels = 0;
    // Counts the halvings from half the longer side down to 1: a 100 x 60 grid passes m = 50, 25,
    // 12, 6, 3, 1, giving 6 levels. A side of 1 gives 0, which the clamp raises to 1.
    for (int m = std::max(columns, rows) / 2; m >= 1; m /= 2)
        ++levels;
    return std::clamp(levels, 1, kMaxLevels);
}

int OverviewDivisor(int columns, int rows, int levels)
{
    // The level count is clamped before the shift; 100 columns at 6 levels give p = 32 and a
    // divisor of 32 * (100 / 32) = 96.
    const int p = 1 << (std::clamp(levels, 1, kMaxLevels) - 1);
    return p * std::max(1, std::max(columns, rows) / p);
}

void MaxOverviewSize(const TMAPHeader& h, int& width, int& height)
{
    width = height = 0;
    const int64_t w = h.ImageWidth(), ht = h.ImageHeight(), fw = h.FrameWidth(), fh = h.FrameHeight();
    if (w < 1 || ht < 1 || fw < 1 || fh < 1)
        return;
    // The frame grid the image fills, as the builder counts it.
    const auto columns = static_cast<int>(std::min<int64_t>((w + fw - 1) / fw, INT32_MAX));
    const auto rows = static_cast<int>(std::min<int64_t>((ht + fh - 1) / fh, INT32_MAX));
    const int64_t divisor = OverviewDivisor(columns, rows, LevelsForGrid(columns, rows));
    // An image of 10000 x 5000 with 1000-pixel frames gives 10 x 5 frames and 3 levels, so p = 4
    // and the divisor is 8. The width then allows 2 * (10000 / 8 + 1) = 2502, or kOverviewFreeSide
    // if that is larger, but never more than 10001.
    const auto side = [divisor](int64_t image) {
        const int64_t builder = image / divisor + 1;
        return static_cast<int>(
            std::min<int64_t>({image + 1, std::max<int64_t>(kOverviewFreeSide, 2 * builder), INT32_MAX}));
    };
    width = side(w);
    height = side(ht);
}

bool OverviewSizeAllowed(const TMAPHeader& h, std::string* why)
{
    const int w = h.OverviewWidth(), ht = h.OverviewHeight();
    if (w < 1 || ht < 1)
        return Fail(why, "overview size not positive");
    int maxWidth = 0, maxHeight = 0;
    // A non-positive image or frame size leaves both limits at 0, so any positive overview is
    // refused as too large.
    MaxOverviewSize(h, maxWidth, maxHeight);
    if (w > maxWidth || ht > maxHeight)
        return Fail(why, "overview larger than the slide allows");
    if (int64_t{w} * ht > kMaxOverviewPixels)
        return Fail(why, "overview of more pixels than any slide's");
    return true;
}

// The smaller of the header's grid bound and the fixed cap; MaxLevelRecords below does the same
// for level records.
int64_t MaxTileRecords(const TMAPHeader& h) { return std::min<int64_t>(GridFrames(h), kMaxTileRecords); }

int64_t MaxLevelRecords(const TMAPHeader& h) { return std::min<int64_t>(LevelCells(h), kMaxLevelRecords); }

std::string TileRecordRefusal(const TMAPHeader& h, int64_t count)
{
    const int64_t layers = FocalLayerCount(h);
    // Reads, for example, "frames of its 100 x 80 grid in 5 focal layers".
    const std::string grid = "frames of its " + std::to_string(h.Columns()) + " x " + std::to_string(h.Rows()) +
                             " grid in " + std::to_string(layers) + (layers == 1 ? " focal layer" : " focal layers");
    return CountRefusal(count, "tile records", GridFrames(h), grid, kMaxTileRecords);
}

std::string LevelRecordRefusal(const TMAPHeader& h, int64_t count)
{
    const int levels = std::clamp(h.LevelCount(), 1, kMaxLevels);
    const std::string positions =
        "block positions of its " + std::to_string(levels) + (levels == 1 ? " level" : " levels");
    return CountRefusal(count, "level records", LevelCells(h), positions, kMaxLevelRecords);
}

KV_RV ValidateTmapGeometry(const TMAPInfo& info, std::string* why)
{
    const TMAPHeader& h = info.header;
    bool ok = true;
    // The else-if chain stops at the first failing check, so why holds only one reason.
    if (h.DataFileCount() < 1 || h.DataFileCount() > kMaxDataFiles)
        ok = Fail(why, "data-file count outside 1 to 32");
    else if (h.LevelCount() < 1 || h.LevelCount() > kMaxLevels)
        ok = Fail(why, "level count outside 1 to 10");
    else if (h.BitsPerPixel() != 8 && h.BitsPerPixel() != 24)
        ok = Fail(why, "bits per pixel neither 8 nor 24");
    else if (h.Magnification() < 1)
        ok = Fail(why, "magnification not positive");
    else if (h.ImageWidth() < 1 || h.ImageHeight() < 1)
        ok = Fail(why, "image size not positive");
    else if (h.FrameWidth() < 1 || h.FrameHeight() < 1)
        ok = Fail(why, "frame size not positive");
    else if (h.BlockWidth() < 1 || h.BlockHeight() < 1 || h.BlockWidth() > kMaxBlockSide ||
             h.BlockHeight() > kMaxBlockSide || int64_t{h.BlockWidth()} * h.BlockHeight() > kMaxBlockPixels)
        ok = Fail(why, "block size outside the limits of the tile cache");
    else if (!OverviewSizeAllowed(h, why))
        ok = false;
    else if (h.TileRecordCount() < 0 || h.LevelRecordCount() < 0 ||
             (h.TileRecordCount() > 0 && info.tileRecords == nullptr) ||
             (h.LevelRecordCount() > 0 && info.levelRecords == nullptr))
        ok = Fail(why, "record arrays do not match their counts");
    else if (const std::string tiles = TileRecordRefusal(h, h.TileRecordCount()); !tiles.empty())
        ok = Fail(why, tiles);
    else if (const std::string levels = LevelRecordRefusal(h, h.LevelRecordCount()); !levels.empty())
        ok = Fail(why, levels);
    else {
        // This is the same count CTileIndex::Build gives level 0's grid: 1000 x 600 with 256-pixel
        // blocks gives 4 x 3 = 12 cells. The grid may exceed the free allowance only by
        // kGridCellsPerRecord cells per record.
        const int64_t columns = h.ImageWidth() / h.BlockWidth() + 1;
        const int64_t rows = h.ImageHeight() / h.BlockHeight() + 1;
        const int64_t records = int64_t{h.TileRecordCount()} + h.LevelRecordCount();
        const std::string image = "image of " + std::to_string(columns) + " x " + std::to_string(rows) +
                                  " block positions at level 0, more than ";
        if (columns * rows > kMaxGridCells)
            ok = Fail(why, image + "the " + std::to_string(kMaxGridCells) + " any slide may have");
        else if (columns * rows > kGridCellsFree + kGridCellsPerRecord * records)
            ok = Fail(why, image + "its " + std::to_string(records) + " records justify");
    }
    return ok ? KV_OK : KV_FILE_ERROR;
}

uint64_t MaxIndexFileSize(const uint8_t* head, size_t length, std::string* why)
{
    // UINT64_MAX means there are too few bytes to judge and sets no bound; 0 refuses the file,
    // with the reason in why.
    if (length < kOldHeaderSize)
        return UINT64_MAX;
    TMAPHeader h;
    // At most kIndexHeadBytes are copied, however long the head is.
    std::memcpy(h.bytes, head, std::min<size_t>(length, kIndexHeadBytes));
    const auto refuse = [why](std::string reason) -> uint64_t {
        if (why)
            *why = std::move(reason);
        return 0;
    };
    // Called without a zero-bits choice; when it refuses a header that HeaderRefusal passes, a
    // general reason is given.
    if (!IsReadableHeader(h)) {
        const std::string reason = HeaderRefusal(h);
        return refuse(reason.empty() ? "no TMAP index header" : reason);
    }
    const int version = h.Version();
    if (version == 5 && length < kIndexHeadBytes)
        return UINT64_MAX;
    // The level record count is checked for every version before the version-specific tile checks.
    const int64_t levels = h.LevelRecordCount();
    if (levels < 0 || levels > MaxLevelRecords(h))
        return refuse(levels < 0 ? "a negative level record count" : LevelRecordRefusal(h, levels));
    if (version <= 3) {
        if (h.Rows() < 0 || h.Columns() < 0)
            return refuse("a negative frame grid");
        // Versions 2 and 3 take the tile record count as rows * columns, multiplied in 64 bits.
        if (int64_t{h.Rows()} * h.Columns() > MaxTileRecords(h))
            return refuse(TileRecordRefusal(h, int64_t{h.Rows()} * h.Columns()));
        const auto cells = static_cast<uint64_t>(int64_t{h.Rows()} * h.Columns());
        // Version-2 records begin at offset 60 or 120.
        if (version == 2)
            return 120 + cells * kV2TileRecordSize + static_cast<uint64_t>(levels) * kV2LevelRecordSize;
        // Version 3 places its records right after the old header, with the current level record
        // size.
        return kOldHeaderSize + cells * kOldTileRecordSize + static_cast<uint64_t>(levels) * kLevelRecordSize;
    }
    const int64_t tiles = h.TileRecordCount();
    if (tiles < 0 || tiles > MaxTileRecords(h))
        return refuse(tiles < 0 ? "a negative tile record count" : TileRecordRefusal(h, tiles));
    // Only version 5 uses the current tile record size; version 4 uses the old one and has no
    // extra block.
    const uint64_t records = static_cast<uint64_t>(tiles) * (version == 5 ? kTileRecordSize : kOldTileRecordSize) +
                             static_cast<uint64_t>(levels) * kLevelRecordSize;
    if (version == 4)
        return kOldHeaderSize + records;
    // A negative extra length passes this test and counts as 0 in the total.
    if (h.ExtraLength() > kMaxExtraBytes)
        return refuse("its extra block of " + std::to_string(h.ExtraLength()) + " bytes is larger than the " +
                      std::to_string(kMaxExtraBytes) + " (1 MiB) an index copied from a server may carry");
    return kHeaderSize + records + static_cast<uint64_t>(std::max(h.ExtraLength(), 0));
}

// Each block must fit inside its data file. When sizesAreBounds is true the sizes are only bounds,
// so only the block's first byte must lie in the file. The first block that fails is reported.
KV_RV CheckTmapBlocks(const TMAPInfo& info, const std::vector<uint64_t>& dataFileSizes, std::string* why,
                      bool sizesAreBounds)
{
    const TMAPHeader& h = info.header;
    // Why the block of file at offset, size bytes long, does not lie in
    // its file ("" when it does).
    const auto outside = [&](int file, uint64_t offset, uint64_t size) -> std::string {
        const std::string block = "offset " + std::to_string(offset) + ", size " + std::to_string(size);
        if (file < 0 || static_cast<size_t>(file) >= dataFileSizes.size())
            return block + ", of data file " + std::to_string(file) + " of " + std::to_string(dataFileSizes.size());
        const uint64_t fileSize = dataFileSizes[static_cast<size_t>(file)];
        // offset and size fit in 32 bits each, so their 64-bit sum cannot overflow. For a
        // 1000-byte file, offset 900 with size 100 fits and size 101 does not; with bounds, offset
        // 999 fits and 1000 does not.
        if (offset + (sizesAreBounds ? 1 : size) <= fileSize)
            return {};
        return block + ", beyond the end of data file " + std::to_string(file) + " (" + std::to_string(fileSize) +
               " bytes)";
    };
    const auto fail = [&](const std::string& what) {
        if (why)
            *why = what;
        return KV_FILE_ERROR;
    };
    // An empty size list has no last file, and a negative offset is refused before it is cast to
    // unsigned.
    if (dataFileSizes.empty() || h.OverviewOffset() < 0)
        return fail("overview offset " + std::to_string(h.OverviewOffset()) + " beyond the last data file");
    if (const std::string bad =
            outside(static_cast<int>(dataFileSizes.size()) - 1, static_cast<uint64_t>(h.OverviewOffset()), 1);
        !bad.empty())
        return fail("overview offset beyond the last data file: " + bad);
    // The step is clamped to 2 to 4; a step of 3 yields 0 entries per record, so no tile blocks
    // are checked.
    const int zoom = std::clamp(h.ZoomStep(), 2, 4);
    const int used = BlockEntriesInUse(zoom, h.LevelCount());
    // A null array or a negative count means no records are checked; level records below are
    // handled the same way.
    const int32_t tiles = info.tileRecords ? std::max(h.TileRecordCount(), 0) : 0;
    for (int32_t i = 0; i < tiles; ++i) {
        const TMAPTileRecord& r = info.tileRecords[i];
        if (r.IsEmpty())
            continue;
        for (int e = 0; e < used; ++e) {
            const TMAPBlockEntry& b = r.blocks[e];
            if (const std::string bad = outside(r.dataFile, b.offset, b.size); !bad.empty())
                return fail("tile block beyond its data file: tile record " + std::to_string(i) + " (column " +
                            std::to_string(r.column) + ", row " + std::to_string(r.row) + ", layer " +
                            std::to_string(r.layer) + "), entry " + std::to_string(e) + " of level " +
                            std::to_string(b.level) + ", " + bad);
        }
    }
    const int32_t levels = info.levelRecords ? std::max(h.LevelRecordCount(), 0) : 0;
    for (int32_t i = 0; i < levels; ++i) {
        const TMAPLevelRecord& r = info.levelRecords[i];
        if (const std::string bad = outside(r.dataFile, r.offset, r.size); !bad.empty())
            return fail("level block beyond its data file: level record " + std::to_string(i) + " (level " +
                        std::to_string(r.level) + " at " + std::to_string(r.x) + ", " + std::to_string(r.y) + "), " +
                        bad);
    }
    return KV_OK;
}

}  // namespace tmap
