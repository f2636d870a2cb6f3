// The About box: built from its template with the credits in place of
// control 1058, the credits scroll by the timer, a click closes it, and
// F1 (command 57664) opens it from the main window.

#include "ShellFakes.h"
#include "support/TempEnvironment.h"
#include "app/AboutDlg.h"
#include "app/SmallControls.h"
#include "res/ProgramResources.h"
#include "res/ResourceIds.h"
#include "res/ScriptedMessageService.h"
#include "res/ui/DialogBuilder.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace lumavo::app;
using namespace fakes;
namespace ids = lumavo::res::ids;

namespace {

TEST(About, CreditsFillTheControlAndScrollUpByTheTimer) {
    // library() loads the resource library once and fails the test with the library's error string
    // if loading fails; the dialog template and the background bitmap come from it.
    library();
    CAboutDlg about;
    CCreditsStatic* credits = about.Credits();
    ASSERT_NE(credits, nullptr);
    // The credits control must carry the template's AboutCredits id, so the dialog put it in the
    // place of that template control.
    EXPECT_EQ(lumavo::ui::DialogBuilder::controlId(credits), ids::ctl::AboutCredits);
    EXPECT_TRUE(about.windowFlags() & Qt::FramelessWindowHint);
    about.show();
    // The text starts below the visible part, at the control's bottom.
    EXPECT_EQ(credits->TextY(), credits->height());
    const QString text = CAboutDlg::AboutText();
    EXPECT_TRUE(text.startsWith(u'\t'));
    EXPECT_TRUE(text.contains(QStringLiteral("\rLumavo Version: 5.5.7\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n\n")));

    // Every 20 ms one pixel: after a while the text has moved and the
    // shown picture changed.
    const int startY = credits->TextY();
    // Waiting for more than 60 pixels of movement, then for another 20, gives two grabs at clearly
    // different scroll positions; the 5000 ms limits leave room for a slow timer.
    ASSERT_TRUE(waitFor([&] { return credits->TextY() < startY - 60; }, 5000));
    const QImage early = credits->grab().toImage();
    const int earlyY = credits->TextY();
    ASSERT_TRUE(waitFor([&] { return credits->TextY() < earlyY - 20; }, 5000));
    const QImage later = credits->grab().toImage();
    EXPECT_NE(early, later);
    // The letters darken the background above the visible line only.
    const QImage background = lumavo::res::programBitmap(lumavo::res::ids::program::AboutBackground)
                                  .convertToFormat(QImage::Format_RGB32);
    const QImage& work = credits->WorkPicture();
    // dark counts changed pixels above CCreditsStatic::kVisibleBottom and below counts those at or
    // under it; both loops stop at the smaller of control and bitmap, so pixel() never reads
    // outside either image.
    int dark = 0, below = 0;
    for (int y = 0; y < std::min(credits->height(), background.height()); ++y)
        for (int x = 0; x < std::min(credits->width(), background.width()); ++x) {
            // Only the RGB bits are compared, so a difference in the alpha byte between the two
            // images does not count as a change.
            const bool changed = (work.pixel(x, y) & 0xFFFFFF) != (background.pixel(x, y) & 0xFFFFFF);
            (y < CCreditsStatic::kVisibleBottom ? dark : below) += changed;
        }
    EXPECT_EQ(below, 0);
    EXPECT_GT(dark, 0);
}

TEST(About, AClickAnywhereClosesIt) {
    library();
    // The click is tried once on the credits child and once near the dialog's own bottom-right
    // corner, so a click on either must close the box.
    for (bool onCredits : {true, false}) {
        CAboutDlg about;
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        QWidget* target = onCredits ? static_cast<QWidget*>(about.Credits()) : &about;
        const QPoint at = onCredits ? QPoint(40, 40) : QPoint(about.width() - 2, about.height() - 2);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_TRUE(waitFor([&] { return !about.isVisible(); })) << onCredits;
    }
}

TEST(About, CommandAndF1OpenItFromTheMainWindowStartingFromTheBottom) {
    TempEnvironment env;
    lumavo::ui::ScriptedMessageService messages;
    lumavo::ui::ScopedMessageService useMessages{messages};
    FakeOpener opener;
    CFarrowApp::Options o;
    o.instanceFolder = env.path(QStringLiteral("instance"));
    o.opener = &opener;
    CFarrowApp app(o);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.MainFrame();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));

    // Seen records, from inside the modal loop, what the dialog looked like; textY starts at -1 so
    // an unset value never equals a height.
    struct Seen {
        bool about = false;
        bool modal = false;
        int textY = -1;
        int height = 0;
    };
    // The single shot runs inside the modal loop that the command starts: it finds the About box
    // as the active modal widget, records its state and clicks it, so the command can return.
    const auto answer = [](Seen& seen) {
        QTimer::singleShot(0, [&seen] {
            auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
            if (!about) return;
            seen.about = true;
            seen.modal = about->isModal();
            seen.textY = about->Credits() ? about->Credits()->TextY() : -1;
            seen.height = about->Credits() ? about->Credits()->height() : 0;
            QTest::mouseClick(about, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        });
    };

    Seen byCommand;
    answer(byCommand);
    EXPECT_TRUE(frame->OnCmdMsg(ids::cmd::AppAbout));
    EXPECT_TRUE(byCommand.about);
    EXPECT_TRUE(byCommand.modal);
    EXPECT_EQ(byCommand.textY, byCommand.height);
    // No modal widget may remain once the command has returned.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    Seen byKey;
    answer(byKey);
    // The frame is made the active window first so the F1 key click reaches it.
    QApplication::setActiveWindow(frame);
    frame->activateWindow();
    QTest::keyClick(frame, Qt::Key_F1);
    EXPECT_TRUE(byKey.about);
    EXPECT_EQ(byKey.textY, byKey.height);
    // The scripted message service recorded no calls, so neither path raised a message box.
    EXPECT_TRUE(messages.calls().empty());
}

}  // namespace
