// The window always finishes painting: after any sequence of zooms and
// pans, once the loader has delivered the blocks, what the window shows
// (the platform's copy of it, not a fresh rendering) is the slide at the
// current level everywhere, never the blurred overview with a few sharp
// rectangles.

#include "ViewTestSupport.h"

#include "slide/FarrowDoc.h"

#include <QTest>

#include <gtest/gtest.h>

#include <string>

using namespace viewtest;

namespace {

struct Step {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    int repeat;
};

TEST(ViewSharpens, EverySequenceOfZoomsAndPansEndsSharp)
{
    // A wide window: the fitted slide is shown by the overview path, which
    // paints no cached blocks at that scale, so only repaints of the whole
    // view can make it sharp.
    Workspace space(1700, 620);
    CFarrowView* view = space.Open(SmallSlide().path);
    ASSERT_NE(view, nullptr);
    CFarrowDoc* doc = view->GetDocument();
    ASSERT_NE(doc, nullptr);
    view->setFocus();

    double error = 0;
    ASSERT_TRUE(WindowEndsSharp(*view, *doc, error)) << "first view: mean error " << error;

    const Step steps[] = {
        {"63x", Qt::Key_7, Qt::ControlModifier, 1},
        {"10x from 63x", Qt::Key_4, Qt::ControlModifier, 1},
        {"small pans right", Qt::Key_Right, Qt::NoModifier, 3},
        {"small pans down", Qt::Key_Down, Qt::NoModifier, 2},
        {"40x", Qt::Key_6, Qt::ControlModifier, 1},
        {"2x", Qt::Key_2, Qt::ControlModifier, 1},
        {"100x", Qt::Key_8, Qt::ControlModifier, 1},
        {"pan left", Qt::Key_Left, Qt::NoModifier, 4},
        {"1x", Qt::Key_1, Qt::ControlModifier, 1},
        {"5x", Qt::Key_3, Qt::ControlModifier, 1},
    };
    for (const Step& s : steps) {
        for (int i = 0; i < s.repeat; ++i)
            QTest::keyClick(view, static_cast<Qt::Key>(s.key), s.modifiers);
        EXPECT_TRUE(WindowEndsSharp(*view, *doc, error))
            << s.name << ": level " << doc->m_nCurLevel << ", mean error " << error;
    }
    // Back to the whole slide.
    view->OnViewFitOnScreen();
    EXPECT_TRUE(WindowEndsSharp(*view, *doc, error)) << "fit: mean error " << error;
}

}  // namespace
