// The tool windows that drive the slide view (Move Panel, Image Setting,
// History) and the magnifier, with real widgets on the offscreen platform.

#include "ViewTestSupport.h"

#include "platform/ImageFilters.h"
#include "res/ResourceIds.h"
#include "res/ui/DialogBuilder.h"
#include "res/ui/HoverButton.h"
#include "view/Magnifier.h"
#include "view/ToolWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

using namespace viewtest;
using lumavo::ui::DialogBuilder;

namespace {

template <typename T>
T* ToolWindow(CFarrowView& view)
{
    return view.findChild<T*>(QString(), Qt::FindDirectChildrenOnly);
}

int DifferingPixels(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// Shows `dialog`, then moves the real pointer onto `button` and off it to
// `elsewhere`: the face lights up while the pointer is over it and is
// painted as before once it has left.
void ExpectHoverLightsUp(QWidget* dialog, QAbstractButton* button, QWidget* elsewhere)
{
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    auto* themed = qobject_cast<lumavo::ui::CThemedButton*>(button);
    ASSERT_NE(themed, nullptr);
    QTest::mouseMove(elsewhere, elsewhere->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !themed->IsHovered(); }));
    const QImage out = button->grab().toImage();
    QTest::mouseMove(button, button->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return themed->IsHovered(); }));
    EXPECT_GT(DifferingPixels(out, button->grab().toImage()), 0);
    QTest::mouseMove(elsewhere, elsewhere->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !themed->IsHovered(); }));
    EXPECT_EQ(DifferingPixels(out, button->grab().toImage()), 0);
}

// The ids of the dialog's controls in the order the Tab key visits them,
// starting at `first`.
std::vector<int> TabOrder(QWidget* dialog, QWidget* first)
{
    std::vector<int> order;
    QWidget* w = first;
    do {
        if (w->parentWidget() == dialog && (w->focusPolicy() & Qt::TabFocus))
            order.push_back(DialogBuilder::controlId(w));
        w = w->nextInFocusChain();
    } while (w && w != first);
    return order;
}

// ---- Move Panel ------------------------------------------------------------------------------

TEST(MovePanel, EachButtonPansByTheTypedStepInItsDirection)
{
    LoneView lone(SmallSlide().path, 800, 600);
    ASSERT_TRUE(lone.opened);
    lone.view.SetZoom(1.0, true);
    lone.view.OnViewMovePanel();
    ASSERT_TRUE(lone.view.m_windowsOpen.m_bMovePanelOpen);
    auto* panel = ToolWindow<CMovePanelDlg>(lone.view);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Move Panel"));
    ASSERT_NE(panel->StepEdit(), nullptr);
    EXPECT_EQ(panel->StepEdit()->text(), QStringLiteral("5"));
    panel->StepEdit()->setText(QStringLiteral("50"));
    for (int i = 0; i < 8; ++i) {
        QPushButton* button = panel->Button(i);
        ASSERT_NE(button, nullptr) << i;
        EXPECT_EQ(button->toolTip(), QString::fromLatin1(CMovePanelDlg::kDirections[static_cast<size_t>(i)].tooltip));
        auto* themed = qobject_cast<lumavo::ui::CThemedButton*>(button);
        ASSERT_NE(themed, nullptr) << i;
        EXPECT_TRUE(themed->HasIcon()) << i;
        const CRect before = lone.doc.m_rcViewPos;
        QTest::mouseClick(button, Qt::LeftButton);
        // PanBy moves the content: the part shown moves the other way.
        const auto& d = CMovePanelDlg::kDirections[static_cast<size_t>(i)];
        const double S = lone.doc.m_dOverviewScale;
        EXPECT_NEAR(lone.doc.m_rcViewPos.left - before.left, -50 * d.dx, S / 2 + 1) << d.tooltip;
        EXPECT_NEAR(lone.doc.m_rcViewPos.top - before.top, -50 * d.dy, S / 2 + 1) << d.tooltip;
    }
    // Closing hands the step to the arrow keys.
    panel->reject();
    EXPECT_FALSE(lone.view.m_windowsOpen.m_bMovePanelOpen);
    EXPECT_EQ(lone.view.m_nPanStep, 50);
}

TEST(MovePanel, DirectionsAreThemedIconButtonsThatHoverAndPanOnARealClick)
{
    LoneView lone(SmallSlide().path, 800, 600);
    ASSERT_TRUE(lone.opened);
    lone.view.SetZoom(1.0, true);
    lone.view.OnViewMovePanel();
    auto* panel = ToolWindow<CMovePanelDlg>(lone.view);
    ASSERT_NE(panel, nullptr);
    for (int i = 0; i < 8; ++i) {
        auto* button = qobject_cast<lumavo::ui::CThemedButton*>(panel->Button(i));
        ASSERT_NE(button, nullptr) << i;
        EXPECT_TRUE(button->HasIcon()) << i;
        EXPECT_TRUE(button->DrawsThemed()) << i;
        EXPECT_FALSE(button->IsCheckBox()) << i;
        EXPECT_TRUE(button->ToolTipActive()) << i;
        EXPECT_EQ(button->ToolTipText(), QString::fromLatin1(CMovePanelDlg::kDirections[static_cast<size_t>(i)].tooltip));
    }
    ExpectHoverLightsUp(panel, panel->Button(0), panel->StepEdit());

    // Tab visits the themed buttons where the template put the plain ones.
    std::vector<int> expected;
    for (const auto& control : Library().dialogTemplate(lumavo::res::ids::dlg::MovePanel)->controls)
        if (control.styles.contains(QStringLiteral("tabstop")))
            expected.push_back(control.id);
    ASSERT_FALSE(expected.empty());
    QWidget* first = DialogBuilder::findControl(panel, expected.front());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(TabOrder(panel, first), expected);

    // A click with the mouse pans: Move Left shows more of the slide on the left.
    panel->StepEdit()->setText(QStringLiteral("40"));
    const CRect before = lone.doc.m_rcViewPos;
    QTest::mouseClick(panel->Button(2), Qt::LeftButton);
    EXPECT_NEAR(lone.doc.m_rcViewPos.left - before.left, -40, lone.doc.m_dOverviewScale / 2 + 1);
    EXPECT_EQ(lone.doc.m_rcViewPos.top, before.top);
}

