// Compare mode with two and three slides in the real main window: zoom,
// pan and tool changes of the active view carry over to the others (by
// magnification product and cross point), a slide that cannot follow makes
// the active view step back, and switching the mode off stops it. Also the
// key help opened by Space.

#include "ViewTestSupport.h"

#include "marks/DocumentAnnotations.h"
#include "marks/DrawObj.h"
#include "marks/MarkInfoFile.h"
#include "res/ResourceIds.h"
#include "view/KeyHelpDlg.h"
#include "view/ViewGlobals.h"

#include <QApplication>
#include <QFile>
#include <QMdiSubWindow>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

using namespace viewtest;

namespace {

// A slide of its own, written once per name.
QString MakeSlide(const QString& name, int magnification, float pixelSize, int width = 2048, int height = 1536)
{
    static std::map<QString, QString> made;
    QString& path = made[name];
    if (path.isEmpty()) {
        path = TempPath(name);
        sample::SampleOptions options;
        options.width = width;
        options.height = height;
        options.levels = 3;
        options.threads = 2;
        options.magnification = magnification;
        options.pixelSize = pixelSize;
        sample::SampleResult result;
        std::string why;
        EXPECT_EQ(sample::MakeSampleSlide(path.toStdString(), options, &result, &why), KV_OK) << why;
    }
    return path;
}

// Cross points line up within the rounding of the viewports to whole
// overview pixels.
constexpr int kAligned = 2;

double Product(const CFarrowView* view)
{
    const CFarrowDoc* doc = view->GetDocument();
    return doc->m_nMagnification * doc->m_dViewScale;
}

// Where the view shows its slide's cross point.
CPoint CrossOnScreen(CFarrowView* view)
{
    CFarrowDoc* doc = view->GetDocument();
    CPoint p = AnnotationsOf(*doc).m_ptCross;
    doc->ImageToClient(p);
    const CRect& r = view->m_rcImage;
    if (doc->m_bFlip) {
        p.y = r.top + r.bottom - p.y;
    } else if (doc->m_bUpsideDown) {
        p.y = r.top + r.bottom - p.y;
        p.x = r.left + r.right - p.x;
    }
    return p;
}

class CompareTest : public ::testing::Test {
protected:
    void TearDown() override { g_bCompareMode = false; }

    CFarrowView* Open(const QString& name, int magnification, float pixelSize = 0.0001f, int width = 2048,
                      int height = 1536)
    {
        CFarrowView* view = space.Open(MakeSlide(name, magnification, pixelSize, width, height));
        EXPECT_NE(view, nullptr);
        return view;
    }

    void Activate(CFarrowView* view)
    {
        for (int i = 0; i < space.docs->DocumentCount(); ++i)
            if (space.docs->View(i) == view)
                space.frame.m_wndMdiClient->setActiveSubWindow(space.docs->Frame(i));
        view->setFocus();
        QCoreApplication::processEvents();
        ASSERT_EQ(space.frame.ActiveChildFrame()->GetView(), view);
    }

    // The cross point placed with the cross-mark tool by a click.
    void PlaceCross(CFarrowView* view, QPoint at)
    {
        Activate(view);
        QTest::keyClick(view, Qt::Key_F9);
        ASSERT_TRUE(g_bCrossMarkMode);
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
        QTest::keyClick(view, Qt::Key_F9);
        ASSERT_FALSE(g_bCrossMarkMode);
    }

