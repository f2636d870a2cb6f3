// Index files of any content: the reader never crashes, never allocates
// more than the file can justify, and what it accepts writes back and
// reads again to the same description.

#include "FuzzFiles.h"
#include "slide/QL_Interface.h"

#include <cstring>
#include <vector>

namespace {

bool SameRecords(const TMAPInfo& a, const TMAPInfo& b)
{
    const int32_t tiles = a.header.TileRecordCount(), levels = a.header.LevelRecordCount();
    if (tiles != b.header.TileRecordCount() || levels != b.header.LevelRecordCount())
        return false;
    uint8_t x[tmap::kTileRecordSize], y[tmap::kTileRecordSize];
    for (int32_t i = 0; i < tiles; ++i) {
        tmap::SerializeTileRecord(a.tileRecords[i], x);
        tmap::SerializeTileRecord(b.tileRecords[i], y);
        if (std::memcmp(x, y, sizeof x) != 0)
            return false;
    }
    for (int32_t i = 0; i < levels; ++i) {
        tmap::SerializeLevelRecord(a.levelRecords[i], x);
        tmap::SerializeLevelRecord(b.levelRecords[i], y);
        if (std::memcmp(x, y, tmap::kLevelRecordSize) != 0)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = FuzzWriteFile("IN.TMAP", data, size);
    CQL_Interface ql;
    TMAPInfo info;
    TMAPInfoGuard guard(info);
    ql.ReadTMAPInfo(path, &info, 1);
    if (ql.ReadTMAPInfo(path, &info, 0) != KV_OK)
        return 0;
    // A read index holds exactly as many records as its header says.
    if ((info.header.TileRecordCount() > 0) != (info.tileRecords != nullptr) ||
        (info.header.LevelRecordCount() > 0) != (info.levelRecords != nullptr))
        std::abort();
    tmap::ValidateTmapGeometry(info);
    tmap::CheckTmapBlocks(info, {size, size / 2, 0});

    // The reader skips the extra block, so there is none to write back.
    info.header.SetExtraLength(0);
    const std::string out = FuzzScratchDir() + "/OUT.TMAP";
    if (ql.WriteTMAPInfo(out, &info) != KV_OK)
        std::abort();
    TMAPInfo back;
    TMAPInfoGuard backGuard(back);
    if (ql.ReadTMAPInfo(out, &back, 0) != KV_OK)
        std::abort();
    // Header and records come back as they were written.
    if (std::memcmp(back.header.bytes, info.header.bytes, tmap::kHeaderSize) != 0 || !SameRecords(info, back))
        std::abort();
    return 0;
}
