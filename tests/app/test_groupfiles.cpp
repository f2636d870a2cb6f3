// The Open Group Files dialog in the real main window with the slide
// document template: thumbnails of local slides and of slides served by the
// nginx and FTP servers on 127.0.0.1 (tests/net/servers.sh), compared with
// each slide's overview; open, remove and Change RB driven by mouse and
// keys; a stalled server; the remote-open dialog filled from "config.txt";
// the last HTTP slide not opened twice.

#include "ViewTestSupport.h"

#include "NetTestEnv.h"
#include "ScriptedPeer.h"
#include "app/GroupFilesDlg.h"
#include "app/GroupThumbnails.h"
#include "app/RemoteOpenDlg.h"
#include "platform/DialogSlot.h"
#include "platform/DibStretch.h"
#include "res/ResourceIds.h"
#include "res/ui/DialogBuilder.h"
#include "slide/TmapFormat.h"
#include "support/BrokenSlides.h"
#include "support/TempEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/resource.h>
#include <unistd.h>

using namespace viewtest;
using lumavo::app::CGroupFilesDlg;
using lumavo::app::CThumbListCtrl;
using lumavo::app::RemoteOpenValues;
using lumavo::ui::DialogBuilder;
using lumavo::ui::ScriptedMessageService;
namespace ids = lumavo::res::ids;
namespace fs = std::filesystem;

namespace {

// Copies the small fixture slide (index and data files) into folder.
QString CopySmallSlide(const fs::path& folder)
{
    fs::create_directories(folder);
    const fs::path source = fs::path(SmallSlide().path.toStdString()).parent_path();
    for (const auto& e : fs::directory_iterator(source))
        if (e.path().filename().string().rfind("SMALL.", 0) == 0)
            fs::copy_file(e.path(), folder / e.path().filename(), fs::copy_options::overwrite_existing);
    return QString::fromStdString((folder / "SMALL.TMAP").string());
}

uint8_t RedBlueByte(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(tmap::kOffRedBlue))
        return 0xEE;
    char c = 0;
    f.getChar(&c);
    return static_cast<uint8_t>(c);
}

// The index of the slide at path rewritten in place as version 4, as older
// scanners wrote it: a 60-byte header whose red/blue byte is 0, and tile
// records in that version's own layout (without the displacements of
// version 5). The reader takes such a slide for one with red and blue
// swapped.
bool RewriteAsVersion4(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray v5 = file.readAll();
    file.close();
    if (v5.size() < tmap::kHeaderSize)
        return false;
    TMAPHeader h;
    std::memcpy(h.bytes, v5.constData(), tmap::kHeaderSize);
    const qsizetype tiles = h.TileRecordCount(), levels = h.LevelRecordCount();
    const qsizetype levelsAt = tmap::kHeaderSize + tiles * tmap::kTileRecordSize;
    if (tiles < 0 || levels < 0 || v5.size() < levelsAt + levels * tmap::kLevelRecordSize)
        return false;
    QByteArray records;
    unsigned sum = 0;  // over the records as the reader makes them of version 4
    for (qsizetype i = 0; i < tiles; ++i) {
        QByteArray r = v5.mid(tmap::kHeaderSize + i * tmap::kTileRecordSize, tmap::kTileRecordSize);
        r.replace(2, 6, QByteArray(6, '\0'));
        for (char c : r)
            sum += static_cast<uint8_t>(c);
        // Data file, layer, two unused bytes; then column, row, x, y and
        // the entries as in version 5.
        records += r.left(4) + r.mid(8);
    }
    const QByteArray levelRecords = v5.mid(levelsAt, levels * tmap::kLevelRecordSize);
    for (char c : levelRecords)
        sum += static_cast<uint8_t>(c);
    records += levelRecords;
    QByteArray header = v5.left(tmap::kOldHeaderSize);
    header[tmap::kOffVersion] = '4';
    header[tmap::kOffRedBlue] = 0;
    header[tmap::kOffChecksum] = static_cast<char>(sum & 0xFF);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(header + records) > 0;
}

// The small slide served by both servers under a folder of this process.
class Served {
public:
    Served() : m_folder("group-" + std::to_string(::getpid()))
    {
        for (const char* root : {"www", "ftp"})
            CopySmallSlide(fs::path(NetServers::Get().root) / root / m_folder);
    }
    ~Served()
    {
        std::error_code ec;
        for (const char* root : {"www", "ftp"})
            fs::remove_all(fs::path(NetServers::Get().root) / root / m_folder, ec);
    }
    QString HttpUrl() const
    {
        return QString::fromStdString(NetServers::Get().HttpUrl("/" + m_folder + "/SMALL.TMAP"));
    }
    QString FtpListed() const
    {
        return QStringLiteral("ftp://127.0.0.1:%1/%2/SMALL.TMAP")
            .arg(NetServers::Get().ftpPort)
            .arg(QString::fromStdString(m_folder));
    }

private:
    std::string m_folder;
};

class GroupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        space.frame.show();
        // The login of the FTP server, as given in this run.
        const NetServers& s = NetServers::Get();
        space.frame.m_remote.host = QStringLiteral("127.0.0.1");
        space.frame.m_remote.port = s.ftpPort;
        space.frame.m_remote.user = QString::fromStdString(s.ftpUser);
        space.frame.m_remote.password = QString::fromStdString(s.ftpPassword);
    }
    void TearDown() override
    {
        if (space.frame.m_bGroupDlgShown)
            space.frame.OnCmdMsg(ids::cmd::OpenGroupFiles);
        ASSERT_TRUE(WaitFor([&] { return !g_slotGroupFiles.IsOpen(); }));
    }

    // "Open Group Files..." from the menu's command; waits for the list.
    CGroupFilesDlg* OpenDialog()
    {
        EXPECT_TRUE(space.frame.IsCommandEnabled(ids::cmd::OpenGroupFiles));
        EXPECT_TRUE(space.frame.OnCmdMsg(ids::cmd::OpenGroupFiles));
        auto* dialog = g_slotGroupFiles.GetDialogAs<CGroupFilesDlg>();
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return nullptr;
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(space.frame.m_bGroupDlgShown);
        EXPECT_TRUE(WaitFor([&] { return !dialog->IsLoading(); }, 30000));
        return dialog;
    }

    QStringList Items(const CGroupFilesDlg& dialog) const
    {
        QStringList texts;
        for (int i = 0; i < dialog.List()->count(); ++i)
            texts.append(dialog.List()->item(i)->text());
        return texts;
    }

    // The overview of a slide as its document holds it after a local open.
    std::unique_ptr<CDib> Overview(const QString& path)
    {
        LoneView lone(path, 400, 300);
        EXPECT_TRUE(lone.opened);
        if (!lone.opened || !lone.doc.m_pOverviewDib)
            return nullptr;
        return std::make_unique<CDib>(*lone.doc.m_pOverviewDib);
    }

    // A thumbnail is the overview decoded at a half, a quarter or an eighth
    // of its size, the smallest still at least kThumbnailMinWidth x
    // kThumbnailMinHeight: each of its pixels is close to the mean of the
    // overview's pixels it stands for.
    static void ExpectThumbnailOf(const CDib& thumb, const CDib& overview)
    {
        const int w = overview.GetWidth(), h = overview.GetHeight();
        int k = 1;
        while (k < 8 && (w + 2 * k - 1) / (2 * k) >= lumavo::app::kThumbnailMinWidth &&
               (h + 2 * k - 1) / (2 * k) >= lumavo::app::kThumbnailMinHeight)
            k *= 2;
        ASSERT_EQ(thumb.GetWidth(), (w + k - 1) / k);
        ASSERT_EQ(thumb.GetHeight(), (h + k - 1) / k);
        ASSERT_LT(thumb.GetWidth(), w);  // never the whole overview
        int64_t difference = 0, count = 0;
        for (int y = 0; y + 1 < thumb.GetHeight(); ++y)
            for (int x = 0; x + 1 < thumb.GetWidth(); ++x)
                for (int c = 0; c < 3; ++c) {
                    int sum = 0;
                    for (int dy = 0; dy < k; ++dy)
                        for (int dx = 0; dx < k; ++dx)
                            sum += overview.GetRow(y * k + dy)[(x * k + dx) * 3 + c];
                    difference += std::abs(thumb.GetRow(y)[x * 3 + c] - sum / (k * k));
                    ++count;
                }
        EXPECT_LT(static_cast<double>(difference) / static_cast<double>(count), 3.0);
    }

    // Item i shows exactly `overview` stretched into its picture area, in
    // the dialog's window as a whole.
    void ShowsOverview(CGroupFilesDlg& dialog, int i, const CDib& overview)
    {
        CThumbListCtrl* list = dialog.List();
        const QRect inList = list->ThumbnailRect(i);
        ASSERT_FALSE(inList.isEmpty());
        EXPECT_EQ(inList.size(), QSize(CThumbListCtrl::kThumbWidth, CThumbListCtrl::kThumbHeight));
        const QRect area = inList.translated(list->viewport()->mapTo(&dialog, QPoint(0, 0)));
        const QImage shown = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QImage expected(shown.size(), QImage::Format_RGB32);
        expected.fill(Qt::magenta);
        {
            QPainter p(&expected);
            StretchDib(p, area.left(), area.top(), area.width(), area.height(), overview, 0, 0,
                       overview.GetWidth(), overview.GetHeight());
        }
        int differing = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                differing += shown.pixel(x, y) != expected.pixel(x, y);
        EXPECT_EQ(differing, 0) << "item " << i;
    }

    void ClickButton(CGroupFilesDlg& dialog, int id)
    {
        auto* button = DialogBuilder::control<QAbstractButton>(&dialog, id);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Press, release, then the second press that the platform reports as a
    // double click, and its release.
    void DoubleClick(CGroupFilesDlg& dialog, QPoint at)
    {
        QWidget* viewport = dialog.List()->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    }
    void ClickItem(CGroupFilesDlg& dialog, int i, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(dialog.List()->viewport(), Qt::LeftButton, modifiers,
                          dialog.List()->visualItemRect(dialog.List()->item(i)).center());
    }

    TempEnvironment env;
    Workspace space;
};

