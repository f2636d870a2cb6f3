// The mouse, the wheel and the keys sent to a real slide view inside the
// main window: dragging and the navigation overlay in pan mode, the edge
// scroll, zoom clicks and bands, the wheel, the arrow keys, the pointer's
// place in the status bar, and the cursors of the modes whose tools live
// elsewhere.

#include "ViewTestSupport.h"

#include "marks/DocumentAnnotations.h"
#include "marks/DrawLogo.h"
#include "res/ResourceIds.h"
#include "view/Magnifier.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

using namespace viewtest;
namespace cur = lumavo::res::ids::cur;

namespace {

CPoint Centre(const CRect& r) { return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

void Wheel(QWidget* w, QPoint at, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWheelEvent event(QPointF(at), QPointF(w->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

void Drag(QWidget* w, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::mousePress(w, Qt::LeftButton, modifiers, from);
    // In a few steps, as a hand would.
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(w, from + (to - from) * i / 4);
    QTest::mouseRelease(w, Qt::LeftButton, modifiers, to);
}

// Delivers events for ms milliseconds.
void Spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The mean difference per colour byte between two paintings, b shifted by
// (dx, dy) against a, over a central block.
double ShiftedDifference(const QImage& a, const QImage& b, int dx, int dy)
{
    const QImage A = a.convertToFormat(QImage::Format_RGB32), B = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    int n = 0;
    for (int y = A.height() / 3; y < A.height() * 2 / 3; y += 3)
        for (int x = A.width() / 5; x < A.width() * 3 / 5; x += 3) {
            const QRgb p = A.pixel(x, y), q = B.pixel(x + dx, y + dy);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            n += 3;
        }
    return n ? sum / n : 1e9;
}

// A slide window in the main window, at scale 1 in the middle of the slide.
class InputTest : public MiddleOfSlideTest {
protected:
    void SetUp() override
    {
        MiddleOfSlideTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NE(AnnotationsOf(*doc).m_pNavFrame, nullptr);
    }
    // A point well inside the image, away from the overlay and the edges.
    QPoint Middle() const { return QPoint(view->width() / 3, view->height() / 2); }
};

// ---- Pan mode --------------------------------------------------------------------------

struct DragCase {
    double scale;
    int dx, dy;
};

class PanDragTest : public InputTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(PanDragTest, DraggingMovesThePartShownByTheDragOverTheScale)
{
    const DragCase c = GetParam();
    view->SetZoom(c.scale, true);
    view->CenterOn(2048, 1536);
    HoldLoader(*doc, *view);
    const QImage before = view->RenderToImage();
    const CRect shown = doc->m_rcViewPos;
    ASSERT_EQ(view->m_nToolMode, kToolPan);

    Drag(view, Middle(), Middle() + QPoint(c.dx, c.dy));

    // The content follows the hand: the part shown moves the other way,
    // by the drag in level-0 pixels (within an overview pixel's rounding).
    const CRect now = doc->m_rcViewPos;
    const double tol = 2.0 / c.scale + 1;
    EXPECT_NEAR(now.left - shown.left, -c.dx / c.scale, tol);
    EXPECT_NEAR(now.top - shown.top, -c.dy / c.scale, tol);
    EXPECT_EQ(now.Width(), shown.Width());
    EXPECT_FALSE(view->m_bButtonDown);
    EXPECT_EQ(view->m_rcZoomBand, CRect(-1, -1, -1, -1));

    // The picture moved with it (the sample pattern changes along the
    // diagonal, so every drag below has a part along it).
    const QImage after = view->RenderToImage();
    const double moved = ShiftedDifference(before, after, c.dx, c.dy);
    const double unmoved = ShiftedDifference(before, after, 0, 0);
    EXPECT_LT(moved, kPatternTolerance);
    EXPECT_GT(unmoved, moved + 1.0);
}

INSTANTIATE_TEST_SUITE_P(Table, PanDragTest,
                         ::testing::Values(DragCase{1.0, 80, 40}, DragCase{1.0, -60, -90}, DragCase{0.5, 100, -50},
                                           DragCase{0.5, -70, -60}));

// A picture much lower than the view still drags when it is as wide as the
// view; one smaller both ways stays where it is.
TEST(PanDragPicture, OnlyAPictureAsWideOrAsHighAsTheViewDrags)
{
    for (const auto& [w, h, moves] : {std::tuple{3000, 200, true}, std::tuple{300, 200, false}}) {
        Workspace space;
        CFarrowView* view = space.Open(SamplePicture(w, h));
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(WaitFor([view] { return view->isVisible() && view->width() > 400; }));
        view->SetZoom(1.0, true);
        CFarrowDoc* doc = view->GetDocument();
        const CRect before = doc->m_rcViewPos;
        const CRect image = view->m_rcImage;
        const QPoint from((image.left + image.right) / 2, (image.top + image.bottom) / 2);
        Drag(view, from, from + QPoint(-120, 0));
        if (moves)
            EXPECT_NEAR(doc->m_rcViewPos.left - before.left, 120, doc->m_dOverviewScale + 1) << w;
        else
            EXPECT_EQ(doc->m_rcViewPos, before) << w;
    }
}

TEST_F(InputTest, PressingAndDraggingInTheOverlayMovesTheViewport)
{
    CDrawLogo* overlay = AnnotationsOf(*doc).m_pNavFrame;
    const CRect r = overlay->m_rcMark;
    const QPoint at(r.left + r.Width() / 3, r.top + r.Height() / 3);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(view->CurrentCursorId(), cur::OverlayDrag);
    const DoubleRect& v = overlay->m_drcViewport;
    EXPECT_NEAR((v.left + v.right) / 2, at.x(), 0.5);
    EXPECT_NEAR((v.top + v.bottom) / 2, at.y(), 0.5);
    // The part shown is centred on the same place of the slide.
    const CRect shown = doc->m_rcViewPos;
    const double S = doc->m_dOverviewScale;
    EXPECT_NEAR((shown.left + shown.right) / 2.0, (at.x() - r.left) * S, S + 1);

    QTest::mouseMove(view, at + QPoint(10, 6));
    QTest::mouseMove(view, at + QPoint(20, 12));
    EXPECT_NEAR((v.left + v.right) / 2, at.x() + 20, 0.5);
    EXPECT_NEAR((v.top + v.bottom) / 2, at.y() + 12, 0.5);
    EXPECT_NEAR(doc->m_rcViewPos.left - shown.left, 20 * S, 2);
    EXPECT_NEAR(doc->m_rcViewPos.top - shown.top, 12 * S, 2);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, at + QPoint(20, 12));
    EXPECT_FALSE(view->m_bBandInOverlay);
    EXPECT_EQ(view->CurrentCursorId(), cur::OverlayDrag);

    // Hidden, the overlay is no longer hit: the press starts an image drag.
    view->m_bShowNavigation = false;
    const DoubleRect kept = overlay->m_drcViewport;
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(overlay->m_drcViewport, kept);
    EXPECT_FALSE(view->m_bBandInOverlay);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, at);
}

TEST_F(InputTest, DoubleClickCentresOnThePoint)
{
    const QPoint at = Middle() + QPoint(-100, 70);
    CPoint target(at.x(), at.y());
    doc->ClientToImage(target);
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, at);
    const CPoint c = Centre(doc->m_rcViewPos);
    const double S = doc->m_dOverviewScale;
    EXPECT_NEAR(c.x, target.x, S);
    EXPECT_NEAR(c.y, target.y, S);
    EXPECT_FALSE(view->m_bButtonDown);
    EXPECT_EQ(view->CurrentCursorId(), cur::Pan);
}

TEST(EdgeZones, DepthIsAnEighthOfTheHeightUpTo64)
{
    for (const auto& [w, h, u] : {std::tuple{1000, 800, 64}, std::tuple{600, 400, 50}, std::tuple{300, 100, 12}}) {
        LoneView lone(SmallSlide().path, w, h);
        const CFarrowView& v = lone.view;
        EXPECT_EQ(v.EdgeZoneRect(1), CRect(0, 0, u, u)) << h;
        EXPECT_EQ(v.EdgeZoneRect(0), CRect(0, u, u, h - u)) << h;
        EXPECT_EQ(v.EdgeZoneRect(5), CRect(w - u, h - u, w, h)) << h;
        int dx = 0, dy = 0;
        EXPECT_EQ(v.EdgeZoneAt(CPoint(u - 1, u - 1), dx, dy), 1);
        EXPECT_EQ(std::pair(dx, dy), std::pair(1, 1));
        EXPECT_EQ(v.EdgeZoneAt(CPoint(w - 1, h / 2), dx, dy), 4);
        EXPECT_EQ(std::pair(dx, dy), std::pair(-1, 0));
        EXPECT_EQ(v.EdgeZoneAt(CPoint(w / 2, h - 1), dx, dy), 6);
        EXPECT_EQ(std::pair(dx, dy), std::pair(0, -1));
        EXPECT_EQ(v.EdgeZoneAt(CPoint(u, u), dx, dy), -1);
    }
}

TEST_F(InputTest, HoveringShowsTheEdgeAndPanCursors)
{
    const int w = view->width(), h = view->height();
    const struct {
        QPoint at;
        int cursor;
    } cases[] = {{{2, h / 2}, cur::EdgeLeft},          {{2, 2}, cur::EdgeTopLeft},
                 {{w / 3, 2}, cur::EdgeTop},           {{w - 2, h - 2}, cur::EdgeBottomRight},
                 {{w / 2, h - 2}, cur::EdgeBottom},    {{2, h - 2}, cur::EdgeBottomLeft},
                 {{w - 2, h / 2}, cur::EdgeRight},     {Middle(), cur::Pan}};
    for (const auto& c : cases) {
        QTest::mouseMove(view, c.at);
        EXPECT_EQ(view->CurrentCursorId(), c.cursor) << c.at.x() << "," << c.at.y();
    }
}

TEST_F(InputTest, HoldingTheButtonInACornerScrollsUntilReleased)
{
    const CRect start = doc->m_rcViewPos;
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_TRUE(view->EdgeScrolling());
    EXPECT_EQ(view->CurrentCursorId(), cur::EdgeTopLeft);
    // The content moves right and down by the step each time: the part
    // shown moves left and up, in equal amounts.
    const int step = view->m_nPanStep;
    ASSERT_TRUE(WaitFor([&] { return doc->m_rcViewPos.left <= start.left - 5 * step; }, 5000));
    // Equal within the rounding of the viewport to overview pixels.
    EXPECT_NEAR(start.left - doc->m_rcViewPos.left, start.top - doc->m_rcViewPos.top, doc->m_dOverviewScale);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_FALSE(view->EdgeScrolling());
    const CRect stopped = doc->m_rcViewPos;
    Spin(150);
    EXPECT_EQ(doc->m_rcViewPos, stopped);
}

TEST_F(InputTest, LeavingTheZoneStopsTheScroll)
{
    const int h = view->height();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(3, h / 2));
    ASSERT_TRUE(view->EdgeScrolling());
    const CRect first = doc->m_rcViewPos;
    ASSERT_TRUE(WaitFor([&] { return doc->m_rcViewPos.left < first.left; }, 5000));
    QTest::mouseMove(view, QPoint(200, h / 2));
    ASSERT_TRUE(WaitFor([&] { return !view->EdgeScrolling(); }, 5000));
    const CRect left = doc->m_rcViewPos;
    Spin(150);
    EXPECT_EQ(doc->m_rcViewPos, left);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(200, h / 2));
}

