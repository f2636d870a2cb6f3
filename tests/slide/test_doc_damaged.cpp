// Slides that must open although a reader could stumble over them:
// version-2 slides, whose block sizes are upper bounds that run past the
// end of their data files, and slides with one damaged block or record.
// They open in the document and in tmaptool render; the damaged block's
// place shows the background, everything else the slide's pixels.

#include "DocTestSupport.h"
#include "RenderCheck.h"
#include "TmaptoolRun.h"

#include "platform/ImageLoader.h"
#include "slide/TileWalk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>

using doctest::OpenedDoc;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A version-2 slide written from the format alone: 2 x 2 frames of 640 x
// 480 (blocks 160 x 120), levels 0 to 2 in the tile records, level 3 in one
// level record, the overview last in the last data file. Every block is a
// JPEG of the sample pattern placed right after the one before it, and
// each data file ends with its last block: the recorded sizes (160 x 120
// x 3) run into the following blocks and past the end of the files.
struct Version2Slide {
    static constexpr int kWidth = 1280, kHeight = 960, kBlockW = 160, kBlockH = 120;
    std::string path;
    std::vector<uint64_t> fileSizes;
};

std::vector<uint8_t> Encoded(int w, int h, int x0, int y0, int factor, int level)
{
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3), jpeg;
    sample::FillSampleBlock(px.data(), w, h, x0, y0, factor, level, 0);
    EXPECT_TRUE(CImageLoader::EncodeJpgBlock(px.data(), w, h, 24, 90, 0, jpeg));
    return jpeg;
}

Version2Slide MakeVersion2Slide(const testfiles::TempDir& dir)
{
    using namespace testfiles;
    Version2Slide s;
    s.path = dir.Path("OLD.TMAP");
    std::vector<uint8_t> data[2];
    const auto put = [&](int file, const std::vector<uint8_t>& jpeg) {
        const auto offset = static_cast<uint32_t>(data[file].size());
        data[file].insert(data[file].end(), jpeg.begin(), jpeg.end());
        return offset;
    };
    const int bw = Version2Slide::kBlockW, bh = Version2Slide::kBlockH;
    std::vector<TileRec> tiles;
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col) {
            TileRec t;
            t.dataFile = row;  // the upper frames in DT0, the lower ones in DT1
            t.column = col;
            t.row = row;
            t.x = col * 640;
            t.y = row * 480;
            // Levels 0, 1 and 2 with scales 1, 2 and 4.
            for (int level = 0; level < 3; ++level) {
                const int f = 1 << level, n = 4 >> level;
                for (int r = 0; r < n; ++r)
                    for (int c = 0; c < n; ++c) {
                        Entry e;
                        e.levelOrScale = static_cast<unsigned>(f);
                        e.subColumn = static_cast<unsigned>(c);
                        e.subRow = static_cast<unsigned>(r);
                        e.offset = put(t.dataFile,
                                       Encoded(bw, bh, t.x + c * bw * f, t.y + r * bh * f, f, level));
                        t.entries.push_back(e);
                    }
            }
            tiles.push_back(t);
        }
    LevelRec coarse;
    coarse.dataFile = 1;
    coarse.levelOrScale = 8;
    coarse.offset = put(1, Encoded(bw, bh, 0, 0, 8, 3));
    Header h;
    h.version = 2;
    h.dataFiles = 2;
    h.levels = 4;
    h.columns = 2;
    h.rows = 2;
    h.frameW = 640;
    h.frameH = 480;
    h.blockW = bw;
    h.blockH = bh;
    h.imageW = Version2Slide::kWidth;
    h.imageH = Version2Slide::kHeight;
    h.overviewW = 160;
    h.overviewH = 120;
    // Older versions read a red/blue byte of 0 as swapped; 2 keeps the
    // blue, green, red order the blocks were coded in.
    h.redBlue = 2;
    h.overviewOffset = static_cast<int>(put(1, Encoded(160, 120, 0, 0, 8, sample::kOverviewLevel)));
    WriteAll(s.path, MakeIndex(h, tiles, {coarse}));
    for (int k = 0; k < 2; ++k) {
        WriteAll(tmap::DataFileName(s.path, k), data[k]);
        s.fileSizes.push_back(data[k].size());
    }
    return s;
}

// The whole slide at a level through the document's synchronous rendering.
samplecheck::Error RenderLevel(CFarrowDoc& doc, int level, int width, int height)
{
    const int f = doc.LevelFactor(level);
    CDib picture;
    EXPECT_NE(picture.Create(width / f, height / f, 24), nullptr);
    doc.m_nCurLevel = level;
    EXPECT_TRUE(doc.RenderRegionSync(picture, 0, 0, width, height, level));
    return rendercheck::Compare(picture, 0, 0, f, level, width, height);
}

