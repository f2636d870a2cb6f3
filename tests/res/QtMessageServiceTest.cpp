// The Qt message service on real windows. Each modal window is answered by
// a timer that finds it, checks it and presses its button; a window that
// does not appear within the time limit is closed, so no test can hang.

#include "res/ui/QtMessageService.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QTimer>

#include <functional>
#include <vector>

using namespace lumavo::ui;

namespace {

// Runs `answer` on the next modal window once it is shown. Returns a flag
// that tells whether it ran.
std::shared_ptr<bool> whenModal(std::function<void(QWidget*)> answer) {
    // The caller reads this flag after its blocking dialog call returns, to tell whether the
    // window was found.
    auto done = std::make_shared<bool>(false);
    // Each tick reads this shared clock to measure the time since whenModal was called.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // The timer has no parent. It schedules its own deletion when it stops, whichever branch stops
    // it.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, done, answer = std::move(answer)] {
        // The modal widget must also be visible before it is answered, so the answer acts on a
        // window that is actually shown.
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
            timer->stop();
            // deleteLater waits until control is back in the event loop, because the timer is
            // still inside its own timeout handler here.
            timer->deleteLater();
            *done = true;
            answer(modal);
        } else if (clock->elapsed() > 10000) {
            timer->stop();
            timer->deleteLater();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
        }
    });
    // The timer ticks only while an event loop runs, which is the loop of the dialog opened by the
    // call that follows.
    timer->start();
    return done;
}

}  // namespace

TEST(QtMessageService, MessageBoxCarriesTextCaptionIconAndButtons) {
    QtMessageService service;
    auto answered = whenModal([](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Do you want to delete all the jpeg files in the directory?");
        EXPECT_EQ(box->windowTitle(), "Information");
        // MessageIcon::Exclamation is shown as QMessageBox::Warning.
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        box->button(QMessageBox::No)->click();
    });
    // showMessage blocks in the box's own event loop until the timer clicks No.
    EXPECT_EQ(service.showMessage(nullptr, "Do you want to delete all the jpeg files in the directory?", "Information",
                                  MessageIcon::Exclamation, MessageButtons::YesNo),
              MessageResult::No);
    EXPECT_TRUE(*answered);

    answered = whenModal([](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        // MessageIcon::Stop is shown as QMessageBox::Critical.
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        // With an empty caption, the title is the application's display name.
        EXPECT_EQ(box->windowTitle(), QGuiApplication::applicationDisplayName()) << "no caption: the program's title";
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(service.showMessage(nullptr, "ERROR: File Data Error", "", MessageIcon::Stop, MessageButtons::Ok),
              MessageResult::Ok);
    EXPECT_TRUE(*answered);
}

// A question with buttons of its own: one per choice, left to right in
// the order given, and Cancel; the index of the one pressed, -1 for Cancel
// and for Esc.
TEST(QtMessageService, AChoiceHasItsOwnButtonsInOrderAndCancel) {
    QtMessageService service;
    const QStringList choices = {"Keep this one", "Take the other", "Keep both"};
    // Values 0 to 2 press a choice button, -1 presses Cancel and -2 sends Escape. Both negative
    // values expect -1.
    for (const int pressed : {0, 1, 2, -1, -2}) {
        SCOPED_TRACE(pressed);
        // Capturing by reference holds up because the answer runs during askChoice, inside this
        // iteration.
        auto answered = whenModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), "Which comment?");
            EXPECT_EQ(box->windowTitle(), "Merging");
            EXPECT_EQ(box->icon(), QMessageBox::Question);
            // The box has one button per choice plus Cancel, and no other buttons.
            EXPECT_EQ(box->buttons().size(), choices.size() + 1);
            std::vector<QAbstractButton*> own;
            // The buttons are collected in choice order, so comparing their x positions checks
            // that they run left to right.
            for (const QString& choice : choices)
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == choice) own.push_back(b);
            ASSERT_EQ(own.size(), 3u);
            for (size_t i = 1; i < own.size(); ++i)
                EXPECT_LT(own[i - 1]->mapTo(box, QPoint()).x(), own[i]->mapTo(box, QPoint()).x());
            ASSERT_NE(box->button(QMessageBox::Cancel), nullptr);
            if (pressed >= 0)
                own[static_cast<size_t>(pressed)]->click();
            else if (pressed == -1)
                box->button(QMessageBox::Cancel)->click();
            else {
                // Escape is sent straight to the box to check that it counts as Cancel.
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(box, &escape);
            }
        });
        EXPECT_EQ(service.askChoice(nullptr, "Which comment?", "Merging", MessageIcon::Question, choices),
                  pressed >= 0 ? pressed : -1);
        EXPECT_TRUE(*answered);
    }
}

