// Benchmarks of the slide engine. Run build/bench_slide; the slides it
// needs are generated into a temporary folder first (a few seconds).
//
//   BM_ReadIndex          full index read of a 100,000 x 80,000 slide
//   BM_ReadHeader         header-only read of the same index
//   BM_OverviewDecode     InitializeDib of a 24,000 x 18,000 sample
//   BM_Block*             level-0 blocks (320 x 240) of that sample:
//                         CImageLoader from the file and from memory, and
//                         raw TurboJPEG on the same bytes, in the same run

#include "platform/DataFile.h"
#include "platform/ImageLoader.h"
#include "slide/QL_Interface.h"
#include "slide/SampleSlide.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Where one coded block sits in the sample's data file, in bytes, as copied from a tile record.
struct Block {
    uint32_t offset, size;
};

// The slides, made once for the whole run.
class Slides {
public:
    // Makes a new folder under the temporary directory and writes both slides into it. Then it
    // reads the sample's index and keeps the bytes of a set of its blocks in memory. Any failure
    // aborts, since no benchmark can run without these.
    Slides()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumavo-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        m_dir = pattern;

        sample::SampleOptions large;
        large.width = 100000;
        large.height = 80000;
        large.levels = 9;
        // The large slide is used only for index reads, so its blocks never have to be coded.
        large.indexOnly = true;  // records only: the blocks are not coded
        if (sample::MakeSampleSlide(LargeIndex(), large) != KV_OK)
            std::abort();

        sample::SampleOptions normal;  // 24000 x 18000, 6 levels
        if (sample::MakeSampleSlide(Sample(), normal, &m_sample) != KV_OK)
            std::abort();
        CQL_Interface ql;
        if (ql.ReadTMAPInfo(Sample(), &m_info, 0) != KV_OK)
            std::abort();
        // The limit is checked once per record and each record adds its 16 entries, so at most 64
        // records are taken, giving 1024 blocks if the slide has that many.
        for (int i = 0; i < m_info.header.TileRecordCount() && m_blocks.size() < 1024; ++i)
            for (int e = 0; e < 16; ++e)
                m_blocks.push_back({m_info.tileRecords[i].blocks[e].offset, m_info.tileRecords[i].blocks[e].size});
        // Every gathered block is read through this one handle on data file 0, both here and in
        // the file benchmarks.
        if (!m_data.OpenRead(tmap::DataFileName(Sample(), 0)))
            std::abort();
        // The in-memory copies let the memory benchmarks decode exactly the same bytes with no
        // reads.
        for (const Block& b : m_blocks) {
            m_bytes.emplace_back(b.size);
            if (!m_data.ReadExactAt(m_bytes.back().data(), b.size, b.offset))
                std::abort();
        }
    }
    // Frees the index records read in the constructor and removes the folder with both slides; the
    // error_code overload keeps a failed removal from throwing.
    ~Slides()
    {
        FreeTMAPInfo(m_info);
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    std::string LargeIndex() const { return m_dir + "/LARGE.TMAP"; }
    std::string Sample() const { return m_dir + "/SAMPLE.TMAP"; }
    const TMAPHeader& SampleHeader() const { return m_info.header; }
    const std::vector<Block>& Blocks() const { return m_blocks; }
    const std::vector<std::vector<uint8_t>>& BlockBytes() const { return m_bytes; }
    const CDataFile& Data() const { return m_data; }

private:
    std::string m_dir;
    sample::SampleResult m_sample;
    TMAPInfo m_info;
    std::vector<Block> m_blocks;
    std::vector<std::vector<uint8_t>> m_bytes;
    CDataFile m_data;
};

// A function-local static, so the slides are made once, by the first benchmark that calls this,
// and the destructor removes them when the program exits.
Slides& Get()
{
    static Slides slides;
    return slides;
}

// Each iteration reads the whole index of the large slide and checks its geometry. The guard frees
// the records at the end of every iteration, so memory does not grow.
void BM_ReadIndex(benchmark::State& state)
{
    const std::string path = Get().LargeIndex();
    CQL_Interface ql;
    int64_t records = 0, bytes = static_cast<int64_t>(std::filesystem::file_size(path));
    for (auto _ : state) {
        TMAPInfo info;
        TMAPInfoGuard guard(info);
        if (ql.ReadTMAPInfo(path, &info, 0) != KV_OK || tmap::ValidateTmapGeometry(info) != KV_OK)
            state.SkipWithError("read failed");
        // Counts both tile and level records, reported once as a counter.
        records = info.header.TileRecordCount() + info.header.LevelRecordCount();
        benchmark::DoNotOptimize(info.tileRecords);
    }
    state.counters["records"] = static_cast<double>(records);
    // Bytes processed are the index file's size times the iterations, so the report shows the
    // index read rate.
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ReadIndex)->Unit(benchmark::kMillisecond);

