// The remote-open dialog built from its template: it starts from the values
// remembered in this run, the way chosen enables its own edits, switching
// keeps what was typed, and the port and the lengths of the URL and path
// are checked before it closes.

#include "ShellFakes.h"

#include "app/RemoteOpenDlg.h"
#include "res/ResourceIds.h"
#include "res/ScriptedMessageService.h"
#include "res/ui/DialogBuilder.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace ids = lumavo::res::ids;
using lumavo::app::RemoteOpenValues;
using lumavo::ui::DialogBuilder;

namespace {

// Each test builds a fresh non-modal CRemoteOpenDlg through Show, reaches its controls by resource
// id with DialogBuilder, and types or clicks with QTest the way a user would. The fixture installs
// a ScriptedMessageService for its whole lifetime, so every warning the dialog raises is recorded
// in messages and compared through calls(). kFtpEdits lists the five edits that the FTP way
// enables, in the order Enabled reports them; the URL edit follows as the sixth character.
constexpr int kFtpEdits[] = {ids::ctl::ServerHost, ids::ctl::ServerPort, ids::ctl::ServerUser,
                             ids::ctl::ServerPassword, ids::ctl::FtpPath};

class RemoteOpenDialogTest : public ::testing::Test {
protected:
    void SetUp() override { fakes::library(); }

    // The dialog over values, built and shown (not modal).
    CRemoteOpenDlg& Show(const RemoteOpenValues& values)
    {
        // Assigning to dialog destroys any dialog from an earlier call, so the table loop below
        // gets a fresh dialog on each round.
        dialog = std::make_unique<CRemoteOpenDlg>(values);
        // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that
        // returns a value; a failed Create is still reported.
        EXPECT_TRUE(dialog->Create());
        // show() rather than exec() keeps the dialog non-modal, so the test keeps control; the
        // tests show that the button with id 1 accepts and id 2 rejects.
        dialog->show();
        return *dialog;
    }
    QLineEdit* Edit(int id) const { return DialogBuilder::control<QLineEdit>(dialog.get(), id); }
    QRadioButton* Radio(int id) const { return DialogBuilder::control<QRadioButton>(dialog.get(), id); }
    // A real mouse click on the control found by id, so the dialog's own handlers for radio
    // buttons and push buttons run as they would for a user.
    void Click(int id) { QTest::mouseClick(DialogBuilder::findControl(dialog.get(), id), Qt::LeftButton); }
    // Which edits take input: "F" for each FTP edit, then "U" for the URL.
    QString Enabled() const
    {
        // For the FTP way all five FTP edits are on and the URL is off, giving "FFFFF-"; the HTTP
        // way gives "-----U".
        QString s;
        for (int id : kFtpEdits)
            s += Edit(id)->isEnabled() ? "F" : "-";
        return s + (Edit(ids::ctl::RemoteUrl)->isEnabled() ? "U" : "-");
    }

