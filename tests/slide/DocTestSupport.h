#pragma once
// The recording stand-ins of the support library under their names in the
// document tests, and sample slides shared by the document tests.

#include "slide/DocumentLinks.h"
#include "slide/FarrowDoc.h"
#include "slide/QL_Interface.h"
#include "slide/SampleSlide.h"
#include "support/DocFakes.h"
#include "support/SampleSlides.h"

#include "TmapTestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace doctest {

using testsupport::FakeAnnotations;
using testsupport::Message;
using testsupport::RecordingHost;
using testsupport::RecordingView;

// A sample slide of the run's fixture slides, copied once per test
// program into its own folder.
struct SampleFixture {
    std::string path;
    sample::SampleOptions options;
    sample::SampleResult result;
};

inline testfiles::TempDir& FixtureDir()
{
    static testfiles::TempDir dir;
    return dir;
}

// Slides by name, made on first use.
inline const SampleFixture& Sample(const std::string& name, const sample::SampleOptions& options)
{
    static std::map<std::string, std::unique_ptr<SampleFixture>> made;
    auto& slot = made[name];
    if (!slot) {
        slot = std::make_unique<SampleFixture>();
        slot->path = FixtureDir().Path(name + ".TMAP");
        slot->options = options;
        std::string why;
        if (testsupport::ProvideSampleSlide(slot->path, options, &slot->result, &why) != KV_OK)
            ADD_FAILURE() << "sample slide " << name << ": " << why;
    }
    return *slot;
}

// 6000 x 4000, five levels, focal layers -1..1, blocks 320 x 240, spread
// over several data files.
inline const SampleFixture& LayeredSample()
{
    sample::SampleOptions o;
    o.width = 6000;
    o.height = 4000;
    o.levels = 5;
    o.layers = 1;
    o.dataFileMaxBytes = 300000;
    return Sample("LAYERED", o);
}

// 4000 x 3000 with small blocks (32 x 24): more blocks than cache slots.
inline const SampleFixture& SmallBlockSample()
{
    sample::SampleOptions o;
    o.width = 4000;
    o.height = 3000;
    o.levels = 4;
    o.frameWidth = 128;
    o.frameHeight = 96;
    return Sample("SMALLBLOCKS", o);
}

// 9000 x 6000, six levels, blocks 320 x 240, one data file.
inline const SampleFixture& PlainSample()
{
    sample::SampleOptions o;
    o.width = 9000;
    o.height = 6000;
    o.levels = 6;
    return Sample("PLAIN", o);
}

// One block of a slide as its index file lists it: level, focal layer and
// level-0 rectangle. Read from the records directly, independently of the
// document's own index.
struct IndexBlock {
    int level = 0;
    int layer = 0;
    CRect rect;
};

inline std::vector<IndexBlock> BlocksFromIndex(const std::string& path, int level)
{
    TMAPInfo info;
    TMAPInfoGuard guard(info);
    CQL_Interface ql;
    EXPECT_EQ(ql.ReadTMAPInfo(path, &info, 0), KV_OK);
    const TMAPHeader& h = info.header;
    const int f = 1 << level, bw = h.BlockWidth() * f, bh = h.BlockHeight() * f;
    std::vector<IndexBlock> out;
    for (int i = 0; i < h.TileRecordCount(); ++i) {
        const TMAPTileRecord& r = info.tileRecords[i];
        if (r.IsEmpty())
            continue;
        for (int e = 0; e < tmap::BlockEntriesInUse(h.ZoomStep(), h.LevelCount()); ++e)
            if (r.blocks[e].level == level) {
                const int x = r.x + r.blocks[e].subColumn * bw, y = r.y + r.blocks[e].subRow * bh;
                out.push_back({level, r.layer, CRect(x, y, x + bw, y + bh)});
            }
    }
    for (int i = 0; i < h.LevelRecordCount(); ++i) {
        const TMAPLevelRecord& r = info.levelRecords[i];
        if (r.level == level)
            out.push_back({level, 0, CRect(r.x, r.y, r.x + bw, r.y + bh)});
    }
    return out;
}

// A document opened on a slide with the recording links.
struct OpenedDoc {
    RecordingHost host;
    RecordingView view;
    FakeAnnotations annotations;
    std::unique_ptr<CFarrowDoc> doc;

    explicit OpenedDoc(const std::string& path, bool attachView = true)
    {
        doc = std::make_unique<CFarrowDoc>(&host, annotations.Link());
        if (attachView)
            doc->AttachView(&view);
        opened = doc->OnOpenDocument(path);
    }
    ~OpenedDoc()
    {
        if (doc) {
            doc->OnCloseDocument();
            doc->DetachView(&view);
            doc.reset();
        }
    }
    bool opened = false;
};

// Every block the document's tile index holds: the grid cells of each
// level and the chains behind them.
inline std::vector<TileNode> AllBlocks(const CFarrowDoc& doc)
{
    std::vector<TileNode> out;
    for (int level = 0; level < doc.m_nLevels; ++level) {
        const LevelGrid& grid = doc.GetTileIndex().Grid(level);
        for (int row = 0; row < grid.rows; ++row)
            for (int col = 0; col < grid.cols; ++col)
                for (const TileNode* n = &grid.Cell(col, row); n && !n->IsEmpty(); n = n->next)
                    out.push_back(*n);
    }
    return out;
}

}  // namespace doctest
