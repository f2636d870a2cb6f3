/*
 * Implements the view test helpers around one temporary folder per test program, which holds
 * fixture slides, pictures, copies and a broken slide, each made on first request by a
 * function-local static or a cache. Workspace builds a main window with the slide document
 * template, and LoneView a frameless view over its own document; both load the resource library
 * first. WaitFor pumps the event loop for every helper that waits on menus, tile loads or window
 * contents. CompareWithPattern maps a grid of painted points back to level-0 coordinates and
 * measures their distance from the sample pattern, and WindowEndsSharp polls it until it falls
 * within tolerance.
 */
#include "ViewTestSupport.h"

#include "marks/DocumentAnnotations.h"
#include "marks/DrawLogo.h"
#include "support/SampleSlides.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>

namespace viewtest {

namespace {

QTemporaryDir& Folder()
{
    // Made on first use and removed with all its files when the program ends.
    static QTemporaryDir folder;
    return folder;
}

// Slide windows write the mark-information file beside their slide when
// they close; the shared fixture slide starts every test without one, so
// tests give the same result in one process as in one process each.
class ForgetFixtureMarks : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        const QFileInfo slide(TempPath(QStringLiteral("SMALL.TMAP")));
        // For a slide at F/SMALL.TMAP the mark folder is F/SMALL; removing a folder that is not
        // there does nothing.
        QDir(slide.path() + QStringLiteral("/") + slide.completeBaseName()).removeRecursively();
    }
};

// Runs during static initialization, so the listener is registered before any test starts;
// googletest takes ownership of it.
const bool g_forgetsFixtureMarks = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetFixtureMarks);
    return true;
}();

}  // namespace

QString TempPath(const QString& name) { return Folder().filePath(name); }

QString SmallSlideCopy(const QString& folderName)
{
    QDir folder(TempPath(folderName));
    // Clears what an earlier test left, so each copy starts as the fixture.
    folder.removeRecursively();
    QDir().mkpath(folder.path());
    // Calling SmallSlide() writes the fixture first if this process has not yet done so.
    const QDir source = QFileInfo(SmallSlide().path).dir();
    // The SMALL.* pattern takes the index and every data file beside it.
    for (const QString& name : source.entryList({QStringLiteral("SMALL.*")}, QDir::Files))
        QFile::copy(source.filePath(name), folder.filePath(name));
    return folder.filePath(QStringLiteral("SMALL.TMAP"));
}

const lumavo::res::ResourceLibrary& Library()
{
    auto& library = lumavo::res::resources();
    if (!library.isLoaded()) {
        // A failed load is reported as a test failure, but the library is still returned.
        const bool loaded = library.load();
        EXPECT_TRUE(loaded) << library.errorString().toStdString();
    }
    return library;
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is checked before the clock, so one that already holds returns true whatever
    // the timeout; each round may add up to 20 ms beyond it.
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

namespace {

// A 4096 x 3072 slide with four levels, written once per test program.
FixtureSlide WriteFixture(const QString& name, int layers)
{
    FixtureSlide s;
    s.path = TempPath(name);
    s.options.width = 4096;
    s.options.height = 3072;
    s.options.levels = 4;
    s.options.layers = layers;
    s.options.threads = 2;
    std::string why;
    // Copied from the run's fixture folder when it holds these options, otherwise made here.
    const KV_RV rv = testsupport::ProvideSampleSlide(s.path.toStdString(), s.options, &s.result, &why);
    EXPECT_EQ(rv, KV_OK) << why;
    return s;
}

}  // namespace

const FixtureSlide& SmallSlide()
{
    // Written at most once per process; later calls return the same path and results.
    static const FixtureSlide slide = WriteFixture(QStringLiteral("SMALL.TMAP"), 0);
    return slide;
}

const FixtureSlide& LayeredSlide()
{
    static const FixtureSlide slide = WriteFixture(QStringLiteral("LAYERED.TMAP"), 1);
    return slide;
}

QString SamplePicture(int width, int height)
{
    static std::map<std::pair<int, int>, QString> made;
    // operator[] inserts an empty path for a new size; empty means the picture is not yet written.
    auto& path = made[{width, height}];
    if (path.isEmpty()) {
        QImage image(width, height, QImage::Format_RGB888);
        for (int y = 0; y < height; ++y) {
            uchar* row = image.scanLine(y);
            for (int x = 0; x < width; ++x) {
                const sample::Bgr c = sample::SampleColour(x, y, 0, 0);
                // SampleColour returns its bytes as Bgr; RGB888 wants them in r, g, b order.
                row[3 * x] = c.r;
                row[3 * x + 1] = c.g;
                row[3 * x + 2] = c.b;
            }
        }
        path = TempPath(QStringLiteral("PICTURE_%1x%2.PNG").arg(width).arg(height));
        EXPECT_TRUE(image.save(path, "PNG"));
    }
    return path;
}

QString BrokenSlide()
{
    const QString path = TempPath(QStringLiteral("BROKEN.TMAP"));
    QFile file(path);
    // Written only when absent, so repeated calls share one file.
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.write("TMAP05 this index ends long before its header does");
    return path;
}

// Members are built in declaration order, so the scripted message service is installed before the
// frame is.
Workspace::Workspace(int width, int height) : commands(Library()), frame(commands, Library())
{
    EXPECT_TRUE(frame.LoadFrame());
    frame.resize(width, height);
    frame.show();
    docs = std::make_unique<CSlideDocTemplate>(frame);
}

Workspace::~Workspace()
{
    // Closing the documents first, then delivering the queued deleteLater deletions, keeps their
    // windows from outliving the frame.
    docs.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

CFarrowView* Workspace::Open(const QString& path)
{
    const int before = docs->DocumentCount();
    if (!docs->OpenDocumentFile(path))
        return nullptr;
    // A path open already only activates its window.
    for (int i = 0; i < docs->DocumentCount(); ++i)
        if (docs->Document(i)->m_strSlidePath == QFileInfo(path).absoluteFilePath().toStdString())
            return docs->View(i);
    return before < docs->DocumentCount() ? docs->View(docs->DocumentCount() - 1) : nullptr;
}

QMenu* OpenMenu(lumavo::app::CMainFrame& frame, const QString& title)
{
    QMenuBar* bar = frame.menuBar();
    for (QAction* top : bar->actions()) {
        if (top->text() != title || !top->menu())
            continue;
        // Clicking the title's centre opens the menu as a user would; it must be visible within 3
        // s.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
        EXPECT_TRUE(WaitFor([&] { return top->menu()->isVisible(); }, 3000)) << title.toStdString();
        return top->menu();
    }
    ADD_FAILURE() << "no menu " << title.toStdString();
    return nullptr;
}

void ClickItem(QMenu* menu, QAction* item)
{
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(item, nullptr);
    const QRect at = menu->actionGeometry(item);
    // An empty rectangle means the item is hidden or not in this menu, so the click would hit
    // nothing.
    ASSERT_FALSE(at.isEmpty()) << item->text().toStdString();
    QTest::mouseClick(menu, Qt::LeftButton, {}, at.center());
}

void ChooseFromMenu(Workspace& space, const QString& title, int id)
{
    QMenu* menu = OpenMenu(space.frame, title);
    ClickItem(menu, space.commands.find(id));
}

LoneView::LoneView(const QString& path, int width, int height) : doc(nullptr, std::make_unique<CDocumentAnnotations>())
{
    Library();  // the view's windows are built from its templates
    view.resize(width, height);
    view.SetDocument(&doc);
    opened = doc.OnOpenDocument(path.toStdString());
    // Without a successful open there is nothing to fit, so the initial update is skipped.
    if (opened)
        view.OnInitialUpdate();
}

// Runs before the members go, so the loader thread is stopped while document and view still exist.
LoneView::~LoneView() { doc.StopTileLoader(); }

void HoldLoader(CFarrowDoc& doc, CFarrowView& view)
{
    doc.StopTileLoader();
    // Reallocating with the document's own block sizes leaves the cache empty; SetZoom then queues
    // the shown tiles.
    doc.AllocTileCache(CFarrowDoc::kCacheSlots, doc.m_nBlockWidth, doc.m_nBlockHeight, doc.m_nBitCount);
    view.SetZoom(doc.m_dViewScale, true);
}

bool LoadRegion(CFarrowDoc& doc, const CRect& region)
{
    const int f = doc.LevelFactor(doc.m_nCurLevel);
    // The picture is the region at the current level's size: with a factor of 4, a 1280 x 960
    // region gives 320 x 240.
    CDib picture(region.Width() / f, region.Height() / f, doc.m_nBitCount);
    return doc.RenderRegionSync(picture, region.left, region.top, region.right, region.bottom, doc.m_nCurLevel);
}

bool LoadVisibleTiles(CFarrowDoc& doc, CFarrowView& view, int timeoutMs)
{
    if (!doc.StartTileLoader())
        return false;
    view.SetZoom(doc.m_dViewScale, true);
    // Each round waits 20 ms for the loads, then lets events through.
    return WaitFor([&] { return doc.WaitForTileLoads(std::chrono::milliseconds(20)); }, timeoutMs);
}

PatternError CompareWithPattern(const QImage& painted, const CFarrowView& view, int level, const CRect& onlyInside)
{
    const CFarrowDoc* doc = view.GetDocument();
    if (!doc)
        return PatternError();
    const CRect client = view.GetClientRect();
    CRect overlay;
    if (AnnotationsOf(*doc).m_pNavFrame) {
        overlay = AnnotationsOf(*doc).m_pNavFrame->m_rcMark;
        // The navigation frame's mark plus 20 px on each side is kept out of the comparison.
        overlay.InflateRect(20, 20);
    }
    // The bottom-right 260 x 75 corner holds the scale bar.
    const CRect scaleBar(client.right - 260, client.bottom - 75, client.right, client.bottom);
    return CompareWithPattern(painted, *doc, view.m_rcImage, client, level, onlyInside, {overlay, scaleBar});
}

PatternError CompareWithPattern(const QImage& painted, const CFarrowDoc& doc, const CRect& image, const CRect& client,
                                int level, const CRect& onlyInside, const std::vector<CRect>& skip)
{
    PatternError error;
    if (painted.isNull())
        return error;
    const CRect shown = doc.m_rcViewPos;
    // Level-0 pixels per screen pixel along each axis.
    const double sx = static_cast<double>(shown.Width()) / image.Width();
    const double sy = static_cast<double>(shown.Height()) / image.Height();
    // Flip alone mirrors vertically, upside down alone mirrors both axes, and both together mirror
    // vertically only.
    const bool mirrorY = doc.m_bFlip || doc.m_bUpsideDown;
    const bool mirrorX = !doc.m_bFlip && doc.m_bUpsideDown;

    constexpr int kSteps = 24;
    int64_t sum = 0;
    for (int j = 0; j < kSteps; ++j) {
        for (int i = 0; i < kSteps; ++i) {
            // Away from the edges, where a pixel may show the margin.
            const int x = image.left + 2 + (image.Width() - 4) * (2 * i + 1) / (2 * kSteps);
            const int y = image.top + 2 + (image.Height() - 4) * (2 * j + 1) / (2 * kSteps);
            const CPoint p(x, y);
            if (!client.PtInRect(p) ||
                std::any_of(skip.begin(), skip.end(), [p](const CRect& r) { return r.PtInRect(p); }))
                continue;
            if (!onlyInside.IsRectEmpty() && !onlyInside.PtInRect(p))
                continue;
            // The pixel's centre, measured from the far edge when that axis is mirrored.
            const double u = mirrorX ? image.right - x - 0.5 : x - image.left + 0.5;
            const double v = mirrorY ? image.bottom - y - 0.5 : y - image.top + 0.5;
            const int ix = static_cast<int>(shown.left + u * sx);
            const int iy = static_cast<int>(shown.top + v * sy);
            const sample::Bgr want = sample::SampleColour(ix, iy, level, 0);
            const QRgb got = painted.pixel(x, y);
            // The sum of absolute differences of the three channels, so the mean below is per
            // colour byte.
            sum += std::abs(qRed(got) - want.r) + std::abs(qGreen(got) - want.g) + std::abs(qBlue(got) - want.b);
            ++error.points;
        }
    }
    // With no point compared, mean stays 1e9, which exceeds any tolerance.
    if (error.points > 0)
        error.mean = static_cast<double>(sum) / (3.0 * error.points);
    return error;
}

QImage ShownInWindow(CFarrowView& view)
{
    QWidget* top = view.window();
    const QImage all = top->screen()->grabWindow(top->winId()).toImage();
    // The view's rectangle in the top-level window; RGB32 gives pixel() one layout to read.
    return all.copy(QRect(view.mapTo(top, QPoint(0, 0)), view.size())).convertToFormat(QImage::Format_RGB32);
}

bool WindowEndsSharp(CFarrowView& view, CFarrowDoc& doc, double& error, int timeoutMs)
{
    return WaitFor(
        [&] {
            // The screen is compared only once the loader is idle; error holds the latest
            // attempt's mean.
            if (!doc.WaitForTileLoads(std::chrono::milliseconds(2)))
                return false;
            error = CompareWithPattern(ShownInWindow(view), view, doc.m_nCurLevel).mean;
            return error <= kPatternTolerance;
        },
        timeoutMs);
}

void MiddleOfSlideTest::SetUp()
{
    view = space.Open(SmallSlide().path);
    ASSERT_NE(view, nullptr);
    doc = view->GetDocument();
    // The layout must have given the view its width before the zoom and centre mean anything.
    ASSERT_TRUE(WaitFor([this] { return view->isVisible() && view->width() > 400; }));
    view->SetZoom(1.0, true);
    // The middle of the 4096 x 3072 fixture slide.
    view->CenterOn(2048, 1536);
}

}  // namespace viewtest