    lumavo::ui::ScriptedMessageService messages;
    // Declared after messages, so it is built after the service it points to and destroyed before
    // it.
    lumavo::ui::ScopedMessageService useMessages{messages};
    // Declared last, so the dialog is destroyed first, while the message scope is still in place.
    std::unique_ptr<CRemoteOpenDlg> dialog;
};

TEST_F(RemoteOpenDialogTest, StartsInTheFtpWayWithPort21WhenNothingWasGiven)
{
    // Default values give the FTP way, port 21 and empty fields; the template's texts and the
    // hidden password input are checked as well.
    CRemoteOpenDlg& d = Show(RemoteOpenValues{});
    EXPECT_EQ(d.windowTitle(), "Remote Dialog");
    EXPECT_TRUE(Radio(ids::ctl::FtpWay)->isChecked());
    EXPECT_FALSE(Radio(ids::ctl::HttpWay)->isChecked());
    EXPECT_EQ(Radio(ids::ctl::FtpWay)->text(), "Ftp way");
    EXPECT_EQ(Radio(ids::ctl::HttpWay)->text(), "Http way");
    EXPECT_EQ(Enabled(), "FFFFF-");
    EXPECT_EQ(Edit(ids::ctl::ServerPort)->text(), "21");
    for (int id : {ids::ctl::ServerHost, ids::ctl::ServerUser, ids::ctl::ServerPassword, ids::ctl::FtpPath,
                   ids::ctl::RemoteUrl})
        EXPECT_TRUE(Edit(id)->text().isEmpty()) << id;
    EXPECT_EQ(Edit(ids::ctl::ServerPassword)->echoMode(), QLineEdit::Password);
    QStringList labels;
    for (const QLabel* label : d.findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains("Please input Parameters of ftp server"));
    // filter keeps the labels that contain the text, so each prompt must occur in exactly one
    // label.
    EXPECT_TRUE(labels.filter("Please input the relative path of remote file:").size() == 1);
    EXPECT_TRUE(labels.filter("Please input the path of remote file:").size() == 1);
}

TEST_F(RemoteOpenDialogTest, AfterAnHttpOpenStartsInTheHttpWayWithTheUrl)
{
    RemoteOpenValues values;
    values.mode = RemoteOpenValues::Http;
    values.url = "http://slides.example/A/C001.TMAP";
    // FTP fields are filled even though the mode is Http, to show that every field is loaded and
    // only the other way's edits are disabled.
    values.host = "ftp.example";
    values.port = 2121;
    values.password = "kept";
    Show(values);
    EXPECT_TRUE(Radio(ids::ctl::HttpWay)->isChecked());
    EXPECT_FALSE(Radio(ids::ctl::FtpWay)->isChecked());
    EXPECT_EQ(Enabled(), "-----U");
    EXPECT_EQ(Edit(ids::ctl::RemoteUrl)->text(), values.url);
    EXPECT_EQ(Edit(ids::ctl::ServerHost)->text(), "ftp.example");
    EXPECT_EQ(Edit(ids::ctl::ServerPort)->text(), "2121");
    EXPECT_EQ(Edit(ids::ctl::ServerPassword)->text(), "kept");
}

TEST_F(RemoteOpenDialogTest, SwitchingWaysKeepsWhatWasTypedInBoth)
{
    CRemoteOpenDlg& d = Show(RemoteOpenValues{});
    QTest::keyClicks(Edit(ids::ctl::ServerHost), "ftp.example");
    QTest::keyClicks(Edit(ids::ctl::ServerPassword), "pw");
    // The flags change on the click itself, before OK, as the next checks read them at once.
    Click(ids::ctl::HttpWay);
    EXPECT_TRUE(d.m_bHttpWay);
    EXPECT_FALSE(d.m_bFtpWay);
    EXPECT_EQ(Enabled(), "-----U");
    QTest::keyClicks(Edit(ids::ctl::RemoteUrl), "http://web.example/S.TMAP");
    Click(ids::ctl::FtpWay);
    EXPECT_TRUE(d.m_bFtpWay);
    EXPECT_FALSE(d.m_bHttpWay);
    EXPECT_EQ(Enabled(), "FFFFF-");
    QTest::keyClicks(Edit(ids::ctl::FtpPath), "Image/C001.TMAP");
    // OK, with every field within its limits: the dialog accepts and raises no message.
    Click(1);
    ASSERT_EQ(d.result(), QDialog::Accepted);
    const RemoteOpenValues v = d.Values();
    EXPECT_EQ(v.mode, RemoteOpenValues::Ftp);
    EXPECT_EQ(v.host, "ftp.example");
    EXPECT_EQ(v.password, "pw");
    EXPECT_EQ(v.path, "Image/C001.TMAP");
    // The port was never typed, so it keeps its default of 21.
    EXPECT_EQ(v.port, 21);
    // The field of the other way is read back as well.
    EXPECT_EQ(v.url, "http://web.example/S.TMAP");
    EXPECT_TRUE(messages.calls().empty());
}

// One row of the validation table: the edit to fill, the text put in it, whether OK closes the
// dialog, and the one message expected when it does not (null when accepted).
struct FieldCase {
    const char* name;
    int edit;
    QString text;
    bool accepted;
    const char* message;
};

TEST_F(RemoteOpenDialogTest, ThePortAndTheLengthsAreCheckedBeforeItCloses)
{
    // 256 characters is the longest URL or path that passes and 257 the shortest that is refused;
    // a port of 70000 is refused with the same integer message as a word.
    const FieldCase cases[] = {
        {"url of 256", ids::ctl::RemoteUrl, QString(256, 'u'), true, nullptr},
        {"url of 257", ids::ctl::RemoteUrl, QString(257, 'u'), false, "Enter no more than 256 characters."},
        {"path of 256", ids::ctl::FtpPath, QString(256, 'p'), true, nullptr},
        {"path of 257", ids::ctl::FtpPath, QString(257, 'p'), false, "Enter no more than 256 characters."},
        {"port 2121", ids::ctl::ServerPort, "2121", true, nullptr},
        {"port word", ids::ctl::ServerPort, "ftp", false, "Please enter an integer."},
        {"port too big", ids::ctl::ServerPort, "70000", false, "Please enter an integer."},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The message log belongs to the fixture and lasts across the loop, so it is cleared each
        // round for the count of one call to hold.
        messages.reset();
        CRemoteOpenDlg& d = Show(RemoteOpenValues{});
        Edit(c.edit)->setText(c.text);
        Click(1);
        // An accepted dialog hides; a refused one stays visible so the field can be corrected.
        EXPECT_EQ(d.isVisible(), !c.accepted);
        EXPECT_EQ(d.result() == QDialog::Accepted, c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(messages.calls().empty());
            const RemoteOpenValues v = d.Values();
            // Reads back the field that matches the edit: the url, the path, or the port turned
            // back into text (2121 gives "2121").
            EXPECT_EQ(c.edit == ids::ctl::RemoteUrl ? v.url : c.edit == ids::ctl::FtpPath ? v.path
                                                                                       : QString::number(v.port),
                      c.text);
        } else {
            ASSERT_EQ(messages.calls().size(), 1u);
            EXPECT_EQ(messages.calls()[0].text, c.message);
            // The refused text is selected for typing over.
            EXPECT_EQ(Edit(c.edit)->selectedText(), c.text);
        }
    }
}

TEST_F(RemoteOpenDialogTest, CancelLeavesTheValuesAsGiven)
{
    RemoteOpenValues values;
    values.host = "ftp.example";
    CRemoteOpenDlg& d = Show(values);
    Edit(ids::ctl::ServerHost)->setText("other.example");
    // Cancel: Values still holds the host that was given, so typed edits are taken only on OK.
    Click(2);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(d.Values().host, "ftp.example");
}

}  // namespace