void BM_ReadHeader(benchmark::State& state)
{
    const std::string path = Get().LargeIndex();
    CQL_Interface ql;
    for (auto _ : state) {
        TMAPInfo info;
        // The last argument 1 asks for the header-only read described at the top, against 0 in the
        // full read above.
        if (ql.ReadTMAPInfo(path, &info, 1) != KV_OK)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(info.header.bytes);
    }
}
BENCHMARK(BM_ReadHeader)->Unit(benchmark::kMicrosecond);

void BM_OverviewDecode(benchmark::State& state)
{
    const TMAPHeader& h = Get().SampleHeader();
    CQL_Interface ql;
    for (auto _ : state) {
        // A new TmapDataFiles in each iteration, so nothing it holds carries over from one decode
        // to the next.
        TmapDataFiles files;
        auto dib = ql.InitializeDib(0, nullptr, nullptr, 0, h.DataFileCount(), Get().Sample(), files,
                                    h.OverviewOffset(), h.OverviewWidth(), h.OverviewHeight(), 24, 0, 0);
        if (!dib)
            state.SkipWithError("overview failed");
        benchmark::DoNotOptimize(dib.get());
    }
    const double pixels = static_cast<double>(h.OverviewWidth()) * h.OverviewHeight();
    // An iteration-invariant rate multiplies the value by the iterations and divides by the time,
    // giving overview megapixels per second.
    state.counters["MP/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OverviewDecode)->Unit(benchmark::kMillisecond);

// One block per iteration: 320 x 240 is 76,800 pixels, so 0.0768 MP per iteration turns into MP/s.
void SetBlockRate(benchmark::State& state)
{
    const TMAPHeader& h = Get().SampleHeader();
    const double pixels = static_cast<double>(h.BlockWidth()) * h.BlockHeight();
    state.counters["MP/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BlockFromFile(benchmark::State& state)
{
    const TMAPHeader& h = Get().SampleHeader();
    const auto& blocks = Get().Blocks();
    std::vector<uint8_t> pixels(static_cast<size_t>(h.BlockWidth()) * h.BlockHeight() * 3);
    CImageLoader loader;
    size_t i = 0;
    for (auto _ : state) {
        // Cycles through the gathered blocks in turn, so a single block cannot stay warm in
        // caches.
        const Block& b = blocks[i++ % blocks.size()];
        if (!loader.LoadJpgBlock(Get().Data(), b.offset, b.size, pixels.data(), h.BlockWidth(), h.BlockHeight(), 24, 0, 0))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    SetBlockRate(state);
}
BENCHMARK(BM_BlockFromFile);

void BM_BlockFromMemory(benchmark::State& state)
{
    const TMAPHeader& h = Get().SampleHeader();
    const auto& bytes = Get().BlockBytes();
    std::vector<uint8_t> pixels(static_cast<size_t>(h.BlockWidth()) * h.BlockHeight() * 3);
    CImageLoader loader;
    size_t i = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& b = bytes[i++ % bytes.size()];
        if (!loader.LoadJpgBlock(b.data(), pixels.data(), b.size(), h.BlockWidth(), h.BlockHeight(), 24, 0, 0))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    SetBlockRate(state);
}
BENCHMARK(BM_BlockFromMemory);

// The same blocks read with pread and decoded by TurboJPEG directly, with
// no checks of our own: the cost floor of the layer.
void BM_BlockRawTurboJpeg(benchmark::State& state)
{
    const TMAPHeader& h = Get().SampleHeader();
    const auto& blocks = Get().Blocks();
    std::vector<uint8_t> pixels(static_cast<size_t>(h.BlockWidth()) * h.BlockHeight() * 3);
    std::vector<uint8_t> buffer;
    tjhandle decoder = tjInitDecompress();
    size_t i = 0;
    for (auto _ : state) {
        const Block& b = blocks[i++ % blocks.size()];
        // A vector never gives back capacity on resize, so allocation stops once the largest block
        // has been read.
        buffer.resize(b.size);
        if (!Get().Data().ReadExactAt(buffer.data(), b.size, b.offset) ||
            tjDecompress2(decoder, buffer.data(), b.size, pixels.data(), h.BlockWidth(), 0, h.BlockHeight(), TJPF_BGR, 0) != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    tjDestroy(decoder);
    SetBlockRate(state);
}
BENCHMARK(BM_BlockRawTurboJpeg);

// Decodes the in-memory bytes with no reads and no loader, the floor for the memory path.
void BM_BlockRawTurboJpegMemory(benchmark::State& state)
{
    const TMAPHeader& h = Get().SampleHeader();
    const auto& bytes = Get().BlockBytes();
    std::vector<uint8_t> pixels(static_cast<size_t>(h.BlockWidth()) * h.BlockHeight() * 3);
    tjhandle decoder = tjInitDecompress();
    size_t i = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& b = bytes[i++ % bytes.size()];
        if (tjDecompress2(decoder, b.data(), b.size(), pixels.data(), h.BlockWidth(), 0, h.BlockHeight(), TJPF_BGR, 0) != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    tjDestroy(decoder);
    SetBlockRate(state);
}
BENCHMARK(BM_BlockRawTurboJpegMemory);

}  // namespace