// ---- Zoom mode ---------------------------------------------------------------------------

TEST_F(InputTest, ZoomClickDoublesAboutThePointAndShiftClickHalves)
{
    view->OnToolsZoom();
    view->SetZoom(0.5, true);
    const QPoint at = Middle() + QPoint(-80, 60);
    CPoint target(at.x(), at.y());
    doc->ClientToImage(target);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_NEAR(doc->m_dViewScale, 1.0, 1e-9);
    EXPECT_EQ(view->CurrentCursorId(), cur::ZoomIn);
    const CPoint c = Centre(doc->m_rcViewPos);
    EXPECT_NEAR(c.x, target.x, doc->m_dOverviewScale + 2);
    EXPECT_NEAR(c.y, target.y, doc->m_dOverviewScale + 2);

    // Shift: halved at the press, the release adds nothing.
    QTest::mousePress(view, Qt::LeftButton, Qt::ShiftModifier, at);
    EXPECT_NEAR(doc->m_dViewScale, 0.5, 1e-9);
    EXPECT_EQ(view->CurrentCursorId(), cur::ZoomOut);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::ShiftModifier, at);
    EXPECT_NEAR(doc->m_dViewScale, 0.5, 1e-9);

    // Releasing Shift shows the zoom-in cursor again.
    QTest::keyPress(view, Qt::Key_Shift);
    EXPECT_EQ(view->CurrentCursorId(), cur::ZoomOut);
    QTest::keyRelease(view, Qt::Key_Shift);
    EXPECT_EQ(view->CurrentCursorId(), cur::ZoomIn);
}