tmaptoolrun::ToolRun RenderWithTool(const testfiles::TempDir& dir, const std::string& slide, const std::string& args,
                                    const std::string& out)
{
    return tmaptoolrun::Render(dir, "'" + slide + "' " + args + " '" + out + "'");
}

TEST(DocVersion2, OpensAndRendersEveryLevel)
{
    testfiles::TempDir dir;
    const Version2Slide s = MakeVersion2Slide(dir);
    OpenedDoc o(s.path);
    ASSERT_TRUE(o.opened);
    EXPECT_TRUE(o.host.messages.empty());
    CFarrowDoc& doc = *o.doc;
    EXPECT_EQ(doc.m_nLevels, 4);
    ASSERT_TRUE(doc.m_pOverviewDib);
    EXPECT_EQ(doc.m_pOverviewDib->GetWidth(), 160);
    for (int level = 0; level < 4; ++level) {
        const samplecheck::Error e = RenderLevel(doc, level, Version2Slide::kWidth, Version2Slide::kHeight);
        EXPECT_TRUE(samplecheck::Close(e)) << "level " << level << ": mean " << e.mean << " max " << e.max;
    }
    EXPECT_EQ(doc.DamagedBlockCount(), 0u);

    // The loader thread reads the same blocks.
    OpenedDoc loaded(s.path);
    ASSERT_TRUE(loaded.opened);
    loaded.doc->m_nCurLevel = 0;
    loaded.doc->QueueVisibleTiles(CRect(0, 0, Version2Slide::kWidth, Version2Slide::kHeight));
    ASSERT_TRUE(loaded.doc->WaitForTileLoads(30s));
    EXPECT_EQ(loaded.doc->DamagedBlockCount(), 0u);
    int starts[CFarrowDoc::kMaxLevels + 1];
    loaded.doc->m_rcViewPos = CRect(0, 0, Version2Slide::kWidth, Version2Slide::kHeight);
    loaded.doc->BuildCacheIndex(loaded.doc->m_rcViewPos, starts);
    int cached = 0;
    for (int i = starts[1]; i < starts[0]; ++i)
        ++cached;
    EXPECT_EQ(cached, 64);  // every level-0 block of the four frames
}

TEST(DocVersion2, RendersThroughTheTool)
{
    testfiles::TempDir dir;
    const Version2Slide s = MakeVersion2Slide(dir);
    for (int level = 0; level < 4; ++level) {
        const std::string out = dir.Path("out.png");
        const tmaptoolrun::ToolRun run = RenderWithTool(dir, s.path, "--level " + std::to_string(level) + " --rect 0,0,1280,960", out);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const int f = 1 << level;
        const CDib picture = tmaptoolrun::Load(out);
        ASSERT_EQ(picture.GetWidth(), 1280 / f);
        const samplecheck::Error e = rendercheck::Compare(picture, 0, 0, f, level, 1280, 960);
        EXPECT_TRUE(samplecheck::Close(e)) << "level " << level << ": mean " << e.mean << " max " << e.max;
    }
}

// ---- One damaged block or record --------------------------------------------------------

// A copy of a small sample slide (2560 x 1920 in frames of 640 x 480, so
// blocks of 160 x 120) over several data files, whose index and data files
// a case then damages.
struct DamagedCopy {
    std::string path;
    TMAPInfo info;
    std::vector<uint8_t> index;

    explicit DamagedCopy(const testfiles::TempDir& dir)
    {
        sample::SampleOptions o;
        o.width = 2560;
        o.height = 1920;
        o.levels = 4;
        o.frameWidth = 640;
        o.frameHeight = 480;
        o.dataFileMaxBytes = 150000;
        const auto& sample = doctest::Sample("DAMAGEABLE", o);
        path = dir.Path("HURT.TMAP");
        fs::copy_file(sample.path, path);
        for (int k = 0; k < sample.result.dataFiles; ++k)
            fs::copy_file(tmap::DataFileName(sample.path, k), tmap::DataFileName(path, k));
        CQL_Interface ql;
        EXPECT_EQ(ql.ReadTMAPInfo(path, &info, 0), KV_OK);
        index = testfiles::ReadAll(path);
    }
    ~DamagedCopy() { FreeTMAPInfo(info); }
    int DataFiles() const { return info.header.DataFileCount(); }

