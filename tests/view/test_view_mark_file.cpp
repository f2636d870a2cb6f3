// The slide's mark-information file across the windows of the program, in
// the real main window with real mouse events: two windows of one slide
// (Clone Image, Change RB) that both close, the question that closing asks
// when the slide's file could not be read completely and would lose the
// marks drawn, and Load Mark Info From.. on a file the slide already holds.

#include "ViewTestSupport.h"

#include "app/SmallControls.h"
#include "app/ZoomSliderBar.h"
#include "marks/CellMarkObj.h"
#include "marks/DocumentAnnotations.h"
#include "marks/DrawLogo.h"
#include "marks/DrawObj.h"
#include "marks/MarkInfoFile.h"
#include "res/ResourceIds.h"
#include "res/ui/DialogBuilder.h"
#include "support/WriteFailures.h"
#include "view/MarkDialogs.h"
#include "view/MarkTools.h"
#include "view/ViewGlobals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTextEdit>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

using namespace viewtest;
namespace ids = lumavo::res::ids;
using lumavo::ui::DialogBuilder;
using lumavo::ui::MessageButtons;
using lumavo::ui::MessageResult;
using lumavo::ui::ScriptedMessageService;

namespace {

// A copy of the small slide in a folder of its own, so its mark file is
// this test's alone.
QString OwnSlide(const QTemporaryDir& temp, const QString& name)
{
    const QString folder = temp.path() + "/" + name;
    QDir().mkpath(folder);
    const QFileInfo source(SmallSlide().path);
    for (const QFileInfo& f : source.dir().entryInfoList({QStringLiteral("SMALL.*")}, QDir::Files))
        QFile::copy(f.absoluteFilePath(), folder + "/" + f.fileName());
    return folder + "/SMALL.TMAP";
}

std::string MarkFileOf(const QString& slide)
{
    return QFileInfo(slide).path().toStdString() + "/SMALL/SMALLMarkInfo.txt";
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes the slide's mark file: `marks` rectangles labelled "mark 1"...,
// `cells` cell marks of the classes 1, 2, 3, 1, 2, 3..., the slide comment,
// and the part shown given.
void WriteMarks(const QString& slide, int marks, int cells, const CRect& shown = CRect(0, 0, 4096, 3072),
                double scale = 0.25)
{
    CFarrowDoc doc(nullptr, std::make_unique<CDocumentAnnotations>());
    doc.m_strSlidePath = slide.toStdString();
    doc.m_strUser = "writer";
    for (int i = 0; i < marks; ++i) {
        auto* mark = new CDrawRect(CRect(300 + 600 * i, 400, 600 + 600 * i, 800));
        mark->SetComment("mark " + std::to_string(i + 1));
        doc.AddMark(mark);
    }
    for (int i = 0; i < cells; ++i) {
        auto* cell = new CCellMarkObj;
        cell->SetClass(1 + i % 3);
        cell->SetPosition(200 + 100 * i, 2000);
        doc.AddCellMark(cell);
    }
    AnnotationsOf(doc).m_strComment = "the slide's comment";
    doc.m_rcViewPos = shown;
    doc.m_dViewScale = scale;
    ASSERT_TRUE(doc.SaveMarkInfo());
}

void Drag(QWidget* w, QPoint from, QPoint to)
{
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(w, from + (to - from) * i / 4);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
}

// A rectangle drawn with the mouse near the bottom-left corner of the
// slide in the view (away from the navigation overlay), from the Add Mark
// command on; shift moves it right.
void DrawRectangle(Workspace& space, CFarrowView* view, int shift)
{
    ASSERT_TRUE(WaitFor([view] { return view->isVisible() && view->width() > 200; }));
    ASSERT_TRUE(space.frame.OnCmdMsg(ids::cmd::ToolsAddMark));
    const CRect& image = view->m_rcImage;
    const QPoint from(image.left + 20 + shift, image.bottom - 90);
    Drag(view, from, from + QPoint(60, 50));
}

void Activate(Workspace& space, CFarrowView* view)
{
    for (int i = 0; i < space.docs->DocumentCount(); ++i)
        if (space.docs->View(i) == view)
            space.frame.m_wndMdiClient->setActiveSubWindow(space.docs->Frame(i));
    ASSERT_EQ(space.frame.ActiveChildFrame(), view->parentWidget());
}

// Closes the active slide window through File > Close; true when it went.
bool CloseActive(Workspace& space)
{
    const int before = space.docs->DocumentCount();
    EXPECT_TRUE(space.frame.OnCmdMsg(ids::cmd::FileClose));
    // Closing takes the document at once; a window kept open stays.
    return WaitFor([&] { return space.docs->DocumentCount() < before; }, 200);
}

// A folder of the test's own, and no mark tool left behind; Base is
// ::testing::Test or, for a table of cases, ::testing::TestWithParam.
template <class Base>
class MarkFileTest : public Base {
protected:
    void TearDown() override { g_nCurrentMarkTool = kMarkToolNone; }
    QTemporaryDir temp;
};
using MarkFileWindows = MarkFileTest<::testing::Test>;


// ---- Two windows of one slide ----------------------------------------------------------

struct SecondWindow {
    const char* name;
    int command;
};

using TwoWindowsTest = MarkFileTest<::testing::TestWithParam<SecondWindow>>;

TEST_P(TwoWindowsTest, AMarkDrawnInEitherWindowIsInTheFileAfterBothClose)
{
    const QString slide = OwnSlide(temp, QStringLiteral("TWO"));
    WriteMarks(slide, 5, 3);
    const std::string file = MarkFileOf(slide);
    Workspace space;
    CFarrowView* original = space.Open(slide);
    ASSERT_NE(original, nullptr);
    ASSERT_TRUE(WaitFor([&] { return original->isVisible() && original->width() > 400; }));

    // The second window of the same slide, from the menu command.
    ASSERT_TRUE(space.frame.OnCmdMsg(GetParam().command));
    ASSERT_EQ(space.docs->DocumentCount(), 2);
    CFarrowView* second = space.docs->View(1);
    ASSERT_NE(second, original);
    ASSERT_NE(second->GetDocument(), original->GetDocument());
    ASSERT_EQ(AnnotationsOf(*second->GetDocument()).m_listMarks.size(), 5u);

    // A rectangle in each window; the second closes first and writes six.
    Activate(space, second);
    DrawRectangle(space, second, 0);
    ASSERT_EQ(AnnotationsOf(*second->GetDocument()).m_listMarks.size(), 6u);
    const CRect drawnInSecond = AnnotationsOf(*second->GetDocument()).m_listMarks.back()->m_rcMark;
    Activate(space, original);
    DrawRectangle(space, original, 100);
    ASSERT_EQ(AnnotationsOf(*original->GetDocument()).m_listMarks.size(), 6u);
    const CRect drawnInOriginal = AnnotationsOf(*original->GetDocument()).m_listMarks.back()->m_rcMark;
    ASSERT_NE(drawnInSecond, drawnInOriginal);

    Activate(space, second);
    ASSERT_TRUE(CloseActive(space));
    EXPECT_EQ(ReadMarks(file).labels.size(), 6u);
    // The original closes last: its own marks and the one the second wrote.
    ASSERT_TRUE(CloseActive(space));
    EXPECT_TRUE(space.messages.calls().empty());

    CFarrowView* reopened = space.Open(slide);
    ASSERT_NE(reopened, nullptr);
    const CDocumentAnnotations& part = AnnotationsOf(*reopened->GetDocument());
    std::vector<CRect> rects;
    for (const CDrawObj* m : part.m_listMarks)
        rects.push_back(m->m_rcMark);
    ASSERT_EQ(rects.size(), 7u);
    EXPECT_EQ(rects[5], drawnInOriginal);
    EXPECT_EQ(rects[6], drawnInSecond);
    // Nothing doubled: the cell marks and their counts, and the comment.
    EXPECT_EQ(part.m_listCellMarks.size(), 3u);
    EXPECT_EQ(part.m_nCellCounts[0] + part.m_nCellCounts[1] + part.m_nCellCounts[2], 3);
    EXPECT_EQ(part.m_strComment, "the slide's comment");
}

INSTANTIATE_TEST_SUITE_P(SecondWindows, TwoWindowsTest,
                         ::testing::Values(SecondWindow{"CloneImage", ids::cmd::FileCloneImage},
                                           SecondWindow{"ChangeRB", ids::cmd::ToolsChangeRB}),
                         [](const ::testing::TestParamInfo<SecondWindow>& info) { return info.param.name; });

// ---- Two windows that change what the other one wrote ------------------------------------------

// Picks the mark of a row in the Mark List of the active view with a click
// and deletes it with the Delete key.
void DeleteMarkOfRow(Workspace& space, CFarrowView* view, int row)
{
    ASSERT_TRUE(space.frame.OnCmdMsg(ids::cmd::ToolsSelect));
    ASSERT_TRUE(space.frame.OnCmdMsg(ids::cmd::ViewMarkList));
    auto* list = g_slotMarkList.GetDialogAs<CMarkListDlg>();
    ASSERT_NE(list, nullptr);
    QListWidget* items = list->List();
    ASSERT_GT(items->count(), row);
    QTest::mouseClick(items->viewport(), Qt::LeftButton, Qt::NoModifier,
                      items->visualItemRect(items->item(row)).center());
    ASSERT_EQ(view->m_listSelection.size(), 1u);
    ASSERT_TRUE(space.frame.OnCmdMsg(ids::cmd::ViewMarkList));  // closes the list
    ASSERT_EQ(view->m_listSelection.size(), 1u);
    // The key goes to the slide window again.
    space.frame.activateWindow();
    view->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&space.frame));
    const size_t before = AnnotationsOf(*view->GetDocument()).m_listMarks.size();
    QTest::keyClick(view, Qt::Key_Delete);
    ASSERT_EQ(AnnotationsOf(*view->GetDocument()).m_listMarks.size(), before - 1);
}