TEST_F(InputTest, ABandInTheImageZoomsToTheBand)
{
    view->OnToolsZoom();
    view->SetZoom(0.5, true);
    const CRect image = view->m_rcImage;
    const int sw = std::min(view->width(), image.Width()), sh = std::min(view->height(), image.Height());
    // Half the shown width, a quarter of its height: zoomed by 2.
    const QPoint from(sw / 8, sh / 3);
    const QPoint to = from + QPoint(sw / 2, sh / 4);
    CPoint target((from.x() + to.x()) / 2, (from.y() + to.y()) / 2);
    doc->ClientToImage(target);
    Drag(view, from, to);
    EXPECT_NEAR(doc->m_dViewScale, 0.5 * std::min(double(sw) / (sw / 2), double(sh) / (sh / 4)), 1e-9);
    EXPECT_NEAR(doc->m_dViewScale, 1.0, 0.01);
    const CPoint c = Centre(doc->m_rcViewPos);
    EXPECT_NEAR(c.x, target.x, doc->m_dOverviewScale + 2);
    EXPECT_NEAR(c.y, target.y, doc->m_dOverviewScale + 2);
    EXPECT_EQ(view->m_rcZoomBand, CRect(-1, -1, -1, -1));

    // Two pixels by one is a band, not a click: the smaller factor is the
    // width's, far past the upper bound.
    view->SetZoom(0.5, true);
    Drag(view, Middle(), Middle() + QPoint(2, 1));
    EXPECT_EQ(doc->m_dViewScale, view->MaxZoom());
}

