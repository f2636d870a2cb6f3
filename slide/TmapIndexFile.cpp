// Reading and writing TMAP index files (CQL_Interface::ReadTMAPInfo and
// CQL_Interface::WriteTMAPInfo).

#include "slide/QL_Interface.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

using namespace tmap;

// Records are read and written in pieces of this many, so the staging
// buffer stays small whatever the count.
constexpr size_t kChunkRecords = 1024;

// Pyramid level of an old record's scale: how often the scale can be
// divided by the zoom step until it is 1 or less (zoomStep is at least 2).
uint8_t LevelFromScale(int scale, int zoomStep)
{
    // Counts how often the scale divides by the zoom step before it reaches 1 or less: scale 4
    // with step 2 goes 4 -> 2 -> 1, giving level 2; scale 8 with step 4 goes 8 -> 2 -> 0, also
    // level 2; a scale of 0 or 1 gives level 0.
    uint8_t level = 0;
    while (scale > 1) {
        scale /= zoomStep;
        ++level;
    }
    return level;
}

// Converts one tile record of an older version to the version-5 layout.
TMAPTileRecord ConvertOldTileRecord(const uint8_t* in, int version, int zoomStep, uint32_t v2BlockSize)
{
    // Version 4 keeps the focal layer in byte 1 and column and row at 4 and 6. Versions 2 and 3
    // keep column and row at 2 and 4 and leave the layer at 0. The displacement fields stay 0 for
    // every old version.
    TMAPTileRecord r;
    r.dataFile = in[0];
    if (version == 4) {
        r.layer = static_cast<int8_t>(in[1]);
        r.column = LoadI16(in + 4);
        r.row = LoadI16(in + 6);
    } else {
        r.column = LoadI16(in + 2);
        r.row = LoadI16(in + 4);
    }
    r.x = LoadI32(in + 8);
    r.y = LoadI32(in + 12);
    for (int i = 0; i < kBlockEntries; ++i) {
        TMAPBlockEntry& b = r.blocks[i];
        // A version-2 entry is 8 bytes: scale, sub-column, sub-row, one unused byte, then the
        // offset. It has no size, so each block takes the level's bound width * height * 3, which
        // CheckTmapBlocks treats as a bound only (sizesAreBounds).
        if (version == 2) {
            const uint8_t* e = in + 16 + i * kV2BlockEntrySize;
            b.level = LevelFromScale(e[0], zoomStep);
            b.subColumn = e[1];
            b.subRow = e[2];
            b.offset = LoadU32(e + 4);
            b.size = v2BlockSize;
        } else {
            // Versions 3 and 4 use the same 12-byte entry as version 5, after a 16-byte head: 16 +
            // 24 * 12 = 304 bytes, against 16 + 24 * 8 = 208 for version 2.
            b = ParseBlockEntry(in + 16 + i * kBlockEntrySize);
        }
    }
    return r;
}

// Converts a 16-byte version-2 level record: a scale at byte 1 turned into a level, x and y at 4
// and 8, the offset at 12, and the bounding size in place of a stored one.
TMAPLevelRecord ConvertV2LevelRecord(const uint8_t* in, int zoomStep, uint32_t v2BlockSize)
{
    TMAPLevelRecord r;
    r.dataFile = in[0];
    r.level = LevelFromScale(in[1], zoomStep);
    r.x = LoadI32(in + 4);
    r.y = LoadI32(in + 8);
    r.offset = LoadU32(in + 12);
    r.size = v2BlockSize;
    return r;
}

// Reads count records of recordSize bytes from position pos on, handing
// each to convert(bytes, index). False on a short read.
template <typename Convert>
bool ReadRecords(const CDataFile& file, uint64_t& pos, size_t count, size_t recordSize, Convert convert)
{
    // The chunk buffer is reused across pieces: 2500 records are read as 1024, 1024 and 452.
    // Because pos is taken by reference, the level records are read from where the tile records
    // ended.
    std::vector<uint8_t> chunk;
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(kChunkRecords, count - done);
        chunk.resize(n * recordSize);
        if (!file.ReadExactAt(chunk.data(), chunk.size(), pos))
            return false;
        pos += chunk.size();
        for (size_t i = 0; i < n; ++i)
            convert(chunk.data() + i * recordSize, done + i);
        done += n;
    }
    return true;
}

// Serialises count records and writes them in pieces.
template <typename Record>
bool WriteRecords(CSafeFile& out, const Record* records, size_t count, size_t recordSize,
                  void (*serialize)(const Record&, uint8_t*))
{
    // The records are serialised into a reused chunk and written one after another, so the file
    // order is the same as the array order.
    std::vector<uint8_t> chunk;
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(kChunkRecords, count - done);
        chunk.resize(n * recordSize);
        for (size_t i = 0; i < n; ++i)
            serialize(records[done + i], chunk.data() + i * recordSize);
        if (!out.Write(chunk.data(), chunk.size()))
            return false;
        done += n;
    }
    return true;
}