TEST(MovePanel, OpeningAndClosingWithoutTypingGivesTheStepFive)
{
    LoneView lone(SmallSlide().path, 800, 600);
    ASSERT_TRUE(lone.opened);
    ASSERT_EQ(lone.view.m_nPanStep, 10);
    lone.view.OnViewMovePanel();
    lone.view.OnViewMovePanel();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(lone.view.m_windowsOpen.m_bMovePanelOpen);
    EXPECT_EQ(ToolWindow<CMovePanelDlg>(lone.view), nullptr);
    // Through the toggle the window is closed as its slot closes it: the
    // step goes with it only when the window closes itself.
    lone.view.OnViewMovePanel();
    ToolWindow<CMovePanelDlg>(lone.view)->reject();
    EXPECT_EQ(lone.view.m_nPanStep, 5);
}

TEST(MovePanel, AnEmptyStepKeepsTheLastOne)
{
    LoneView lone(SmallSlide().path, 800, 600);
    ASSERT_TRUE(lone.opened);
    lone.view.OnViewMovePanel();
    auto* panel = ToolWindow<CMovePanelDlg>(lone.view);
    ASSERT_NE(panel, nullptr);
    panel->StepEdit()->setText(QString());
    panel->OnKillfocusStep();
    EXPECT_EQ(lone.view.m_nPanStep, 5);
    panel->StepEdit()->setText(QStringLiteral("0"));
    const CRect before = lone.doc.m_rcViewPos;
    panel->OnMove(0);
    EXPECT_EQ(lone.doc.m_rcViewPos, before);
}

// ---- Image Setting ---------------------------------------------------------------------------

class ImageSettingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lone.opened);
        lone.view.m_bShowNavigation = false;
        lone.view.m_bShowScaleBar = false;
        ASSERT_TRUE(LoadVisibleTiles(lone.doc, lone.view));
        lone.doc.StopTileLoader();
    }
    LoneView lone{SmallSlide().path, 640, 480};
};

TEST_F(ImageSettingTest, OpensWithTheDocumentsSettings)
{
    lone.doc.m_bContrast = true;
    lone.doc.m_nContrastValue = -30;
    lone.doc.m_nBrightnessChannel = 2;
    lone.view.OnViewImageSetting();
    ASSERT_TRUE(lone.view.m_windowsOpen.m_bImageSettingOpen);
    auto* dialog = ToolWindow<CImageSettingDlg>(lone.view);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Image Setting"));
    ASSERT_NE(dialog->Slider(CImageSettingDlg::kContrast), nullptr);
    EXPECT_TRUE(dialog->Slider(CImageSettingDlg::kContrast)->isEnabled());
    EXPECT_EQ(dialog->Slider(CImageSettingDlg::kContrast)->value(), 70);
    EXPECT_EQ(dialog->ValueText(CImageSettingDlg::kContrast), QStringLiteral("-30"));
    EXPECT_FALSE(dialog->Slider(CImageSettingDlg::kSharpness)->isEnabled());
    EXPECT_TRUE(DialogBuilder::control<QRadioButton>(dialog, 1110)->isChecked());  // brightness G
    EXPECT_FALSE(DialogBuilder::control<QRadioButton>(dialog, 1108)->isChecked());
    dialog->reject();
    EXPECT_FALSE(lone.view.m_windowsOpen.m_bImageSettingOpen);
}

// Brightness on the red channel, set through the dialog's controls, gives
// exactly the filter's result on the picture painted without it.
TEST_F(ImageSettingTest, BrightnessOnRedChangesThePaintedPixelsAsTheFilterDoes)
{
    const QImage plain = lone.view.RenderToImage();
    lone.view.OnViewImageSetting();
    auto* dialog = ToolWindow<CImageSettingDlg>(lone.view);
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(DialogBuilder::control<QCheckBox>(dialog, 1098), Qt::LeftButton);
    EXPECT_TRUE(lone.doc.m_bBrightness);
    EXPECT_TRUE(dialog->Slider(CImageSettingDlg::kBrightness)->isEnabled());
    QRadioButton* red = DialogBuilder::control<QRadioButton>(dialog, 1109);
    ASSERT_NE(red, nullptr);
    QTest::mouseClick(red, Qt::LeftButton);
    EXPECT_EQ(lone.doc.m_nBrightnessChannel, 1);
    dialog->OnSlider(CImageSettingDlg::kBrightness, 160);
    EXPECT_EQ(lone.doc.m_nBrightnessValue, 60);
    EXPECT_EQ(dialog->ValueText(CImageSettingDlg::kBrightness), QStringLiteral("60"));
    const QImage filtered = lone.view.RenderToImage();

    // The reference: the filter itself over the plain picture's rows.
    QImage expected = plain.convertToFormat(QImage::Format_BGR888);
    AdjustBrightness(expected.bits(), expected.width(), expected.height(), static_cast<int>(expected.bytesPerLine()),
                     60, kChannelRed);
    const CRect image = lone.view.m_rcImage;
    int differing = 0, compared = 0;
    for (int y = std::max(0, image.top); y < std::min(filtered.height(), image.bottom); y += 3) {
        for (int x = std::max(0, image.left); x < std::min(filtered.width(), image.right); x += 3) {
            ++compared;
            if (filtered.pixel(x, y) != expected.pixel(x, y))
                ++differing;
        }
    }
    ASSERT_GT(compared, 1000);
    EXPECT_EQ(differing, 0);

    // Unchecking keeps the value and the slider's position; the picture is
    // the plain one again.
    QTest::mouseClick(DialogBuilder::control<QCheckBox>(dialog, 1098), Qt::LeftButton);
    EXPECT_FALSE(lone.doc.m_bBrightness);
    EXPECT_EQ(lone.doc.m_nBrightnessValue, 60);
    EXPECT_FALSE(dialog->Slider(CImageSettingDlg::kBrightness)->isEnabled());
    EXPECT_EQ(dialog->Slider(CImageSettingDlg::kBrightness)->value(), 160);
    EXPECT_EQ(lone.view.RenderToImage(), plain);
}

