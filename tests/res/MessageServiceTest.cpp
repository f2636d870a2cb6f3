// The message and dialog service without windows: the scripted service that
// tests use, the window-less default, and the file-type list.

#include "res/MessageService.h"
#include "res/ScriptedMessageService.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumavo::ui;

// The script queues six answers, one of each kind, and each call below takes the answer queued for
// its kind. Those calls reach the script only through messageService(), and only while the
// ScopedMessageService below is alive.
TEST(ScriptedMessageService, AnswersInOrderAndRecordsEveryCall) {
    ScriptedMessageService script;
    script.answerMessage(MessageResult::Yes);
    // The second argument is the filter index that the dialog reports back. Here it is 2, although
    // the open options below give only two filters; the script hands it back as given.
    script.answerOpenFile({"/slides/A.TMAP"}, 2);
    script.answerSaveFile("/out/b.png", 4);
    script.answerColor(QColor(1, 2, 3));
    script.answerFolder("/export");
    script.answerFont(QFont("Serif", 14));
    // pendingAnswers counts the answers not yet taken: six here, and zero once every call below
    // has taken its answer.
    EXPECT_EQ(script.pendingAnswers(), 6);

    // This makes the script the global service for the rest of this scope, so messageService()
    // returns it instead of the window-less default.
    ScopedMessageService use(script);
    MessageService& s = messageService();
    EXPECT_EQ(s.showMessage(nullptr, "Delete?", "Information", MessageIcon::Exclamation, MessageButtons::YesNo),
              MessageResult::Yes);
    FileDialogOptions open;
    open.title = "Open File Dialog";
    open.filters = {{"TMAP Files (*.TMAP)", "*.TMAP"}, {"All Files (*.*)", "*.*"}};
    const FileDialogResult opened = s.getOpenFile(nullptr, open);
    EXPECT_TRUE(opened.accepted);
    EXPECT_EQ(opened.files, QStringList{"/slides/A.TMAP"});
    EXPECT_EQ(opened.filterIndex, 2);
    const FileDialogResult saved = s.getSaveFile(nullptr, FileDialogOptions{});
    EXPECT_EQ(saved.files, QStringList{"/out/b.png"});
    EXPECT_EQ(saved.filterIndex, 4);
    EXPECT_EQ(s.getColor(nullptr, Qt::red, "Colour"), QColor(1, 2, 3));
    EXPECT_EQ(s.getFolder(nullptr, "Please Select", "/home"), QString("/export"));
    // getFont returns an optional, and dereferencing it relies on the scripted font being
    // delivered.
    EXPECT_EQ(s.getFont(nullptr, QFont(), "Font")->pointSize(), 14);

    // Joining the errors into the failure message shows every mismatch the script noted, not just
    // how many there were.
    EXPECT_TRUE(script.errors().isEmpty()) << script.errors().join('\n').toStdString();
    EXPECT_EQ(script.pendingAnswers(), 0);
    // calls() records each call in order, with its arguments: index 0 is the message, 1 the open
    // dialog, 3 the colour and 4 the folder.
    ASSERT_EQ(script.calls().size(), 6u);
    const auto& msg = script.calls()[0];
    EXPECT_EQ(msg.kind, ScriptedMessageService::Kind::Message);
    EXPECT_EQ(msg.text, "Delete?");
    EXPECT_EQ(msg.caption, "Information");
    EXPECT_EQ(msg.icon, MessageIcon::Exclamation);
    EXPECT_EQ(msg.buttons, MessageButtons::YesNo);
    EXPECT_EQ(script.calls()[1].file.title, "Open File Dialog");
    EXPECT_EQ(script.calls()[1].file.filters.size(), 2u);
    EXPECT_EQ(script.calls()[3].initialColor, QColor(Qt::red));
    EXPECT_EQ(script.calls()[4].start, "/home");
    // calls(kind) keeps only the calls of one kind from the same record.
    EXPECT_EQ(script.calls(ScriptedMessageService::Kind::Folder).size(), 1u);
}