TEST_F(GroupTest, LocalAndRemoteSlidesShowTheirOverviewsInListOrder)
{
    Served served;
    const QString local = SmallSlide().path;
    space.frame.m_arrFileList = {served.HttpUrl(), BrokenSlide(), local, served.FtpListed(),
                                 TempPath(QStringLiteral("MISSING.TMAP"))};
    CGroupFilesDlg* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    // The broken and the missing slide are left out, without a message.
    EXPECT_EQ(Items(*dialog), (QStringList{served.HttpUrl(), local, served.FtpListed()}));
    EXPECT_TRUE(space.messages.calls().empty());
    EXPECT_EQ(dialog->List()->ThumbnailCount(), 3);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("DblClick one to open it"));

    const std::unique_ptr<CDib> overview = Overview(local);
    ASSERT_NE(overview, nullptr);
    // The focus frame of the current item leaves its picture alone.
    dialog->activateWindow();
    dialog->List()->setFocus();
    dialog->List()->setCurrentRow(1);
    // Every server gives the local file's thumbnail, byte for byte.
    const CDib* localThumb = dialog->List()->ThumbnailOf(1);
    ASSERT_NE(localThumb, nullptr);
    ExpectThumbnailOf(*localThumb, *overview);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const CDib* thumb = dialog->List()->ThumbnailOf(i);
        ASSERT_NE(thumb, nullptr);
        ASSERT_EQ(thumb->GetWidth(), localThumb->GetWidth());
        ASSERT_EQ(thumb->GetHeight(), localThumb->GetHeight());
        EXPECT_EQ(std::vector<uint8_t>(thumb->GetDIBData(), thumb->GetDIBData() + thumb->GetDataSize()),
                  std::vector<uint8_t>(localThumb->GetDIBData(), localThumb->GetDIBData() + localThumb->GetDataSize()));
        ShowsOverview(*dialog, i, *thumb);
    }
}

TEST_F(GroupTest, TogglingTwiceClosesAndTheCloseBoxEndsTheDialog)
{
    space.frame.m_arrFileList = {SmallSlide().path};
    CGroupFilesDlg* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    QPointer<CGroupFilesDlg> first(dialog);
    ASSERT_TRUE(space.frame.OnCmdMsg(ids::cmd::OpenGroupFiles));
    EXPECT_TRUE(first.isNull());
    EXPECT_FALSE(space.frame.m_bGroupDlgShown);
    EXPECT_FALSE(g_slotGroupFiles.IsOpen());

    // The close box ends it; the next command lists the slides afresh.
    dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Items(*dialog), QStringList{SmallSlide().path});
    space.frame.m_arrFileList.append(SmallSlide().path);
    first = dialog;
    dialog->close();
    ASSERT_TRUE(WaitFor([&] { return first.isNull(); }));
    EXPECT_FALSE(space.frame.m_bGroupDlgShown);
    dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Items(*dialog), (QStringList{SmallSlide().path, SmallSlide().path}));

    // Esc only hides it: the next command closes it.
    first = dialog;
    QTest::keyClick(dialog->List(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(space.frame.m_bGroupDlgShown);
    ASSERT_TRUE(space.frame.OnCmdMsg(ids::cmd::OpenGroupFiles));
    EXPECT_TRUE(first.isNull());
}

TEST_F(GroupTest, DoubleClickOpensAndRemoveTakesTheSlideOffTheList)
{
    Served served;
    const QString a = CopySmallSlide(fs::path(TempPath(QStringLiteral("ga")).toStdString()));
    const QString b = CopySmallSlide(fs::path(TempPath(QStringLiteral("gb")).toStdString()));
    space.frame.m_arrFileList = {a, b, served.HttpUrl()};
    CGroupFilesDlg* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(Items(*dialog), (QStringList{a, b, served.HttpUrl()}));

    // A double click on empty space selects nothing and opens nothing.
    DoubleClick(*dialog, QPoint(dialog->List()->viewport()->width() - 2, dialog->List()->viewport()->height() - 2));
    EXPECT_EQ(space.docs->DocumentCount(), 0);

    DoubleClick(*dialog, dialog->List()->visualItemRect(dialog->List()->item(1)).center());
    ASSERT_TRUE(WaitFor([&] { return space.docs->DocumentCount() == 1; }));
    EXPECT_EQ(QString::fromStdString(space.docs->Document(0)->m_strSlidePath), b);

    // The remote entry opens remotely, with Enter (the default button).
    ClickItem(*dialog, 2);
    QTest::keyClick(dialog->List(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return space.docs->DocumentCount() == 2; }, 20000));
    EXPECT_EQ(space.docs->Document(1)->m_nOpenMode, CFarrowDoc::kRemoteTmap);
    EXPECT_TRUE(space.messages.calls().empty());

    // Remove the first and the last; the message tells how many.
    ClickItem(*dialog, 0);
    ClickItem(*dialog, 2, Qt::ControlModifier);
    const QStringList before = space.frame.m_arrFileList;
    ClickButton(*dialog, ids::ctl::GroupRemove);
    ASSERT_EQ(space.messages.calls().size(), 1u);
    EXPECT_EQ(space.messages.calls()[0].text, QStringLiteral("Remove 2 ."));
    EXPECT_EQ(Items(*dialog), QStringList{b});
    EXPECT_EQ(dialog->Slots().size(), 1u);
    QStringList expected = before;
    expected.removeOne(a);
    expected.removeOne(served.HttpUrl());
    EXPECT_EQ(space.frame.m_arrFileList, expected);
    ASSERT_NE(dialog->List()->ThumbnailOf(0), nullptr);
    ExpectThumbnailOf(*dialog->List()->ThumbnailOf(0), *Overview(b));
    ShowsOverview(*dialog, 0, *dialog->List()->ThumbnailOf(0));

    // Nothing selected: nothing removed.
    dialog->List()->clearSelection();
    ClickButton(*dialog, ids::ctl::GroupRemove);
    ASSERT_EQ(space.messages.calls().size(), 2u);
    EXPECT_EQ(space.messages.calls()[1].text, QStringLiteral("Remove 0 ."));
    EXPECT_EQ(Items(*dialog), QStringList{b});
}