TEST_F(ImageSettingTest, SlidersAreLimitedAndChannelsSetTheDocument)
{
    lone.view.OnViewImageSetting();
    auto* dialog = ToolWindow<CImageSettingDlg>(lone.view);
    ASSERT_NE(dialog, nullptr);
    dialog->OnSlider(CImageSettingDlg::kBrightness, 250);
    EXPECT_EQ(lone.doc.m_nBrightnessValue, 100);
    dialog->OnSlider(CImageSettingDlg::kBrightness, -5);
    EXPECT_EQ(lone.doc.m_nBrightnessValue, -100);
    EXPECT_EQ(dialog->ValueText(CImageSettingDlg::kBrightness), QStringLiteral("-100"));
    dialog->OnSlider(CImageSettingDlg::kSharpness, 120);
    EXPECT_EQ(lone.doc.m_nSharpnessValue, 120);
    QTest::mouseClick(DialogBuilder::control<QRadioButton>(dialog, 1102), Qt::LeftButton);
    EXPECT_EQ(lone.doc.m_nContrastChannel, 2);
    QTest::mouseClick(DialogBuilder::control<QRadioButton>(dialog, 1100), Qt::LeftButton);
    EXPECT_EQ(lone.doc.m_nContrastChannel, 0);
    // The sharpness group is a group of its own.
    EXPECT_TRUE(DialogBuilder::control<QRadioButton>(dialog, 1104)->isChecked());
}

// The rectangle of a slider's thumb.
QRect ThumbOf(const QSlider* slider)
{
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    opt.singleStep = slider->singleStep();
    opt.pageStep = slider->pageStep();
    opt.tickPosition = slider->tickPosition();
    opt.tickInterval = slider->tickInterval();
    opt.upsideDown = slider->orientation() == Qt::Horizontal
                         ? slider->invertedAppearance() != (slider->layoutDirection() == Qt::RightToLeft)
                         : !slider->invertedAppearance();
    opt.subControls = QStyle::SC_All;
    return slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
}

// A click on the track, the wheel and the keys move the brightness thumb;
// each move shows its value and applies it to the picture at once. A drag
// shows the value as it goes and applies it when it is released.
TEST_F(ImageSettingTest, EveryMoveOfASliderShowsItsValueAndAppliesIt)
{
    const QImage plain = lone.view.RenderToImage();
    lone.view.OnViewImageSetting();
    auto* dialog = ToolWindow<CImageSettingDlg>(lone.view);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QTest::mouseClick(DialogBuilder::control<QCheckBox>(dialog, 1098), Qt::LeftButton);
    ASSERT_TRUE(lone.doc.m_bBrightness);
    QSlider* slider = dialog->Slider(CImageSettingDlg::kBrightness);
    ASSERT_NE(slider, nullptr);
    ASSERT_EQ(slider->orientation(), Qt::Horizontal);

    // The picture shows brightness `value` on every channel.
    const auto expectShown = [&](int value) {
        QImage expected = plain.convertToFormat(QImage::Format_BGR888);
        AdjustBrightness(expected.bits(), expected.width(), expected.height(),
                         static_cast<int>(expected.bytesPerLine()), value, kChannelAll);
        const QImage painted = lone.view.RenderToImage();
        const CRect image = lone.view.m_rcImage;
        int differing = 0, compared = 0;
        for (int y = std::max(0, image.top); y < std::min(painted.height(), image.bottom); y += 5) {
            for (int x = std::max(0, image.left); x < std::min(painted.width(), image.right); x += 5) {
                ++compared;
                differing += painted.pixel(x, y) != expected.pixel(x, y);
            }
        }
        EXPECT_GT(compared, 1000);
        EXPECT_EQ(differing, 0) << "brightness " << value;
    };

    const QPoint middle = slider->rect().center();
    const struct {
        const char* how;
        std::function<void()> move;
    } moves[] = {
        {"a click on the track right of the thumb",
         [&] { QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() - 4, middle.y())); }},
        {"the wheel turned towards the user",
         [&] {
             QWheelEvent wheel(QPointF(middle), QPointF(slider->mapToGlobal(middle)), QPoint(), QPoint(0, -120),
                               Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(slider, &wheel);
         }},
        {"the Left key", [&] { QTest::keyClick(slider, Qt::Key_Left); }},
        {"Page Up", [&] { QTest::keyClick(slider, Qt::Key_PageUp); }},
        {"End", [&] { QTest::keyClick(slider, Qt::Key_End); }},
        {"a click on the track left of the thumb",
         [&] { QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(4, middle.y())); }},
        {"Home", [&] { QTest::keyClick(slider, Qt::Key_Home); }},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.how);
        const int before = slider->value();
        m.move();
        ASSERT_NE(slider->value(), before);
        const int value = slider->value() - 100;
        EXPECT_EQ(dialog->ValueText(CImageSettingDlg::kBrightness), QString::number(value));
        EXPECT_EQ(lone.doc.m_nBrightnessValue, value);
        expectShown(value);
    }

    // A drag of the thumb to the middle of the track.
    const int applied = lone.doc.m_nBrightnessValue;
    const QPoint thumb = ThumbOf(slider).center();
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, thumb);
    ASSERT_TRUE(slider->isSliderDown());
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(slider, thumb + (QPoint(middle.x(), thumb.y()) - thumb) * i / 4);
    const int dragged = slider->value() - 100;
    ASSERT_NE(dragged, applied);
    EXPECT_EQ(dialog->ValueText(CImageSettingDlg::kBrightness), QString::number(dragged));
    EXPECT_EQ(lone.doc.m_nBrightnessValue, applied);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(middle.x(), thumb.y()));
    EXPECT_EQ(lone.doc.m_nBrightnessValue, dragged);
    expectShown(dragged);
}