// With no answer scripted, or an answer of the wrong kind, the script returns the cautious answer
// for the call and notes one error for each mismatch.
TEST(ScriptedMessageService, MismatchesTakeTheCautiousAnswerAndAreReported) {
    ScriptedMessageService script;
    // Nothing scripted.
    EXPECT_EQ(script.showMessage(nullptr, "Q", "", MessageIcon::Question, MessageButtons::YesNoCancel),
              MessageResult::Cancel);
    EXPECT_FALSE(script.getOpenFile(nullptr, {}).accepted);
    // Two calls went unanswered, so two errors are noted.
    EXPECT_EQ(script.errors().size(), 2);

    // An answer of another kind stays in the script for the right call.
    script.reset();
    script.answerFolder("/x");
    // A folder answer does not fit a message, so the message gets No, the cautious answer for
    // YesNo. The folder answer stays queued, and this mismatch is the single error counted below.
    EXPECT_EQ(script.showMessage(nullptr, "Q", "", MessageIcon::None, MessageButtons::YesNo), MessageResult::No);
    EXPECT_EQ(script.pendingAnswers(), 1);
    EXPECT_EQ(script.getFolder(nullptr, "t", ""), QString("/x"));
    EXPECT_EQ(script.errors().size(), 1);

    // A button the box does not have.
    script.reset();
    script.answerMessage(MessageResult::Yes);
    // Yes is not a button of an Ok box, so the box's own Ok is returned and an error is noted.
    EXPECT_EQ(script.showMessage(nullptr, "Saved", "", MessageIcon::None, MessageButtons::Ok), MessageResult::Ok);
    EXPECT_EQ(script.errors().size(), 1);

    // Several files for a single-file dialog.
    script.reset();
    script.answerOpenFile({"/a", "/b"});
    // Two files for an open dialog that takes one: the call is still accepted, but the mismatch is
    // reported.
    EXPECT_TRUE(script.getOpenFile(nullptr, {}).accepted);
    EXPECT_EQ(script.errors().size(), 1);

    // Cancel suits every kind.
    script.reset();
    // Each Cancel answers one call, whatever its kind: here a colour call and then a message.
    script.answerCancel();
    script.answerCancel();
    EXPECT_FALSE(script.getColor(nullptr, Qt::black, "").has_value());
    EXPECT_EQ(script.showMessage(nullptr, "?", "", MessageIcon::None, MessageButtons::OkCancel), MessageResult::Cancel);
    // A Cancel is never a mismatch, so no errors are noted.
    EXPECT_TRUE(script.errors().isEmpty());
    // The record notes that the colour call was not accepted.
    EXPECT_FALSE(script.calls()[0].accepted);
}

// A question with buttons of its own: answered by the index of a button or
// by Cancel (-1); an answer that is no button of it, or none, is Cancel and
// noted.
TEST(ScriptedMessageService, AQuestionWithButtonsOfItsOwn) {
    ScriptedMessageService script;
    const QStringList buttons = {"Keep this one", "Take the other", "Keep both"};
    // These two answers are taken by the two askChoice calls in turn: index 2 for the first and
    // Cancel for the second.
    script.answerChoice(2);
    script.answerCancel();
    EXPECT_EQ(script.askChoice(nullptr, "Which comment?", "Merging", MessageIcon::Question, buttons), 2);
    EXPECT_EQ(script.askChoice(nullptr, "Which comment?", "", MessageIcon::Question, buttons), -1);
    EXPECT_TRUE(script.errors().isEmpty());
    const auto asked = script.calls(ScriptedMessageService::Kind::Choice);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, "Which comment?");
    EXPECT_EQ(asked[0].caption, "Merging");
    EXPECT_EQ(asked[0].icon, MessageIcon::Question);
    EXPECT_EQ(asked[0].choices, buttons);
    // The record keeps the index that was returned and whether the call counts as accepted.
    EXPECT_EQ(asked[0].choice, 2);
    EXPECT_TRUE(asked[0].accepted);
    EXPECT_EQ(asked[1].choice, -1);
    EXPECT_FALSE(asked[1].accepted);

    script.reset();
    // With three buttons the valid indexes are 0 to 2, so 3 gives -1 and one error.
    script.answerChoice(3);
    EXPECT_EQ(script.askChoice(nullptr, "Which?", "", MessageIcon::Question, buttons), -1);
    EXPECT_EQ(script.errors().size(), 1);
    script.reset();
    // A message answer does not fit a choice. It stays queued, and the choice returns -1 with one
    // error.
    script.answerMessage(MessageResult::Yes);
    EXPECT_EQ(script.askChoice(nullptr, "Which?", "", MessageIcon::Question, buttons), -1);
    EXPECT_EQ(script.pendingAnswers(), 1);
    EXPECT_EQ(script.errors().size(), 1);
}