// Open and Refresh stand inside the dialog as shown, below Add file(s), and
// answer a click given through the window at their place.
TEST_F(GroupTest, OpenAndRefreshStandInsideTheDialogAndAnswerAClick)
{
    const QString a = CopySmallSlide(fs::path(TempPath(QStringLiteral("ora")).toStdString()));
    const QString b = CopySmallSlide(fs::path(TempPath(QStringLiteral("orb")).toStdString()));
    space.frame.m_arrFileList = {a};
    CGroupFilesDlg* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(Items(*dialog), QStringList{a});
    const QRect client = dialog->rect();
    // The whole dialog shows on the screen.
    ASSERT_NE(dialog->screen(), nullptr);
    EXPECT_TRUE(dialog->screen()->availableGeometry().contains(dialog->frameGeometry()));
    auto* add = DialogBuilder::control<QAbstractButton>(dialog, ids::ctl::GroupAddFiles);
    ASSERT_NE(add, nullptr);
    for (int id : {ids::ctl::GroupOpen, ids::ctl::GroupRefresh}) {
        SCOPED_TRACE(id);
        auto* button = DialogBuilder::control<QAbstractButton>(dialog, id);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible());
        EXPECT_TRUE(client.contains(button->geometry())) << "client " << client.width() << " x " << client.height()
                                                         << ", button at y " << button->y();
        EXPECT_GE(button->y(), add->y() + add->height());
        // The dialog's window finds the button at its place.
        EXPECT_EQ(dialog->childAt(button->geometry().center()), button);
    }
    const auto clickAt = [&](int id) {
        QWidget* button = DialogBuilder::findControl(dialog, id);
        QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    };

    // Refresh reads the main window's file list again.
    space.frame.m_arrFileList.append(b);
    clickAt(ids::ctl::GroupRefresh);
    ASSERT_TRUE(WaitFor([&] { return !dialog->IsLoading() && dialog->List()->count() == 2; }, 30000));
    EXPECT_EQ(Items(*dialog), (QStringList{a, b}));

    // Open opens the selected slide.
    ClickItem(*dialog, 1);
    clickAt(ids::ctl::GroupOpen);
    ASSERT_TRUE(WaitFor([&] { return space.docs->DocumentCount() == 1; }));
    EXPECT_EQ(QString::fromStdString(space.docs->Document(0)->m_strSlidePath), b);
    EXPECT_TRUE(space.messages.calls().empty());
}