// ---- History --------------------------------------------------------------------------------

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lone.opened);
        lone.doc.m_bRecording = true;
        // Three views: 0.5, 1.0 (zoom in), then 1.0 lower by 200 (move).
        for (const auto& step : {std::pair{0.5, 0}, std::pair{1.0, 0}, std::pair{1.0, -200}}) {
            lone.view.SetZoom(step.first, true);
            if (step.second)
                lone.view.PanBy(0, step.second);
            lone.view.RenderToImage();
            recorded.push_back(lone.doc.m_rcViewPos);
        }
        ASSERT_EQ(lone.doc.m_nOperationIndex, 2);
    }
    CHistoryDlg* Open()
    {
        lone.view.OnViewHistoryList();
        return ToolWindow<CHistoryDlg>(lone.view);
    }
    LoneView lone{SmallSlide().path, 800, 600};
    std::vector<CRect> recorded;
};

TEST_F(HistoryTest, ListsTheRecordsWithLabelsAndTimesAndEndsRecording)
{
    CHistoryDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(lone.doc.m_bHistoryOpen);
    EXPECT_FALSE(lone.doc.m_bRecording);
    QListWidget* list = dialog->List();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    const QString dots(39, QLatin1Char('.'));
    EXPECT_TRUE(list->item(0)->text().startsWith(QStringLiteral("Begin               ") + dots));
    EXPECT_TRUE(list->item(1)->text().startsWith(QStringLiteral("Zoom In View   ") + dots));
    EXPECT_TRUE(list->item(2)->text().startsWith(QStringLiteral("Move View       ") + dots));
    const DocLocalTime& t = lone.doc.m_arrOperations[2].time;
    EXPECT_TRUE(list->item(2)->text().endsWith(QString::asprintf("%02d:%02d:%02d", t.hour, t.minute, t.second)));
    dialog->reject();
    EXPECT_FALSE(lone.doc.m_bHistoryOpen);
    EXPECT_TRUE(lone.doc.m_bStopReplay);
}

TEST(HistoryLines, ZoomOutAndAnUnchangedViewHaveTheirLabels)
{
    std::vector<OperationRecord> r(3);
    r[0].scale = 1.0f;
    r[1].scale = 0.5f;
    r[2].scale = 0.5f;
    r[1].time.hour = 10;
    r[1].time.minute = 4;
    r[1].time.second = 9;
    EXPECT_EQ(CHistoryDlg::LineOf(r, 1), QStringLiteral("Zoom Out View ") + QString(39, '.') + "10:04:09");
    EXPECT_TRUE(CHistoryDlg::LineOf(r, 2).startsWith(QString(39, '.')));
    EXPECT_TRUE(CHistoryDlg::LineOf(r, 3).isEmpty());
}

TEST_F(HistoryTest, ChoosingALineRestoresThatView)
{
    CHistoryDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    QListWidget* list = dialog->List();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(0)).center());
    EXPECT_DOUBLE_EQ(lone.doc.m_dViewScale, 0.5);
    EXPECT_NEAR(lone.doc.m_rcViewPos.top, recorded[0].top, lone.doc.m_dOverviewScale + 2);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(2)).center());
    EXPECT_DOUBLE_EQ(lone.doc.m_dViewScale, 1.0);
    EXPECT_NEAR(lone.doc.m_rcViewPos.top, recorded[2].top, lone.doc.m_dOverviewScale + 2);
}

// Opening the list changes nothing, though the list takes the focus and
// marks its first line current; the keys choose a line, and a click on
// the line chosen already shows its view again.
TEST_F(HistoryTest, OpeningChangesNothingOnlyChoosingALineRestores)
{
    const CRect shown = lone.doc.m_rcViewPos;
    const double scale = lone.doc.m_dViewScale;
    ASSERT_DOUBLE_EQ(scale, 1.0);
    CHistoryDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    QListWidget* list = dialog->List();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    ASSERT_TRUE(WaitFor([&] { return list->hasFocus(); }));
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(lone.doc.m_dViewScale, scale);
    EXPECT_EQ(lone.doc.m_rcViewPos, shown);
    EXPECT_TRUE(list->selectedItems().isEmpty());

    // Down from the current first line chooses the second; Up the first.
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->currentRow(), 1);
    EXPECT_DOUBLE_EQ(lone.doc.m_dViewScale, 1.0);
    EXPECT_NEAR(lone.doc.m_rcViewPos.top, recorded[1].top, lone.doc.m_dOverviewScale + 2);
    QTest::keyClick(list, Qt::Key_Up);
    ASSERT_EQ(list->currentRow(), 0);
    EXPECT_DOUBLE_EQ(lone.doc.m_dViewScale, 0.5);

    // Zoomed elsewhere, a click on the chosen line shows its view again.
    lone.view.SetZoom(2.0, true);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(0)).center());
    EXPECT_DOUBLE_EQ(lone.doc.m_dViewScale, 0.5);
    EXPECT_NEAR(lone.doc.m_rcViewPos.top, recorded[0].top, lone.doc.m_dOverviewScale + 2);
}