TEST(MessageService, WindowlessDefaultTakesTheCautiousAnswer) {
    // setMessageService returns the service it replaces. Passing nullptr falls back to the
    // window-less default, and the old service is put back at the end.
    MessageService* previous = setMessageService(nullptr);
    MessageService& s = messageService();
    // Each pair is a set of buttons and the answer the default gives for it. That answer is Cancel
    // where the box has it, otherwise No, Ignore or Ok.
    const std::pair<MessageButtons, MessageResult> cases[] = {
        {MessageButtons::Ok, MessageResult::Ok},
        {MessageButtons::OkCancel, MessageResult::Cancel},
        {MessageButtons::YesNo, MessageResult::No},
        {MessageButtons::YesNoCancel, MessageResult::Cancel},
        {MessageButtons::RetryCancel, MessageResult::Cancel},
        {MessageButtons::AbortRetryIgnore, MessageResult::Ignore},
    };
    for (const auto& [buttons, answer] : cases) {
        EXPECT_EQ(s.showMessage(nullptr, "text", "", MessageIcon::Stop, buttons), answer);
        // offers checks that the answer is one of the buttons the box shows.
        EXPECT_TRUE(offers(buttons, answer));
    }
    EXPECT_FALSE(s.getOpenFile(nullptr, {}).accepted);
    EXPECT_FALSE(s.getSaveFile(nullptr, {}).accepted);
    EXPECT_FALSE(s.getColor(nullptr, Qt::red, "").has_value());
    EXPECT_FALSE(s.getFont(nullptr, QFont(), "").has_value());
    EXPECT_FALSE(s.getFolder(nullptr, "", "").has_value());
    EXPECT_EQ(s.askChoice(nullptr, "text", "", MessageIcon::Question, {"One", "Two"}), -1);
    // EXPECT failures do not return early, so this restore always runs.
    setMessageService(previous);
}

// Scoped services nest, and each one puts back the service that was current when it was created.
TEST(MessageService, ScopedServiceRestoresThePreviousOne) {
    ScriptedMessageService outer, inner;
    {
        ScopedMessageService a(outer);
        EXPECT_EQ(&messageService(), &outer);
        {
            ScopedMessageService b(inner);
            EXPECT_EQ(&messageService(), &inner);
            // inform shows a plain message, and the record below shows that it comes with only an
            // Ok button.
            messageService().inform(nullptr, "hello");
        }
        EXPECT_EQ(&messageService(), &outer);
    }
    // Once both scopes have ended, the global service is no longer outer.
    EXPECT_NE(&messageService(), &outer);
    ASSERT_EQ(inner.calls().size(), 1u);
    EXPECT_EQ(inner.calls()[0].buttons, MessageButtons::Ok);
    EXPECT_TRUE(outer.calls().empty());
}