template <typename T>
T* AllocRecords(size_t count)
{
    // A count of 0 gives null, so callers treat null as out of memory only when the count is
    // positive. Because of nothrow, a failed allocation becomes KV_NO_MEMORY instead of an
    // exception.
    return count == 0 ? nullptr : new (std::nothrow) T[count];
}

}  // namespace

KV_RV CQL_Interface::ReadTMAPInfo(const std::string& path, TMAPInfo* info, int headerOnly)
{
    return ReadIndex(path, info, headerOnly != 0).code;
}

SlideStatus CQL_Interface::ReadIndex(const std::string& path, TMAPInfo* info, bool headerOnly)
{
    if (info == nullptr)
        return SlideStatus::Fail(KV_INVALID, "no index to read into");
    *info = TMAPInfo{};
    TMAPHeader& h = info->header;
    const auto refuse = [&path](const std::string& why, KV_RV code = KV_FILE_ERROR) {
        return SlideStatus::Fail(code, path + ": " + why);
    };

    CDataFile file;
    if (!file.OpenRead(path))
        return refuse("cannot be opened");
    const int64_t fileSize = file.Size();
    // Only the 60 bytes that every version shares are read at first. A negative size also counts
    // as a short file.
    if (fileSize < 0 || !file.ReadExactAt(h.bytes, kOldHeaderSize, 0))
        return refuse("shorter than an index header (" + std::to_string(fileSize) + " bytes)");
    if (!IsReadableHeader(h))
        return refuse(HeaderRefusal(h));
    const int version = h.Version();
    // A header-only read stops here. For version 5, bytes 60 to 191 are still zero, and neither
    // the version digit nor the red/blue byte is normalised.
    if (headerOnly)
        return SlideStatus::Ok();

    uint64_t pos = kOldHeaderSize;
    if (version == 5) {
        if (!file.ReadExactAt(h.bytes + kOldHeaderSize, kHeaderSize - kOldHeaderSize, pos))
            return refuse("shorter than a version-5 header (" + std::to_string(fileSize) + " bytes)");
        pos = kHeaderSize;
    }

    int64_t tileCount;
    // Versions 2 and 3 are counted from the grid, with one layer: a grid of 40 x 30 gives 1200
    // records.
    if (version <= 3) {
        if (h.Rows() < 0 || h.Columns() < 0)
            return refuse("negative grid of " + std::to_string(h.Columns()) + " x " + std::to_string(h.Rows()));
        tileCount = int64_t{h.Rows()} * h.Columns();
        h.SetFocalLayers(0);
    } else {
        tileCount = h.TileRecordCount();
    }
    const int64_t levelCount = h.LevelRecordCount();
    if (tileCount < 0 || levelCount < 0)
        return refuse("negative record count (" + std::to_string(tileCount) + " tile, " + std::to_string(levelCount) +
                      " level records)");
    // Old records name a scale that only a zoom step of 2 or more turns
    // into a level.
    const int zoomStep = h.ZoomStep();
    // LevelFromScale would divide by zero with a step of 0 and never finish with a step of 1. Only
    // version 2 needs this check, because later entries store the level itself.
    if (version == 2 && zoomStep < 2)
        return refuse("version-2 index with a zoom step of " + std::to_string(zoomStep));

    const size_t tileSize = version == 5 ? kTileRecordSize : (version == 2 ? kV2TileRecordSize : kOldTileRecordSize);
    const size_t levelSize = version == 2 ? kV2LevelRecordSize : kLevelRecordSize;
    if (version == 2 && tileCount > 0) {
        // Version-2 records begin at 60 or at 120: a record read at 60
        // whose column and row are both above 0 means they begin at 120.
        uint8_t probe[kV2TileRecordSize];
        // If the probe cannot be read, pos stays at 60, and the size check below refuses a file
        // that is too short.
        if (file.ReadExactAt(probe, sizeof probe, pos) && LoadI16(probe + 2) > 0 && LoadI16(probe + 4) > 0)
            pos = 120;
    }
    // A count is believed only when the file holds that many records.
    const uint64_t needed = static_cast<uint64_t>(tileCount) * tileSize + static_cast<uint64_t>(levelCount) * levelSize;
    // This check is made in 64 bits before any allocation, so a header count larger than the file
    // holds cannot cause a large new[].
    if (pos + needed > static_cast<uint64_t>(fileSize))
        return refuse("counts " + std::to_string(tileCount) + " tile and " + std::to_string(levelCount) +
                      " level records (" + std::to_string(pos + needed) + " bytes) but holds " +
                      std::to_string(fileSize) + " bytes");

    // The product is taken in 64 bits: blocks of 256 x 256 give 196608 bytes.
    const auto v2BlockSize = static_cast<uint32_t>(static_cast<int64_t>(h.BlockWidth()) * h.BlockHeight() * 3);
    const auto tiles = static_cast<size_t>(tileCount);
    const auto levels = static_cast<size_t>(levelCount);

    info->tileRecords = AllocRecords<TMAPTileRecord>(tiles);
    if (tiles > 0 && info->tileRecords == nullptr)
        return refuse("no memory for " + std::to_string(tiles) + " tile records", KV_NO_MEMORY);
    TMAPTileRecord* tileOut = info->tileRecords;
    bool ok = ReadRecords(file, pos, tiles, tileSize, [&](const uint8_t* in, size_t i) {
        tileOut[i] = version == 5 ? ParseTileRecord(in) : ConvertOldTileRecord(in, version, zoomStep, v2BlockSize);
    });
    if (!ok)
        return refuse("the tile records cannot be read");

    info->levelRecords = AllocRecords<TMAPLevelRecord>(levels);
    if (levels > 0 && info->levelRecords == nullptr)
        return refuse("no memory for " + std::to_string(levels) + " level records", KV_NO_MEMORY);
    TMAPLevelRecord* levelOut = info->levelRecords;
    ok = ReadRecords(file, pos, levels, levelSize, [&](const uint8_t* in, size_t i) {
        levelOut[i] = version == 2 ? ConvertV2LevelRecord(in, zoomStep, v2BlockSize) : ParseLevelRecord(in);
    });
    if (!ok)
        return refuse("the level records cannot be read");
    file.Close();

    // Version 2 is not checked. The sum is taken over the version-5 serialisation of the records
    // as read, the same bytes WriteTMAPInfo sums when it stores the byte.
    if (version >= 3) {
        const uint8_t sum = Checksum(info->tileRecords, tiles, info->levelRecords, levels);
        if (sum != h.Checksum())
            return refuse("checksum " + std::to_string(h.Checksum()) + " of the header does not match the records' " +
                          std::to_string(sum));
    }

    // Normalise to the version-5 reading of the header.
    h.bytes[kOffVersion] = '5';
    // NormalisedRedBlue gets the version saved before the digit was set to '5'. Passing
    // h.Version() here would read every slide as version 5.
    h.SetRedBlueFlag(NormalisedRedBlue(version, h.RedBlueFlag()));
    // Old versions have no count stored at offset 20, so the grid count is written there and later
    // code can use TileRecordCount for every version.
    if (version <= 3)
        h.SetTileRecordCount(static_cast<int32_t>(tileCount));
    return SlideStatus::Ok();
}

