// Opening the data files and decoding the overview (InitializeDib), with
// missing and damaged files.

#include "SampleCheck.h"
#include "TmapTestFiles.h"
#include "slide/QL_Interface.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace samplecheck;
using testfiles::TempDir;

namespace {

class InitializeDib : public ::testing::Test {
protected:
    void SetUp() override
    {
        sample::SampleOptions o;
        o.width = 1200;
        o.height = 800;
        o.levels = 3;
        o.frameWidth = 200;
        o.frameHeight = 200;
        o.dataFileMaxBytes = 30000;  // several data files
        ASSERT_EQ(sample::MakeSampleSlide(path, o, &made), KV_OK);
        // Later tests delete data file 1 and open with one file fewer than made, so the sample
        // must really be split over several files.
        ASSERT_GE(made.dataFiles, 3);
        CQL_Interface ql;
        ASSERT_EQ(ql.ReadTMAPInfo(path, &info, 0), KV_OK);
    }
    // FreeTMAPInfo releases what ReadTMAPInfo filled into info; TearDown runs it even when a test
    // body fails.
    void TearDown() override { FreeTMAPInfo(info); }

    // The files array lives in the fixture and not in the call, so after InitializeDib returns, a
    // test can still check which data files were left open; swap and source default to 0.
    std::unique_ptr<CDib> Open(int count, int64_t offset, int w, int h, int swap = 0, int source = 0)
    {
        CQL_Interface ql;
        return ql.InitializeDib(source, nullptr, nullptr, 1, count, path, files, offset, w, h, 24, 0, swap);
    }
    // These are the arguments of a correct open: every data file, the header's overview offset and
    // the overview size the sample reported.
    std::unique_ptr<CDib> Open() { return Open(made.dataFiles, Header().OverviewOffset(), made.overviewWidth, made.overviewHeight); }
    const TMAPHeader& Header() const { return info.header; }
    // The overview block lies in this last data file at the header's overview offset, so the
    // damage cases edit this file's bytes.
    std::string LastFile() const { return tmap::DataFileName(path, made.dataFiles - 1); }

    TempDir dir;
    std::string path = dir.Path("OV.TMAP");
    sample::SampleResult made;
    TMAPInfo info;
    TmapDataFiles files;
};

// Appends each row's first width * 3 bytes, from GetRow(0) upward, dropping any row padding, so
// the result is packed top-down pixels that Compare can match against Expected.
std::vector<uint8_t> TopDown(const CDib& dib)
{
    std::vector<uint8_t> out;
    for (int y = 0; y < dib.GetHeight(); ++y)
        out.insert(out.end(), dib.GetRow(y), dib.GetRow(y) + dib.GetWidth() * 3);
    return out;
}

}  // namespace

TEST_F(InitializeDib, DecodesTheOverviewAndOpensEveryDataFile)
{
    auto dib = Open();
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dib->GetWidth(), made.overviewWidth);
    EXPECT_EQ(dib->GetHeight(), made.overviewHeight);
    EXPECT_EQ(dib->GetColorBits(), 24);
    // Expected builds the reference pixels from the overview divisor and level; Compare gives a
    // mean and maximum error that Close judges, so small decoding differences still pass.
    const std::vector<uint8_t> want =
        Expected(made.overviewWidth, made.overviewHeight, 0, 0, made.overviewDivisor, sample::kOverviewLevel, 0);
    const Error err = Compare(TopDown(*dib), want);
    EXPECT_TRUE(Close(err)) << err.mean << " " << err.max;
    // Slots at or past made.dataFiles, up to kMaxDataFiles, must stay closed.
    for (int k = 0; k < tmap::kMaxDataFiles; ++k)
        EXPECT_EQ(files[static_cast<size_t>(k)].IsOpen(), k < made.dataFiles) << k;
}

TEST_F(InitializeDib, RedBlueSwap)
{
    auto plain = Open();
    auto swapped = Open(made.dataFiles, Header().OverviewOffset(), made.overviewWidth, made.overviewHeight, 1);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(swapped, nullptr);
    const uint8_t* a = plain->GetRow(3);
    const uint8_t* b = swapped->GetRow(3);
    // With swap 1 the first and third bytes of each pixel trade places; the last check makes sure
    // row 3 is not grey, where a swap would go unnoticed.
    EXPECT_EQ(a[0], b[2]);
    EXPECT_EQ(a[1], b[1]);
    EXPECT_EQ(a[2], b[0]);
    EXPECT_NE(a[0], a[2]);
}

