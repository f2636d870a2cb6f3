// Frame times of the slide view, without a display (offscreen platform):
// one full repaint of a 1920 x 1080 view into its back buffer by the sharp
// path (the part shown composed from cached tiles) at several scales, by
// the overview path (empty cache; and with the cached tiles drawn over
// the overview), each with the image filters off and on; pan steps of
// 10 screen pixels, each with its repaint, while the loader thread
// delivers the tiles that come into view; and the magnifier's repaint for
// one mouse move.
//
// Run pinned to one core to see the one-core figures:
//   taskset -c 0 build/bench_view

#include "marks/DocumentAnnotations.h"
#include "slide/FarrowDoc.h"
#include "slide/SampleSlide.h"
#include "view/FarrowView.h"
#include "view/Magnifier.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// One slide (16384 x 12288, six levels) in a full-HD view, shared by every
// benchmark of the run.
struct Scene {
    Scene()
    {
        const std::string path = folder.filePath(QStringLiteral("BENCH.TMAP")).toStdString();
        sample::SampleOptions options;
        options.width = 16384;
        options.height = 12288;
        options.levels = 6;
        options.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        std::string why;
        if (sample::MakeSampleSlide(path, options, nullptr, &why) != KV_OK) {
            std::fprintf(stderr, "sample slide: %s\n", why.c_str());
            std::abort();
        }
        view.resize(kWidth, kHeight);
        view.SetDocument(&doc);
        if (!doc.OnOpenDocument(path))
            std::abort();
        view.OnInitialUpdate();
    }
    ~Scene() { doc.StopTileLoader(); }

    void Settle()
    {
        doc.StartTileLoader();
        view.SetZoom(doc.m_dViewScale, true);
        while (!doc.WaitForTileLoads(std::chrono::milliseconds(50))) {
        }
    }
    // Filters off, the view at the scale of the benchmark's first
    // argument (x 1000), centred on (x, y) of the slide.
    void ShowAt(const benchmark::State& state, int x, int y)
    {
        Filters(false);
        view.SetZoom(static_cast<double>(state.range(0)) / 1000.0, true);
        view.CenterOn(x, y);
    }
    void Filters(bool on)
    {
        doc.m_bContrast = doc.m_bSharpness = doc.m_bBrightness = on;
        doc.m_nContrastValue = 30;
        doc.m_nSharpnessValue = 80;
        doc.m_nBrightnessValue = 10;
    }
    void Paint()
    {
        QPainter painter(&back);
        view.OnDraw(painter);
    }

    QTemporaryDir folder;
    CFarrowDoc doc{nullptr, std::make_unique<CDocumentAnnotations>()};
    CFarrowView view;
    QImage back{kWidth, kHeight, QImage::Format_RGB32};
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

// Arguments: view scale x 1000, filters.
void BM_SharpRepaint(benchmark::State& state)
{
    Scene& s = TheScene();
    s.ShowAt(state, 8192, 6144);
    s.Settle();
    s.Filters(state.range(1) != 0);
    for (auto _ : state)
        s.Paint();
    if (s.view.LastPaintPath() != CFarrowView::PaintPath::Sharp)
        state.SkipWithError("the repaint did not take the sharp path");
    state.SetLabel(std::string("level ") + std::to_string(s.doc.m_nCurLevel) +
                   (state.range(1) ? ", filters on" : ", filters off"));
    state.counters["Mpx/s"] =
        benchmark::Counter(static_cast<double>(kWidth) * kHeight * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SharpRepaint)
    ->ArgsProduct({{1000, 500, 300, 125}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments: view scale x 1000, filters, tiles cached (0: none; 1: those
// of the left half of the view).
void BM_OverviewRepaint(benchmark::State& state)
{
    Scene& s = TheScene();
    s.ShowAt(state, 8192, 6144);
    s.doc.StopTileLoader();
    s.doc.AllocTileCache(CFarrowDoc::kCacheSlots, s.doc.m_nBlockWidth, s.doc.m_nBlockHeight, s.doc.m_nBitCount);
    s.view.SetZoom(s.doc.m_dViewScale, true);  // queued, not loaded
    if (state.range(2)) {
        const CRect shown = s.doc.m_rcViewPos;
        const int f = s.doc.LevelFactor(s.doc.m_nCurLevel);
        CDib picture(shown.Width() / 2 / f, shown.Height() / f, 24);
        s.doc.RenderRegionSync(picture, shown.left, shown.top, shown.left + shown.Width() / 2, shown.bottom,
                               s.doc.m_nCurLevel);
    }
    s.Filters(state.range(1) != 0);
    for (auto _ : state)
        s.Paint();
    if (s.view.LastPaintPath() != CFarrowView::PaintPath::Overview)
        state.SkipWithError("the repaint did not take the overview path");
    state.SetLabel(std::to_string(s.view.LastPaintTileCount()) + " tiles over the overview" +
                   (state.range(1) ? ", filters on" : ", filters off"));
    s.Filters(false);
    s.doc.StartTileLoader();
}
BENCHMARK(BM_OverviewRepaint)
    ->ArgsProduct({{1000, 250}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One pan step of 10 screen pixels and its repaint; the view sweeps
// sideways and turns every 300 steps. The loader thread runs as it does
// in the program. Argument: view scale x 1000.
void BM_PanStep(benchmark::State& state)
{
    Scene& s = TheScene();
    s.ShowAt(state, 4096, 6144);
    s.Settle();
    int step = 0, direction = -1;
    int64_t sharp = 0, painted = 0;
    for (auto _ : state) {
        if (++step % 300 == 0)
            direction = -direction;
        s.view.PanBy(10 * direction, 0);
        s.Paint();
        ++painted;
        if (s.view.LastPaintPath() == CFarrowView::PaintPath::Sharp)
            ++sharp;
    }
    state.SetLabel(std::string("sharp paints ") + std::to_string(painted ? 100 * sharp / painted : 0) + "%");
    state.counters["pans/s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PanStep)->Arg(1000)->Arg(500)->Arg(250)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The magnifier's repaint for one mouse move: a quarter of the view
// (480 x 270) at twice the scale from the cached tiles, the pointer
// walking over the view in 7-pixel steps. Arguments: view scale x 1000,
// filters.
void BM_MagnifierRepaint(benchmark::State& state)
{
    Scene& s = TheScene();
    s.ShowAt(state, 8192, 6144);
    s.Settle();
    s.Filters(state.range(1) != 0);
    CMagnifierWnd magnifier(&s.view);
    magnifier.resize(kWidth / 4, kHeight / 4);
    QImage picture;
    int x = 0, y = kHeight / 2;
    for (auto _ : state) {
        x = (x + 7) % kWidth;
        if (x < 7)
            y = (y + 13) % kHeight;
        magnifier.DrawMagnified(picture, CPoint(x, y));
    }
    s.Filters(false);
    state.SetLabel(state.range(1) ? "filters on" : "filters off");
    state.counters["moves/s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MagnifierRepaint)
    ->ArgsProduct({{1000, 500, 250}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