// The buttons of the question about a slide comment both sides changed.
const QStringList kCommentButtons = {QStringLiteral("Keep this one"), QStringLiteral("Take the other"),
                                     QStringLiteral("Keep both")};
constexpr int kKeepThis = 0, kTakeOther = 1, kKeepBoth = 2, kCancel = -1;

// Writes the slide's file of five marks and three cell marks, opens the
// slide and a clone of it; the clone deletes the second mark, types its own
// slide comment and closes. Returns the original's view; the file as the
// clone wrote it in written.
CFarrowView* OpenAndCloseAClone(Workspace& space, const QString& slide, std::string& written)
{
    WriteMarks(slide, 5, 3);
    CFarrowView* original = space.Open(slide);
    EXPECT_NE(original, nullptr);
    if (!original || !WaitFor([&] { return original->isVisible() && original->width() > 400; }) ||
        !space.frame.OnCmdMsg(ids::cmd::FileCloneImage) || space.docs->DocumentCount() != 2)
        return nullptr;
    CFarrowView* clone = space.docs->View(1);
    EXPECT_TRUE(WaitFor([&] { return clone->isVisible() && clone->width() > 400; }));
    Activate(space, clone);
    DeleteMarkOfRow(space, clone, 1);
    TypeSlideComment(space, QStringLiteral("the clone's note"));
    EXPECT_TRUE(CloseActive(space));
    written = ReadBytes(MarkFileOf(slide));
    EXPECT_EQ(ReadMarks(MarkFileOf(slide)).labels, (std::vector<std::string>{"mark 1", "mark 3", "mark 4", "mark 5"}));
    Activate(space, original);
    return original;
}

struct JoinCase {
    const char* name;
    bool originalTypes;  // the original window changes the slide comment too
    int answer;          // the button pressed: kKeepThis ... kKeepBoth, or kCancel
    const char* comment;  // in the file after both closed
};
void PrintTo(const JoinCase& c, std::ostream* out) { *out << c.name; }

using JoinTest = MarkFileTest<::testing::TestWithParam<JoinCase>>;