TEST_F(HistoryTest, PlayShowsEveryRecordInTurnAndKeepsTheWindowAnswering)
{
    CHistoryDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    dialog->m_nPlayPauseMs = 60;
    lone.view.SetZoom(2.0, true);
    // Events keep being delivered while each record is shown: a timer due
    // long before the pause ends fires in every pause, whatever the load.
    bool playing = false;
    std::set<int> answeredAt;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (playing)
            answeredAt.insert(dialog->List()->currentRow());
    });
    ticker.start(5);
    playing = true;
    dialog->OnPlay();
    playing = false;
    ticker.stop();
    EXPECT_EQ(dialog->List()->currentRow(), 2);
    EXPECT_DOUBLE_EQ(lone.doc.m_dViewScale, 1.0);
    EXPECT_NEAR(lone.doc.m_rcViewPos.top, recorded[2].top, lone.doc.m_dOverviewScale + 2);
    EXPECT_EQ(answeredAt, (std::set<int>{0, 1, 2}));
}

TEST_F(HistoryTest, StopEndsThePlaybackAndClosingDuringItIsSafe)
{
    CHistoryDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    dialog->m_nPlayPauseMs = 200;
    QTimer::singleShot(100, dialog, &CHistoryDlg::OnStop);
    dialog->OnPlay();
    EXPECT_EQ(dialog->List()->currentRow(), 0);
    EXPECT_DOUBLE_EQ(lone.doc.m_dViewScale, 0.5);

    // The History List command closes the window from inside the pause.
    QPointer<CHistoryDlg> watched(dialog);
    QTimer::singleShot(100, &lone.view, [this] { lone.view.OnViewHistoryList(); });
    dialog->OnPlay();
    EXPECT_TRUE(watched.isNull());
    EXPECT_FALSE(lone.doc.m_bHistoryOpen);
}

TEST_F(HistoryTest, PlayStopAndClearAreThemedIconButtonsWorkedWithTheMouse)
{
    CHistoryDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    const char* captions[3] = {"PLAY", "STOP", "CLEAR"};
    for (int i = 0; i < 3; ++i) {
        auto* button = qobject_cast<lumavo::ui::CThemedButton*>(dialog->Button(i));
        ASSERT_NE(button, nullptr) << i;
        EXPECT_EQ(button->text(), QString::fromLatin1(captions[i]));
        EXPECT_TRUE(button->HasIcon()) << i;
        EXPECT_TRUE(button->DrawsThemed()) << i;
        EXPECT_FALSE(button->IsCheckBox()) << i;
        EXPECT_TRUE(button->toolTip().isEmpty()) << i;
    }
    ExpectHoverLightsUp(dialog, dialog->Button(0), dialog->List());
    ExpectHoverLightsUp(dialog, dialog->Button(2), dialog->List());

    // PLAY pressed with the mouse plays; STOP pressed with the mouse during
    // the first pause ends it at the first record.
    dialog->m_nPlayPauseMs = 300;
    QTimer::singleShot(100, dialog, [dialog] { QTest::mouseClick(dialog->Button(1), Qt::LeftButton); });
    QTest::mouseClick(dialog->Button(0), Qt::LeftButton);
    EXPECT_EQ(dialog->List()->currentRow(), 0);
    EXPECT_DOUBLE_EQ(lone.doc.m_dViewScale, 0.5);
    dialog->m_nPlayPauseMs = 20;
    QTest::mouseClick(dialog->Button(0), Qt::LeftButton);
    EXPECT_EQ(dialog->List()->currentRow(), 2);
    EXPECT_DOUBLE_EQ(lone.doc.m_dViewScale, 1.0);
    QTest::mouseClick(dialog->Button(2), Qt::LeftButton);
    EXPECT_EQ(dialog->List()->count(), 0);
}

TEST_F(HistoryTest, ClearEmptiesTheListAndTheNextRecordIsTheFirst)
{
    CHistoryDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(DialogBuilder::control<QPushButton>(dialog, 1079), Qt::LeftButton);
    EXPECT_EQ(dialog->List()->count(), 0);
    EXPECT_TRUE(lone.doc.m_arrOperations.empty());
    EXPECT_EQ(lone.doc.m_nOperationIndex, -1);
    dialog->OnPlay();  // nothing to play
    lone.doc.m_bRecording = true;
    lone.view.RenderToImage();
    EXPECT_EQ(lone.doc.m_nOperationIndex, 0);
}

// ---- Magnifier --------------------------------------------------------------------------------

// The mean difference per colour byte between the magnifier's picture and
// what it should show of region (level-0 pixels): the colour `want` gives
// for the level-0 point under each pixel's centre, the region being spread
// over the whole picture and mirrored as the switches say. The text at the
// top and the centre cross are left out.
template <typename Want>
double MagnifiedError(const QImage& picture, const CRect& region, bool leftRight, bool topBottom, Want want)
{
    const int w = picture.width(), h = picture.height();
    int64_t sum = 0;
    int points = 0;
    for (int y = 40; y < h; y += 7) {
        for (int x = 4; x < w - 4; x += 7) {
            if (std::abs(x - w / 2) < 8 && std::abs(y - h / 2) < 8)
                continue;
            const double u = leftRight ? w - x - 0.5 : x + 0.5;
            const double v = topBottom ? h - y - 0.5 : y + 0.5;
            const int ix = static_cast<int>(region.left + u * region.Width() / w);
            const int iy = static_cast<int>(region.top + v * region.Height() / h);
            const sample::Bgr c = want(ix, iy);
            const QRgb got = picture.pixel(x, y);
            sum += std::abs(qRed(got) - c.r) + std::abs(qGreen(got) - c.g) + std::abs(qBlue(got) - c.b);
            ++points;
        }
    }
    EXPECT_GT(points, 100);
    return points ? static_cast<double>(sum) / (3.0 * points) : 1e9;
}