TEST_F(GroupTest, ChangeRBFlipsEachSelectedFileAndTheRefreshedThumbnailsSwapColours)
{
    Served served;
    const QString a = CopySmallSlide(fs::path(TempPath(QStringLiteral("rba")).toStdString()));
    const QString b = CopySmallSlide(fs::path(TempPath(QStringLiteral("rbb")).toStdString()));
    ASSERT_TRUE(lumavo::app::ToggleTmapRB(b));  // b starts swapped
    const uint8_t a0 = RedBlueByte(a), b0 = RedBlueByte(b);
    EXPECT_EQ(a0 & 1, 0);
    EXPECT_EQ(b0 & 1, 1);
    space.frame.m_arrFileList = {a, b, served.HttpUrl()};
    CGroupFilesDlg* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->List()->count(), 3);
    // The item's place first: asking for it lays out the items the list
    // has been given, which it otherwise does at its next turn of the event
    // loop, after the grab.
    const QRect area = dialog->List()->ThumbnailRect(0);
    const QImage before = dialog->List()->viewport()->grab().toImage();

    // Ctrl+A selects all three; the remote slide cannot change.
    dialog->List()->setFocus();
    QTest::keyClick(dialog->List(), Qt::Key_A, Qt::ControlModifier);
    ClickButton(*dialog, ids::ctl::GroupChangeRB);
    ASSERT_EQ(space.messages.calls().size(), 1u);
    EXPECT_EQ(space.messages.calls()[0].text, QStringLiteral("Success:2, Failure:1, among 3 selected"));
    EXPECT_EQ(RedBlueByte(a), static_cast<uint8_t>(a0 + 1));
    EXPECT_EQ(RedBlueByte(b), static_cast<uint8_t>(b0 + 1));
    EXPECT_EQ(RedBlueByte(a) & 1, 1);
    EXPECT_EQ(RedBlueByte(b) & 1, 0);

    // Refresh (button 1122) reads them again: red and
    // blue trade places in the painted thumbnail of a.
    ClickButton(*dialog, ids::ctl::GroupRefresh);
    ASSERT_TRUE(WaitFor([&] { return !dialog->IsLoading() && dialog->List()->count() == 3; }, 30000));
    const QImage after = dialog->List()->viewport()->grab().toImage();
    int swapped = 0, coloured = 0;
    for (int y = area.top(); y <= area.bottom(); y += 3)
        for (int x = area.left(); x <= area.right(); x += 3) {
            const QRgb p = before.pixel(x, y), q = after.pixel(x, y);
            if (std::abs(qRed(p) - qBlue(p)) < 16)
                continue;
            ++coloured;
            swapped += qRed(p) == qBlue(q) && qBlue(p) == qRed(q) && qGreen(p) == qGreen(q);
        }
    ASSERT_GT(coloured, 50);
    EXPECT_EQ(swapped, coloured);
    // A file that is gone counts as a failure.
    ASSERT_TRUE(QFile::remove(a));
    dialog->List()->clearSelection();
    ClickItem(*dialog, 0);
    ClickItem(*dialog, 1, Qt::ControlModifier);
    ClickButton(*dialog, ids::ctl::GroupChangeRB);
    ASSERT_EQ(space.messages.calls().size(), 2u);
    EXPECT_EQ(space.messages.calls()[1].text, QStringLiteral("Success:1, Failure:1, among 2 selected"));
    // Its flag read 0 (byte 2): one more makes it 1.
    EXPECT_EQ(RedBlueByte(b), 1);
}

// A version-4 slide whose red/blue byte is 0 reads as swapped: its
// thumbnail shows the colours its own window shows, and Change RB in the
// dialog swaps them the first time, as the window's Change RB does.
TEST_F(GroupTest, AnOlderSlideWithTheFlagZeroShowsAndChangesTheColoursOfItsWindow)
{
    const QString path = CopySmallSlide(fs::path(TempPath(QStringLiteral("rbv4")).toStdString()));
    ASSERT_TRUE(RewriteAsVersion4(path));
    ASSERT_EQ(RedBlueByte(path), 0);
    CFarrowView* view = space.Open(path);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->GetDocument()->m_byRedBlueSwap, 1);
    const CDib windowOverview(*view->GetDocument()->m_pOverviewDib);

    space.frame.m_arrFileList = {path};
    CGroupFilesDlg* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->List()->count(), 1);
    const CDib* thumb = dialog->List()->ThumbnailOf(0);
    ASSERT_NE(thumb, nullptr);
    ExpectThumbnailOf(*thumb, windowOverview);
    ShowsOverview(*dialog, 0, *thumb);

    // Change RB on it: the slide now opens with red and blue the other way.
    ClickItem(*dialog, 0);
    ClickButton(*dialog, ids::ctl::GroupChangeRB);
    ASSERT_EQ(space.messages.calls().size(), 1u);
    EXPECT_EQ(space.messages.calls()[0].text, QStringLiteral("Success:1, Failure:0, among 1 selected"));
    const std::unique_ptr<CDib> changed = Overview(path);
    ASSERT_NE(changed, nullptr);
    int coloured = 0, swapped = 0;
    for (int y = 0; y < changed->GetHeight(); y += 5)
        for (int x = 0; x < changed->GetWidth(); x += 5) {
            const uint8_t* was = windowOverview.GetRow(y) + x * 3;
            const uint8_t* now = changed->GetRow(y) + x * 3;
            if (std::abs(was[0] - was[2]) < 16)
                continue;
            ++coloured;
            swapped += was[0] == now[2] && was[2] == now[0] && was[1] == now[1];
        }
    ASSERT_GT(coloured, 50);
    EXPECT_EQ(swapped, coloured);

    // Refresh reads it again: the thumbnail follows.
    ClickButton(*dialog, ids::ctl::GroupRefresh);
    ASSERT_TRUE(WaitFor([&] { return !dialog->IsLoading() && dialog->List()->count() == 1; }, 30000));
    const CDib* refreshed = dialog->List()->ThumbnailOf(0);
    ASSERT_NE(refreshed, nullptr);
    ExpectThumbnailOf(*refreshed, *changed);
    ShowsOverview(*dialog, 0, *refreshed);
}

TEST_F(GroupTest, AddFilesListsTheChosenSlidesAndJoinsTheFileList)
{
    const QString a = CopySmallSlide(fs::path(TempPath(QStringLiteral("adda")).toStdString()));
    space.frame.m_arrFileList = {a};
    CGroupFilesDlg* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    space.messages.answerOpenFile({a, BrokenSlide(), a});
    ClickButton(*dialog, ids::ctl::GroupAddFiles);
    ASSERT_TRUE(WaitFor([&] { return !dialog->IsLoading(); }));
    EXPECT_EQ(Items(*dialog), (QStringList{a, a, a}));
    EXPECT_EQ(space.frame.m_arrFileList, (QStringList{a, a, a}));
}