    Workspace space{1200, 800};
};

TEST_F(CompareTest, TheOtherSlideFollowsZoomPanAndToolAndStopsWhenSwitchedOff)
{
    CFarrowView* a = Open(QStringLiteral("CMP40.TMAP"), 40);
    CFarrowView* b = Open(QStringLiteral("CMP20.TMAP"), 20);
    ASSERT_TRUE(a && b);
    // The second slide put the windows side by side.
    EXPECT_FALSE(space.docs->Frame(0)->isMaximized());
    EXPECT_EQ(space.docs->Frame(0)->geometry().top(), space.docs->Frame(1)->geometry().top());
    EXPECT_NE(space.docs->Frame(0)->geometry().left(), space.docs->Frame(1)->geometry().left());

    // Near the middle of each slide, so that no pan below meets a slide's edge.
    PlaceCross(a, QPoint(280, 300));
    PlaceCross(b, QPoint(300, 340));
    const CPoint crossA = AnnotationsOf(*a->GetDocument()).m_ptCross,
                 crossB = AnnotationsOf(*b->GetDocument()).m_ptCross;
    ASSERT_NE(crossA, CPoint(-10, -10));
    ASSERT_NE(crossB, CPoint(-10, -10));

    // F11 in the first view: compare mode on and the first view in pan
    // mode; the second one took the first's mode of the moment (the cross
    // mark) and takes pan mode with the next mouse move.
    Activate(a);
    QTest::keyClick(a, Qt::Key_F11);
    ASSERT_TRUE(g_bCompareMode);
    EXPECT_EQ(a->m_nToolMode, kToolPan);
    EXPECT_EQ(b->m_nToolMode, kToolCrossMark);
    QTest::mouseMove(a, QPoint(310, 290));
    EXPECT_EQ(b->m_nToolMode, kToolPan);

    // Ctrl+5: 20x on the 40x slide (scale 0.5); the 20x slide goes to 1.0.
    QTest::keyClick(a, Qt::Key_5, Qt::ControlModifier);
    EXPECT_NEAR(a->GetDocument()->m_dViewScale, 0.5, 1e-9);
    EXPECT_NEAR(b->GetDocument()->m_dViewScale, 1.0, 1e-9);
    EXPECT_NEAR(Product(b), Product(a), 0.0005);
    EXPECT_LE(std::abs(CrossOnScreen(a).x - CrossOnScreen(b).x), kAligned);
    EXPECT_LE(std::abs(CrossOnScreen(a).y - CrossOnScreen(b).y), kAligned);

    // Panning the first view by keys moves the second along.
    const CPoint before = CrossOnScreen(b);
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(a, Qt::Key_Left);
    QTest::keyClick(a, Qt::Key_Up, Qt::ControlModifier);
    const CPoint after = CrossOnScreen(b);
    EXPECT_NE(before, after);
    EXPECT_LE(std::abs(CrossOnScreen(a).x - after.x), kAligned);
    EXPECT_LE(std::abs(CrossOnScreen(a).y - after.y), kAligned);

    // Dragging the image in pan mode: the release syncs.
    const QPoint start(400, 300);
    QTest::mousePress(a, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(a, start + QPoint(-60, -40));
    QTest::mouseRelease(a, Qt::LeftButton, Qt::NoModifier, start + QPoint(-60, -40));
    EXPECT_LE(std::abs(CrossOnScreen(a).x - CrossOnScreen(b).x), kAligned);
    EXPECT_LE(std::abs(CrossOnScreen(a).y - CrossOnScreen(b).y), kAligned);

    // A wheel notch zooms the first view; the second keeps the product.
    QWheelEvent wheel(QPointF(300, 300), a->mapToGlobal(QPointF(300, 300)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(a, &wheel);
    EXPECT_GT(a->GetDocument()->m_dViewScale, 0.5);
    EXPECT_NEAR(Product(b), Product(a), 0.0005);

    // Ctrl+Z and a mouse move: the second view takes zoom mode; a click
    // zooms both.
    QTest::keyClick(a, Qt::Key_Z, Qt::ControlModifier);
    QTest::mouseMove(a, QPoint(300, 250));
    EXPECT_EQ(b->m_nToolMode, kToolZoom);
    const double scaleBefore = a->GetDocument()->m_dViewScale;
    const CPoint crossAt = CrossOnScreen(a);
    QTest::mouseClick(a, Qt::LeftButton, Qt::NoModifier, QPoint(crossAt.x, crossAt.y));
    EXPECT_NEAR(a->GetDocument()->m_dViewScale, 2 * scaleBefore, 1e-6);
    EXPECT_NEAR(Product(b), Product(a), 0.0005);
    EXPECT_LE(std::abs(CrossOnScreen(a).x - CrossOnScreen(b).x), kAligned);
    EXPECT_LE(std::abs(CrossOnScreen(a).y - CrossOnScreen(b).y), kAligned);
    EXPECT_EQ(space.frame.m_pCurrentDoc, space.docs->ShellDocument(a->GetDocument()));

    // The menu command switches it off: the second view stays put.
    space.frame.OnCmdMsg(lumavo::res::ids::cmd::ViewCompareMode);
    EXPECT_FALSE(g_bCompareMode);
    const double bScale = b->GetDocument()->m_dViewScale;
    const CRect bView = b->GetDocument()->m_rcViewPos;
    QTest::keyClick(a, Qt::Key_3, Qt::ControlModifier);
    QTest::keyClick(a, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_NEAR(a->GetDocument()->m_dViewScale, 5.0 / 40, 1e-9);
    EXPECT_EQ(b->GetDocument()->m_dViewScale, bScale);
    EXPECT_EQ(b->GetDocument()->m_rcViewPos, bView);
    // The tool mode still follows on a mouse move, outside compare mode too.
    QTest::keyClick(a, Qt::Key_S, Qt::ControlModifier);
    QTest::mouseMove(a, QPoint(310, 260));
    EXPECT_EQ(b->m_nToolMode, kToolSelect);
}

TEST_F(CompareTest, ThreeSlidesFollowAndOneThatCannotMakesTheActiveViewStepBack)
{
    // The first slide's coarse pixels let it reach a product of 200; the
    // second (40x) stops at 100, the third (20x) too.
    CFarrowView* a = Open(QStringLiteral("CMPWIDE.TMAP"), 40, 0.0002f);
    CFarrowView* b = Open(QStringLiteral("CMP40.TMAP"), 40);
    CFarrowView* c = Open(QStringLiteral("CMP20.TMAP"), 20);
    ASSERT_TRUE(a && b && c);
    ASSERT_FLOAT_EQ(a->GetDocument()->m_fPixelSize, 0.0002f);
    Activate(a);
    space.frame.OnCmdMsg(lumavo::res::ids::cmd::ViewCompareMode);
    ASSERT_TRUE(g_bCompareMode);
    // Each paint records the view in the view's ring.
    a->repaint();
    const double fitted = Product(a);

    // Ctrl+8: product 100 on the first; the 20x slide just reaches it.
    QTest::keyClick(a, Qt::Key_8, Qt::ControlModifier);
    EXPECT_NEAR(Product(a), 100.0, 1e-9);
    EXPECT_NEAR(b->GetDocument()->m_dViewScale, 2.5, 1e-6);
    EXPECT_NEAR(c->GetDocument()->m_dViewScale, 5.0, 1e-6);
    a->repaint();
    ASSERT_TRUE(a->CanGoPrevious());

    // Zoom mode, Ctrl+Up doubles the scale: product 200, which the second
    // slide cannot follow: the first steps back to its previous view and
    // the others follow it there.
    QTest::keyClick(a, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(a, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_LT(Product(a), 199.0);
    EXPECT_GE(Product(a), fitted - 1e-6);
    EXPECT_NEAR(Product(b), Product(a), 0.0005);
    EXPECT_NEAR(Product(c), Product(a), 0.0005);
    // The third slide active: the others follow it.
    Activate(c);
    QTest::keyClick(c, Qt::Key_4, Qt::ControlModifier);  // 10x
    EXPECT_NEAR(Product(c), 10.0, 1e-9);
    EXPECT_NEAR(Product(a), 10.0, 0.0005);
    EXPECT_NEAR(Product(b), 10.0, 0.0005);
    EXPECT_EQ(space.frame.m_pCurrentDoc, space.docs->ShellDocument(c->GetDocument()));
}

TEST_F(CompareTest, AFlippedSlideIsAlignedByItsMirroredCrossPoint)
{
    CFarrowView* a = Open(QStringLiteral("CMP40.TMAP"), 40);
    CFarrowView* b = Open(QStringLiteral("CMPFLIP.TMAP"), 40);
    ASSERT_TRUE(a && b);
    // Near the middle of each slide (a mirrored one too), away from its edges.
    PlaceCross(a, QPoint(a->width() / 2 - 30, a->height() / 2 + 20));
    PlaceCross(b, QPoint(b->width() / 2 + 25, b->height() / 2 - 40));
    Activate(b);
    space.frame.OnCmdMsg(lumavo::res::ids::cmd::WindowFlip);
    ASSERT_TRUE(b->GetDocument()->m_bFlip);
    Activate(a);
    QTest::keyClick(a, Qt::Key_F11);
    QTest::keyClick(a, Qt::Key_6, Qt::ControlModifier);
    QTest::keyClick(a, Qt::Key_Down);
    EXPECT_LE(std::abs(CrossOnScreen(a).x - CrossOnScreen(b).x), kAligned);
    EXPECT_LE(std::abs(CrossOnScreen(a).y - CrossOnScreen(b).y), kAligned);
}

// ---- Mirrored slides ---------------------------------------------------------------------------

// How a slide is painted: Flip mirrors it top to bottom, 180 degrees in both
// directions; with both switches on (a mark file may say so) it is painted
// flipped.
struct Mirroring {
    bool x = false, y = false;
};
Mirroring PaintedMirroring(const CFarrowDoc& doc)
{
    return {!doc.m_bFlip && doc.m_bUpsideDown, doc.m_bFlip || doc.m_bUpsideDown};
}

// The level-0 point by which a slide lines up with the others: its cross
// point once placed; otherwise the point 10 pixels outside the top-left
// corner of the picture as the user sees it, which for a mirrored slide is
// another corner of the slide itself.
CPoint AlignedPoint(const CFarrowDoc& doc)
{
    const CPoint cross = AnnotationsOf(doc).m_ptCross;
    if (cross != CPoint(-10, -10))
        return cross;
    const Mirroring m = PaintedMirroring(doc);
    return CPoint(m.x ? doc.m_nImageWidth + 10 : -10, m.y ? doc.m_nImageHeight + 10 : -10);
}

// Where a view shows a level-0 point: from the part shown and the image
// rectangle, turned round along each mirrored direction.
QPointF ShownAt(const CFarrowView* view, CPoint p)
{
    const CFarrowDoc& doc = *view->GetDocument();
    const CRect& r = view->m_rcImage;
    const CRect& part = doc.m_rcViewPos;
    const double s = doc.m_dViewScale;
    double x = r.left + (p.x - part.left) * s, y = r.top + (p.y - part.top) * s;
    const Mirroring m = PaintedMirroring(doc);
    if (m.x)
        x = r.left + r.right - x;
    if (m.y)
        y = r.top + r.bottom - y;
    return QPointF(x, y);
}

// The middle of a view's client area.
QPoint Middle(const CFarrowView* view) { return QPoint(view->width() / 2, view->height() / 2); }

// The level-0 point at the middle of the other view when it shows its
// aligned point where the active view shows the active slide's: from that
// point, the way to the middle at its scale, turned round along its
// mirrored directions.
QPointF ExpectedCentre(const CFarrowView* active, const CFarrowView* other)
{
    const QPointF a = ShownAt(active, AlignedPoint(*active->GetDocument()));
    const CFarrowDoc& doc = *other->GetDocument();
    const CPoint k = AlignedPoint(doc);
    double dx = (Middle(other).x() - a.x()) / doc.m_dViewScale;
    double dy = (Middle(other).y() - a.y()) / doc.m_dViewScale;
    const Mirroring m = PaintedMirroring(doc);
    if (m.x)
        dx = -dx;
    if (m.y)
        dy = -dy;
    return QPointF(k.x + dx, k.y + dy);
}

// The level-0 point the view shows at its middle, as the mark tools take
// it under the pointer.
QPointF CentreShown(const CFarrowView* view)
{
    const CPoint p = view->ToolModePoint(CPoint(Middle(view).x(), Middle(view).y()));
    return QPointF(p.x, p.y);
}

enum class Switches { Normal, Flipped, Turned, Both };

const char* NameOf(Switches s)
{
    switch (s) {
    case Switches::Normal: return "normal";
    case Switches::Flipped: return "flipped";
    case Switches::Turned: return "turned";
    case Switches::Both: return "both";
    }
    return "";
}

class MirroredCompareTest : public CompareTest {
protected:
    // The display switches from the Window menu's commands; both at once
    // only a mark file sets, as here.
    void Show(CFarrowView* view, Switches switches)
    {
        Activate(view);
        namespace cmd = lumavo::res::ids::cmd;
        if (switches == Switches::Flipped || switches == Switches::Both) {
            ASSERT_TRUE(space.frame.OnCmdMsg(cmd::WindowFlip));
        }
        if (switches == Switches::Turned) {
            ASSERT_TRUE(space.frame.OnCmdMsg(cmd::WindowRotate180));
        }
        if (switches == Switches::Both)
            view->GetDocument()->m_bUpsideDown = true;
        CFarrowDoc* doc = view->GetDocument();
        ASSERT_EQ(doc->m_bFlip, switches == Switches::Flipped || switches == Switches::Both);
        ASSERT_EQ(doc->m_bUpsideDown, switches == Switches::Turned || switches == Switches::Both);
    }

    // Paints both views (which records their views in their rings) and
    // checks that the other view's middle shows the level-0 point expected.
    void ExpectFollows(CFarrowView* a, CFarrowView* b, const char* step)
    {
        SCOPED_TRACE(step);
        a->repaint();
        b->repaint();
        ASSERT_NEAR(Product(b), Product(a), 0.0005);
        const QPointF want = ExpectedCentre(a, b), got = CentreShown(b);
        // Two screen pixels of the overlay's rounding, in the other slide's
        // level-0 pixels.
        const double tolerance = 2.0 / b->GetDocument()->m_dViewScale + 1.0;
        EXPECT_NEAR(got.x(), want.x(), tolerance);
        EXPECT_NEAR(got.y(), want.y(), tolerance);
    }

    void Drag(CFarrowView* view, QPoint by)
    {
        const QPoint start(view->width() / 2, view->height() / 2);
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseMove(view, start + by / 2);
        QTest::mouseMove(view, start + by);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, start + by);
    }
};

// One combination of the display switches on the active and the other
// slide, with cross points placed on both or with none placed.
struct Sides {
    bool crossesPlaced;
    Switches first, second;
};

void PrintTo(const Sides& s, std::ostream* out)
{
    *out << (s.crossesPlaced ? "cross points placed, " : "no cross points, ") << NameOf(s.first) << " beside "
         << NameOf(s.second);
}

class FollowTest : public MirroredCompareTest, public ::testing::WithParamInterface<Sides> {};

// Every pan, zoom, walk through the marks and key of the active view brings
// the other one along, its aligned point where the active view shows its
// own, whichever of the two is mirrored.
TEST_P(FollowTest, TheOtherSlideFollowsTheActiveOne)
{
    const Sides& sides = GetParam();
    namespace cmd = lumavo::res::ids::cmd;
    // The second slide, scanned at 20x, follows at twice the first one's
    // scale; both then show parts of their slides, away from the edges.
    // Slides of this test alone, without the mark files (which keep the
    // display switches and the marks) of the combination before.
    const QString first = MakeSlide(QStringLiteral("CMPM40.TMAP"), 40, 0.0001f, 4096, 3072);
    const QString second = MakeSlide(QStringLiteral("CMPM20.TMAP"), 20, 0.0001f, 4096, 3072);
    for (const QString& slide : {first, second})
        QFile::remove(QString::fromStdString(markinfo::DefaultFile(slide.toStdString(), false)));
    CFarrowView* a = space.Open(first);
    CFarrowView* b = space.Open(second);
    ASSERT_TRUE(a && b);
    Show(a, sides.first);
    Show(b, sides.second);
    if (sides.crossesPlaced) {
        PlaceCross(a, QPoint(a->width() / 2 - 40, a->height() / 2 + 30));
        PlaceCross(b, QPoint(b->width() / 2 + 20, b->height() / 2 - 50));
    }
    CFarrowDoc* docA = a->GetDocument();
    for (const CRect& r : {CRect(1800, 1300, 1900, 1380), CRect(2300, 1700, 2400, 1780)})
        docA->AddMark(new CDrawRect(r));
    Activate(a);

    // 20x, then compare mode on.
    QTest::keyClick(a, Qt::Key_5, Qt::ControlModifier);
    ASSERT_NEAR(docA->m_dViewScale, 0.5, 1e-9);
    QTest::keyClick(a, Qt::Key_F11);
    ASSERT_TRUE(g_bCompareMode);
    ExpectFollows(a, b, "compare mode on at 20x");
    Drag(a, QPoint(0, 200));
    ExpectFollows(a, b, "a drag of 200 pixels down");
    Drag(a, QPoint(-150, -90));
    ExpectFollows(a, b, "a drag up and left");
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(a, Qt::Key_Left);
    QTest::keyClick(a, Qt::Key_Up);
    ExpectFollows(a, b, "arrow keys");
    QTest::keyClick(a, Qt::Key_Down, Qt::ControlModifier);
    ExpectFollows(a, b, "Ctrl+Down");
    QTest::keyClick(a, Qt::Key_6, Qt::ControlModifier);
    ExpectFollows(a, b, "40x");
    QWheelEvent wheel(QPointF(200, 200), a->mapToGlobal(QPointF(200, 200)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(a, &wheel);
    ExpectFollows(a, b, "a wheel notch");
    ASSERT_TRUE(space.frame.OnCmdMsg(cmd::ViewNextMark));
    ExpectFollows(a, b, "Next Mark");
    ASSERT_TRUE(space.frame.OnCmdMsg(cmd::ViewNextMark));
    ExpectFollows(a, b, "Next Mark again");
    ASSERT_TRUE(space.frame.OnCmdMsg(cmd::ViewPreviousMark));
    ExpectFollows(a, b, "Previous Mark");
    QTest::keyClick(a, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(a, Qt::Key_Right);
    ExpectFollows(a, b, "Right in select mode");
    QTest::keyClick(a, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(a, Qt::Key_Down);
    ExpectFollows(a, b, "Down in zoom mode");
    QTest::keyClick(a, Qt::Key_PageUp);
    ExpectFollows(a, b, "Page Up");
}

std::vector<Sides> EverySides()
{
    const Switches all[] = {Switches::Normal, Switches::Flipped, Switches::Turned, Switches::Both};
    std::vector<Sides> sides;
    for (const bool placed : {false, true})
        for (Switches first : all)
            for (Switches second : all)
                sides.push_back({placed, first, second});
    return sides;
}

INSTANTIATE_TEST_SUITE_P(EveryMirroring, FollowTest, ::testing::ValuesIn(EverySides()),
                         [](const ::testing::TestParamInfo<Sides>& info) {
                             const Sides& s = info.param;
                             return std::string(s.crossesPlaced ? "Crosses_" : "NoCrosses_") + NameOf(s.first) +
                                    "_beside_" + NameOf(s.second);
                         });

// At 20x in compare mode, Flip on the active slide; a drag of 200 pixels
// on it then moves the other slide as far, to the pixel.
TEST_F(MirroredCompareTest, ADragOnTheSlideFlippedInCompareModeMovesTheOtherAsFar)
{
    CFarrowView* a = Open(QStringLiteral("CMPDRAG40.TMAP"), 40, 0.0001f, 4096, 3072);
    CFarrowView* b = Open(QStringLiteral("CMPDRAG20.TMAP"), 20);
    ASSERT_TRUE(a && b);
    Activate(a);
    QTest::keyClick(a, Qt::Key_F11);
    QTest::keyClick(a, Qt::Key_5, Qt::ControlModifier);
    ASSERT_NEAR(b->GetDocument()->m_dViewScale, 1.0, 1e-9);
    ASSERT_TRUE(space.frame.OnCmdMsg(lumavo::res::ids::cmd::WindowFlip));
    ASSERT_TRUE(a->GetDocument()->m_bFlip);
    ExpectFollows(a, b, "Flip");

    const QPointF before = CentreShown(b);
    Drag(a, QPoint(0, 200));
    // The content of both views moved down by 200 screen pixels: the
    // other view, at scale 1, shows a part 200 level-0 pixels higher.
    const QPointF after = CentreShown(b);
    EXPECT_NEAR(after.x(), before.x(), 1.0);
    EXPECT_NEAR(after.y(), before.y() - 200, 1.0);
    ExpectFollows(a, b, "a drag of 200 pixels down");
}

TEST_F(CompareTest, TheOtherSlideFollowsTheWalkThroughTheMarks)
{
    CFarrowView* a = Open(QStringLiteral("CMP40.TMAP"), 40);
    CFarrowView* b = Open(QStringLiteral("CMP20.TMAP"), 20);
    ASSERT_TRUE(a && b);
    PlaceCross(a, QPoint(a->width() / 2, a->height() / 2));
    PlaceCross(b, QPoint(b->width() / 2 + 20, b->height() / 2 - 15));
    // Three marks of the first slide, apart from each other.
    CFarrowDoc* docA = a->GetDocument();
    const CRect places[] = {CRect(600, 500, 700, 580), CRect(1300, 700, 1400, 780), CRect(900, 1000, 1000, 1080)};
    for (const CRect& r : places)
        docA->AddMark(new CDrawRect(r));
    Activate(a);
    QTest::keyClick(a, Qt::Key_F11);
    ASSERT_TRUE(g_bCompareMode);
    // 20x: the first slide at scale 0.5, the second at 1.
    QTest::keyClick(a, Qt::Key_5, Qt::ControlModifier);
    ASSERT_NEAR(b->GetDocument()->m_dViewScale, 1.0, 1e-9);

    struct Case {
        const char* name;
        std::function<void()> step;
        int mark;  // the mark shown afterwards
    };
    const auto command = [this](int id) { return [this, id] { space.frame.OnCmdMsg(id); }; };
    const auto key = [a](Qt::Key k) {
        return [a, k] {
            QTest::keyClick(a, Qt::Key_S, Qt::ControlModifier);  // select mode walks by the arrows
            QTest::keyClick(a, k);
        };
    };
    const Case cases[] = {
        {"Next Mark", command(lumavo::res::ids::cmd::ViewNextMark), 0},
        {"Next Mark again", command(lumavo::res::ids::cmd::ViewNextMark), 1},
        {"Previous Mark", command(lumavo::res::ids::cmd::ViewPreviousMark), 0},
        {"Left in select mode", key(Qt::Key_Left), 2},
        {"Right in select mode", key(Qt::Key_Right), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CPoint before = CrossOnScreen(b);
        c.step();
        ASSERT_EQ(a->m_listSelection.size(), 1u);
        EXPECT_EQ(a->m_listSelection.front()->m_rcMark, places[c.mark]);
        // The first view centres on the mark; the second follows it.
        CPoint centre(a->width() / 2, a->height() / 2);
        docA->ClientToImage(centre);
        EXPECT_NEAR(centre.x, places[c.mark].CenterPoint().x, 3);
        EXPECT_NEAR(centre.y, places[c.mark].CenterPoint().y, 3);
        EXPECT_NE(CrossOnScreen(b), before);
        EXPECT_LE(std::abs(CrossOnScreen(a).x - CrossOnScreen(b).x), kAligned);
        EXPECT_LE(std::abs(CrossOnScreen(a).y - CrossOnScreen(b).y), kAligned);
    }
}

TEST(KeyHelp, SpaceOpensThePageAndEscClosesIt)
{
    Workspace space;
    CFarrowView* view = space.Open(SmallSlide().path);
    ASSERT_NE(view, nullptr);
    QString pageText;
    bool sawDialog = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CKeyHelpDlg*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        sawDialog = dialog->isVisible();
        if (dialog->Page())
            pageText = dialog->Page()->toPlainText();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_TRUE(sawDialog);
    EXPECT_TRUE(pageText.contains(QStringLiteral("Ctrl＋8")));
    EXPECT_TRUE(pageText.contains(QStringLiteral("100× Image to show")));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // The Help command opens the same window.
    bool again = false;
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<CKeyHelpDlg*>(QApplication::activeModalWidget())) {
            again = true;
            dialog->close();
        }
    });
    EXPECT_TRUE(space.frame.OnCmdMsg(lumavo::res::ids::cmd::KeyHelp));
    EXPECT_TRUE(again);
}

}  // namespace
