// The upload dialog built from its template: the server values of the last
// upload come from the profile, the password never goes there, Cancel keeps
// the stored values, and a port that is not a number keeps it open.

#include "ShellFakes.h"
#include "support/TempEnvironment.h"

#include "app/UploadDlg.h"
#include "res/ResourceIds.h"
#include "res/ScriptedMessageService.h"
#include "res/ui/DialogBuilder.h"

#include <QApplication>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace ids = lumavo::res::ids;
using lumavo::ui::DialogBuilder;

namespace {

// Tests AskUploadServerDialog, which runs a modal CUploadDlg and returns host, port, user and
// password through its reference arguments, true only on OK. Because the dialog is modal, Ask
// queues a zero-delay timer before calling it; the timer fires inside the dialog's event loop,
// finds the active modal widget and hands it to the test's handler, which types and clicks as a
// user would. After OK, host, port and user are expected in the profile read with QSettings and
// the password only in the returned values, while messages records any warning the dialog raises.
QLineEdit* Edit(const QWidget* dialog, int id) { return DialogBuilder::control<QLineEdit>(dialog, id); }

// Answers the next modal upload dialog with handle, then runs it.
bool Ask(const std::function<void(CUploadDlg&)>& handle, std::string& host, int& port, std::string& user,
         std::string& password)
{
    // Zero delay runs the callback on the first pass of the event loop that AskUploadServerDialog
    // starts, once the dialog is the active modal widget.
    QTimer::singleShot(0, [handle] {
        if (auto* d = qobject_cast<CUploadDlg*>(QApplication::activeModalWidget()))
            handle(*d);
        else if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    // The tests check a true result with ASSERT_TRUE after OK and a false one with ASSERT_FALSE
    // after Cancel or reject.
    return AskUploadServerDialog(nullptr, host, port, user, password);
}

class UploadDialogTest : public ::testing::Test {
protected:
    void SetUp() override { fakes::library(); }

    TempEnvironment env;
    lumavo::ui::ScriptedMessageService messages;
    lumavo::ui::ScopedMessageService useMessages{messages};
    // Out-arguments for Ask, shared by both calls in a test, so the second call starts from what
    // the first returned.
    std::string host, user, password;
    int port = 0;
};

TEST_F(UploadDialogTest, StartsFromTheProfileAndKeepsThePasswordInMemoryOnly)
{
    bool seen = false;
    ASSERT_TRUE(Ask(
        [&](CUploadDlg& d) {
            seen = true;
            // A fresh profile gives an empty host and user and port 21.
            EXPECT_EQ(Edit(&d, ids::ctl::ServerHost)->text(), "");
            EXPECT_EQ(Edit(&d, ids::ctl::ServerPort)->text(), "21");
            EXPECT_EQ(Edit(&d, ids::ctl::ServerUser)->text(), "");
            EXPECT_EQ(Edit(&d, ids::ctl::ServerPassword)->echoMode(), QLineEdit::Password);
            QTest::keyClicks(Edit(&d, ids::ctl::ServerHost), "files.example");
            Edit(&d, ids::ctl::ServerPort)->setText("2121");
            QTest::keyClicks(Edit(&d, ids::ctl::ServerUser), "pathologist");
            QTest::keyClicks(Edit(&d, ids::ctl::ServerPassword), "s3cret");
            QTest::mouseClick(DialogBuilder::findControl(&d, 1), Qt::LeftButton);
        },
        host, port, user, password));
    ASSERT_TRUE(seen);
    EXPECT_EQ(host, "files.example");
    EXPECT_EQ(port, 2121);
    EXPECT_EQ(user, "pathologist");
    EXPECT_EQ(password, "s3cret");

    // QSettings with no arguments opens the application's default profile, where the dialog is
    // expected to have written.
    QSettings profile;
    EXPECT_EQ(profile.value(CUploadDlg::kHostKey).toString(), "files.example");
    EXPECT_EQ(profile.value(CUploadDlg::kPortKey).toInt(), 2121);
    EXPECT_EQ(profile.value(CUploadDlg::kUserKey).toString(), "pathologist");
    // sync writes everything to the file before it is read raw below, so the password would show
    // under any key or in any form stored there.
    profile.sync();
    for (const QString& key : profile.allKeys())
        EXPECT_NE(profile.value(key).toString(), "s3cret") << key.toStdString();
    QFile file(profile.fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("s3cret"));

    // The next dialog shows them again, with an empty password; Cancel
    // keeps what is stored.
    ASSERT_FALSE(Ask(
        [](CUploadDlg& d) {
            EXPECT_EQ(Edit(&d, ids::ctl::ServerHost)->text(), "files.example");
            EXPECT_EQ(Edit(&d, ids::ctl::ServerPort)->text(), "2121");
            // The password reached the caller but was not stored, so the second dialog starts with
            // it empty.
            EXPECT_TRUE(Edit(&d, ids::ctl::ServerPassword)->text().isEmpty());
            Edit(&d, ids::ctl::ServerHost)->setText("other.example");
            // Cancel after changing the host; the stored host must stay as it was.
            QTest::mouseClick(DialogBuilder::findControl(&d, 2), Qt::LeftButton);
        },
        host, port, user, password));
    QSettings again;
    EXPECT_EQ(again.value(CUploadDlg::kHostKey).toString(), "files.example");
}

TEST_F(UploadDialogTest, APortThatIsNotANumberKeepsTheDialogOpen)
{
    bool stayed = false;
    ASSERT_FALSE(Ask(
        [&](CUploadDlg& d) {
            Edit(&d, ids::ctl::ServerPort)->setText("ftp");
            QTest::mouseClick(DialogBuilder::findControl(&d, 1), Qt::LeftButton);
            // Read before reject, since reject hides the dialog; the refused OK must have left it
            // open.
            stayed = d.isVisible();
            // reject ends the modal loop, so Ask returns false.
            d.reject();
        },
        host, port, user, password));
    EXPECT_TRUE(stayed);
    ASSERT_EQ(messages.calls().size(), 1u);
    EXPECT_EQ(messages.calls()[0].text, "Please enter an integer.");
}

}  // namespace