TEST_F(InputTest, ABandInTheOverlayShowsThatPartOfTheSlide)
{
    view->OnToolsZoom();
    const CRect r = AnnotationsOf(*doc).m_pNavFrame->m_rcMark;
    const QPoint from(r.left + 20, r.top + 20);
    const QPoint to = from + QPoint(40, 30);
    const double S = doc->m_dOverviewScale;
    Drag(view, from, to);
    const double expected = std::min(double(view->width()) / 40, double(view->height()) / 30) / S;
    EXPECT_NEAR(doc->m_dViewScale, std::clamp(expected, view->MinZoom(), view->MaxZoom()), 1e-9);
    const CPoint c = Centre(doc->m_rcViewPos);
    EXPECT_NEAR(c.x, 40 * S, S + 2);  // the band's centre, from the overlay's left
    EXPECT_NEAR(c.y, 35 * S, S + 2);
}

// ---- Wheel -------------------------------------------------------------------------------

struct WheelCase {
    double from;
    int delta;
    double to;  // before SetZoom's own bounds
};

class WheelTest : public InputTest, public ::testing::WithParamInterface<WheelCase> {};

// At magnification 40 a notch is 5 % of 2.5.
TEST_P(WheelTest, ANotchChangesTheScaleByAFixedAmount)
{
    const WheelCase c = GetParam();
    view->SetZoom(c.from, true);
    ASSERT_NEAR(doc->m_dViewScale, c.from, 1e-9);
    Wheel(view, Middle(), c.delta);
    EXPECT_NEAR(doc->m_dViewScale, std::clamp(c.to, view->MinZoom(), view->MaxZoom()), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Table, WheelTest,
                         ::testing::Values(WheelCase{1.0, 120, 0.875}, WheelCase{1.0, -120, 1.125},
                                           WheelCase{1.0, 240, 0.75}, WheelCase{2.45, -120, 2.5},
                                           WheelCase{0.1, 120, 0.0001}, WheelCase{1.0, 60, 0.9375}));

TEST_F(InputTest, CtrlWheelChangesOnlyTheFocalLayerWithinItsRange)
{
    const double scale = doc->m_dViewScale;
    Wheel(view, Middle(), 120, Qt::ControlModifier);
    EXPECT_EQ(doc->m_nCurLayer, 0);  // a slide without layers
    EXPECT_EQ(doc->m_dViewScale, scale);
}

// ---- Keys --------------------------------------------------------------------------------

TEST_F(InputTest, ArrowKeysPanByTheStep)
{
    const int step = view->m_nPanStep;
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int dx, dy;  // movement of the part shown, level-0 pixels at scale 1
    } cases[] = {{Qt::Key_Left, Qt::NoModifier, -step, 0},
                 {Qt::Key_Right, Qt::NoModifier, step, 0},
                 {Qt::Key_Up, Qt::NoModifier, 0, -step},
                 {Qt::Key_Down, Qt::NoModifier, 0, step},
                 {Qt::Key_Down, Qt::ControlModifier, 0, 7 * view->m_rcImage.Height() / 8},
                 {Qt::Key_Left, Qt::ControlModifier, -7 * view->m_rcImage.Height() / 8, 0}};
    for (const auto& c : cases) {
        const CRect before = doc->m_rcViewPos;
        QTest::keyClick(view, c.key, c.modifiers);
        const double S = doc->m_dOverviewScale;
        EXPECT_NEAR(doc->m_rcViewPos.left - before.left, c.dx, S / 2 + 1) << c.key;
        EXPECT_NEAR(doc->m_rcViewPos.top - before.top, c.dy, S / 2 + 1) << c.key;
    }
}