    // Byte position in the index of tile record r, entry e (version 5).
    static size_t EntryAt(int r, int e) { return 192 + static_cast<size_t>(r) * 308 + 20 + static_cast<size_t>(e) * 12; }
    size_t LevelRecordAt(int r) const
    {
        return 192 + static_cast<size_t>(info.header.TileRecordCount()) * 308 + static_cast<size_t>(r) * 20;
    }
    void Put32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            index[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
    // Writes the index back with its checksum made right again.
    void Save()
    {
        unsigned sum = 0;
        for (size_t i = 192; i < index.size(); ++i)
            sum += index[i];
        index[11] = static_cast<uint8_t>(sum & 0xFF);
        testfiles::WriteAll(path, index);
    }
    uint64_t FileSize(int k) const { return fs::file_size(tmap::DataFileName(path, k)); }
};

struct DamageCase {
    const char* name;
    // Damages the copy; returns the level and the level-0 rectangle that
    // loses its block (empty: no pixel is lost, the block still reads).
    std::function<std::pair<int, CRect>(DamagedCopy&)> damage;
};

TEST(DocDamagedBlock, OpensAndShowsTheBackgroundOnlyWhereTheBlockFails)
{
    const DamageCase cases[] = {
        {"offset beyond its data file",
         [](DamagedCopy& c) {
             c.Put32(DamagedCopy::EntryAt(0, 5) + 4, static_cast<uint32_t>(c.FileSize(0) + 1000));
             c.Save();
             return std::pair{0, CRect(160, 120, 320, 240)};  // record 0 lies at (0, 0); entry 5 is sub-block (1, 1)
         }},
        {"size running past its data file",
         [](DamagedCopy& c) {
             const TMAPBlockEntry& e = c.info.tileRecords[0].blocks[5];
             c.Put32(DamagedCopy::EntryAt(0, 5) + 8, static_cast<uint32_t>(c.FileSize(c.info.tileRecords[0].dataFile) - e.offset + 5000));
             c.Save();
             return std::pair{0, CRect()};
         }},
        {"absurd size",
         [](DamagedCopy& c) {
             c.Put32(DamagedCopy::EntryAt(0, 5) + 8, 0xFFFFFFFFu);
             c.Save();
             return std::pair{0, CRect()};
         }},
        {"data file that does not exist",
         [](DamagedCopy& c) {
             c.index[192 + 308 * 5] = 31;  // record 5: the second frame of the second row
             c.Save();
             const TMAPTileRecord& r = c.info.tileRecords[5];
             return std::pair{0, CRect(r.x, r.y, r.x + 640, r.y + 480)};
         }},
        {"level record beyond its data file",
         [](DamagedCopy& c) {
             const TMAPLevelRecord& r = c.info.levelRecords[0];
             c.Put32(c.LevelRecordAt(0) + 12, static_cast<uint32_t>(c.FileSize(r.dataFile) + 1));
             c.Save();
             return std::pair{static_cast<int>(r.level), CRect(r.x, r.y, r.x + 160 * (1 << r.level), r.y + 120 * (1 << r.level))};
         }},
        {"data file cut inside a block",
         [](DamagedCopy& c) {
             // The last block of the first data file (not the overview's
             // file) loses its second half.
             EXPECT_GT(c.DataFiles(), 1);
             uint32_t last = 0, size = 0;
             int level = 0;
             CRect rect;
             const int used = tmap::BlockEntriesInUse(2, c.info.header.LevelCount());
             for (int r = 0; r < c.info.header.TileRecordCount(); ++r)
                 for (int e = 0; e < used; ++e) {
                     const TMAPTileRecord& t = c.info.tileRecords[r];
                     const TMAPBlockEntry& b = t.blocks[e];
                     if (t.dataFile == 0 && b.offset >= last) {
                         const int f = 1 << b.level;
                         last = b.offset;
                         size = b.size;
                         level = b.level;
                         const int x = t.x + b.subColumn * 160 * f, y = t.y + b.subRow * 120 * f;
                         rect = CRect(x, y, x + 160 * f, y + 120 * f);
                     }
                 }
             for (int r = 0; r < c.info.header.LevelRecordCount(); ++r) {
                 const TMAPLevelRecord& l = c.info.levelRecords[r];
                 if (l.dataFile == 0 && l.offset >= last) {
                     const int f = 1 << l.level;
                     last = l.offset;
                     size = l.size;
                     level = l.level;
                     rect = CRect(l.x, l.y, l.x + 160 * f, l.y + 120 * f);
                 }
             }
             EXPECT_EQ(c.FileSize(0), uint64_t{last} + size);
             fs::resize_file(tmap::DataFileName(c.path, 0), last + size / 2);
             return std::pair{level, rect};
         }},
    };
    for (const DamageCase& d : cases) {
        SCOPED_TRACE(d.name);
        testfiles::TempDir dir;
        DamagedCopy copy(dir);
        const auto [level, lost] = d.damage(copy);
        OpenedDoc o(copy.path);
        ASSERT_TRUE(o.opened);
        EXPECT_TRUE(o.host.messages.empty());
        EXPECT_TRUE(o.doc->IsLoaderRunning());
        CFarrowDoc& doc = *o.doc;
        doc.StopTileLoader();  // this thread renders alone, so the counts below are its own
        const int f = doc.LevelFactor(level);

        // The whole slide at the level: the slide's pixels wherever a block
        // was read.
        CDib whole;
        ASSERT_NE(whole.Create(2560 / f, 1920 / f, 24), nullptr);
        doc.m_nCurLevel = level;
        ASSERT_TRUE(doc.RenderRegionSync(whole, 0, 0, 2560, 1920, level));
        std::vector<uint8_t> got, want;
        int background = 0, outside = 0;
        for (int j = 0; j < whole.GetHeight(); ++j)
            for (int i = 0; i < whole.GetWidth(); ++i) {
                const int x = i * f, y = j * f;
                const uint8_t* px = whole.GetRow(j) + i * 3;
                if (lost.PtInRect(CPoint(x, y))) {
                    background += (px[0] == doc.m_byBackground && px[1] == doc.m_byBackground &&
                                   px[2] == doc.m_byBackground)
                                      ? 1
                                      : 0;
                    ++outside;
                    continue;
                }
                const sample::Bgr c = sample::SampleColour(x, y, level, 0);
                want.insert(want.end(), {c.b, c.g, c.r});
                got.insert(got.end(), px, px + 3);
            }
        const samplecheck::Error e = samplecheck::Compare(got, want);
        EXPECT_TRUE(samplecheck::Close(e)) << "mean " << e.mean << " max " << e.max;
        EXPECT_EQ(background, outside);
        EXPECT_EQ(doc.DamagedBlockCount() > 0, !lost.IsRectEmpty()) << doc.DamagedBlockCount();

        // Rendering again decodes no damaged block a second time and gives
        // the same picture.
        const size_t damaged = doc.DamagedBlockCount();
        CDib again;
        ASSERT_NE(again.Create(2560 / f, 1920 / f, 24), nullptr);
        ASSERT_TRUE(doc.RenderRegionSync(again, 0, 0, 2560, 1920, level));
        EXPECT_EQ(doc.DamagedBlockCount(), damaged);
        EXPECT_EQ(0, std::memcmp(again.GetDIBData(), whole.GetDIBData(), whole.GetDataSize()));

        // The tool renders the slide as well.
        const std::string out = dir.Path("out.png");
        const tmaptoolrun::ToolRun run = RenderWithTool(dir, copy.path, "--level " + std::to_string(level) + " --rect 0,0,2560,1920", out);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const CDib tool = tmaptoolrun::Load(out);
        ASSERT_EQ(tool.GetWidth(), whole.GetWidth());
        for (int j = 0; j < tool.GetHeight(); ++j)
            ASSERT_EQ(0, std::memcmp(tool.GetRow(j), whole.GetRow(j), static_cast<size_t>(tool.GetWidth()) * 3)) << j;
    }
}

TEST(DocDamagedBlock, TheOpenStillRefusesWhatItMust)
{
    struct Refusal {
        const char* name;
        std::function<void(DamagedCopy&)> damage;
    };
    const Refusal cases[] = {
        {"overview beyond the last data file",
         [](DamagedCopy& c) {
             c.Put32(56, static_cast<uint32_t>(c.FileSize(c.DataFiles() - 1) + 10));
             testfiles::WriteAll(c.path, c.index);
         }},
        {"the overview's data file missing",
         [](DamagedCopy& c) { fs::remove(tmap::DataFileName(c.path, c.DataFiles() - 1)); }},
        {"a data file missing",
         [](DamagedCopy& c) { fs::remove(tmap::DataFileName(c.path, 0)); }},
        {"overview cut inside its block",
         [](DamagedCopy& c) {
             const std::string last = tmap::DataFileName(c.path, c.DataFiles() - 1);
             fs::resize_file(last, fs::file_size(last) - 20);
         }},
    };
    for (const Refusal& r : cases) {
        SCOPED_TRACE(r.name);
        testfiles::TempDir dir;
        DamagedCopy copy(dir);
        r.damage(copy);
        OpenedDoc o(copy.path);
        EXPECT_FALSE(o.opened);
        ASSERT_EQ(o.host.messages.size(), 1u);
        EXPECT_EQ(o.host.messages[0].id, 61453);
        EXPECT_FALSE(o.doc->IsLoaderRunning());
    }
}

}  // namespace