// A mark deleted in the second window stays deleted when the original
// closes; the original, when it changed nothing, leaves the file as the
// second window wrote it, and when both changed the slide comment it asks
// (keep its own, take the other window's, keep both, or Cancel: the slide
// stays open, nothing changed and nothing written, as with every other
// question closing asks).
TEST_P(JoinTest, WhatEitherWindowChangedIsInTheFileOnce)
{
    const JoinCase& c = GetParam();
    const QString slide = OwnSlide(temp, QStringLiteral("JOIN"));
    const std::string file = MarkFileOf(slide);
    Workspace space;
    std::string written;
    CFarrowView* original = OpenAndCloseAClone(space, slide, written);
    ASSERT_NE(original, nullptr);
    if (c.originalTypes)
        TypeSlideComment(space, QStringLiteral("the original's note"));
    space.messages.reset();
    if (c.answer == kCancel) {
        space.messages.answerCancel();
        ASSERT_FALSE(CloseActive(space));
        ASSERT_EQ(space.docs->DocumentCount(), 1);
        EXPECT_EQ(ReadBytes(file), written);
        const CDocumentAnnotations& part = AnnotationsOf(*original->GetDocument());
        EXPECT_EQ(part.m_strComment, "the original's note");
        EXPECT_EQ(part.m_listMarks.size(), 5u);  // not even the clone's deletion joined
        EXPECT_EQ(space.messages.calls().size(), 1u);
        // Asked again at the next close.
        space.messages.reset();
    }
    if (c.originalTypes)
        space.messages.answerChoice(c.answer == kCancel ? kKeepBoth : c.answer);
    ASSERT_TRUE(CloseActive(space));
    EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
    EXPECT_TRUE(space.messages.calls(ScriptedMessageService::Kind::Message).empty());
    const auto asked = space.messages.calls(ScriptedMessageService::Kind::Choice);
    ASSERT_EQ(asked.size(), c.originalTypes ? 1u : 0u);
    if (c.originalTypes) {
        EXPECT_EQ(asked[0].choices, kCommentButtons);
        EXPECT_TRUE(asked[0].text.contains(QStringLiteral("the original's note")));
        EXPECT_TRUE(asked[0].text.contains(QStringLiteral("the clone's note")));
        EXPECT_TRUE(asked[0].text.endsWith(QStringLiteral("\nCancel: keep the slide open."))) << asked[0].text.toStdString();
    } else {
        EXPECT_EQ(ReadBytes(file), written);  // a window that changed nothing writes nothing
    }

    const FileMarks saved = ReadMarks(file);
    EXPECT_TRUE(saved.whole);
    EXPECT_EQ(saved.labels, (std::vector<std::string>{"mark 1", "mark 3", "mark 4", "mark 5"}));
    EXPECT_EQ(saved.cells, 3);
    EXPECT_EQ(saved.comment, c.comment);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, JoinTest,
    ::testing::Values(JoinCase{"OriginalUnchanged", false, kKeepThis, "the clone's note"},
                      JoinCase{"KeepThisOne", true, kKeepThis, "the original's note"},
                      JoinCase{"TakeTheOther", true, kTakeOther, "the clone's note"},
                      JoinCase{"KeepBoth", true, kKeepBoth, "the original's note\r\nthe clone's note"},
                      JoinCase{"CancelKeepsTheSlideOpen", true, kCancel, "the original's note\r\nthe clone's note"}),
    [](const ::testing::TestParamInfo<JoinCase>& info) { return info.param.name; });

// Save Mark Info and Load Mark Info From.. of the slide's own file ask the
// same question when another window changed the comment too; their Cancel
// changes nothing, writes nothing and says nothing more, and the next try
// asks again.
TEST_F(MarkFileWindows, CancellingTheCommentQuestionOfASaveOrALoadChangesNothing)
{
    const QString slide = OwnSlide(temp, QStringLiteral("ASKS"));
    const std::string file = MarkFileOf(slide);
    Workspace space;
    std::string written;
    CFarrowView* original = OpenAndCloseAClone(space, slide, written);
    ASSERT_NE(original, nullptr);
    TypeSlideComment(space, QStringLiteral("the original's note"));
    const CDocumentAnnotations& part = AnnotationsOf(*original->GetDocument());

    struct Step {
        const char* name;
        int command;
        const char* cancelText;
    };
    for (const Step& step : {Step{"save", ids::cmd::SaveMarkInfo, "\nCancel: save nothing."},
                             Step{"load", ids::cmd::LoadMarkInfoFrom, "\nCancel: load nothing."}}) {
        SCOPED_TRACE(step.name);
        space.messages.reset();
        if (step.command == ids::cmd::LoadMarkInfoFrom)
            space.messages.answerOpenFile({QString::fromStdString(file)});
        space.messages.answerCancel();
        ChooseFromMenu(space, kFileMenu, step.command);
        EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
        const auto asked = space.messages.calls(ScriptedMessageService::Kind::Choice);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].choices, kCommentButtons);
        EXPECT_TRUE(asked[0].text.endsWith(QString::fromUtf8(step.cancelText))) << asked[0].text.toStdString();
        EXPECT_TRUE(space.messages.calls(ScriptedMessageService::Kind::Message).empty());
        EXPECT_EQ(ReadBytes(file), written);
        EXPECT_EQ(part.m_strComment, "the original's note");
        EXPECT_EQ(part.m_listMarks.size(), 5u);
    }
    // Saved after all, keeping both comments.
    space.messages.reset();
    space.messages.answerChoice(kKeepBoth);
    ChooseFromMenu(space, kFileMenu, ids::cmd::SaveMarkInfo);
    EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
    EXPECT_EQ(space.messages.calls().size(), 1u);
    const FileMarks saved = ReadMarks(file);
    EXPECT_EQ(saved.labels, (std::vector<std::string>{"mark 1", "mark 3", "mark 4", "mark 5"}));
    EXPECT_EQ(saved.comment, "the original's note\r\nthe clone's note");
    EXPECT_TRUE(CloseActive(space));
}

// ---- Closing a slide whose file could not be read completely ---------------------------------

// What the user answers when closing asks, and what follows.
enum class Outcome {
    SavedWithoutAsking,  // the file reads completely: written at close, nothing asked
    StaysOpen,
    SavedOver,
    SavedElsewhere,
    Discarded,
    Untouched,  // nothing was drawn: nothing asked, the file stays
};

struct CloseCase {
    const char* name;
    // The slide's good file (five marks) made into the case's file.
    std::function<std::string(const std::string&)> damage;
    bool draw;
    std::vector<MessageResult> answers;
    bool chooseFile;  // the save dialog of "another name" gives a file
    Outcome outcome;
};

std::string Replace(std::string bytes, const std::string& from, const std::string& to)
{
    const size_t at = bytes.find(from);
    if (at != std::string::npos)
        bytes.replace(at, from.size(), to);
    return bytes;
}