// The magnifier's picture for the pointer at a level-0 point, and the
// region it shows.
QImage MagnifyAt(CFarrowView& view, CPoint point, CRect& region)
{
    CPoint client = point;
    view.GetDocument()->ImageToClient(client);
    CPoint magnified;
    EXPECT_TRUE(view.m_pMagnifier->RegionFor(client, region, magnified));
    QImage picture;
    view.m_pMagnifier->DrawMagnified(picture, client);
    return picture;
}

TEST(Magnifier, ShowsTheSlideUnderThePointerAtTwiceTheScale)
{
    LoneView lone(SmallSlide().path, 800, 600);
    ASSERT_TRUE(lone.opened);
    lone.view.SetZoom(0.25, true);
    ASSERT_TRUE(LoadVisibleTiles(lone.doc, lone.view));
    lone.doc.StopTileLoader();
    ASSERT_NE(lone.view.m_pMagnifier, nullptr);
    CMagnifierWnd& magnifier = *lone.view.m_pMagnifier;
    EXPECT_EQ(magnifier.geometry(), QRect(10, 10, 200, 150));
    EXPECT_FALSE(magnifier.isVisible());

    const CPoint cursor(500, 350);
    CRect region;
    CPoint point;
    ASSERT_TRUE(magnifier.RegionFor(cursor, region, point));
    // 200 x 150 pixels at scale 0.25 would cover 800 x 600; the magnifier
    // covers half of that around the point.
    EXPECT_EQ(region.Width(), 400);
    EXPECT_EQ(region.Height(), 300);
    QImage picture;
    magnifier.DrawMagnified(picture, cursor);
    ASSERT_EQ(picture.size(), QSize(200, 150));
    const int level = lone.doc.m_nCurLevel;
    // Every pixel away from the text and the cross shows the slide's
    // pattern at its level-0 point, at twice the view's scale.
    const double s2 = 2 * lone.doc.m_dViewScale;
    int64_t sum = 0;
    int points = 0;
    for (int y = 40; y < 150; y += 7) {
        for (int x = 4; x < 196; x += 7) {
            if (std::abs(x - 100) < 8 && std::abs(y - 75) < 8)
                continue;
            const int ix = static_cast<int>(region.left + (x + 0.5) / s2);
            const int iy = static_cast<int>(region.top + (y + 0.5) / s2);
            const sample::Bgr want = sample::SampleColour(ix, iy, level, 0);
            const QRgb got = picture.pixel(x, y);
            sum += std::abs(qRed(got) - want.r) + std::abs(qGreen(got) - want.g) + std::abs(qBlue(got) - want.b);
            ++points;
        }
    }
    ASSERT_GT(points, 200);
    EXPECT_LT(static_cast<double>(sum) / (3.0 * points), kPatternTolerance);
}

// With both display switches on (a mark file may say so) the slide is
// painted flipped; the magnifier looks at the place painted under the
// pointer, as it does with Flip alone.
TEST(Magnifier, WithBothSwitchesOnItFollowsThePointerOverTheFlippedSlide)
{
    LoneView lone(SmallSlide().path, 800, 600);
    ASSERT_TRUE(lone.opened);
    lone.view.SetZoom(0.5, true);
    ASSERT_TRUE(LoadVisibleTiles(lone.doc, lone.view));
    lone.doc.StopTileLoader();
    ASSERT_NE(lone.view.m_pMagnifier, nullptr);
    CMagnifierWnd& magnifier = *lone.view.m_pMagnifier;
    const CPoint cursor(200, 150);

    lone.doc.m_bFlip = true;
    CRect flipped;
    CPoint flippedPoint;
    ASSERT_TRUE(magnifier.RegionFor(cursor, flipped, flippedPoint));
    const QImage paintedFlipped = lone.view.RenderToImage();

    lone.doc.m_bUpsideDown = true;
    CRect both;
    CPoint bothPoint;
    ASSERT_TRUE(magnifier.RegionFor(cursor, both, bothPoint));
    EXPECT_EQ(lone.view.RenderToImage(), paintedFlipped);
    EXPECT_EQ(bothPoint, flippedPoint);
    EXPECT_EQ(both, flipped);
    // The point is the one the marks' tools take under the pointer.
    const CPoint tool = lone.view.ToolModePoint(cursor);
    EXPECT_NEAR(bothPoint.x, tool.x, 2);
    EXPECT_NEAR(bothPoint.y, tool.y, 2);
}

