// The zoom slider bar bound to a slide view: positions, the magnification
// field and its colour, the slider and the arrow labels.

#include "ShellFakes.h"
#include "app/CommandRegistry.h"
#include "app/SmallControls.h"
#include "app/ZoomMapping.h"

#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace lumavo::app;
using namespace fakes;

namespace {

// Tests CZoomSliderBar, a bar whose slider, read-only magnification field and two arrow labels
// show and set the zoom of a bound slide view. Positions run from 0 to 4000, with position =
// magnification × 4000 / M, where M is the maximum magnification (100 by default, so one position
// is 0.025x), and a view's scale is magnification / the slide's objective magnification.
// SetDocument binds a view and sets M from its pixel size; SetMagnification zooms the view only
// when its second argument is true, while moving the slider or releasing an arrow zooms the bound
// view at once. FakeView records zoom and focus calls for counting.
class ZoomBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Create takes the registry, so it is built first; ASSERT stops the test if creation
        // fails.
        registry = std::make_unique<CommandRegistry>(library());
        bar = std::make_unique<CZoomSliderBar>();
        ASSERT_TRUE(bar->Create(*registry, library()));
    }
    QString text() const { return bar->MagnificationField()->text(); }
    void release(QLabel* label) {
        // A left-button release with no buttons held afterwards; the arrows act on release, so no
        // press is sent.
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(2, 2), label->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(label, &up);
    }

    std::unique_ptr<CommandRegistry> registry;
    std::unique_ptr<CZoomSliderBar> bar;
};

TEST_F(ZoomBarTest, StartsAtTheTopShowingOneHundred) {
    EXPECT_EQ(text(), QStringLiteral("100.00 x"));
    // The slider starts at 1, not 0, so a position of 0 still puts the thumb at 1 (see the next
    // test).
    EXPECT_EQ(bar->Slider()->minimum(), 1);
    EXPECT_EQ(bar->Slider()->maximum(), 4000);
    EXPECT_EQ(bar->Slider()->value(), 4000);
    EXPECT_EQ(bar->MagnificationField()->BkColor(), QColor(Qt::white));
    EXPECT_TRUE(bar->MagnificationField()->isReadOnly());
    EXPECT_EQ(bar->LeftArrow()->text(), QStringLiteral("<<"));
    EXPECT_EQ(bar->RightArrow()->text(), QStringLiteral(">>"));
    // No view is bound until SetDocument binds one.
    EXPECT_EQ(bar->BoundView(), nullptr);
    // The resource's eight remaining buttons stay, handled by nobody.
    int buttons = 0;
    for (QAction* a : bar->actions())
        if (registry->commandOf(a)) ++buttons;
    EXPECT_EQ(buttons, 8);
}

TEST_F(ZoomBarTest, PositionsClampAndTheThumbTruncates) {
    // 250x is above the maximum of 100, so the position clamps to 4000; a negative magnification
    // clamps to 0.
    bar->SetMagnification(250.0, false);
    EXPECT_FLOAT_EQ(bar->Position(), 4000.0f);
    EXPECT_EQ(text(), QStringLiteral("100.00 x"));
    bar->SetMagnification(-4.0, false);
    EXPECT_FLOAT_EQ(bar->Position(), 0.0f);
    EXPECT_EQ(text(), QStringLiteral("0.00 x"));
    EXPECT_EQ(bar->Slider()->value(), 1);  // the slider's minimum
    // 10.0099 × 40 = 400.396: Position keeps the fraction, the thumb truncates it to 400, and the
    // text rounds to two places as 10.01.
    bar->SetMagnification(10.0099, false);
    EXPECT_FLOAT_EQ(bar->SliderPosition(), 400.396f);
    EXPECT_EQ(bar->Slider()->value(), 400);
    EXPECT_EQ(text(), QStringLiteral("10.01 x"));
}

TEST_F(ZoomBarTest, BindingFollowsThePixelSizeAndRefusesOddMagnifications) {
    // The pixel size sets the maximum: 0.00001 gives 1000x, and a size of 0 falls back to 100x.
    FakeView usual(0.0001f, 40), fine(0.00001f, 40), unknown(0.0f, 20);
    bar->SetDocument(40, &fine);
    EXPECT_FLOAT_EQ(bar->MaxMagnification(), 1000.0f);
    EXPECT_EQ(bar->BoundView(), &fine);
    // Objective magnifications of 0 and 401 are refused: the binding and the maximum stay with the
    // fine view.
    bar->SetDocument(0, &usual);
    bar->SetDocument(401, &usual);
    EXPECT_EQ(bar->BoundView(), &fine);
    EXPECT_FLOAT_EQ(bar->MaxMagnification(), 1000.0f);
    bar->SetDocument(20, &unknown);
    EXPECT_FLOAT_EQ(bar->MaxMagnification(), 100.0f);
    // A null view unbinds the bar.
    bar->SetDocument(0, nullptr);
    EXPECT_EQ(bar->BoundView(), nullptr);
}