TEST_F(GroupTest, AddFilesStartsInTheCurrentSlidesFolderElseInTheFolderUsedLast)
{
    lumavo::ui::rememberFileDialogFolder(QString());
    const QString folder = TempPath(QStringLiteral("addstart"));
    const QString a = CopySmallSlide(fs::path(folder.toStdString()));
    CGroupFilesDlg* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    const auto startedIn = [&] {
        const auto dialogs = space.messages.calls(ScriptedMessageService::Kind::OpenFile);
        return dialogs.empty() ? QStringLiteral("(no dialog)") : dialogs.back().file.directory;
    };
    // No slide and nothing chosen yet: the home folder.
    space.messages.answerOpenFile({a});
    ClickButton(*dialog, ids::ctl::GroupAddFiles);
    ASSERT_TRUE(WaitFor([&] { return !dialog->IsLoading(); }));
    EXPECT_EQ(startedIn(), QDir::homePath());
    EXPECT_EQ(Items(*dialog), QStringList{a});
    // Still no slide: where the last file was chosen.
    space.messages.answerCancel();
    ClickButton(*dialog, ids::ctl::GroupAddFiles);
    EXPECT_EQ(startedIn(), folder);
    // A slide open: its folder.
    ASSERT_NE(space.Open(SmallSlide().path), nullptr);
    space.messages.answerCancel();
    ClickButton(*dialog, ids::ctl::GroupAddFiles);
    EXPECT_EQ(startedIn(), QFileInfo(SmallSlide().path).absolutePath());
    EXPECT_TRUE(space.messages.errors().isEmpty());
    lumavo::ui::rememberFileDialogFolder(QString());
}

TEST_F(GroupTest, AStalledServerKeepsTheDialogAnsweringAndClosingEndsTheReadsAtOnce)
{
    ScriptedPeer peer([](PeerConn& c) {
        c.ReadRequest();
        c.Stall(30000);
    });
    QStringList list;
    for (int i = 0; i < 6; ++i)
        list.append(QString::fromStdString(peer.Url("/slides/S" + std::to_string(i) + ".TMAP")));
    list.append(SmallSlide().path);
    space.frame.m_arrFileList = list;
    ASSERT_TRUE(space.frame.OnCmdMsg(ids::cmd::OpenGroupFiles));
    auto* dialog = g_slotGroupFiles.GetDialogAs<CGroupFilesDlg>();
    ASSERT_NE(dialog, nullptr);
    // The local slide is listed while the server says nothing.
    ASSERT_TRUE(WaitFor([&] { return dialog->List()->count() == 1; }));
    EXPECT_TRUE(dialog->IsLoading());
    EXPECT_TRUE(space.frame.ThumbnailReader().Busy());
    // The window answers input meanwhile: a click selects the item.
    ClickItem(*dialog, 0);
    EXPECT_TRUE(dialog->List()->item(0)->isSelected());

    // Neither the close nor the workers wait for the reads: a read of the
    // stalled server would end only when the client's wait for its reply
    // runs out.
    constexpr int kClientReplyWaitMs = 10000;
    QPointer<CGroupFilesDlg> alive(dialog);
    const auto start = NowMs();
    dialog->close();
    EXPECT_LT(NowMs() - start, kClientReplyWaitMs);
    ASSERT_TRUE(WaitFor([&] { return alive.isNull(); }));
    // Every transfer was aborted: the workers end before the server's stall
    // or any time-out would.
    ASSERT_TRUE(WaitFor([&] { return !space.frame.ThumbnailReader().Busy(); }, kClientReplyWaitMs));
    EXPECT_LT(NowMs() - start, kClientReplyWaitMs);
    EXPECT_FALSE(space.frame.m_bGroupDlgShown);
}