// At 10 x (level 2) blocks of levels 1, 2 and 3 are cached, the coarser
// ones in later slots. Where a finer block covers a place it is what
// shows, in the magnifier and in the view; a coarser block shows only
// where nothing finer is cached.
TEST(Magnifier, TheFinestCachedBlockShowsWhereverOneCoversThePlace)
{
    LoneView lone(SmallSlide().path, 800, 600);
    ASSERT_TRUE(lone.opened);
    lone.view.m_bShowNavigation = false;
    lone.view.m_bShowScaleBar = false;
    lone.view.OnMagnification(10);
    ASSERT_NEAR(lone.doc.m_dViewScale, 0.25, 1e-6);
    ASSERT_EQ(lone.doc.m_nCurLevel, 2);
    lone.view.CenterOn(2048, 1300);
    HoldLoader(lone.doc, lone.view);
    // Finest first, so every coarser block lies in a later slot. Blocks of
    // level L are 320 x 240 pixels of that level.
    const struct {
        int level;
        CRect region;
    } loads[] = {{1, CRect(700, 500, 1200, 900)},     // the level-1 block (640, 480)-(1280, 960)
                 {2, CRect(700, 500, 2500, 1900)},    // the level-2 blocks left of 2560, above 1920
                 {3, CRect(0, 0, 4096, 3072)}};       // the whole slide
    for (const auto& load : loads) {
        const int f = lone.doc.LevelFactor(load.level);
        CDib picture(load.region.Width() / f, load.region.Height() / f, lone.doc.m_nBitCount);
        ASSERT_TRUE(lone.doc.RenderRegionSync(picture, load.region.left, load.region.top, load.region.right,
                                              load.region.bottom, load.level));
    }

    const struct {
        const char* place;
        CPoint point;
        int finest;
    } places[] = {{"levels 1, 2 and 3 cached", CPoint(960, 720), 1},
                  {"levels 2 and 3 cached", CPoint(1920, 1440), 2},
                  {"only level 3 cached", CPoint(3300, 1000), 3}};
    for (const auto& p : places) {
        SCOPED_TRACE(p.place);
        CRect region;
        const QImage picture = MagnifyAt(lone.view, p.point, region);
        ASSERT_EQ(region.Width(), 400);
        const auto at = [](int level) {
            return [level](int x, int y) { return sample::SampleColour(x, y, level, 0); };
        };
        EXPECT_LT(MagnifiedError(picture, region, false, false, at(p.finest)), kPatternTolerance);
        if (p.finest < 3) {
            EXPECT_GE(MagnifiedError(picture, region, false, false, at(3)), kWrongTintAtLeast);
        }
    }

    // The view (level 2, its tiles over the overview): level 2 where it is
    // cached, level 3 elsewhere.
    const QImage painted = lone.view.RenderToImage();
    ASSERT_EQ(lone.view.LastPaintPath(), CFarrowView::PaintPath::Overview);
    ASSERT_GT(lone.view.LastPaintTileCount(), 0);
    CRect level2(40, 40, 2520, 1880), level3Only(2600, 40, 4060, 3030);
    lone.doc.ImageRectToClient(level2);
    lone.doc.ImageRectToClient(level3Only);
    const PatternError sharp = CompareWithPattern(painted, lone.view, 2, level2);
    EXPECT_GT(sharp.points, 50);
    EXPECT_LT(sharp.mean, kPatternTolerance);
    EXPECT_GE(CompareWithPattern(painted, lone.view, 3, level2).mean, kWrongTintAtLeast);
    EXPECT_LT(CompareWithPattern(painted, lone.view, 3, level3Only).mean, kPatternTolerance);
}

// The magnifier sits at (10, 10) with a quarter of the view's client width
// and height, whatever size the view has and gets; what it draws fills it
// and covers, at twice the view's scale, half of what it would cover at the
// view's scale.
TEST(Magnifier, IsAQuarterOfTheViewAndFollowsItsSize)
{
    Workspace space(1100, 760);
    CFarrowView* view = space.Open(SmallSlide().path);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitFor([&] { return view->isVisible() && view->width() > 400; }));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F4);
    ASSERT_TRUE(view->m_bShowMagnifier);
    CMagnifierWnd* magnifier = view->m_pMagnifier;
    ASSERT_NE(magnifier, nullptr);
    ASSERT_TRUE(magnifier->isVisible());
    const auto quarter = [&] { return QRect(10, 10, view->width() / 4, view->height() / 4); };
    EXPECT_EQ(magnifier->geometry(), quarter());

    for (const QSize frame : {QSize(1500, 1000), QSize(760, 560), QSize(1100, 760)}) {
        SCOPED_TRACE(frame.width());
        const QSize before = view->size();
        space.frame.resize(frame);
        ASSERT_TRUE(WaitFor([&] { return view->size() != before; }));
        EXPECT_EQ(magnifier->geometry(), quarter());
        const CPoint pointer(view->width() / 2, view->height() / 2);
        QImage picture;
        magnifier->DrawMagnified(picture, pointer);
        EXPECT_EQ(picture.size(), quarter().size());
        CRect region;
        CPoint point;
        ASSERT_TRUE(magnifier->RegionFor(pointer, region, point));
        const double s = view->GetDocument()->m_dViewScale;
        EXPECT_NEAR(region.Width(), quarter().width() / s / 2, 2);
        EXPECT_NEAR(region.Height(), quarter().height() / s / 2, 2);
    }
}