TEST_F(ZoomBarTest, FieldTurnsRedBeyondFullResolution) {
    bar->show();
    FakeView view(0.0001f, 40, bar.get());
    struct Case {
        double magnification;
        const char* text;
        bool red;
    };
    // The field turns red only when the shown value is above the objective of 40: 40.000001 and
    // 40.003 show 40.00 and stay white, while 40.01 and 40.4 go red, so the colour agrees with the
    // text.
    const Case cases[] = {{40.000001, "40.00 x", false}, {40.4, "40.40 x", true}, {40.003, "40.00 x", false},
                          {40.01, "40.01 x", true},      {39.0, "39.00 x", false}};
    for (const Case& c : cases) {
        // Binding again each round resets the bar to the same view before the next magnification.
        bar->SetDocument(40, &view);
        bar->SetMagnification(c.magnification, false);
        EXPECT_EQ(text(), QString::fromLatin1(c.text));
        EXPECT_EQ(bar->MagnificationField()->BkColor(), c.red ? QColor(255, 0, 0) : QColor(Qt::white))
            << c.magnification;
        EXPECT_EQ(bar->MagnificationField()->TextColor(), QColor(Qt::black));
    }
    EXPECT_TRUE(view.zoomCalls.empty());  // reports never zoom the view
    // The field really paints red (the bar is disabled, as before any slide).
    bar->setEnabled(false);
    bar->SetMagnification(50.0, false);
    const QImage field = bar->MagnificationField()->grab().toImage();
    // Sampled near the right edge at mid height, away from the text.
    EXPECT_EQ(field.pixelColor(field.width() - 4, field.height() / 2), QColor(255, 0, 0));
}

TEST_F(ZoomBarTest, ViewScaleOfTheUsualSlideAtPosition1600IsOne) {
    FakeView view(0.0001f, 40, bar.get());
    bar->SetDocument(40, &view);
    // SetZoom on the fake reports back to the bar, which moves to 40 × 40 = 1600.
    view.SetZoom(1.0, false);  // the view reports 40
    EXPECT_FLOAT_EQ(bar->Position(), 1600.0f);
    EXPECT_EQ(bar->Slider()->value(), 1600);
    EXPECT_EQ(text(), QStringLiteral("40.00 x"));
    // With true the bar zooms the view to 40 / 40 = scale 1: two calls in all, the one from
    // SetZoom and this one, without force, and the view is focused once.
    bar->SetMagnification(40.0, true);  // e.g. view activation: the view zooms
    ASSERT_EQ(view.zoomCalls.size(), 2u);
    EXPECT_NEAR(view.zoomCalls.back(), 1.0, 1e-6);
    EXPECT_FALSE(view.lastForce);
    EXPECT_EQ(view.focusCalls, 1);
}

TEST_F(ZoomBarTest, ArrowsStepFromTheThumbAndTheViewMovesIt) {
    FakeView view(0.0001f, 40, bar.get());
    bar->SetDocument(40, &view);
    bar->SetMagnification(40.0, false);
    // A right release adds one position to the thumb: 1600 becomes 1601, shown as 40.02.
    release(bar->RightArrow());
    ASSERT_EQ(view.zoomCalls.size(), 1u);
    EXPECT_NEAR(view.zoomCalls[0], 1601 * 0.025 / 40, 1e-6);  // one position: 0.025x
    EXPECT_EQ(bar->Slider()->value(), 1601);
    EXPECT_EQ(text(), QStringLiteral("40.02 x"));
    release(bar->LeftArrow());
    release(bar->LeftArrow());
    // Two left releases go 1601 → 1600 → 1599; every release also focuses the view, three times in
    // all.
    EXPECT_EQ(bar->Slider()->value(), 1599);
    EXPECT_EQ(view.focusCalls, 3);

    FakeView fine(0.00001f, 40, bar.get());  // M = 1000: ten positions a click
    bar->SetDocument(40, &fine);
    bar->SetMagnification(50.0, false);
    // 50x at M = 1000 is 50 × 4000 / 1000 = 200; one click adds ten positions to reach 210, shown
    // as 210 × 0.25 = 52.50.
    EXPECT_EQ(bar->Slider()->value(), 200);
    release(bar->RightArrow());
    EXPECT_EQ(bar->Slider()->value(), 210);
    EXPECT_EQ(text(), QStringLiteral("52.50 x"));
}

TEST_F(ZoomBarTest, SliderZoomsTheBoundViewAtOnce) {
    // Unbound: the text alone follows.
    bar->Slider()->setValue(2000);
    EXPECT_EQ(text(), QStringLiteral("50.00 x"));

    FakeView view(0.0001f, 20, bar.get());
    bar->SetDocument(20, &view);
    bar->Slider()->setValue(800);  // 20 x at a 20x slide: scale 1
    ASSERT_EQ(view.zoomCalls.size(), 1u);
    EXPECT_NEAR(view.zoomCalls[0], 1.0, 1e-6);
    EXPECT_EQ(text(), QStringLiteral("20.00 x"));
    // Beyond the view's limit (100 x): the view clamps and the bar follows.
    bar->Slider()->setValue(4000);
    // The fake stops at scale 5 (100x at a 20x slide); the field shows 100 and turns red, being
    // above the objective.
    EXPECT_NEAR(view.scale(), 5.0, 1e-6);
    EXPECT_EQ(text(), QStringLiteral("100.00 x"));
    EXPECT_EQ(bar->MagnificationField()->BkColor(), QColor(255, 0, 0));
}

TEST_F(ZoomBarTest, AClickOnTheTrackOrAPageKeyMovesByAFifthOfTheRange) {
    FakeView view(0.0001f, 40, bar.get());
    bar->SetDocument(40, &view);
    bar->SetMagnification(20.0, false);
    // A real size and an exposed window are needed for the mouse clicks to land on the track.
    bar->resize(bar->sizeHint());
    bar->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
    QSlider* slider = bar->Slider();
    ASSERT_EQ(slider->value(), 800);
    // 799 is a fifth of the 3999-position span from 1 to 4000, rounded down.
    EXPECT_EQ(slider->pageStep(), 799);

    const struct {
        const char* what;
        std::function<void()> act;
        int value;
        const char* shown;
    } steps[] = {
        {"click right of the thumb",
         [&] { QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() - 3, slider->height() / 2)); },
         1599, "39.98 x"},
        {"click left of the thumb",
         [&] { QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(3, slider->height() / 2)); }, 800, "20.00 x"},
        {"Page Up", [&] { QTest::keyClick(slider, Qt::Key_PageUp); }, 1599, "39.98 x"},
        {"Page Down", [&] { QTest::keyClick(slider, Qt::Key_PageDown); }, 800, "20.00 x"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const size_t before = view.zoomCalls.size();
        step.act();
        EXPECT_EQ(slider->value(), step.value);
        EXPECT_EQ(text().toStdString(), step.shown);
        ASSERT_EQ(view.zoomCalls.size(), before + 1);
        // Each step zooms the view exactly once, to position × 0.025 / 40.
        EXPECT_NEAR(view.zoomCalls.back(), step.value * 0.025 / 40, 1e-6);
    }
}

TEST_F(ZoomBarTest, ViewThatIsGoneIsNeverCalled) {
    // Not parented on the bar, so reset destroys it while the bar lives on.
    auto view = std::make_unique<FakeView>(0.0001f, 40);
    bar->SetDocument(40, view.get());
    EXPECT_EQ(bar->BoundView(), view.get());
    view.reset();
    // The bar notices that the view is destroyed and drops it.
    EXPECT_EQ(bar->BoundView(), nullptr);
    bar->Slider()->setValue(1000);  // would zoom the view: nothing happens
    // 1000 × 0.025 = 25.
    EXPECT_EQ(text(), QStringLiteral("25.00 x"));
}

}  // namespace

namespace {

TEST_F(ZoomBarTest, TheFieldShowsEveryMagnificationWholeAndTheArrowsKeepClearOfTheSlider) {
    bar->resize(bar->sizeHint());
    bar->show();
    // waitFor polls until the layout has given the field a width.
    ASSERT_TRUE(waitFor([&] { return bar->isVisible() && bar->MagnificationField()->width() > 0; }));
    CColorEdit* field = bar->MagnificationField();
    // The field is not cut by its slot.
    EXPECT_GE(field->parentWidget()->width(), field->geometry().right() + 1);
    for (const char* shown : {"1.00 x", "10.00 x", "63.00 x", "100.00 x", "1000.00 x"}) {
        field->setText(QString::fromLatin1(shown));
        field->setCursorPosition(static_cast<int>(field->text().size()));
        // With the cursor at the end nothing has scrolled out at the left,
        // and the end lies inside the field.
        const QRect contents = field->contentsRect();
        // Position 0 a few pixels in from the left means the first character is still in view.
        EXPECT_EQ(field->cursorPositionAt(QPoint(contents.left() + 3, contents.center().y())), 0) << shown;
        EXPECT_EQ(field->cursorPositionAt(QPoint(contents.right() - 1, contents.center().y())), field->text().size())
            << shown;
    }
    // The arrows' text keeps a gap to the slider on both sides.
    const auto inkLeftRight = [&](QLabel* label) {
        const int ink = label->fontMetrics().horizontalAdvance(label->text());
        const QRect r(label->mapTo(bar.get(), QPoint(0, 0)), label->size());
        // The label's text is centred, so its ink starts at half the spare width: a 30-pixel label
        // with 14 pixels of text starts 8 pixels in.
        const int left = r.left() + (r.width() - ink) / 2;
        return std::pair{left, left + ink};
    };
    const QRect slider(bar->Slider()->mapTo(bar.get(), QPoint(0, 0)), bar->Slider()->size());
    // At least two pixels lie between the left arrow's ink and the slider, and likewise on the
    // right.
    EXPECT_GE(slider.left() - inkLeftRight(bar->LeftArrow()).second, 2);
    EXPECT_GE(inkLeftRight(bar->RightArrow()).first - (slider.right() + 1), 2);
}

}  // namespace