KV_RV CQL_Interface::WriteTMAPInfo(const std::string& path, TMAPInfo* info)
{
    if (info == nullptr)
        return KV_INVALID;
    TMAPHeader& h = info->header;
    // The counts come only from the header. The arrays must hold at least that many records, and
    // only null pointers are checked here.
    const int32_t tileCount = h.TileRecordCount();
    const int32_t levelCount = h.LevelRecordCount();
    const int32_t extraLength = h.ExtraLength();
    if (tileCount < 0 || levelCount < 0 || extraLength < 0 || (tileCount > 0 && info->tileRecords == nullptr) ||
        (levelCount > 0 && info->levelRecords == nullptr) || (extraLength > 0 && info->extra == nullptr))
        return KV_FILE_ERROR;

    // The checksum is stored in the caller's own header, before the file is opened, so it stays
    // there even when the write later fails.
    h.bytes[kOffChecksum] = Checksum(info->tileRecords, static_cast<size_t>(tileCount), info->levelRecords,
                                     static_cast<size_t>(levelCount));
    CSafeFile out;
    if (!out.Open(path))
        return KV_FILE_ERROR;
    // A copy of the header is written, so the caller's version digit is left unchanged while the
    // file always says '5'.
    uint8_t header[kHeaderSize];
    std::memcpy(header, h.bytes, kHeaderSize);
    header[kOffVersion] = '5';  // the layout written is always version 5
    bool ok = out.Write(header, kHeaderSize);

    // Each step runs only if every earlier write succeeded, and the file order is header, tile
    // records, level records, extra block.
    ok = ok &&
         WriteRecords(out, info->tileRecords, static_cast<size_t>(tileCount), kTileRecordSize, SerializeTileRecord) &&
         WriteRecords(out, info->levelRecords, static_cast<size_t>(levelCount), kLevelRecordSize, SerializeLevelRecord);
    if (ok && extraLength > 0)
        ok = out.Write(info->extra, static_cast<size_t>(extraLength));
    // Commit is reached only after every write has succeeded. A failed write returns KV_FILE_ERROR
    // without calling it.
    if (!ok || !out.Commit())
        return KV_FILE_ERROR;
    return KV_OK;
}