// A tile that arrives under the part the magnifier shows repaints it,
// wherever on the view the pointer is.
TEST(Magnifier, SharpensAsTheTilesUnderThePointerArrive)
{
    Workspace space;
    CFarrowView* view = space.Open(SmallSlide().path);
    ASSERT_NE(view, nullptr);
    CFarrowDoc* doc = view->GetDocument();
    ASSERT_TRUE(WaitFor([&] { return view->isVisible() && view->width() > 400; }));
    view->OnMagnification(10);
    view->CenterOn(2048, 1536);
    HoldLoader(*doc, *view);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F4);
    ASSERT_TRUE(view->m_bShowMagnifier);
    CMagnifierWnd* magnifier = view->m_pMagnifier;
    ASSERT_TRUE(magnifier->isVisible());
    // The pointer over the lower right of the view, far from the magnifier,
    // which has shown its background there (nothing is cached).
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            count += event->type() == QEvent::Paint;
            return false;
        }
    } paints;
    magnifier->installEventFilter(&paints);
    const QPoint pointer(view->width() * 3 / 4, view->height() * 3 / 4);
    QTest::mouseMove(view, pointer);
    ASSERT_EQ(view->LastMousePosition(), CPoint(pointer.x(), pointer.y()));
    ASSERT_TRUE(WaitFor([&] { return paints.count > 0; }));
    QCoreApplication::processEvents();
    const QRect inView = magnifier->geometry();
    const auto shown = [&] { return ShownInWindow(*view).copy(inView); };
    EXPECT_EQ(QColor(shown().pixel(inView.width() - 10, inView.height() - 10)),
              magnifier->palette().color(QPalette::Window));

    // The blocks under the pointer come in, and the loader asks for their
    // part of the view to be repainted.
    CRect region;
    CPoint point;
    ASSERT_TRUE(magnifier->RegionFor(CPoint(pointer.x(), pointer.y()), region, point));
    ASSERT_TRUE(LoadRegion(*doc, region));
    CRect area = region;
    doc->ImageRectToClient(area);
    view->RequestRepaint(area);
    QImage now;
    const auto sharp = [&] {
        now = shown();
        return MagnifiedError(now, region, false, false, [doc](int x, int y) {
                   return sample::SampleColour(x, y, doc->m_nCurLevel, 0);
               }) < kPatternTolerance;
    };
    EXPECT_TRUE(WaitFor(sharp, 3000));
}

// Over a plain picture the magnifier shows the picture itself at twice the
// scale, mirrored with the view and with the image settings, and keeps
// no buffer larger than itself.
TEST(Magnifier, OverAPlainPictureShowsThePictureAtTwiceTheScale)
{
    LoneView lone(SamplePicture(1600, 1200), 800, 600);
    ASSERT_TRUE(lone.opened);
    ASSERT_EQ(lone.doc.m_nOpenMode, CFarrowDoc::kPicture);
    lone.view.SetZoom(0.5, true);
    ASSERT_DOUBLE_EQ(lone.doc.m_dViewScale, 0.5);
    CMagnifierWnd& magnifier = *lone.view.m_pMagnifier;
    ASSERT_EQ(magnifier.size(), QSize(200, 150));
    const auto pattern = [](int x, int y) { return sample::SampleColour(x, y, 0, 0); };
    const struct {
        const char* name;
        bool flip, upsideDown, leftRight, topBottom;
    } mirrors[] = {{"upright", false, false, false, false},
                   {"flipped", true, false, false, true},
                   {"turned", false, true, true, true}};
    for (const auto& m : mirrors) {
        SCOPED_TRACE(m.name);
        lone.doc.m_bFlip = m.flip;
        lone.doc.m_bUpsideDown = m.upsideDown;
        CRect region;
        const QImage picture = MagnifyAt(lone.view, CPoint(700, 500), region);
        // 200 x 150 pixels at twice 0.5: 200 x 150 pixels of the picture.
        EXPECT_EQ(region.Width(), 200);
        EXPECT_EQ(region.Height(), 150);
        EXPECT_LT(MagnifiedError(picture, region, m.leftRight, m.topBottom, pattern), 1.0);
    }
    lone.doc.m_bFlip = lone.doc.m_bUpsideDown = false;

    // With brightness +40 on every channel.
    lone.doc.m_bBrightness = true;
    lone.doc.m_nBrightnessValue = 40;
    lone.doc.m_nBrightnessChannel = 0;
    CRect region;
    const QImage brighter = MagnifyAt(lone.view, CPoint(700, 500), region);
    const auto plus40 = [](int x, int y) {
        sample::Bgr c = sample::SampleColour(x, y, 0, 0);
        c.b = static_cast<uint8_t>(std::min(255, c.b + 40));
        c.g = static_cast<uint8_t>(std::min(255, c.g + 40));
        c.r = static_cast<uint8_t>(std::min(255, c.r + 40));
        return c;
    };
    EXPECT_LT(MagnifiedError(brighter, region, false, false, plus40), 1.0);
    EXPECT_GE(MagnifiedError(brighter, region, false, false, pattern), 20.0);

    // Near the picture's corner the part beyond it keeps the background.
    const QImage corner = MagnifyAt(lone.view, CPoint(0, 0), region);
    EXPECT_EQ(QColor(corner.pixel(20, 60)), magnifier.palette().color(QPalette::Window));

    // Every buffer the magnifier's painting keeps is of its own size, not
    // of the picture's (1600 x 1200 x 3 bytes).
    EXPECT_LE(lone.view.TilePaintBufferBytes(), size_t{200} * 150 * 4);
}

TEST(Magnifier, WithoutCachedTilesItShowsItsBackgroundAndF4ShowsIt)
{
    LoneView lone(SmallSlide().path, 800, 600);
    ASSERT_TRUE(lone.opened);
    HoldLoader(lone.doc, lone.view);
    CMagnifierWnd& magnifier = *lone.view.m_pMagnifier;
    QImage picture;
    magnifier.DrawMagnified(picture, CPoint(400, 300));
    const QColor background = magnifier.palette().color(QPalette::Window);
    EXPECT_EQ(QColor(picture.pixel(190, 140)), background);
    QTest::keyClick(&lone.view, Qt::Key_F4);
    EXPECT_TRUE(lone.view.m_bShowMagnifier);
    EXPECT_FALSE(magnifier.isHidden());
    QTest::keyClick(&lone.view, Qt::Key_F4);
    EXPECT_TRUE(magnifier.isHidden());
}

}  // namespace