// "Open Remote File..." fills its dialog from "config.txt".
TEST_F(GroupTest, TheRemoteDialogIsFilledFromTheConfigFile)
{
    const QString config = TempPath(QStringLiteral("remote-config.txt"));
    space.frame.SetConfigPath(config);
    struct Case {
        QByteArray text;
        bool http;
        QString url, host, user, password, path;
        int port;
    } cases[] = {
        // The last remote entry's way; the tempdir part is not shown.
        {"path=ftp://Host.Example:21/Dir/A.TMAP; \r\npath=/s/L.TMAP; \r\n"
         "path=HTTP://SERVER/DIR/B.TMAP;tempdir=/cache/B.TMAP; \r\n \r\n",
         true, "HTTP://SERVER/DIR/B.TMAP", "Host.Example", "", "", "Dir/A.TMAP", 21},
        // A login in the entry fills all five FTP fields.
        {"path=http://s/C.TMAP; \r\npath=ftp://bob:pw@10.0.0.1:2121/x/D.TMAP; \r\n \r\n", false, "http://s/C.TMAP",
         "10.0.0.1", "bob", "pw", "x/D.TMAP", 2121},
        // An "@" after the server's "/" is part of the path, not a login.
        {"path=ftp://Host.Example:2121/dir@x/E.TMAP; \r\n \r\n", false, "", "Host.Example", "", "", "dir@x/E.TMAP",
         2121},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        space.frame.m_remote = RemoteOpenValues{};
        space.frame.m_remote.user = QStringLiteral("kept");
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.text);
        f.close();
        QMap<int, QString> shown;
        bool ftpWay = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CRemoteOpenDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            for (int id : {ids::ctl::RemoteUrl, ids::ctl::ServerHost, ids::ctl::ServerPort, ids::ctl::ServerUser,
                           ids::ctl::ServerPassword, ids::ctl::FtpPath})
                shown[id] = DialogBuilder::control<QLineEdit>(dialog, id)->text();
            ftpWay = DialogBuilder::control<QLineEdit>(dialog, ids::ctl::ServerHost)->isEnabled();
            dialog->reject();
        });
        EXPECT_FALSE(space.frame.OnFileOpenRemote());
        EXPECT_EQ(ftpWay, !c.http);
        EXPECT_EQ(shown[ids::ctl::RemoteUrl], c.url);
        EXPECT_EQ(shown[ids::ctl::ServerHost], c.host);
        EXPECT_EQ(shown[ids::ctl::ServerPort], QString::number(c.port));
        EXPECT_EQ(shown[ids::ctl::ServerUser], c.user.isEmpty() ? QStringLiteral("kept") : c.user);
        EXPECT_EQ(shown[ids::ctl::ServerPassword], c.password);
        EXPECT_EQ(shown[ids::ctl::FtpPath], c.path);
    }
}

TEST_F(GroupTest, TheSlideOpenedLastOverHttpOpensAgainOnlyAfterAWindowCloses)
{
    Served served;
    ASSERT_TRUE(space.docs->OpenRemoteUrl(served.HttpUrl()));
    EXPECT_EQ(space.frame.m_strLastHttpUrl, served.HttpUrl());
    // Trailing blanks do not count; nothing happens, nothing is told.
    EXPECT_FALSE(space.docs->OpenRemoteUrl(served.HttpUrl() + QStringLiteral("  ")));
    EXPECT_EQ(space.docs->DocumentCount(), 1);
    EXPECT_TRUE(space.messages.calls().empty());
    space.docs->CloseAllDocuments();
    ASSERT_TRUE(WaitFor([&] { return space.docs->DocumentCount() == 0; }));
    EXPECT_TRUE(space.frame.m_strLastHttpUrl.isEmpty());
    ASSERT_TRUE(space.docs->OpenRemoteUrl(served.HttpUrl()));
    EXPECT_EQ(space.docs->DocumentCount(), 1);
}

TEST(GroupThumbnails, PrefillTakesTheLastEntryOfEachKind)
{
    RemoteOpenValues v;
    v.password = QStringLiteral("given");
    lumavo::app::PrefillRemoteValues({QStringLiteral("ftp://a:1/old.TMAP"), QStringLiteral("http://x/1.TMAP"),
                                      QStringLiteral("ftp:\\\\b:2121/new.TMAP;junk"), QStringLiteral("/local.TMAP"),
                                      QStringLiteral("ftp://bad:port/x.TMAP")},
                                     v);
    // An entry that cannot be taken apart fills nothing but still decides.
    EXPECT_EQ(v.mode, RemoteOpenValues::Ftp);
    EXPECT_EQ(v.url, QStringLiteral("http://x/1.TMAP"));
    EXPECT_EQ(v.host, QString());
    EXPECT_EQ(v.password, QStringLiteral("given"));
    // Without a remote entry the way chosen earlier stays.
    for (int mode : {int(RemoteOpenValues::None), int(RemoteOpenValues::Http)}) {
        RemoteOpenValues earlier;
        earlier.mode = mode;
        lumavo::app::PrefillRemoteValues({QStringLiteral("/a.TMAP")}, earlier);
        EXPECT_EQ(earlier.mode, mode);
        EXPECT_EQ(earlier.port, 21);
    }
    RemoteOpenValues http;
    http.mode = RemoteOpenValues::Ftp;
    lumavo::app::PrefillRemoteValues({QStringLiteral("ftp://a:1/old.TMAP"), QStringLiteral("http://x/2.TMAP")}, http);
    EXPECT_EQ(http.mode, RemoteOpenValues::Http);
    EXPECT_EQ(http.host, QStringLiteral("a"));
    EXPECT_EQ(http.port, 1);
}