// ---- The pointer's place in the status bar ---------------------------------------------------

// A picture whose pixels tell their own place: red and green hold the low
// bytes of x and y, blue their high four bits each (places below 4096).
QString PlacePicture()
{
    static const QString path = [] {
        const int w = 3000, h = 2400;
        QImage image(w, h, QImage::Format_RGB888);
        for (int y = 0; y < h; ++y) {
            uchar* row = image.scanLine(y);
            for (int x = 0; x < w; ++x) {
                row[3 * x] = static_cast<uchar>(x & 0xFF);
                row[3 * x + 1] = static_cast<uchar>(y & 0xFF);
                row[3 * x + 2] = static_cast<uchar>((x >> 8) | ((y >> 8) << 4));
            }
        }
        const QString p = TempPath(QStringLiteral("PLACES.PNG"));
        EXPECT_TRUE(image.save(p, "PNG"));
        return p;
    }();
    return path;
}

CPoint PlaceShownBy(QRgb c) { return CPoint(qRed(c) | (qBlue(c) & 0x0F) << 8, qGreen(c) | (qBlue(c) >> 4) << 8); }

std::string Text(CPoint p) { return std::to_string(p.x) + ", " + std::to_string(p.y); }

// The place that the status bar's pane 2 names; (INT_MIN, INT_MIN) when it
// names none.
CPoint CursorXY(const QString& pane)
{
    static const QRegularExpression form(QStringLiteral("^Cursor-XY: (-?\\d+), (-?\\d+)$"));
    const QRegularExpressionMatch m = form.match(pane);
    return m.hasMatch() ? CPoint(m.captured(1).toInt(), m.captured(2).toInt()) : CPoint(INT_MIN, INT_MIN);
}

struct MirrorCase {
    const char* name;
    bool flip, upsideDown;
};

class CursorPlaceTest : public ::testing::TestWithParam<MirrorCase> {};