TEST_F(InitializeDib, RefusesBadArgumentsWithoutOpening)
{
    // Counts of 0 and 33 are refused before any file is opened, so every slot in files stays
    // closed.
    EXPECT_EQ(Open(0, Header().OverviewOffset(), made.overviewWidth, made.overviewHeight), nullptr);
    EXPECT_EQ(Open(33, Header().OverviewOffset(), made.overviewWidth, made.overviewHeight), nullptr);
    for (const CDataFile& f : files)
        EXPECT_FALSE(f.IsOpen());
    // Remote reading is not available yet.
    EXPECT_EQ(Open(made.dataFiles, Header().OverviewOffset(), made.overviewWidth, made.overviewHeight, 0, 1), nullptr);
    EXPECT_EQ(Open(made.dataFiles, -1, made.overviewWidth, made.overviewHeight), nullptr);
    EXPECT_EQ(Open(made.dataFiles, Header().OverviewOffset(), 0, made.overviewHeight), nullptr);
}

TEST_F(InitializeDib, MissingDataFile)
{
    std::filesystem::remove(tmap::DataFileName(path, 1));
    EXPECT_EQ(Open(), nullptr);
    // The open fails at file 1 and leaves file 0 open in the fixture's array rather than closing
    // it.
    EXPECT_TRUE(files[0].IsOpen());  // opened so far: the caller closes it
    EXPECT_FALSE(files[1].IsOpen());
}

TEST_F(InitializeDib, WrongOverviewPlaceOrSize)
{
    // Offsets and sizes that do not lead to the overview block.
    EXPECT_EQ(Open(made.dataFiles, Header().OverviewOffset(), made.overviewWidth + 1, made.overviewHeight), nullptr);
    EXPECT_EQ(Open(made.dataFiles, Header().OverviewOffset(), made.overviewWidth, made.overviewHeight - 1), nullptr);
    // Offset 0 points at a tile block, and 1 << 40 lies beyond the end of the file.
    EXPECT_EQ(Open(made.dataFiles, 0, made.overviewWidth, made.overviewHeight), nullptr);  // a tile block
    EXPECT_EQ(Open(made.dataFiles, Header().OverviewOffset() + 1, made.overviewWidth, made.overviewHeight), nullptr);
    EXPECT_EQ(Open(made.dataFiles, int64_t{1} << 40, made.overviewWidth, made.overviewHeight), nullptr);
    // The last file's count is what names the overview's file.
    EXPECT_EQ(Open(made.dataFiles - 1, Header().OverviewOffset(), made.overviewWidth, made.overviewHeight), nullptr);
}

TEST_F(InitializeDib, DamagedOverviewBlock)
{
    // The untouched bytes are kept so that each case damages a fresh copy and the file can be
    // restored at the end.
    const std::vector<uint8_t> original = testfiles::ReadAll(LastFile());
    const size_t at = static_cast<size_t>(Header().OverviewOffset());
    const struct {
        const char* name;
        void (*change)(std::vector<uint8_t>&, size_t);
    } cases[] = {
        {"cut in the middle", [](std::vector<uint8_t>& b, size_t o) { b.resize(o + (b.size() - o) / 2); }},
        {"start marker", [](std::vector<uint8_t>& b, size_t o) { b[o] = 0; }},
        {"end marker", [](std::vector<uint8_t>& b, size_t) { b[b.size() - 1] = 0; }},
        {"frame header", [](std::vector<uint8_t>& b, size_t o) {
             // Overwrites bytes 2 to 39 after the block's start, which the case names the frame
             // header.
             for (size_t i = o + 2; i < o + 40; ++i)
                 b[i] = 0xFF;
         }},
        {"entropy data cut short", [](std::vector<uint8_t>& b, size_t) {
             // Erases 198 bytes just before the last two, so the end marker survives while the
             // data before it is cut.
             b.erase(b.end() - 200, b.end() - 2);
         }},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = original;
        c.change(bytes, at);
        testfiles::WriteAll(LastFile(), bytes);
        EXPECT_EQ(Open(), nullptr) << c.name;
    }
    // Once the file is restored the open succeeds again, showing that each failure came from the
    // damage alone.
    testfiles::WriteAll(LastFile(), original);
    EXPECT_NE(Open(), nullptr);
}