TEST(GroupThumbnails, HeadersAreCheckedBeforeUse)
{
    uint8_t bytes[tmap::kOldHeaderSize] = {};
    std::memcpy(bytes, "TMAP05", 6);
    bytes[tmap::kOffDataFiles] = 2;
    bytes[tmap::kOffBitsPerPixel] = 0;
    bytes[tmap::kOffRedBlue] = 3;
    TMAPHeader geometry;
    geometry.SetImageSize(100000, 100000);
    geometry.SetFrameSize(1360, 1024);
    geometry.SetOverviewSize(1042, 1042);
    for (int off = tmap::kOffFrameWidth; off < tmap::kOldHeaderSize; ++off)
        if (off < tmap::kOffLevelRecords || off >= tmap::kOffImageWidth)
            bytes[off] = geometry.bytes[off];
    lumavo::app::TmapThumbHeader h;
    ASSERT_TRUE(lumavo::app::ParseThumbHeader(bytes, sizeof bytes, h));
    EXPECT_EQ(h.overviewWidth, 1042);
    EXPECT_EQ(h.bitsPerPixel, 24);
    EXPECT_EQ(h.redBlue, 1);  // as the index reader normalises byte 15 (3) of version 5
    EXPECT_FALSE(lumavo::app::ParseThumbHeader(bytes, sizeof bytes - 1, h));
    struct Bad {
        int offset;
        uint8_t value;
    } bad[] = {{0, 'X'}, {tmap::kOffVersion, '6'}, {tmap::kOffVersion, '1'}, {tmap::kOffDataFiles, 0},
               {tmap::kOffDataFiles, 33}, {tmap::kOffBitsPerPixel, 16}};
    for (const Bad& b : bad) {
        uint8_t copy[sizeof bytes];
        std::memcpy(copy, bytes, sizeof bytes);
        copy[b.offset] = b.value;
        EXPECT_FALSE(lumavo::app::ParseThumbHeader(copy, sizeof copy, h)) << b.offset;
    }
    // An overview larger than the slide allows (32767 x 32767 here, or
    // wider than a slide of 2000 pixels) is never read.
    struct Size {
        int32_t imageWidth;
        int16_t width, height;
        bool allowed;
    } sizes[] = {{100000, 4096, 4096, true}, {100000, 32767, 32767, false}, {100000, 4097, 100, false},
                 {2000, 2001, 100, true},    {2000, 2002, 100, false},      {100000, 0, 100, false}};
    for (const Size& s : sizes) {
        uint8_t copy[sizeof bytes];
        std::memcpy(copy, bytes, sizeof bytes);
        tmap::StoreU32(copy + tmap::kOffImageWidth, static_cast<uint32_t>(s.imageWidth));
        tmap::StoreU16(copy + tmap::kOffOverviewWidth, static_cast<uint16_t>(s.width));
        tmap::StoreU16(copy + tmap::kOffOverviewHeight, static_cast<uint16_t>(s.height));
        EXPECT_EQ(lumavo::app::ParseThumbHeader(copy, sizeof copy, h), s.allowed) << s.width << " x " << s.height;
    }
    EXPECT_EQ(lumavo::app::TestRemotePrefix(QStringLiteral("/HTTP/A.TMAP")), lumavo::app::SlideSource::Local);
    EXPECT_EQ(lumavo::app::TestRemotePrefix(QStringLiteral("Http://h/A.TMAP")), lumavo::app::SlideSource::Http);
    EXPECT_EQ(lumavo::app::TestRemotePrefix(QStringLiteral("FTP://h/A.TMAP")), lumavo::app::SlideSource::Ftp);
    EXPECT_FALSE(lumavo::app::ToggleTmapRB(QStringLiteral("http://127.0.0.1:1/A.TMAP")));
    EXPECT_FALSE(lumavo::app::ToggleTmapRB(TempPath(QStringLiteral("NONE.TMAP"))));
}

TEST(GroupThumbnails, BrokenSlidesGiveAThumbnailOnlyWhenTheyOpen)
{
    // The table of broken slides, read from the disk and from nginx: a slide
    // whose overview the window refuses gives no thumbnail, one it opens
    // gives the same thumbnail both ways (a thumbnail reads the header and
    // the overview, nothing else); nothing is decoded at a size no slide
    // has, so the whole run stays far below 1 GiB.
    const fs::path folder = fs::path(NetServers::Get().root) / "www" / ("broken-" + std::to_string(::getpid()));
    const std::vector<testsupport::BrokenSlide> table = testsupport::MakeBrokenSlides(folder.string());
    for (const testsupport::BrokenSlide& c : table) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<CDib> local = lumavo::app::LoadTmapThumbnail(QString::fromStdString(c.path), {});
        const std::string urlPath = "/" + fs::relative(c.path, fs::path(NetServers::Get().root) / "www").string();
        const std::unique_ptr<CDib> remote =
            lumavo::app::LoadTmapThumbnail(QString::fromStdString(NetServers::Get().HttpUrl(urlPath)), {});
        if (c.opens || c.overviewBroken) {
            EXPECT_EQ(local != nullptr, c.opens);
            EXPECT_EQ(remote != nullptr, c.opens);
        }
        if (local && remote) {
            ASSERT_EQ(local->GetDataSize(), remote->GetDataSize());
            EXPECT_EQ(std::memcmp(local->GetDIBData(), remote->GetDIBData(), local->GetDataSize()), 0);
        }
    }
    rusage usage{};
    ASSERT_EQ(::getrusage(RUSAGE_SELF, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 1L << 20);  // KB
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace
