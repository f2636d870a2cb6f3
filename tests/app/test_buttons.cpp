// The tool dialogs' icon buttons: hover highlight, check-box mode, double
// click as two clicks, icon and caption placement, the disabled state, the
// style-drawn face and the plain one.

#include "ShellFakes.h"
#include "res/ResourceIds.h"
#include "res/ui/HoverButton.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumavo::ui;
using namespace fakes;
namespace ids = lumavo::res::ids;

namespace {

// A window with a themed button at (20, 20), 80 x 40, and an edit field
// after it in the tab order.
struct ButtonWindow {
    // Builds a 240 x 120 window holding the themed button and an edit field after it, shows it and
    // waits until it is exposed, so grabs and focus changes happen on a real window.
    explicit ButtonWindow(const CThemeHelper* theme, const QString& caption = QString()) {
        window.resize(240, 120);
        button = new CThemedButton(caption, &window);
        button->setGeometry(20, 20, 80, 40);
        button->SetTheme(theme);
        next = new QLineEdit(&window);
        next->setGeometry(120, 20, 100, 24);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
    }
    // face() grabs the button alone, 80 x 40, so two faces can be compared pixel by pixel.
    QImage face() { return button->grab().toImage(); }

    QWidget window;
    CThemedButton* button = nullptr;
    QLineEdit* next = nullptr;
};

// A mouse move as the window system delivers it to the button.
void moveOver(QWidget* button, QPoint at) {
    // The event carries both local and global positions and no pressed buttons, like a plain hover
    // move; sendEvent delivers it at once, without the event loop.
    QMouseEvent move(QEvent::MouseMove, QPointF(at), button->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(button, &move);
}

// Counts differing pixels over the overlap of the two images only, so images of different sizes
// are compared where both have pixels.
int differingPixels(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// Runs once with a style-drawn theme and once with a theme built from nullptr, which draws its own
// border; each must light up on hover and go back to the unhovered face afterwards.
TEST(ThemedButton, HoverLightsTheFaceUpAndLeavingEndsIt) {
    library();
    CThemeHelper styled;
    CThemeHelper plain(nullptr);
    for (const CThemeHelper* theme : {&styled, &plain}) {
        ButtonWindow w(theme, QStringLiteral("PLAY"));
        EXPECT_EQ(w.button->DrawsThemed(), theme == &styled);
        EXPECT_EQ(w.button->m_bDrawBorder, theme == &plain);
        // (120, 60) is outside the 80 x 40 button, so this move sets the not-hovered baseline.
        moveOver(w.button, QPoint(120, 60));  // outside it
        ASSERT_FALSE(w.button->IsHovered());
        const QImage out = w.face();
        moveOver(w.button, QPoint(30, 20));
        EXPECT_TRUE(waitFor([&] { return w.button->IsHovered(); }));
        const QImage hovered = w.face();
        EXPECT_GT(differingPixels(out, hovered), 0);
        // Only the plain face has its frame colours checked against the palette; the styled face
        // is only checked for differing from the unhovered one.
        if (theme == &plain) {
            // The thin raised frame: light top-left, dark bottom-right.
            const QPalette& pal = w.button->palette();
            EXPECT_EQ(QColor(hovered.pixel(0, 0)).rgb(), pal.color(QPalette::Light).rgb());
            EXPECT_EQ(QColor(hovered.pixel(79, 39)).rgb(), pal.color(QPalette::Dark).rgb());
            EXPECT_EQ(QColor(out.pixel(0, 0)).rgb(), pal.color(QPalette::Button).rgb());
        }
        moveOver(w.button, QPoint(120, 60));
        EXPECT_TRUE(waitFor([&] { return !w.button->IsHovered(); }));
        // Zero differing pixels after leaving means the hover painting is fully undone.
        EXPECT_EQ(differingPixels(out, w.face()), 0);
        // Leaving the window ends it, and so does losing the focus.
        moveOver(w.button, QPoint(30, 20));
        ASSERT_TRUE(w.button->IsHovered());
        // A Leave event must clear the hover state at once, with no waiting.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(w.button, &leave);
        EXPECT_FALSE(w.button->IsHovered());
        moveOver(w.button, QPoint(34, 24));
        ASSERT_TRUE(waitFor([&] { return w.button->IsHovered(); }));
        // Focus goes to the button and then to the edit field, so the button loses focus and that
        // alone must end the hover.
        w.button->setFocus();
        w.next->setFocus();
        EXPECT_FALSE(w.button->IsHovered());
    }
}

// A style-drawn button and the clicks it sends.
class StyledButton : public ::testing::Test {
protected:
    StyledButton() { library(); }
    CThemeHelper styled;
    ButtonWindow w{&styled};
    // The spy counts clicked signals from construction on, so each test sees only its own clicks.
    QSignalSpy clicks{w.button, &QAbstractButton::clicked};
};

TEST_F(StyledButton, CheckBoxModeTogglesOnEachClickAndSendsItsCommand) {
    // A push button ignores SetChecked.
    w.button->SetChecked(true);
    EXPECT_FALSE(w.button->IsChecked());
    // From here on SetChecked and clicks both change the checked state, as the later expectations
    // show.
    w.button->SetCheckBox(true);
    const QImage unchecked = w.face();
    QTest::mouseClick(w.button, Qt::LeftButton, Qt::NoModifier, QPoint(40, 20));
    EXPECT_TRUE(w.button->IsChecked());
    EXPECT_TRUE(w.button->hasFocus());
    // The mouse is moved off the button so the hover highlight is gone; what still differs from
    // the unchecked face is the checked look.
    moveOver(w.button, QPoint(120, 60));
    QCoreApplication::processEvents();
    EXPECT_GT(differingPixels(unchecked, w.face()), 0);  // drawn pressed while checked
    QTest::mouseClick(w.button, Qt::LeftButton, Qt::NoModifier, QPoint(40, 20));
    EXPECT_FALSE(w.button->IsChecked());
    // Each click sends one clicked signal, whichever way it toggled.
    EXPECT_EQ(clicks.count(), 2);
    w.button->SetChecked(true);
    EXPECT_TRUE(w.button->IsChecked());
}

TEST_F(StyledButton, ADoubleClickIsTwoClicks) {
    // What the window system sends: press, release, double click, release.
    const QPoint at(40, 20);
    QTest::mousePress(w.button, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(w.button, Qt::LeftButton, Qt::NoModifier, at);
    // The window system sends a double-click event in place of the second press; the button must
    // treat it as a press so the release after it makes the second click.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), w.button->mapToGlobal(QPointF(at)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.button, &dbl);
    QTest::mouseRelease(w.button, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(clicks.count(), 2);
}

TEST(ThemedButton, IconSitsByTheCaptionOrInTheMiddleAndShiftsWhilePressed) {
    library();
    CThemeHelper plain(nullptr);
    ButtonWindow w(&plain, QStringLiteral("PLAY"));
    // SetIcons returns 0 when it loads the icon, and SetIconHandles returns 1 for an empty icon
    // below.
    EXPECT_EQ(w.button->SetIcons(ids::icon::HistoryPlay), 0);
    ASSERT_TRUE(w.button->HasIcon());
    const QRect face(0, 0, 80, 40);
    // With a caption the 32 x 32 icon sits at x 3, vertically centred in the 40-pixel face: (40 -
    // 32) / 2 = 4; pressed moves it one pixel right and down, and the caption starts at 3 + 32 =
    // 35.
    EXPECT_EQ(w.button->IconRect(face, false), QRect(3, 4, 32, 32));
    EXPECT_EQ(w.button->IconRect(face, true), QRect(4, 5, 32, 32));
    EXPECT_EQ(w.button->CaptionRect(face, false).left(), 35);
    // The icon's pixels are painted there and nowhere left of it.
    const QImage withIcon = w.face();
    const QColor back = w.button->palette().color(QPalette::Button);
    int inIcon = 0;
    for (int y = 4; y < 36; ++y)
        for (int x = 3; x < 35; ++x) inIcon += QColor(withIcon.pixel(x, y)) != back;
    EXPECT_GT(inIcon, 0);
    for (int y = 0; y < 40; ++y)
        for (int x = 1; x < 3; ++x) EXPECT_EQ(QColor(withIcon.pixel(x, y)), back) << x << "," << y;

    w.button->setText(QString());
    // Without a caption the icon is centred horizontally: (80 - 32) / 2 = 24.
    EXPECT_EQ(w.button->IconRect(face, false), QRect(24, 4, 32, 32));
    // A missing icon leaves the button without one.
    EXPECT_EQ(w.button->SetIconHandles(QIcon()), 1);
    EXPECT_FALSE(w.button->HasIcon());
}

TEST(ThemedButton, DisablingMovesTheFocusOnAndEmbossesTheCaption) {
    library();
    CThemeHelper plain(nullptr);
    ButtonWindow w(&plain, QStringLiteral("STOP"));
    const QImage enabled = w.face();
    w.button->setFocus();
    ASSERT_TRUE(w.button->hasFocus());
    // Disabling the focused button must pass focus on to the next widget in the tab order, here
    // the edit field.
    w.button->setEnabled(false);
    EXPECT_TRUE(w.next->hasFocus());
    const QImage disabled = w.face();
    const QColor light = w.button->palette().color(QPalette::Light);
    // The embossed caption is drawn in the palette's Light colour, so at least one pixel of that
    // colour appears.
    int lightPixels = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x) lightPixels += QColor(disabled.pixel(x, y)) == light;
    EXPECT_GT(lightPixels, 0);
    EXPECT_GT(differingPixels(enabled, disabled), 0);
}

TEST(ThemedButton, ToolTipIsShownOnlyWhileActive) {
    library();
    ButtonWindow w(nullptr);
    w.button->SetToolTip(QString());
    EXPECT_TRUE(w.button->toolTip().isEmpty());
    // The second argument of SetToolTip decides whether the text becomes the widget's tool tip;
    // ToolTipText keeps the text either way.
    w.button->SetToolTip(QStringLiteral("Draw circle"), true);
    EXPECT_EQ(w.button->toolTip(), QStringLiteral("Draw circle"));
    w.button->SetToolTip(QStringLiteral("Draw circle"), false);
    EXPECT_TRUE(w.button->toolTip().isEmpty());
    EXPECT_EQ(w.button->ToolTipText(), QStringLiteral("Draw circle"));
}

}  // namespace