void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const SecondWindow& w, std::ostream* out) { *out << w.name; }

using CloseQuestionTest = MarkFileTest<::testing::TestWithParam<CloseCase>>;

TEST_P(CloseQuestionTest, ChangesAreNeverDroppedWithoutAWord)
{
    const CloseCase& c = GetParam();
    const QString slide = OwnSlide(temp, QStringLiteral("ASK"));
    WriteMarks(slide, 5, 2);
    const std::string file = MarkFileOf(slide);
    const std::string bytes = c.damage(ReadBytes(file));
    WriteBytes(file, bytes);
    const QString elsewhere = temp.path() + "/elsewhere.txt";

    Workspace space;
    CFarrowView* view = space.Open(slide);
    ASSERT_NE(view, nullptr);
    const bool readsWhole = c.outcome == Outcome::SavedWithoutAsking;
    ASSERT_EQ(view->GetDocument()->IsMarkInfoUnreadable(), !readsWhole);
    const CDocumentAnnotations& opened = AnnotationsOf(*view->GetDocument());
    const size_t marksRead = opened.m_listMarks.size();
    const int cellsRead = static_cast<int>(opened.m_listCellMarks.size());
    const std::string commentRead = opened.m_strComment;
    if (c.draw) {
        DrawRectangle(space, view, 0);
        ASSERT_EQ(AnnotationsOf(*view->GetDocument()).m_listMarks.size(), marksRead + 1);
    }
    for (MessageResult answer : c.answers)
        space.messages.answerMessage(answer);
    if (c.chooseFile)
        space.messages.answerSaveFile(elsewhere);
    else if (c.answers.size() == 2 && c.answers[1] == MessageResult::Yes)
        space.messages.answerCancel();  // the save dialog is cancelled

    const bool closed = CloseActive(space);
    EXPECT_EQ(closed, c.outcome != Outcome::StaysOpen);
    EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
    EXPECT_EQ(space.messages.pendingAnswers(), 0);
    const auto questions = space.messages.calls(ScriptedMessageService::Kind::Message);
    ASSERT_EQ(questions.size(), c.answers.size());
    if (!questions.empty()) {
        // The first names the file and offers Yes, No and Cancel.
        EXPECT_TRUE(questions[0].text.contains(QString::fromStdString(file))) << questions[0].text.toStdString();
        EXPECT_TRUE(questions[0].text.contains(QStringLiteral("could not be read completely")));
        for (const auto& q : questions)
            EXPECT_EQ(q.buttons, MessageButtons::YesNoCancel);
    }

    switch (c.outcome) {
    case Outcome::SavedWithoutAsking:
    case Outcome::SavedOver: {
        const FileMarks saved = ReadMarks(file);
        EXPECT_TRUE(saved.whole);
        EXPECT_EQ(saved.labels.size(), marksRead + 1);
        EXPECT_EQ(saved.cells, cellsRead);
        EXPECT_EQ(saved.comment, commentRead);
        break;
    }
    case Outcome::SavedElsewhere: {
        EXPECT_EQ(ReadBytes(file), bytes);
        const FileMarks saved = ReadMarks(elsewhere.toStdString());
        EXPECT_TRUE(saved.whole);
        EXPECT_EQ(saved.labels.size(), marksRead + 1);
        break;
    }
    case Outcome::StaysOpen:
        EXPECT_EQ(ReadBytes(file), bytes);
        ASSERT_EQ(space.docs->DocumentCount(), 1);
        EXPECT_EQ(AnnotationsOf(*space.docs->Document(0)).m_listMarks.size(), marksRead + 1);
        // Closed after all, without the marks.
        space.messages.reset();
        space.messages.answerMessage(MessageResult::No);
        space.messages.answerMessage(MessageResult::No);
        EXPECT_TRUE(CloseActive(space));
        EXPECT_EQ(ReadBytes(file), bytes);
        break;
    case Outcome::Discarded:
    case Outcome::Untouched: EXPECT_EQ(ReadBytes(file), bytes); break;
    }
    EXPECT_FALSE(QFileInfo::exists(elsewhere) && c.outcome != Outcome::SavedElsewhere);
}

const auto kNoDamage = [](const std::string& b) { return b; };
const auto kWithoutFinalEmptyLine = [](const std::string& b) { return b.substr(0, b.size() - 4); };
const auto kCut = [](const std::string& b) { return b.substr(0, b.find("markid=4") + 25); };
const auto kUnknownKey = [](const std::string& b) { return Replace(b, "stroke=2;\r\n", "stroke=2;\r\nlayer=2;\r\n"); };
const auto kSemicolonInComment = [](const std::string& b) { return Replace(b, "comment=mark 2;", "comment=mark; 2;"); };
const auto kLegacyComment = [](const std::string& b) {
    return Replace(Replace(b, "comment=mark 3;", "comment=gro\xDF;"), "comment=mark 1;", "comment=gro\xC3\x9F;");
};
const auto kForeign = [](const std::string& b) { return "<html><body>Not Found</body></html>\r\n" + b; };
const auto kOverLimit = [](const std::string& b) {
    return b + std::string(static_cast<size_t>(markinfo::kMaxFileBytes), ' ');
};