// "Cursor-XY" names the pixel of the slide under the pointer, as painted,
// the magnifier's place, however the slide is mirrored, and again after
// the arrow keys have moved it under a pointer that stayed, up to its
// edges.
TEST_P(CursorPlaceTest, CursorXYNamesThePixelUnderThePointer)
{
    const MirrorCase c = GetParam();
    Workspace space;
    CFarrowView* view = space.Open(PlacePicture());
    ASSERT_NE(view, nullptr);
    CFarrowDoc* doc = view->GetDocument();
    ASSERT_TRUE(WaitFor([&] { return view->isVisible() && view->width() > 400; }));
    view->SetZoom(1.0, true);
    // Near a corner, so that the keys below reach the slide's edges.
    view->CenterOn(700, 600);
    if (c.upsideDown)
        view->OnWindowRotate180();
    if (c.flip)
        view->OnWindowFlip();
    // Both on, as a mark-information file may set them: Flip is painted.
    if (c.flip && c.upsideDown) {
        doc->m_bUpsideDown = true;
        view->SetZoom(1.0, true);
    }
    ASSERT_EQ(doc->m_bFlip, c.flip);
    ASSERT_EQ(doc->m_bUpsideDown, c.upsideDown);
    ASSERT_NE(view->m_pMagnifier, nullptr);

    const int w = view->width(), h = view->height();
    // Away from the navigation overlay (top right) and the scale bar.
    const QPoint pointers[] = {{40, 30}, {w / 3, h / 2}, {w / 2, h - 60}, {w - 80, h / 2 + 7}};
    // The pane for the pointer at p: the pixel painted there, which is the
    // magnifier's; where the keys have moved the slide away from under the
    // pointer (the background is painted there), the magnifier's place.
    // Returns whether p shows the slide.
    const auto expectNamed = [&](QPoint p) {
        const QImage painted = view->RenderToImage();
        const CPoint under = PlaceShownBy(painted.pixel(p));
        CRect region;
        CPoint magnified;
        EXPECT_TRUE(view->m_pMagnifier->RegionFor(CPoint(p.x(), p.y()), region, magnified));
        const std::string named = Text(CursorXY(space.frame.m_wndStatusBar->GetPaneText(2)));
        EXPECT_EQ(named, Text(magnified));
        const CRect& image = view->m_rcImage;
        const bool onImage = p.x() >= image.left && p.x() < image.right && p.y() >= image.top && p.y() < image.bottom;
        const bool onSlide = under.x < doc->m_nImageWidth && under.y < doc->m_nImageHeight;
        EXPECT_EQ(onSlide, onImage);
        if (onSlide) {
            EXPECT_EQ(Text(magnified), Text(under));
            EXPECT_EQ(named, Text(under));
        }
        return onSlide;
    };
    // Every pointer in turn; returns how many showed the slide.
    const auto check = [&](const char* when) {
        int onSlide = 0;
        for (const QPoint p : pointers) {
            SCOPED_TRACE(::testing::Message() << when << " at " << p.x() << ", " << p.y());
            QCursor::setPos(view->mapToGlobal(p));
            QTest::mouseMove(view, p);
            onSlide += expectNamed(p) ? 1 : 0;
        }
        return onSlide;
    };
    EXPECT_EQ(check("at first"), 4);

    // The keys move the slide while the pointer stays: the pane follows at
    // once.
    const QPoint stay = pointers[1];
    for (const Qt::Key key : {Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down}) {
        QCursor::setPos(view->mapToGlobal(stay));
        QTest::mouseMove(view, stay);
        // 80 steps of 10 pixels: to the slide's edge and on against it.
        for (int i = 0; i < 80; ++i)
            QTest::keyClick(view, key);
        SCOPED_TRACE(::testing::Message() << "after the key " << key);
        expectNamed(stay);
        EXPECT_GE(check("after the keys"), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CursorPlaceTest,
                         ::testing::Values(MirrorCase{"Plain", false, false}, MirrorCase{"Flip", true, false},
                                           MirrorCase{"Turned", false, true}, MirrorCase{"Both", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputTest, ZoomModeArrowsAndCtrlDigits)
{
    view->OnToolsZoom();
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_NEAR(doc->m_dViewScale, 1.1, 1e-9);
    QTest::keyClick(view, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_NEAR(doc->m_dViewScale, 0.55, 1e-9);
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_NEAR(doc->m_dViewScale, (40 * 0.55 + 0.01) / 40, 1e-9);
    // Ctrl+4: magnification 10 on a 40x slide.
    QTest::keyClick(view, Qt::Key_4, Qt::ControlModifier);
    EXPECT_NEAR(doc->m_dViewScale, 0.25, 1e-9);
    QTest::keyClick(view, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(view->m_nToolMode, kToolPan);
}

TEST_F(InputTest, PageUpAndPageDownWalkTheRing)
{
    view->SetZoom(0.5, true);
    view->RenderToImage();
    view->SetZoom(1.0, true);
    view->RenderToImage();
    ASSERT_TRUE(view->CanGoPrevious());
    QTest::keyClick(view, Qt::Key_PageUp);
    EXPECT_DOUBLE_EQ(doc->m_dViewScale, 0.5);
    view->RenderToImage();
    QTest::keyClick(view, Qt::Key_PageDown);
    EXPECT_DOUBLE_EQ(doc->m_dViewScale, 1.0);
}

// ---- Modes whose tools live elsewhere, and no document -------------------------------------

struct OtherMode {
    int mode;
    int cursor;  // 0: the view's cursor is left alone
};

class OtherModeTest : public InputTest, public ::testing::WithParamInterface<OtherMode> {};

TEST_P(OtherModeTest, MouseAndArrowsChangeNothingButTheCursor)
{
    const OtherMode c = GetParam();
    view->m_nToolMode = c.mode;
    const CRect shown = doc->m_rcViewPos;
    const double scale = doc->m_dViewScale;
    const size_t marks = AnnotationsOf(*doc).m_listMarks.size(), cells = AnnotationsOf(*doc).m_listCellMarks.size();
    const CRect r = AnnotationsOf(*doc).m_pNavFrame->m_rcMark;
    Drag(view, Middle(), Middle() + QPoint(50, 40));
    Drag(view, QPoint(r.left + 5, r.top + 5), QPoint(r.left + 25, r.top + 15));
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_FALSE(view->EdgeScrolling());
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, Middle());
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down})
        QTest::keyClick(view, key);
    EXPECT_EQ(doc->m_rcViewPos, shown);
    EXPECT_EQ(doc->m_dViewScale, scale);
    EXPECT_EQ(AnnotationsOf(*doc).m_listMarks.size(), marks);
    EXPECT_EQ(AnnotationsOf(*doc).m_listCellMarks.size(), cells);
    EXPECT_EQ(view->m_nToolMode, c.mode);
    EXPECT_FALSE(view->m_bButtonDown);
    EXPECT_EQ(view->CurrentCursorId(), c.cursor);
    view->RenderToImage();
}

// The modes that draw (marks, the ROI, cell marks) are tried in
// test_view_annotate.cpp; here the modes whose gestures leave the slide,
// its marks and the part shown alone when nothing is selected or counted.
INSTANTIATE_TEST_SUITE_P(Modes, OtherModeTest,
                         ::testing::Values(OtherMode{kToolSelect, cur::Select}, OtherMode{kToolCrossMark, 0},
                                           OtherMode{kToolDeleteCellMark, cur::DeleteCellMark},
                                           OtherMode{kToolMeasure, cur::Draw}, OtherMode{kToolNone, 0}));

// The drawing modes show their cursor while the button is held, and the
// part shown stays.
class DrawingModeTest : public InputTest, public ::testing::WithParamInterface<OtherMode> {};

TEST_P(DrawingModeTest, APressShowsTheModesCursorAndMovesNothing)
{
    const OtherMode c = GetParam();
    view->m_nToolMode = c.mode;
    const CRect shown = doc->m_rcViewPos;
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, Middle());
    EXPECT_EQ(view->CurrentCursorId(), c.cursor);
    EXPECT_TRUE(view->m_bButtonDown);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, Middle());
    EXPECT_FALSE(view->m_bButtonDown);
    EXPECT_EQ(doc->m_rcViewPos, shown);
}

INSTANTIATE_TEST_SUITE_P(Modes, DrawingModeTest,
                         ::testing::Values(OtherMode{kToolDrawRoi, cur::Draw}, OtherMode{kToolAddMark, cur::Draw},
                                           OtherMode{kToolAddCellMark, cur::AddCellMark},
                                           OtherMode{kToolAnomalyMark, cur::Draw}));

TEST(NoDocument, EventsDoNothing)
{
    CFarrowView view;
    view.resize(400, 300);
    for (int mode : {kToolPan, kToolZoom}) {
        view.m_nToolMode = mode;
        Drag(&view, QPoint(3, 3), QPoint(100, 100));
        QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        Wheel(&view, QPoint(50, 50), 120);
        QTest::keyClick(&view, Qt::Key_Left);
        QTest::keyClick(&view, Qt::Key_PageUp);
        EXPECT_FALSE(view.EdgeScrolling());
        EXPECT_FALSE(view.m_bButtonDown);
    }
}

}  // namespace