// Each filter becomes a Qt filter. The label is kept up to its parenthesis, with leading tabs
// dropped, and semicolons between patterns become spaces. Each pattern is followed by its upper-
// and lower-case forms, without duplicates: "*.Bmp" gives *.Bmp *.BMP *.bmp, and "*.png" gives
// *.png *.PNG. "*.*" has no letters to change.
TEST(MessageService, FileTypesMatchExtensionsInEitherCase) {
    const std::vector<FileFilter> filters = {
        {"TMAP Files (*.TMAP)", "*.TMAP"},
        {"\t\t\t\t\t\tJPEG Files (*.JPG; *.JPEG)", "*.JPG; *.JPEG"},
        {"All Files (*.*)", "*.*"},
        {"Pictures", "*.png *.Bmp"},
    };
    EXPECT_EQ(qtFilterList(filters), (QStringList{
                                         "TMAP Files (*.TMAP *.tmap)",
                                         "JPEG Files (*.JPG *.jpg *.JPEG *.jpeg)",
                                         "All Files (*.*)",
                                         "Pictures (*.png *.PNG *.Bmp *.BMP *.bmp)",
                                     }));
}

// The start folder is the slide's folder if the slide is local and its folder exists. Otherwise it
// is the last remembered folder if that exists, and otherwise home.
TEST(MessageService, FileDialogsStartInTheSlidesFolderElseTheOneUsedLastElseHome) {
    QTemporaryDir temp;
    const QString slides = temp.path() + QStringLiteral("/slides");
    const QString used = temp.path() + QStringLiteral("/used");
    QDir().mkpath(slides);
    QDir().mkpath(used);
    // An empty path clears the remembered folder, so the cases start with no folder left over from
    // another test.
    rememberFileDialogFolder(QString());
    const struct {
        const char* what;
        QString slide;
        QString lastChosen;
        QString startsIn;
    } cases[] = {
        {"no slide, nothing chosen", "", "", QDir::homePath()},
        {"a local slide", slides + "/A.TMAP", used + "/x.png", slides},
        {"a local slide, nothing chosen", slides + "/A.TMAP", "", slides},
        {"no slide", "", used + "/x.png", used},
        {"an HTTP slide", "http://127.0.0.1/dir/A.TMAP", used + "/x.png", used},
        {"an FTP slide", "ftp://127.0.0.1:21/dir/A.TMAP", "", QDir::homePath()},
        {"a slide whose folder is gone", temp.path() + "/gone/A.TMAP", used + "/x.png", used},
        {"a folder chosen last that is gone", "", temp.path() + "/gone/x.png", QDir::homePath()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Remembering the path of a chosen file stores that file's folder, which is why the cases
        // pass x.png but expect used.
        rememberFileDialogFolder(c.lastChosen);
        EXPECT_EQ(fileDialogStartFolder(c.slide), c.startsIn);
    }

    // The dialogs start there, and what is chosen in them is remembered;
    // a cancelled dialog changes nothing, a folder given stays.
    rememberFileDialogFolder(QString());
    ScriptedMessageService script;
    ScopedMessageService use(script);
    // The remembered folder was just cleared, so this save dialog starts in home. Choosing
    // snap.png then remembers used.
    script.answerSaveFile(used + "/snap.png");
    EXPECT_TRUE(chooseFileToSave(nullptr, FileDialogOptions{}, QString()).accepted);
    script.answerCancel();
    // This dialog starts in used. The cancel leaves used as the remembered folder.
    EXPECT_FALSE(chooseFileToOpen(nullptr, FileDialogOptions{}, QString()).accepted);
    script.answerOpenFile({slides + "/B.TMAP"});
    FileDialogOptions given;
    // A directory set in the options is used as given, ahead of the HTTP slide and the remembered
    // folder. Choosing B.TMAP then remembers slides.
    given.directory = slides;
    EXPECT_TRUE(chooseFileToOpen(nullptr, given, "http://127.0.0.1/A.TMAP").accepted);
    script.answerCancel();
    // This dialog starts in slides, remembered from the choice before it.
    chooseFileToOpen(nullptr, FileDialogOptions{}, QString());
    const auto& calls = script.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].file.directory, QDir::homePath());
    EXPECT_EQ(calls[1].file.directory, used);
    EXPECT_EQ(calls[2].file.directory, slides);
    EXPECT_EQ(calls[3].file.directory, slides);
    EXPECT_TRUE(script.errors().isEmpty()) << script.errors().join('\n').toStdString();
    // The remembered folder is global, so it is cleared again for the tests that follow.
    rememberFileDialogFolder(QString());
}