INSTANTIATE_TEST_SUITE_P(
    Files, CloseQuestionTest,
    ::testing::Values(
        CloseCase{"Intact", kNoDamage, true, {}, false, Outcome::SavedWithoutAsking},
        CloseCase{"WithoutFinalEmptyLine", kWithoutFinalEmptyLine, true, {}, false, Outcome::SavedWithoutAsking},
        CloseCase{"CutNothingDrawn", kCut, false, {}, false, Outcome::Untouched},
        CloseCase{"CutCancelled", kCut, true, {MessageResult::Cancel}, false, Outcome::StaysOpen},
        CloseCase{"UnknownKeySavedOver", kUnknownKey, true, {MessageResult::Yes}, false, Outcome::SavedOver},
        CloseCase{"SemicolonInCommentSavedElsewhere",
                  kSemicolonInComment,
                  true,
                  {MessageResult::No, MessageResult::Yes},
                  true,
                  Outcome::SavedElsewhere},
        CloseCase{"LegacyCommentDiscarded",
                  kLegacyComment,
                  true,
                  {MessageResult::No, MessageResult::No},
                  false,
                  Outcome::Discarded},
        CloseCase{"ForeignTextDialogCancelled",
                  kForeign,
                  true,
                  {MessageResult::No, MessageResult::Yes},
                  false,
                  Outcome::StaysOpen},
        CloseCase{"OverTheSizeLimitSavedOver", kOverLimit, true, {MessageResult::Yes}, false, Outcome::SavedOver},
        CloseCase{"CutSecondQuestionCancelled",
                  kCut,
                  true,
                  {MessageResult::No, MessageResult::Cancel},
                  false,
                  Outcome::StaysOpen}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

// ---- Another program writes the file while the slide is open ------------------------------------

struct OtherWriteCase {
    const char* name;
    std::function<std::string(const std::string&)> write;  // from the file as the slide opened it
    bool draw;                                             // a rectangle drawn before the close
    std::vector<MessageResult> answers;                    // to the questions closing asks
    bool kept;                                             // the file stays as the other program left it
};
void PrintTo(const OtherWriteCase& c, std::ostream* out) { *out << c.name; }

using OtherWriteTest = MarkFileTest<::testing::TestWithParam<OtherWriteCase>>;

// What a window shows of its slide's marks: labels and places, cell marks
// by class and point, class counts and the slide comment.
struct Held {
    std::vector<std::string> labels;
    std::vector<CRect> rects;
    std::vector<std::array<int, 3>> cells;
    std::vector<int> counts;
    std::string comment;
    bool operator==(const Held&) const = default;
};
void PrintTo(const Held& h, std::ostream* out)
{
    *out << h.labels.size() << " marks, " << h.cells.size() << " cell marks, comment \"" << h.comment << "\"";
}
Held HeldBy(const CFarrowDoc& doc)
{
    const CDocumentAnnotations& part = AnnotationsOf(doc);
    Held held;
    for (const CDrawObj* m : part.m_listMarks) {
        held.labels.push_back(m->m_strLabel);
        held.rects.push_back(m->m_rcMark);
    }
    for (const CCellMarkObj* c : part.m_listCellMarks)
        held.cells.push_back({c->GetClass(), c->GetPosition().x, c->GetPosition().y});
    held.counts.assign(std::begin(part.m_nCellCounts), std::end(part.m_nCellCounts));
    held.comment = part.m_strComment;
    return held;
}

// Between the window's read of the slide's file and its close, another
// program empties the file (as a writer that crashed or met a full disk
// leaves it) or writes a comment with a byte no code page decodes. Nothing
// the window holds is lost: an emptied file gets all of it back without a
// question; a file that cannot be read completely is asked about, as at the
// open, and stays as it is unless the user says otherwise.
TEST_P(OtherWriteTest, NothingTheWindowHoldsIsLost)
{
    const OtherWriteCase& c = GetParam();
    const QString slide = OwnSlide(temp, QStringLiteral("OTHER"));
    WriteMarks(slide, 5, 3);
    const std::string file = MarkFileOf(slide);
    Workspace space;
    CFarrowView* view = space.Open(slide);
    ASSERT_NE(view, nullptr);
    if (c.draw)
        DrawRectangle(space, view, 0);
    const Held held = HeldBy(*view->GetDocument());
    ASSERT_EQ(held.labels.size(), c.draw ? 6u : 5u);

    const std::string written = c.write(ReadBytes(file));
    WriteBytes(file, written);
    for (MessageResult answer : c.answers)
        space.messages.answerMessage(answer);
    ASSERT_TRUE(CloseActive(space));
    EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
    EXPECT_EQ(space.messages.pendingAnswers(), 0);
    const auto questions = space.messages.calls(ScriptedMessageService::Kind::Message);
    ASSERT_EQ(questions.size(), c.answers.size());
    if (!questions.empty()) {
        EXPECT_TRUE(questions[0].text.contains(QStringLiteral("could not be read completely")));
    }

    if (c.kept) {
        EXPECT_EQ(ReadBytes(file), written);
        return;
    }
    EXPECT_TRUE(ReadMarks(file).whole);
    CFarrowView* reopened = space.Open(slide);
    ASSERT_NE(reopened, nullptr);
    EXPECT_FALSE(reopened->GetDocument()->IsMarkInfoUnreadable());
    EXPECT_EQ(HeldBy(*reopened->GetDocument()), held);
}

const auto kEmptied = [](const std::string&) { return std::string(); };
const auto kCommentNoCodePageDecodes = [](const std::string& b) {
    return Replace(b, "comment=the slide's comment;", "comment=caf\xE9;");
};

INSTANTIATE_TEST_SUITE_P(
    Writes, OtherWriteTest,
    ::testing::Values(OtherWriteCase{"Emptied", kEmptied, true, {}, false},
                      OtherWriteCase{"EmptiedNothingDrawn", kEmptied, false, {}, false},
                      OtherWriteCase{"CommentNoCodePageDecodesClosedWithout",
                                     kCommentNoCodePageDecodes,
                                     true,
                                     {MessageResult::No, MessageResult::No},
                                     true}),
    [](const ::testing::TestParamInfo<OtherWriteCase>& info) { return info.param.name; });

// Quitting the program asks too; Cancel keeps the program and the slide.
TEST_F(MarkFileWindows, QuittingAsksAndCancelKeepsTheProgramOpen)
{
    const QString slide = OwnSlide(temp, QStringLiteral("QUIT"));
    WriteMarks(slide, 5, 2);
    const std::string file = MarkFileOf(slide);
    const std::string cut = kCut(ReadBytes(file));
    WriteBytes(file, cut);
    Workspace space;
    CFarrowView* view = space.Open(slide);
    ASSERT_NE(view, nullptr);
    DrawRectangle(space, view, 0);
    space.messages.answerMessage(MessageResult::Cancel);
    ASSERT_TRUE(space.frame.OnCmdMsg(ids::cmd::AppExit));
    EXPECT_TRUE(space.frame.isVisible());
    EXPECT_EQ(space.docs->DocumentCount(), 1);
    // Saved over the file on the second try.
    space.messages.answerMessage(MessageResult::Yes);
    ASSERT_TRUE(space.frame.OnCmdMsg(ids::cmd::AppExit));
    ASSERT_TRUE(WaitFor([&] { return space.docs->DocumentCount() == 0; }));
    const FileMarks saved = ReadMarks(file);
    EXPECT_TRUE(saved.whole);
    EXPECT_EQ(saved.labels.size(), 4u);  // three read before the cut and the one drawn
    EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
}

// ---- Closing when the marks cannot be saved ---------------------------------------------------

// What keeps the save from writing: the mark folder is a file (nothing can
// be made in it), or the disk takes no more (a file size limit lower than
// the file, which fails the write as a full disk does).
enum class Blocker { FolderIsAFile, DiskFull };

struct FailedSaveCase {
    const char* name;
    Blocker blocker;
    int command;  // File > Close or File > Exit
    std::vector<MessageResult> answers;
    bool chooseFile;  // Yes: the save dialog gives a file (else it is cancelled)
    Outcome outcome;  // StaysOpen, SavedElsewhere or Discarded
};

void PrintTo(const FailedSaveCase& c, std::ostream* out) { *out << c.name; }

using FailedSaveTest = MarkFileTest<::testing::TestWithParam<FailedSaveCase>>;

TEST_P(FailedSaveTest, ClosingSaysWhyAndOffersAnotherNameOrToStay)
{
    const FailedSaveCase& c = GetParam();
    const QString slide = OwnSlide(temp, QStringLiteral("FAIL"));
    WriteMarks(slide, 5, 2);
    const std::string file = MarkFileOf(slide);
    const std::string folder = QFileInfo(QString::fromStdString(file)).path().toStdString();
    if (c.blocker == Blocker::FolderIsAFile) {
        std::filesystem::remove_all(folder);
        testsupport::BlockFolder(folder);
    }
    const std::string before = ReadBytes(c.blocker == Blocker::FolderIsAFile ? folder : file);
    const QString elsewhere = temp.path() + "/elsewhere.txt";

    Workspace space;
    space.frame.activateWindow();
    CFarrowView* view = space.Open(slide);
    ASSERT_NE(view, nullptr);
    const size_t marksRead = AnnotationsOf(*view->GetDocument()).m_listMarks.size();
    ASSERT_EQ(marksRead, c.blocker == Blocker::FolderIsAFile ? 0u : 5u);
    DrawRectangle(space, view, 0);
    ASSERT_EQ(AnnotationsOf(*view->GetDocument()).m_listMarks.size(), marksRead + 1);

    for (MessageResult answer : c.answers)
        space.messages.answerMessage(answer);
    if (c.chooseFile)
        space.messages.answerSaveFile(elsewhere);
    else if (!c.answers.empty() && c.answers[0] == MessageResult::Yes)
        space.messages.answerCancel();  // the save dialog is cancelled
    {
        std::optional<testsupport::FileSizeLimit> full;
        if (c.blocker == Blocker::DiskFull) {
            full.emplace(256);
            ASSERT_TRUE(full->Active());
        }
        ChooseFromMenu(space, kFileMenu, c.command);
    }
    const bool closed = WaitFor([&] { return space.docs->DocumentCount() == 0; }, 200);
    EXPECT_EQ(closed, c.outcome != Outcome::StaysOpen);
    if (c.command == ids::cmd::AppExit) {
        EXPECT_EQ(space.frame.isVisible(), c.outcome == Outcome::StaysOpen);
    }
    EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
    EXPECT_EQ(space.messages.pendingAnswers(), 0);

    // One question: the file, the reason, and the three ways on.
    const auto questions = space.messages.calls(ScriptedMessageService::Kind::Message);
    ASSERT_EQ(questions.size(), 1u);
    const QString text = questions[0].text;
    EXPECT_TRUE(text.contains(QString::fromStdString(file))) << text.toStdString();
    EXPECT_TRUE(text.contains(c.blocker == Blocker::FolderIsAFile ? QStringLiteral("Not a directory")
                                                                  : QStringLiteral("File too large")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("another name"))) << text.toStdString();
    EXPECT_EQ(questions[0].buttons, MessageButtons::YesNoCancel);
    EXPECT_EQ(questions[0].icon, lumavo::ui::MessageIcon::Stop);

    switch (c.outcome) {
    case Outcome::StaysOpen: {
        ASSERT_EQ(space.docs->DocumentCount(), 1);
        EXPECT_EQ(AnnotationsOf(*space.docs->Document(0)).m_listMarks.size(), marksRead + 1);
        EXPECT_EQ(ReadBytes(c.blocker == Blocker::FolderIsAFile ? folder : file), before);
        // Once there is room again, closing saves without a word.
        if (c.blocker == Blocker::FolderIsAFile)
            std::filesystem::remove(folder);
        space.messages.reset();
        EXPECT_TRUE(CloseActive(space));
        EXPECT_TRUE(space.messages.calls().empty());
        const FileMarks saved = ReadMarks(file);
        EXPECT_TRUE(saved.whole);
        EXPECT_EQ(saved.labels.size(), marksRead + 1);
        break;
    }
    case Outcome::SavedElsewhere: {
        const FileMarks saved = ReadMarks(elsewhere.toStdString());
        EXPECT_TRUE(saved.whole);
        EXPECT_EQ(saved.labels.size(), marksRead + 1);
        EXPECT_EQ(ReadBytes(folder), before);
        break;
    }
    case Outcome::Discarded: EXPECT_EQ(ReadBytes(c.blocker == Blocker::FolderIsAFile ? folder : file), before); break;
    default: ADD_FAILURE() << "no such outcome here";
    }
    EXPECT_EQ(QFileInfo::exists(elsewhere), c.outcome == Outcome::SavedElsewhere);
}

INSTANTIATE_TEST_SUITE_P(Failures, FailedSaveTest,
                         ::testing::Values(FailedSaveCase{"FolderCloseCancelled",
                                                          Blocker::FolderIsAFile,
                                                          ids::cmd::FileClose,
                                                          {MessageResult::Cancel},
                                                          false,
                                                          Outcome::StaysOpen},
                                           FailedSaveCase{"FolderCloseSavedElsewhere",
                                                          Blocker::FolderIsAFile,
                                                          ids::cmd::FileClose,
                                                          {MessageResult::Yes},
                                                          true,
                                                          Outcome::SavedElsewhere},
                                           FailedSaveCase{"FolderCloseDialogCancelled",
                                                          Blocker::FolderIsAFile,
                                                          ids::cmd::FileClose,
                                                          {MessageResult::Yes},
                                                          false,
                                                          Outcome::StaysOpen},
                                           FailedSaveCase{"FolderCloseDiscarded",
                                                          Blocker::FolderIsAFile,
                                                          ids::cmd::FileClose,
                                                          {MessageResult::No},
                                                          false,
                                                          Outcome::Discarded},
                                           FailedSaveCase{"FolderExitCancelled",
                                                          Blocker::FolderIsAFile,
                                                          ids::cmd::AppExit,
                                                          {MessageResult::Cancel},
                                                          false,
                                                          Outcome::StaysOpen},
                                           FailedSaveCase{"FolderExitSavedElsewhere",
                                                          Blocker::FolderIsAFile,
                                                          ids::cmd::AppExit,
                                                          {MessageResult::Yes},
                                                          true,
                                                          Outcome::SavedElsewhere},
                                           FailedSaveCase{"FullCloseCancelled",
                                                          Blocker::DiskFull,
                                                          ids::cmd::FileClose,
                                                          {MessageResult::Cancel},
                                                          false,
                                                          Outcome::StaysOpen},
                                           FailedSaveCase{"FullExitCancelled",
                                                          Blocker::DiskFull,
                                                          ids::cmd::AppExit,
                                                          {MessageResult::Cancel},
                                                          false,
                                                          Outcome::StaysOpen},
                                           FailedSaveCase{"FullExitDiscarded",
                                                          Blocker::DiskFull,
                                                          ids::cmd::AppExit,
                                                          {MessageResult::No},
                                                          false,
                                                          Outcome::Discarded}),
                         [](const ::testing::TestParamInfo<FailedSaveCase>& info) { return info.param.name; });

// Plays the user through another service and, once a message whose text
// holds `trigger` has been answered, runs `then`: what changes in the
// world right after the user's answer.
class AfterAnswer final : public lumavo::ui::MessageService {
public:
    AfterAnswer(lumavo::ui::MessageService& inner, QString trigger, std::function<void()> then)
        : m_inner(inner), m_trigger(std::move(trigger)), m_then(std::move(then))
    {
    }
    MessageResult showMessage(QWidget* parent, const QString& text, const QString& caption,
                              lumavo::ui::MessageIcon icon, MessageButtons buttons) override
    {
        const MessageResult result = m_inner.showMessage(parent, text, caption, icon, buttons);
        if (m_then && text.contains(m_trigger))
            std::exchange(m_then, nullptr)();
        return result;
    }
    lumavo::ui::FileDialogResult getOpenFile(QWidget* parent, const lumavo::ui::FileDialogOptions& o) override
    {
        return m_inner.getOpenFile(parent, o);
    }
    lumavo::ui::FileDialogResult getSaveFile(QWidget* parent, const lumavo::ui::FileDialogOptions& o) override
    {
        return m_inner.getSaveFile(parent, o);
    }
    std::optional<QColor> getColor(QWidget* parent, const QColor& initial, const QString& title) override
    {
        return m_inner.getColor(parent, initial, title);
    }
    std::optional<QFont> getFont(QWidget* parent, const QFont& initial, const QString& title) override
    {
        return m_inner.getFont(parent, initial, title);
    }
    std::optional<QString> getFolder(QWidget* parent, const QString& title, const QString& start) override
    {
        return m_inner.getFolder(parent, title, start);
    }
    int runDialog(QDialog& dialog) override { return m_inner.runDialog(dialog); }
    std::unique_ptr<lumavo::ui::ProgressNote> showProgress(QWidget* parent, const QString& text,
                                                           const QString& caption) override
    {
        return m_inner.showProgress(parent, text, caption);
    }
    // Whether the answer came.
    bool Ran() const { return !m_then; }

private:
    lumavo::ui::MessageService& m_inner;
    QString m_trigger;
    std::function<void()> m_then;
};

// "No" to a failed save closes the slide without its changes: the file
// stays as it was, also when it could be written again right after the
// answer, before the document is gone.
TEST_F(MarkFileWindows, ClosingWithoutTheChangesLeavesTheFileAsItWas)
{
    for (const Blocker blocker : {Blocker::FolderIsAFile, Blocker::DiskFull}) {
        for (const int command : {ids::cmd::FileClose, ids::cmd::AppExit}) {
            const bool folderBlocked = blocker == Blocker::FolderIsAFile;
            SCOPED_TRACE(std::string(folderBlocked ? "folder" : "full") + " " + std::to_string(command));
            const QString slide =
                OwnSlide(temp, QStringLiteral("DROP%1%2").arg(folderBlocked ? 'F' : 'D').arg(command));
            WriteMarks(slide, 3, 1);
            const std::string file = MarkFileOf(slide);
            const std::string folder = QFileInfo(QString::fromStdString(file)).path().toStdString();
            if (folderBlocked) {
                std::filesystem::remove_all(folder);
                testsupport::BlockFolder(folder);
            }
            const std::string before = folderBlocked ? std::string() : ReadBytes(file);

            Workspace space;
            space.frame.activateWindow();
            CFarrowView* view = space.Open(slide);
            ASSERT_NE(view, nullptr);
            const size_t marksRead = AnnotationsOf(*view->GetDocument()).m_listMarks.size();
            DrawRectangle(space, view, 0);
            ASSERT_EQ(AnnotationsOf(*view->GetDocument()).m_listMarks.size(), marksRead + 1);

            std::optional<testsupport::FileSizeLimit> full;
            if (!folderBlocked) {
                full.emplace(256);
                ASSERT_TRUE(full->Active());
            }
            // Right after the answer the file can be written again.
            AfterAnswer user(space.messages, QStringLiteral("another name"), [&] {
                full.reset();
                if (folderBlocked)
                    std::filesystem::remove(folder);
            });
            lumavo::ui::ScopedMessageService useUser(user);
            space.messages.answerMessage(MessageResult::No);
            ChooseFromMenu(space, kFileMenu, command);
            ASSERT_TRUE(WaitFor([&] { return space.docs->DocumentCount() == 0; }, 200));
            EXPECT_TRUE(user.Ran());
            EXPECT_EQ(space.messages.pendingAnswers(), 0);
            EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
            if (folderBlocked)
                EXPECT_FALSE(std::filesystem::exists(folder));
            else
                EXPECT_EQ(ReadBytes(file), before);
        }
    }
}

// Save Mark Info and Save Mark Info As say why a save failed, and never
// that it worked.
TEST_F(MarkFileWindows, ASaveOnRequestThatFailsSaysWhy)
{
    const QString slide = OwnSlide(temp, QStringLiteral("REQ"));
    const std::string file = MarkFileOf(slide);
    const std::string folder = QFileInfo(QString::fromStdString(file)).path().toStdString();
    testsupport::BlockFolder(folder);
    Workspace space;
    space.frame.activateWindow();
    CFarrowView* view = space.Open(slide);
    ASSERT_NE(view, nullptr);
    DrawRectangle(space, view, 0);

    space.messages.answerMessage(MessageResult::Ok);
    ChooseFromMenu(space, kFileMenu, ids::cmd::SaveMarkInfo);
    const QString blockedAs = QString::fromStdString(folder) + "/notes.txt";
    space.messages.answerSaveFile(blockedAs);
    space.messages.answerMessage(MessageResult::Ok);
    ChooseFromMenu(space, kFileMenu, ids::cmd::SaveMarkInfoAs);
    const auto told = space.messages.calls(ScriptedMessageService::Kind::Message);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].text.toStdString(), "The marks could not be saved to " + file + ": Not a directory.");
    EXPECT_EQ(told[1].text, "The marks could not be saved to " + blockedAs + ": Not a directory.");
    for (const auto& t : told) {
        EXPECT_EQ(t.buttons, MessageButtons::Ok);
        EXPECT_EQ(t.icon, lumavo::ui::MessageIcon::Stop);
    }
    EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
    EXPECT_EQ(space.docs->DocumentCount(), 1);

    // Once the folder can be made, Save Mark Info writes and says nothing.
    std::filesystem::remove(folder);
    space.messages.reset();
    ChooseFromMenu(space, kFileMenu, ids::cmd::SaveMarkInfo);
    EXPECT_TRUE(space.messages.calls().empty());
    EXPECT_EQ(ReadMarks(file).labels.size(), 1u);
}

