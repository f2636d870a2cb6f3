#pragma once
// Shared pieces of the slide view tests: fixture slides written once per
// test program, a main window with the document template on the offscreen
// platform, waiting on the event loop, and the comparison of painted
// pixels with the pattern of the sample slides.

#include "app/ChildFrame.h"
#include "app/CommandRegistry.h"
#include "app/MainFrame.h"
#include "app/SlideDocTemplate.h"
#include "res/ResourceLibrary.h"
#include "res/ScriptedMessageService.h"
#include "slide/FarrowDoc.h"
#include "slide/SampleSlide.h"
#include "view/FarrowView.h"

#include <QAction>
#include <QEvent>
#include <QImage>
#include <QMenu>
#include <QObject>
#include <QWidget>

#include <gtest/gtest.h>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace viewtest {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The resource library built beside the test program, loaded once.
const lumavo::res::ResourceLibrary& Library();

// Delivers events until done() holds or timeoutMs passes; false on timeout.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000);

struct FixtureSlide {
    QString path;
    sample::SampleOptions options;
    sample::SampleResult result;
};

// A 4096 x 3072 slide with four levels (zoom step 2, blocks 320 x 240),
// magnification 40, pixel size 0.0001.
const FixtureSlide& SmallSlide();
// The same with one focal layer on each side.
const FixtureSlide& LayeredSlide();
// A plain picture of the given size showing the sample pattern of level 0
// (PNG), written once per size.
QString SamplePicture(int width, int height);
// A file that starts like a TMAP but whose index cannot be read.
QString BrokenSlide();
// A temporary folder of the test program.
QString TempPath(const QString& name);
// A copy of the small slide (index and data files) in the temporary
// folder `folderName` of its own, for a test that changes the file or
// keeps a mark file of its own beside it.
QString SmallSlideCopy(const QString& folderName);

// A main window built from its resources, shown at a fixed size, with the
// slide document template and a scripted message service.
class Workspace {
public:
    explicit Workspace(int width = 1000, int height = 800);
    ~Workspace();

    lumavo::ui::ScriptedMessageService messages;
    lumavo::ui::ScopedMessageService useMessages{messages};
    lumavo::app::CommandRegistry commands;
    lumavo::app::CMainFrame frame;
    std::unique_ptr<CSlideDocTemplate> docs;

    // Opens path and returns its view (null when the open failed).
    CFarrowView* Open(const QString& path);
};

// The titles of the main window's menus.
inline const QString kFileMenu = QStringLiteral("&File(F)");
inline const QString kWindowMenu = QStringLiteral("&Window(W)");
// Opens the menu bar's menu of that title with a click on its title.
QMenu* OpenMenu(lumavo::app::CMainFrame& frame, const QString& title);
// Chooses `item` in the open menu with a click.
void ClickItem(QMenu* menu, QAction* item);
// Chooses command `id` from the menu bar's menu of that title.
void ChooseFromMenu(Workspace& space, const QString& title, int id);

// A slide window of the small slide in a main window, at scale 1 over the
// middle of the slide.
class MiddleOfSlideTest : public ::testing::Test {
protected:
    void SetUp() override;

    Workspace space;
    CFarrowView* view = nullptr;
    CFarrowDoc* doc = nullptr;
};

// A view of a fixed client size over its own document, outside any frame
// and not shown, opened and fitted.
class LoneView {
public:
    LoneView(const QString& path, int width, int height);
    ~LoneView();

    CFarrowDoc doc;
    CFarrowView view;
    bool opened = false;
};

// Makes the next paints deterministic: stops the loader, empties the
// cache and queues the tiles of the part shown again (the loader is not
// running, so none arrives).
void HoldLoader(CFarrowDoc& doc, CFarrowView& view);
// Loads the blocks of the current level that meet region (level-0 pixels)
// into the cache on this thread.
bool LoadRegion(CFarrowDoc& doc, const CRect& region);
// Restarts the loader and waits until every tile the view shows is cached;
// then a paint takes the sharp path.
bool LoadVisibleTiles(CFarrowDoc& doc, CFarrowView& view, int timeoutMs = 20000);

// The mean difference, per colour byte, between the painted image and the
// sample pattern at level (sample::kOverviewLevel for the overview),
// sampled on a grid of points inside the view's image rectangle away from
// the overlays. A painted pixel at client (x, y) is taken to show the
// level-0 point under its centre, mirrored as the document's switches say.
struct PatternError {
    double mean = 1e9;
    int points = 0;
};
PatternError CompareWithPattern(const QImage& painted, const CFarrowView& view, int level,
                                const CRect& onlyInside = CRect());
// The same for a picture painted without a view: image is the shown
// image's rectangle, client the painted area; the points in skip are left
// out.
PatternError CompareWithPattern(const QImage& painted, const CFarrowDoc& doc, const CRect& image, const CRect& client,
                                int level, const CRect& onlyInside = CRect(), const std::vector<CRect>& skip = {});

// What the window shows of the view: the top-level window as the platform
// holds it (only what has been painted into it), cut to the view.
QImage ShownInWindow(CFarrowView& view);
// Waits, at most timeoutMs, until the document's loader is idle and the
// window shows the current level's pixels over the whole picture (within
// kPatternTolerance); error receives the last mean difference.
bool WindowEndsSharp(CFarrowView& view, CFarrowDoc& doc, double& error, int timeoutMs = 15000);

// Within JPEG coding and nearest-neighbour placement of the smooth pattern.
constexpr double kPatternTolerance = 4.0;
// A wrong level's (or the overview's) tint differs by far more.
constexpr double kWrongTintAtLeast = 9.0;

}  // namespace viewtest