TEST(QtMessageService, OpenDialogOffersTypesInEitherCaseAndReturnsTheChoice) {
    QTemporaryDir dir;
    for (const char* name : {"a.tmap", "B.TMAP", "c.jpg"}) {
        QFile f(dir.filePath(name));
        // Opening a file for writing creates it empty, and the file is closed when f goes out of
        // scope.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QtMessageService service;
    // Non-native dialogs are Qt widgets, so activeModalWidget can find them and the timer can
    // answer them.
    service.setUseNativeDialogs(false);
    FileDialogOptions options;
    options.title = "Open File Dialog";
    options.directory = dir.path();
    options.filters = {{"TMAP Files (*.TMAP)", "*.TMAP"}, {"All Files (*.*)", "*.*"}};
    // Index 1 selects the first filter, so filter indexes count from 1.
    options.filterIndex = 1;
    const QString wanted = dir.filePath("a.tmap");
    auto answered = whenModal([&wanted](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Open File Dialog");
        // The TMAP filter also gains its lower-case pattern, as qtFilterList gives.
        EXPECT_EQ(dialog->nameFilters(), (QStringList{"TMAP Files (*.TMAP *.tmap)", "All Files (*.*)"}));
        EXPECT_EQ(dialog->selectedNameFilter(), "TMAP Files (*.TMAP *.tmap)");
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        dialog->selectFile(wanted);
        static_cast<QDialog*>(dialog)->accept();
    });
    const FileDialogResult result = service.getOpenFile(nullptr, options);
    EXPECT_TRUE(*answered);
    EXPECT_TRUE(result.accepted);
    EXPECT_EQ(result.files, QStringList{wanted});
    EXPECT_EQ(result.filterIndex, 1);

    // The save dialog with the same options is rejected, so its result is not accepted.
    answered = whenModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    EXPECT_FALSE(service.getSaveFile(nullptr, options).accepted);
    EXPECT_TRUE(*answered);
}

TEST(QtMessageService, ColourAndFolderChoices) {
    QtMessageService service;
    service.setUseNativeDialogs(false);
    auto answered = whenModal([](QWidget* w) {
        auto* dialog = qobject_cast<QColorDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->currentColor(), QColor(Qt::red));
        dialog->setCurrentColor(QColor(0, 128, 0));
        dialog->accept();
    });
    EXPECT_EQ(service.getColor(nullptr, Qt::red, "Select Color"), QColor(0, 128, 0));
    EXPECT_TRUE(*answered);

    QTemporaryDir dir;
    answered = whenModal([](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        // A folder choice opens a file dialog in Directory mode.
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_EQ(dialog->windowTitle(), "Please Select the Directory to Save the Result");
        dialog->reject();
    });
    EXPECT_FALSE(service.getFolder(nullptr, "Please Select the Directory to Save the Result", dir.path()).has_value());
    EXPECT_TRUE(*answered);
}

TEST(QtMessageService, ColourAndFontChoicesKeepTheirOwnTitleWhenGivenNone) {
    QtMessageService service;
    service.setUseNativeDialogs(false);
    const struct {
        const char* given;
        const char* shown;
    } titles[] = {{"Font Color", "Font Color"}, {"", nullptr}};
    for (const auto& t : titles) {
        SCOPED_TRACE(t.given);
        QString colourTitle, fontTitle;
        auto answered = whenModal([&](QWidget* w) {
            // The title is captured by reference while the dialog is still shown, before the call
            // returns.
            colourTitle = w->windowTitle();
            qobject_cast<QDialog*>(w)->reject();
        });
        EXPECT_FALSE(service.getColor(nullptr, Qt::red, QString::fromLatin1(t.given)).has_value());
        EXPECT_TRUE(*answered);
        answered = whenModal([&](QWidget* w) {
            fontTitle = w->windowTitle();
            qobject_cast<QDialog*>(w)->reject();
        });
        EXPECT_FALSE(service.getFont(nullptr, QFont(), QString::fromLatin1(t.given)).has_value());
        EXPECT_TRUE(*answered);
        if (t.shown) {
            EXPECT_EQ(colourTitle, QString::fromLatin1(t.shown));
            EXPECT_EQ(fontTitle, QString::fromLatin1(t.shown));
        } else {
            // The dialogs' own titles.
            EXPECT_EQ(colourTitle, QColorDialog().windowTitle());
            // Default-constructed dialogs give the stock titles for comparison.
            EXPECT_EQ(fontTitle, QFontDialog().windowTitle());
            EXPECT_FALSE(colourTitle.isEmpty());
            EXPECT_FALSE(fontTitle.isEmpty());
        }
    }
}