// ---- Load Mark Info From.. ---------------------------------------------------------------------

TEST_F(MarkFileWindows, LoadingAFileTheSlideHoldsAddsNothingTwiceAndTheViewFollowsIt)
{
    const QString slide = OwnSlide(temp, QStringLiteral("LOAD"));
    // Four marks, nineteen cell marks, and a part shown at 20 x.
    const CRect stored(1000, 800, 2000, 1600);
    WriteMarks(slide, 4, 19, stored, 0.5);
    const std::string file = MarkFileOf(slide);
    Workspace space;
    CFarrowView* view = space.Open(slide);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitFor([&] { return view->isVisible() && view->width() > 400; }));
    CFarrowDoc* doc = view->GetDocument();
    const CDocumentAnnotations& part = AnnotationsOf(*doc);
    ASSERT_EQ(part.m_listMarks.size(), 4u);
    ASSERT_EQ(part.m_listCellMarks.size(), 19u);
    const std::vector<int> counts(std::begin(part.m_nCellCounts), std::end(part.m_nCellCounts));
    EXPECT_EQ(counts, (std::vector<int>{7, 6, 6, 0, 0}));
    // The window shows the whole slide, fitted.
    ASSERT_LT(doc->m_dViewScale, 0.4);

    space.messages.answerOpenFile({QString::fromStdString(file)});
    ASSERT_TRUE(space.frame.OnCmdMsg(ids::cmd::LoadMarkInfoFrom));
    EXPECT_EQ(part.m_listMarks.size(), 4u);
    EXPECT_EQ(part.m_listCellMarks.size(), 19u);
    EXPECT_EQ(std::vector<int>(std::begin(part.m_nCellCounts), std::end(part.m_nCellCounts)), counts);

    // The part the file stores is shown, and the zoom field, the slider and
    // the navigation overlay agree with it.
    EXPECT_DOUBLE_EQ(doc->m_dViewScale, 0.5);
    EXPECT_NEAR((doc->m_rcViewPos.left + doc->m_rcViewPos.right) / 2.0, 1500, 4);
    EXPECT_NEAR((doc->m_rcViewPos.top + doc->m_rcViewPos.bottom) / 2.0, 1200, 4);
    lumavo::app::CZoomSliderBar* bar = space.frame.m_wndZoomBar;
    EXPECT_EQ(bar->MagnificationField()->text(), QStringLiteral("20.00 x"));
    const float slider = bar->SliderPosition();
    const CRect shown = doc->m_rcViewPos;
    CRect fromOverlay = view->m_rcImage;
    ASSERT_TRUE(doc->UpdateVisibleRect(fromOverlay));
    EXPECT_EQ(doc->m_rcViewPos, shown);
    view->SetZoom(0.5, true);
    EXPECT_EQ(bar->SliderPosition(), slider);
    EXPECT_EQ(doc->m_rcViewPos, shown);

    // A file with one mark and one cell mark more adds just those.
    CFarrowDoc more(nullptr, std::make_unique<CDocumentAnnotations>());
    ASSERT_EQ(markinfo::ReadMarkInfoFile(more, file).status, markinfo::ReadStatus::Read);
    more.AddMark(new CDrawRect(CRect(50, 60, 70, 80)));
    auto* cell = new CCellMarkObj;
    cell->SetClass(5);
    cell->SetPosition(90, 90);
    more.AddCellMark(cell);
    const QString moreFile = temp.path() + "/more.txt";
    ASSERT_TRUE(markinfo::WriteMarkInfoFile(more, moreFile.toStdString()));
    space.messages.answerOpenFile({moreFile});
    ASSERT_TRUE(space.frame.OnCmdMsg(ids::cmd::LoadMarkInfoFrom));
    EXPECT_EQ(part.m_listMarks.size(), 5u);
    EXPECT_EQ(part.m_listCellMarks.size(), 20u);
    EXPECT_EQ(part.m_nCellCounts[4], 1);

    // What closing writes has no doubles either.
    ASSERT_TRUE(CloseActive(space));
    const FileMarks saved = ReadMarks(file);
    EXPECT_EQ(saved.labels.size(), 5u);
    EXPECT_EQ(saved.cells, 20);
    EXPECT_EQ(std::vector<int>(std::begin(saved.counts), std::end(saved.counts)), (std::vector<int>{7, 6, 6, 0, 1}));
    EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
}

}  // namespace
