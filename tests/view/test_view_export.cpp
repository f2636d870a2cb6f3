// Exporting from the slide window: the quality and scale questions, the
// Stitching Status window, Snapshot and Extract Region through the menus
// (pictures and a new slide, finished and cancelled), and Divide Image and
// Convert File from their dialog compared with tmaptool's output for the
// same settings. Dialogs are answered through the scripted message and
// dialog service, with real clicks on their real widgets.

#include "ExportWindowSteps.h"

#include "app/FarrowApp.h"
#include "app/SmallControls.h"
#include "app/ViewExport.h"
#include "export/TileExport.h"
#include "export/TmapOutputFiles.h"
#include "export/ui/DivideImageDlg.h"
#include "export/ui/QualityDlg.h"
#include "export/ui/StitchStatusDlg.h"
#include "marks/CellMarkObj.h"
#include "marks/DocumentAnnotations.h"
#include "marks/DrawObj.h"
#include "marks/MarkInfoFile.h"
#include "res/ResourceIds.h"
#include "res/ui/DialogBuilder.h"
#include "res/ui/QtMessageService.h"
#include "slide/KvTypes.h"
#include "support/BlockReference.h"
#include "support/TempEnvironment.h"
#include "view/PictureExport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileDialog>
#include <QImageReader>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <thread>

using namespace viewtest;
using lumavo::ui::DialogBuilder;
using lumavo::ui::MessageIcon;
namespace ids = lumavo::res::ids;
namespace pe = pictureexport;

namespace {

// A sample slide written under name in the test program's folder.
FixtureSlide WrittenSlide(const QString& name, const sample::SampleOptions& options)
{
    // Builds the fixture from scratch: the path under the test program's folder, the options as
    // given, then the sample slide written with its result and any error text kept. The check is
    // an EXPECT, so a failed write is reported but the fixture is still returned, and the first
    // open of its path is what stops the test.
    FixtureSlide s;
    s.path = TempPath(name);
    s.options = options;
    std::string why;
    // The writer fills why when it fails, and the stream operator adds that text to the failure
    // message, so a broken sample shows its reason and not just a status code.
    EXPECT_EQ(sample::MakeSampleSlide(s.path.toStdString(), s.options, &s.result, &why), KV_OK) << why;
    return s;
}

// 17 x 17 frames of 256 x 192: a build at the scan magnification has
// four levels and a level phase.
const FixtureSlide& WideSlide()
{
    // The lambda runs once per process on the first call, and C++ makes that static initialisation
    // thread-safe, so every test that asks for WideSlide opens the same file. That gives 17 × 256
    // = 4352 by 17 × 192 = 3264 pixels, split into whole frames with no partial frame at the right
    // or bottom edge.
    static const FixtureSlide slide = [] {
        sample::SampleOptions o;
        o.width = 17 * 256;
        o.height = 17 * 192;
        o.levels = 4;
        o.frameWidth = 256;
        o.frameHeight = 192;
        o.threads = 2;
        return WrittenSlide(QStringLiteral("WIDE.TMAP"), o);
    }();
    return slide;
}

// Gives an empty folder at the path: whatever an earlier case, test or run left there is removed
// before the folder is made again. The loops below call it once per case, so each case's directory
// listing shows only that case's output.
QString Folder(const QString& name)
{
    const QString path = TempPath(name);
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

// Every file below folder by its relative path, with its SHA-1.
std::map<QString, QByteArray> Tree(const QString& folder)
{
    // std::map keeps the relative paths sorted, so two trees made in a different order still
    // compare equal entry by entry.
    std::map<QString, QByteArray> files;
    // QDir::Files lists only files, and Subdirectories walks every level. Empty folders therefore
    // never appear, and a tree of only a bare folder counts as empty.
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // An EXPECT, not an ASSERT, so an unreadable file is reported and still recorded, with the
        // hash of whatever readAll returned, instead of ending the walk.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        // Keyed by the path relative to folder, e.g. folder/PYR/ImageProperties.xml becomes
        // "PYR/ImageProperties.xml", so the same output written in two different folders gives
        // equal keys.
        files[QDir(folder).relativeFilePath(path)] = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
    }
    return files;
}

// Whether two trees hold the same files with the same bytes; the names
// that differ are reported (a few of them).
::testing::AssertionResult SameTree(const std::map<QString, QByteArray>& a, const std::map<QString, QByteArray>& b)
{
    // Two passes: the first finds each name of a that b lacks or holds with other bytes; the
    // second finds each name of b that a lacks. The labels assume a holds the window's output and
    // b holds tmaptool's, which is the argument order every caller uses.
    QStringList differing;
    for (const auto& [name, hash] : a) {
        const auto other = b.find(name);
        if (other == b.end())
            differing << name + QStringLiteral(" (only from the window)");
        else if (other->second != hash)
            differing << name + QStringLiteral(" (other bytes)");
    }
    for (const auto& [name, hash] : b)
        if (!a.count(name))
            differing << name + QStringLiteral(" (only from tmaptool)");
    if (differing.isEmpty())
        return ::testing::AssertionSuccess();
    // The failure gives the full count but names at most the first six, so one wrong setting that
    // changes hundreds of tiles still gives a short message.
    return ::testing::AssertionFailure() << differing.size() << " files differ: "
                                         << differing.mid(0, 6).join(QStringLiteral(", ")).toStdString();
}

int RunTmaptool(const QStringList& arguments)
{
    // TMAPTOOL_PATH is a macro that the build must define; with no such macro this file does not
    // compile.
    QProcess tool;
    tool.start(QStringLiteral(TMAPTOOL_PATH), arguments);
    // Waits up to 120000 ms, two minutes. waitForFinished also returns false when the process
    // never started, and both cases return -1 without an EXPECT of their own, so each caller's
    // ASSERT_EQ against 0 is what reports them.
    if (!tool.waitForFinished(120000))
        return -1;
    // On a nonzero exit the tool's standard error is attached to the failure, so the message
    // carries the tool's own reason.
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    return tool.exitCode();
}

// Mean absolute difference per byte of two pictures of one size.
double MeanDifference(const CDib& a, const CDib& b)
{
    // Pictures of different size or depth get 1e9, far above every threshold the callers use (2.5
    // and 3.0), so a size mismatch fails the comparison instead of reading past a row.
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetColorBits() != b.GetColorBits())
        return 1e9;
    double sum = 0;
    // Only the pixel bytes of a row are summed, width × bits / 8, so any padding at the end of a
    // row is not counted. For a 24-bit picture 996 wide that is 2988 bytes per row.
    const int bytes = a.GetWidth() * a.GetColorBits() / 8;
    for (int y = 0; y < a.GetHeight(); ++y) {
        const uint8_t* p = a.GetRow(y);
        const uint8_t* q = b.GetRow(y);
        for (int x = 0; x < bytes; ++x)
            sum += std::abs(int(p[x]) - int(q[x]));
    }
    // The mean is per byte, not per pixel. For 2000 × 1600 at 24 bits the divisor is 6000 × 1600 =
    // 9,600,000, so a bound of 3.0 allows a summed difference just under 28.8 million.
    return sum / (double(bytes) * a.GetHeight());
}

// The picture as a 24-bit DIB of its pixels.
CDib DibOf(const QImage& picture)
{
    // Converting to Format_BGR888 puts blue, green and red in the order a 24-bit DIB row holds
    // them, so each row can then be copied byte for byte with no swap per pixel.
    const QImage bgr = picture.convertToFormat(QImage::Format_BGR888);
    CDib dib(bgr.width(), bgr.height(), 24);
    for (int y = 0; y < bgr.height(); ++y)
        std::memcpy(dib.GetRow(y), bgr.constScanLine(y), static_cast<size_t>(bgr.width()) * 3);
    return dib;
}

// ---- The questions ----------------------------------------------------------------------

TEST(QualityDialog, StartsAt85AndTakesOnlyWholeNumbersFrom0To100)
{
    Library();
    // The scripted service is installed for this scope, so a rejected value records a message call
    // that the loop can count instead of opening a real message box.
    lumavo::ui::ScriptedMessageService messages;
    lumavo::ui::ScopedMessageService use(messages);
    struct Case {
        const char* typed;
        bool accepted;
        int quality;
    };
    // Out of range on either side and text that is not a number are refused and leave the starting
    // 85; both ends of the range, 0 and 100, are accepted as they stand.
    for (const Case& c : {Case{"101", false, 85}, Case{"-1", false, 85}, Case{"abc", false, 85},
                          Case{"0", true, 0}, Case{"100", true, 100}, Case{"37", true, 37}}) {
        // Cleared for each case, so calls() below counts only the messages of the current dialog.
        messages.reset();
        CQualityDlg dialog;
        dialog.show();
        auto* edit = DialogBuilder::control<QLineEdit>(&dialog, CQualityDlg::kQualityEdit);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), QStringLiteral("85"));
        // Selecting the starting text first makes the typed characters replace it; without it,
        // typing 37 would give 8537.
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        // The push button with id 1 accepts: a valid value closes the dialog, while a refused one
        // leaves it shown, which the next line checks.
        QTest::mouseClick(DialogBuilder::control<QPushButton>(&dialog, 1), Qt::LeftButton);
        EXPECT_EQ(dialog.isVisible(), !c.accepted) << c.typed;
        EXPECT_EQ(dialog.m_nQuality, c.quality) << c.typed;
        // A value outside keeps the dialog open with its message.
        EXPECT_EQ(messages.calls().size(), c.accepted ? 0u : 1u) << c.typed;
    }
    // Escape leaves 85.
    CQualityDlg dialog;
    // Escape rejects the dialog, so m_nQuality keeps the value set when it was built.
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.m_nQuality, 85);
}

TEST(ScaleDialog, OffersTheMagnificationsUpToTheSlidesOwn)
{
    Library();
    struct Case {
        int scan;
        QStringList list;
    };
    const QStringList all = {"100X", "63X", "40X", "20X", "10X", "5X", "2X", "1X"};
    // The list holds each magnification up to the scan's, largest first: 40 starts at "40X", 63 at
    // "63X" and 100 at "100X". A scan of 30, between two entries, starts at "20X", and a scan of 0
    // offers nothing.
    for (const Case& c : {Case{40, all.mid(2)}, Case{63, all.mid(1)}, Case{100, all}, Case{30, all.mid(3)},
                          Case{0, {}}}) {
        CScaleSelectDlg dialog(c.scan);
        QStringList shown;
        for (int i = 0; i < dialog.ComboBox()->count(); ++i)
            shown << dialog.ComboBox()->itemText(i);
        EXPECT_EQ(shown, c.list) << c.scan;
        // The first, largest entry is selected at the start; with an empty list the combo box has
        // no current item and reports -1.
        EXPECT_EQ(dialog.ComboBox()->currentIndex(), c.list.isEmpty() ? -1 : 0);
        // m_strScale stays empty until the dialog is accepted, so a rejected dialog leaves no
        // scale set.
        EXPECT_TRUE(dialog.m_strScale.isEmpty());
        dialog.show();
        QTest::mouseClick(DialogBuilder::control<QPushButton>(&dialog, 1), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        // Accepting stores the selected entry, which is the first one offered; when nothing is
        // offered no scale is chosen.
        EXPECT_EQ(dialog.m_strScale, c.list.value(0)) << c.scan;
        // ScaleNumber reads the number before the trailing X: "20X" loses its last character to
        // give 20, and a bare "X" gives 0.
        EXPECT_EQ(CScaleSelectDlg::ScaleNumber(dialog.m_strScale), c.list.isEmpty() ? 0 : c.list[0].chopped(1).toInt());
    }
    EXPECT_EQ(CScaleSelectDlg::ScaleNumber(QStringLiteral("40X")), 40);
    EXPECT_EQ(CScaleSelectDlg::ScaleNumber(QStringLiteral("X")), 0);
}

// ---- Stitching Status -------------------------------------------------------------------

TEST(StitchStatus, ShowsTheProgressAndFinishesAt100)
{
    Library();
    // The dialog is made through the global helper, which also stores it in g_pStitchStatusDlg; it
    // starts hidden and is shown here by hand.
    CStitchStatusDlg* dialog = CreateStitchStatusDialog();
    ASSERT_EQ(dialog, g_pStitchStatusDlg);
    EXPECT_FALSE(dialog->isVisible());
    dialog->show();
    // The counter text read below, "StitchingNo: 1 / 1 ", reflects these two arguments.
    EXPECT_EQ(dialog->Start(1, 1), 1);
    EXPECT_EQ(dialog->ButtonText(), QStringLiteral("Cancel"));
    // A percent inside the range returns kRunning. The texts are read only after processEvents, so
    // each check sees the dialog after pending events have run.
    EXPECT_EQ(StitchProgressCallback(0, 0, 4), CStitchStatusDlg::kRunning);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->FinishedText(), QStringLiteral("Finished: 4 %"));
    EXPECT_EQ(dialog->CounterText(), QStringLiteral("StitchingNo: 1 / 1 "));
    EXPECT_EQ(dialog->StatusText(), QStringLiteral("Save TMAP File...\n\n"));
    EXPECT_EQ(dialog->ProgressPosition(), 4);
    // Below 0: -1 at once, nothing changes.
    EXPECT_EQ(StitchProgressCallback(0, 0, -3), CStitchStatusDlg::kCancelled);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->FinishedText(), QStringLiteral("Finished: 4 %"));
    // Above 100 counts as 100 and finishes.
    EXPECT_EQ(StitchProgressCallback(0, 0, 150), CStitchStatusDlg::kFinished);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->FinishedText(), QStringLiteral("Finished: 100 %"));
    EXPECT_EQ(dialog->StatusText(), QStringLiteral("Save TMAP File Finished!"));
    EXPECT_EQ(dialog->ButtonText(), QStringLiteral("OK"));
    // OK hides the window and keeps the state.
    QTest::mouseClick(dialog->Button(), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->RunState(), CStitchStatusDlg::kFinished);
    // Destroying the dialog also clears the global pointer, so a later CreateStitchStatusDialog
    // makes a fresh one.
    DestroyStitchStatusDialog();
    EXPECT_EQ(g_pStitchStatusDlg, nullptr);
}

TEST(StitchStatus, CancelStopsEveryLaterCallButEscapeOnlyHides)
{
    Library();
    CStitchStatusDlg* dialog = CreateStitchStatusDialog();
    dialog->show();
    dialog->Start(1, 1);
    // Escape hides the window but does not cancel: the next progress call still returns kRunning.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(StitchProgressCallback(0, 0, 10), CStitchStatusDlg::kRunning);

    dialog->show();
    // Clicking the button while the run is going (it reads Cancel) both hides the window and
    // cancels the run.
    QTest::mouseClick(dialog->Button(), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->StatusText(), QStringLiteral("Stitching progress canceled!"));
    // After a cancel every later call returns kCancelled, even 100, so a build cannot mark a
    // cancelled run as finished and the button never turns to OK.
    for (int percent : {20, 98, 100})
        EXPECT_EQ(StitchProgressCallback(0, 0, percent), CStitchStatusDlg::kCancelled);
    QCoreApplication::processEvents();
    EXPECT_NE(dialog->ButtonText(), QStringLiteral("OK"));
    // The next Start arms it again.
    dialog->Start(1, 1);
    EXPECT_EQ(StitchProgressCallback(0, 0, 50), CStitchStatusDlg::kRunning);
    DestroyStitchStatusDialog();
}

TEST(DivideImageDialog, ScaleChecksFollowTheClickedOneAndThePyramidHasNone)
{
    Library();
    CFarrowDoc doc;
    DivideImageJob job;
    // A DivideImageJob gives the dialog its scale check boxes; the ConvertFileJob below gives the
    // pyramid mode with them all disabled.
    CDivideImageDlg dialog(doc, job, CDib(), false, false);
    dialog.show();
    EXPECT_TRUE(dialog.Collapsed());
    EXPECT_GT(dialog.CollapseHeight(), 0);
    // The click lands at (4, 4) inside the check box, not at its centre.
    const auto click = [&](int i) {
        QTest::mouseClick(DialogBuilder::control<QCheckBox>(&dialog, CDivideImageDlg::kFirstScaleCheck + i),
                          Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    };
    const auto shown = [&] {
        // The seven scale boxes are read in id order, largest scale first, so index 6 is the
        // smallest, whose text is "0.625".
        std::array<bool, 7> on{};
        for (int i = 0; i < 7; ++i)
            on[static_cast<size_t>(i)] =
                DialogBuilder::control<QCheckBox>(&dialog, CDivideImageDlg::kFirstScaleCheck + i)->isChecked();
        return on;
    };
    using Flags = std::array<bool, 7>;
    // The words "on" and "off" in these comments give the box's state when it is clicked.
    // Unchecking a box also clears every larger one before it; checking one also sets every
    // smaller one after it, so the ticked boxes always run from some index to the end.
    click(2);  // 10X, on: it and the larger ones go off
    EXPECT_EQ(shown(), (Flags{false, false, false, true, true, true, true}));
    click(5);  // 1.25X, on
    EXPECT_EQ(shown(), (Flags{false, false, false, false, false, false, true}));
    click(4);  // 2.5X, off: it and the smaller ones go on
    EXPECT_EQ(shown(), (Flags{false, false, false, false, true, true, true}));
    // m_bScale holds the same seven flags as the boxes, so the export reads the checks from the
    // member and not from the widgets.
    EXPECT_EQ(dialog.m_bScale, shown());
    EXPECT_EQ(DialogBuilder::control<QCheckBox>(&dialog, CDivideImageDlg::kFirstScaleCheck + 6)->text(),
              QStringLiteral("0.625"));
    // The start-viewer box is usable in the divide mode and disabled in the pyramid mode, as are
    // all seven scale boxes.
    EXPECT_TRUE(DialogBuilder::control<QCheckBox>(&dialog, CDivideImageDlg::kStartViewerCheck)->isEnabled());

    CDivideImageDlg pyramid(doc, ConvertFileJob(), CDib(), false, false);
    EXPECT_TRUE(pyramid.PyramidMode());
    EXPECT_FALSE(DialogBuilder::control<QCheckBox>(&pyramid, CDivideImageDlg::kStartViewerCheck)->isEnabled());
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(DialogBuilder::control<QCheckBox>(&pyramid, CDivideImageDlg::kFirstScaleCheck + i)->isEnabled());
    // Cancel without a running export closes it.
    pyramid.show();
    // The button with id 2 cancels; with no export running it just closes the dialog.
    QTest::mouseClick(DialogBuilder::control<QPushButton>(&pyramid, 2), Qt::LeftButton);
    EXPECT_FALSE(pyramid.isVisible());
}

TEST(StartUp, TheApplicationMakesTheStitchingStatusWindowHiddenAndExitDeletesIt)
{
    TempEnvironment env;
    lumavo::ui::ScriptedMessageService messages;
    lumavo::ui::ScopedMessageService use(messages);
    // Any window an earlier test left behind is destroyed first, so the non-null check below
    // proves that InitInstance made its own.
    DestroyStitchStatusDialog();
    CSlideDocTemplate documents;
    lumavo::app::CFarrowApp::Options options;
    options.instanceFolder = env.path(QStringLiteral("instance"));
    options.opener = &documents;
    lumavo::app::CFarrowApp app(options);
    // The template gets the application only after it is built, as the application takes the
    // template through its options first.
    documents.SetApplication(&app);
    // InitInstance runs with an empty argument list and must succeed before the global window is
    // checked.
    ASSERT_TRUE(app.InitInstance({}));
    ASSERT_NE(g_pStitchStatusDlg, nullptr);
    EXPECT_FALSE(g_pStitchStatusDlg->isVisible());
    // With no parent the window is a top-level one of its own and is not closed along with any
    // document window.
    EXPECT_EQ(g_pStitchStatusDlg->parentWidget(), nullptr);
    EXPECT_EQ(g_pStitchStatusDlg->windowTitle(), QStringLiteral("Stitching Status"));
    // ExitInstance deletes the window and clears the global pointer, so no dangling pointer is
    // left for later code.
    app.ExitInstance();
    EXPECT_EQ(g_pStitchStatusDlg, nullptr);
}

// ---- Names and regions --------------------------------------------------------------------

TEST(PictureExport, ATypedExtensionOfTheListChoosesItsTypeAndANameWithoutOneGetsTheChosenTypes)
{
    // Snapshot and a flipped slide's Extract Region: BMP, JPG, PNG, TIF,
    // All Files. Extract Region of an upright slide: TMAP before All Files.
    const auto pictures = pe::SnapshotFilters();
    // The filter lists are indexed from 1 in the cases below: in the picture list 1 BMP, 2 JPG, 3
    // PNG, 4 TIF, 5 All Files; in the list with a slide, 5 is TMAP and 6 All Files. The vectors
    // themselves are 0-based, so withSlide[4] is the TMAP entry.
    const auto withSlide = pe::ExtractFilters(true);
    struct Case {
        const char* chosen;
        int index;  // the type shown when the name was typed
        bool slideEntry;
        const char* path;
        int writtenAs;
        bool tmap;
        bool appended;
    };
    for (const Case& c : {
             // A name with no extension and PNG shown gets ".PNG" added and appended set. A known
             // extension, matched in any letter case, wins over the type shown: "R.TMAP" with BMP
             // shown builds a slide, and "R.PNG" with TMAP shown writes a PNG.
             Case{"/o/REGION", 3, false, "/o/REGION.PNG", pe::kPng, false, true},
             Case{"/o/REGION.PNG", 1, false, "/o/REGION.PNG", pe::kPng, false, false},
             Case{"/o/region.png", 2, true, "/o/region.png", pe::kPng, false, false},
             Case{"/o/R.Jpg", 4, false, "/o/R.Jpg", pe::kJpeg, false, false},
             Case{"/o/R.TIF", 5, false, "/o/R.TIF", pe::kTiff, false, false},
             Case{"/o/R", 5, false, "/o/R.BMP", 5, false, true},
             Case{"/o/R", 6, true, "/o/R.BMP", 6, false, true},
             Case{"/o/R", 5, true, "/o/R.TMAP", 5, true, true},
             Case{"/o/R.tmap", 5, true, "/o/R.tmap", 5, true, false},
             Case{"/o/R.TMAP", 1, true, "/o/R.TMAP", 5, true, false},
             Case{"/o/R.TMAP", 6, true, "/o/R.TMAP", 5, true, false},
             Case{"/o/R.PNG", 5, true, "/o/R.PNG", pe::kPng, false, false},
             // No TMAP entry in the list: ".TMAP" names none of its types.
             Case{"/o/R.TMAP", 1, false, "/o/R.TMAP.BMP", pe::kBmp, false, true},
             Case{"/o/R.jpeg", 6, true, "/o/R.jpeg.BMP", 6, false, true},
             Case{"/o/R.TMAP", 2, false, "/o/R.TMAP.JPG", pe::kJpeg, false, true},
             // The extension belongs to the file name, not to a folder.
             Case{"/o.png/R", 1, false, "/o.png/R.BMP", pe::kBmp, false, true},
             Case{"/o/.PNG", 1, false, "/o/.PNG.BMP", pe::kBmp, false, true},
         }) {
        // The typed name labels each case's failures, since the same path can appear with several
        // shown types.
        SCOPED_TRACE(c.chosen);
        const pe::ExportTarget target =
            pe::ResolveExportTarget(c.slideEntry ? withSlide : pictures, QString::fromLatin1(c.chosen), c.index);
        EXPECT_EQ(target.path, QString::fromLatin1(c.path));
        EXPECT_EQ(target.filterIndex, c.writtenAs);
        EXPECT_EQ(target.tmap, c.tmap);
        EXPECT_EQ(target.appended, c.appended);
    }
    // Six filters with the slide entry and five without, so TmapEntry(true) gives 5: the 1-based
    // position of the TMAP entry.
    EXPECT_EQ(withSlide.size(), 6u);
    EXPECT_EQ(pe::ExtractFilters(false).size(), 5u);
    EXPECT_EQ(withSlide[4].name, QStringLiteral("TMAP Files (*.TMAP)"));
    EXPECT_EQ(pe::TmapEntry(true), 5);
    EXPECT_EQ(pictures[4].name, QStringLiteral("All Files (*.*)"));
}

TEST(PictureExport, AlignsRegionsAndNamesTheLayers)
{
    // Both edges move inward to multiples of four: 1003 becomes 1000 on the right and bottom, and
    // even a left edge already on 0 moves in to 4. With (6, 9, 26, 30) this gives 8, 12, 24 and
    // 28.
    EXPECT_EQ(pe::AlignExtractRegion(CRect(0, 0, 1003, 1003)), CRect(4, 4, 1000, 1000));
    EXPECT_EQ(pe::AlignExtractRegion(CRect(6, 9, 26, 30)), CRect(8, 12, 24, 28));
    // The size limit: 20000 x 17068 is refused, 20000 x 17064 is not.
    EXPECT_GT(int64_t{20000} * 17068 * 3, pe::kMaxExtractBytes);
    EXPECT_LE(int64_t{20000} * 17064 * 3, pe::kMaxExtractBytes);
    // The main plane first, then layers +1 to +n, then -1 to -n; for 2 that is 0, 1, 2, -1, -2.
    EXPECT_EQ(pe::LayerOrder(2), (std::vector<int>{0, 1, 2, -1, -2}));
    // The layers a region holds: the main plane always, then up, then down.
    EXPECT_EQ(pe::LayerOrder(std::vector<int>{-2, -1, 0, 1, 2}), (std::vector<int>{0, 1, 2, -1, -2}));
    // The main plane is listed even when the list given is empty, and duplicates are dropped, so
    // {2, -3, 2} gives {0, 2, -3}.
    EXPECT_EQ(pe::LayerOrder(std::vector<int>{}), (std::vector<int>{0}));
    EXPECT_EQ(pe::LayerOrder(std::vector<int>{2, -3, 2}), (std::vector<int>{0, 2, -3}));
    // The signed layer number goes before the file name's extension. Layer 0 keeps the name, and a
    // dot in a folder name is not taken as an extension.
    EXPECT_EQ(pe::LayerPath(QStringLiteral("/o/CELLS.JPG"), 1), QStringLiteral("/o/CELLS+1.JPG"));
    EXPECT_EQ(pe::LayerPath(QStringLiteral("/o/CELLS.JPG"), -2), QStringLiteral("/o/CELLS-2.JPG"));
    EXPECT_EQ(pe::LayerPath(QStringLiteral("/o/CELLS.JPG"), 0), QStringLiteral("/o/CELLS.JPG"));
    EXPECT_EQ(pe::LayerPath(QStringLiteral("/o.d/CELLS"), 1), QStringLiteral("/o.d/CELLS+1"));
}

// ---- From the window ------------------------------------------------------------------------

class ExportWindowTest : public ::testing::Test {
protected:
    // The slide the window opens.
    virtual QString SlidePath() const { return SmallSlide().path; }
    // Runs for every test and opens the slide named by the virtual SlidePath, so the subclasses
    // below change only which slide is open. An ASSERT that fails here stops the test before its
    // body runs.
    void SetUp() override
    {
        view = space.Open(SlidePath());
        ASSERT_NE(view, nullptr);
        doc = view->GetDocument();
    }
    // The status window is global and outlives the test's workspace, so it is destroyed after each
    // test and the next one makes a fresh window.
    void TearDown() override { DestroyStitchStatusDialog(); }

    // Opens the wide slide and starts Extract Region of all of it into
    // folder/WHOLE.TMAP at its own magnification; returns its view.
    CFarrowView* StartWideBuild(const QString& folderName, QString* target)
    {
        // The wide slide opens in its own window, which becomes the active one that the extract
        // command acts on.
        CFarrowView* wide = space.Open(WideSlide().path);
        EXPECT_NE(wide, nullptr);
        if (!wide)
            return nullptr;
        *target = Folder(folderName) + QStringLiteral("/WHOLE.TMAP");
        // Quality 75 and the first scale entry, which is the slide's own magnification.
        StartSlideExtract(space, *target, QStringLiteral("75"), 0);
        // The command has come back while the build runs on.
        EXPECT_TRUE(Exports(wide).Running());
        return wide;
    }

    // view and doc point into the workspace's open window and are set by SetUp before any test
    // body uses them.
    Workspace space;
    CFarrowView* view = nullptr;
    CFarrowDoc* doc = nullptr;
};

TEST_F(ExportWindowTest, ExportCommandsAreEnabledForSlidesButNotForPictures)
{
    // Enable states are refreshed before they are read, so the check sees the state for the
    // current window.
    space.frame.UpdateAllCommands();
    for (int id : {ids::cmd::Snapshot, ids::cmd::ExtractRegion, ids::cmd::ToolsDivideImage, ids::cmd::ConvertFile})
        EXPECT_TRUE(space.frame.IsCommandEnabled(id)) << id;
    CFarrowView* picture = space.Open(SamplePicture(300, 200));
    ASSERT_NE(picture, nullptr);
    // Enable states follow the active child window, so the test waits for the picture's window to
    // become active; the wait's result is not checked on its own.
    WaitFor([&] { return space.frame.ActiveChildFrame() && space.frame.ActiveChildFrame()->GetView() == picture; });
    EXPECT_FALSE(space.frame.IsCommandEnabled(ids::cmd::Snapshot));
    EXPECT_FALSE(space.frame.IsCommandEnabled(ids::cmd::ExtractRegion));
}

TEST_F(ExportWindowTest, SnapshotWritesThePictureThatThePaintShows)
{
    // Without the overlays the painted image rectangle is the slide alone.
    space.frame.OnCmdMsg(ids::cmd::ViewNavigation);
    space.frame.OnCmdMsg(ids::cmd::ViewScale);
    struct Case {
        const char* name;
        int displaySwitch;  // 0: upright
        double scale;       // -1: fitted
    };
    for (const Case& c : {Case{"fitted", 0, -1.0}, Case{"flipped", ids::cmd::WindowFlip, -1.0},
                          Case{"turned", ids::cmd::WindowRotate180, -1.0}, Case{"closer", 0, 0.37},
                          Case{"closer turned", ids::cmd::WindowRotate180, 0.61}}) {
        SCOPED_TRACE(c.name);
        // Flip and rotate are toggles: each is sent again at the end of the case to bring the view
        // back upright for the next one.
        if (c.displaySwitch)
            space.frame.OnCmdMsg(c.displaySwitch);
        // A scale of -1 fits the slide to the window, as the case table marks.
        view->SetZoom(c.scale, true);
        ASSERT_TRUE(LoadVisibleTiles(*doc, *view));
        const QImage painted = view->RenderToImage();
        ASSERT_EQ(view->LastPaintPath(), CFarrowView::PaintPath::Sharp);
        // The image rectangle in client coordinates; the saved picture must be its full size even
        // where part of it lies outside the window.
        const CRect shown = view->m_rcImage;

        const QString folder = Folder(QStringLiteral("SNAP"));
        // The typed name has no extension and PNG is shown, so ".PNG" is added to the written
        // file.
        space.messages.answerSaveFile(folder + QStringLiteral("/VIEW"), pe::kPng);
        Trigger(space, ids::cmd::Snapshot);
        ASSERT_TRUE(WaitForExport(view));
        EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
        EXPECT_EQ(Exports(view).LastOutcome().written, QStringList{folder + QStringLiteral("/VIEW.PNG")});

        const QImage saved(folder + QStringLiteral("/VIEW.PNG"));
        ASSERT_FALSE(saved.isNull());
        // The file covers the whole image rectangle, but only the part inside the painted window
        // can be compared, hence the intersection below.
        ASSERT_EQ(saved.size(), QSize(shown.Width(), shown.Height()));
        // Every pixel of the image rectangle that the window shows.
        const QRect visible =
            QRect(shown.left, shown.top, shown.Width(), shown.Height()).intersected(painted.rect());
        // More than 100000 compared pixels, so an almost empty overlap cannot pass the comparison.
        ASSERT_GT(visible.width() * visible.height(), 100000);
        const QImage a =
            saved.convertToFormat(QImage::Format_RGB32).copy(visible.translated(-shown.left, -shown.top));
        const QImage b = painted.convertToFormat(QImage::Format_RGB32).copy(visible);
        int differing = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y) && differing++ == 0) {
                    firstX = x;
                    firstY = y;
                }
        EXPECT_EQ(differing, 0) << "first at " << firstX << "," << firstY << " of " << a.width() << "x"
                                << a.height();
        if (c.displaySwitch)
            space.frame.OnCmdMsg(c.displaySwitch);
    }
}

// A typed extension that names a type of the list chooses that type, its
// questions and its format; a name without one gets the shown type's
// extension. Snapshot keeps the ROI's size on the screen.
TEST_F(ExportWindowTest, ATypedExtensionOfTheListChoosesTheTypeItsQuestionsAndItsFormat)
{
    const CRect roi(1000, 800, 2000, 1600);
    AnnotationsOf(*doc).m_pRoi = new CDrawRect(roi);
    CRect client = roi;
    // Converts the ROI to client coordinates in place; the snapshot cases expect that size, while
    // the extract cases expect the aligned region at level-0 pixels.
    ASSERT_TRUE(doc->ImageRectToClient(client));
    const CRect aligned = pe::AlignExtractRegion(roi);
    struct Case {
        const char* name;
        int command;
        bool flipped;
        const char* typed;
        int shown;  // the type shown when the name was typed
        const char* written;
        const char* format;
        bool qualityAsked;
    };
    for (const Case& c : {
             // Only the cases that end up writing JPEG ask for a quality; a typed TMAP with BMP
             // shown on a snapshot is not a slide build but a BMP with ".BMP" added.
             Case{"snapshot, PNG typed, JPEG shown", ids::cmd::Snapshot, false, "ROI.PNG", pe::kJpeg, "ROI.PNG", "png",
                  false},
             Case{"snapshot, JPG typed, BMP shown", ids::cmd::Snapshot, false, "ROI.jpg", pe::kBmp, "ROI.jpg", "jpeg",
                  true},
             Case{"snapshot, no extension, PNG shown", ids::cmd::Snapshot, false, "ROI", pe::kPng, "ROI.PNG", "png",
                  false},
             Case{"snapshot, TMAP typed, BMP shown", ids::cmd::Snapshot, false, "ROI.TMAP", pe::kBmp, "ROI.TMAP.BMP",
                  "bmp", false},
             Case{"extract, PNG typed, BMP shown", ids::cmd::ExtractRegion, false, "CELLS.png", pe::kBmp, "CELLS.png",
                  "png", false},
             Case{"extract, TIF typed, All Files shown", ids::cmd::ExtractRegion, false, "CELLS.TIF", 6, "CELLS.TIF",
                  "tiff", false},
             Case{"extract, JPG typed, PNG shown", ids::cmd::ExtractRegion, false, "CELLS.JPG", pe::kPng, "CELLS.JPG",
                  "jpeg", true},
             Case{"extract of a flipped slide, TMAP typed, BMP shown", ids::cmd::ExtractRegion, true, "CELLS.TMAP",
                  pe::kBmp, "CELLS.TMAP.BMP", "bmp", false},
         }) {
        SCOPED_TRACE(c.name);
        if (c.flipped)
            space.frame.OnCmdMsg(ids::cmd::WindowFlip);
        const QString folder = Folder(QStringLiteral("TYPED"));
        space.messages.reset();
        // The shown index is 1-based in the list the command offers; 6 in the extract list of an
        // upright slide is All Files.
        space.messages.answerSaveFile(folder + QLatin1Char('/') + QLatin1String(c.typed), c.shown);
        if (c.qualityAsked)
            AnswerQuality(space.messages, QStringLiteral("60"));
        Trigger(space, c.command);
        ASSERT_TRUE(WaitForExport(view));
        EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
        // Every scripted answer was used, so a quality answer queued for a JPEG case was asked for
        // and none was left over for the next case.
        EXPECT_EQ(space.messages.pendingAnswers(), 0);
        const QString path = folder + QLatin1Char('/') + QLatin1String(c.written);
        EXPECT_EQ(Exports(view).LastOutcome().written.join(u' ').toStdString(), path.toStdString());
        // The folder holds exactly the written file, so no second file or leftover temporary file
        // was made beside it.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files).join(u' ').toStdString(), c.written);
        QImageReader reader(path);
        EXPECT_EQ(reader.format(), QByteArray(c.format));
        if (c.command == ids::cmd::Snapshot)
            EXPECT_EQ(reader.size(), QSize(client.Width(), client.Height()));
        else
            EXPECT_EQ(reader.size(), QSize(aligned.Width(), aligned.Height()));
        if (c.flipped)
            space.frame.OnCmdMsg(ids::cmd::WindowFlip);
    }
}

// The name typed into the real save dialog: "R.TMAP" with the BMP type
// shown builds a slide, asking its quality and its magnification.
TEST_F(ExportWindowTest, RTmapTypedWithBmpShownInTheSaveDialogBuildsASlide)
{
    const CRect roi(1000, 600, 2000, 1400);
    AnnotationsOf(*doc).m_pRoi = new CDrawRect(roi);
    const QString folder = Folder(QStringLiteral("TYPEDTMAP"));
    const QString target = folder + QStringLiteral("/R.TMAP");
    // The real Qt message service with non-native dialogs, so the save dialog is a QFileDialog
    // whose widgets the timer below can type into.
    lumavo::ui::QtMessageService qt;
    qt.setUseNativeDialogs(false);
    lumavo::ui::ScopedMessageService useQt(qt);
    // The frame is made active first, so the modal dialogs opened from it get focus and receive
    // the typed keys.
    space.frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&space.frame));

    // Each modal window is answered once, in the order it comes.
    QStringList answered, unexpected;
    QString typeShown;
    // QPointer entries become null when a dialog is deleted, so a new dialog later built at the
    // same address is not mistaken for one already answered.
    QList<QPointer<QWidget>> seen;
    // Each modal dialog runs its own event loop inside the command, so the answers come from a 20
    // ms timer that fires inside those loops instead of from code after the call.
    QTimer watcher;
    watcher.setInterval(20);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QWidget* top = QApplication::activeModalWidget();
        // A dialog already answered, or one not yet visible, is skipped, so each modal window gets
        // exactly one answer.
        if (!top || !top->isVisible() || seen.contains(top))
            return;
        seen << top;
        if (auto* files = qobject_cast<QFileDialog*>(top)) {
            // The filter shown is read before anything is typed, so the check below sees the type
            // the command offered and not one chosen by typing.
            typeShown = files->selectedNameFilter();
            // "fileNameEdit" is the object name of the name field in Qt's own file dialog; without
            // it the dialog is rejected, which keeps the test from hanging.
            auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) {
                unexpected << QStringLiteral("a save dialog without its name field");
                files->reject();
                return;
            }
            answered << QStringLiteral("save");
            // The user goes to the folder, then types the name.
            files->setDirectory(folder);
            name->setFocus();
            QTest::keyClicks(name, QStringLiteral("R.TMAP"));
            QTest::keyClick(name, Qt::Key_Return);
        } else if (auto* quality = qobject_cast<CQualityDlg*>(top)) {
            answered << QStringLiteral("quality");
            auto* edit = DialogBuilder::control<QLineEdit>(quality, CQualityDlg::kQualityEdit);
            edit->selectAll();
            QTest::keyClicks(edit, QStringLiteral("80"));
            QTest::mouseClick(DialogBuilder::control<QPushButton>(quality, 1), Qt::LeftButton);
        } else if (auto* scale = qobject_cast<CScaleSelectDlg*>(top)) {
            answered << QStringLiteral("scale");
            QTest::mouseClick(DialogBuilder::control<QPushButton>(scale, 1), Qt::LeftButton);
        } else if (auto* dialog = qobject_cast<QDialog*>(top)) {
            unexpected << top->metaObject()->className() + QStringLiteral(" ") + top->windowTitle();
            dialog->reject();
        } else if (top != g_pStitchStatusDlg) {
            unexpected << top->metaObject()->className();
            top->close();
        }
    });
    watcher.start();
    ChooseFromMenu(space, kFileMenu, ids::cmd::ExtractRegion);
    // A build of the region can take a while, so the wait allows up to 120000 ms.
    ASSERT_TRUE(WaitForExport(view, 120000));
    watcher.stop();
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(typeShown.startsWith(QStringLiteral("BMP Files"))) << typeShown.toStdString();
    // The order of the questions: the file name, then the quality, then the scale.
    EXPECT_EQ(answered.join(u' ').toStdString(), "save quality scale");
    EXPECT_EQ(Exports(view).LastOutcome().buildResult, KV_OK);
    EXPECT_EQ(Exports(view).LastOutcome().written, QStringList{target});
    // A slide, not a picture under a slide's name.
    CFarrowDoc built;
    ASSERT_TRUE(built.OnOpenDocument(target.toStdString()));
    EXPECT_EQ(built.m_nOpenMode, CFarrowDoc::kLocalTmap);
    EXPECT_EQ(built.m_nImageWidth, roi.Width());
    EXPECT_EQ(built.m_nImageHeight, roi.Height());
    // The written file opens as a slide and QImageReader cannot read it, so it is not a picture
    // saved under a slide's name.
    EXPECT_FALSE(QImageReader(target).canRead());
}

TEST_F(ExportWindowTest, ExtractRegionOfTheRoiAsAPictureAlignsItToFour)
{
    // (0, 0, 1003, 1003) aligns to (4, 4, 1000, 1000), a picture of 996 × 996.
    AnnotationsOf(*doc).m_pRoi = new CDrawRect(CRect(0, 0, 1003, 1003));
    const QString folder = Folder(QStringLiteral("PICT"));
    space.messages.answerSaveFile(folder + QStringLiteral("/CELLS"), pe::kPng);
    Trigger(space, ids::cmd::ExtractRegion);
    ASSERT_TRUE(WaitForExport(view));
    const QString path = folder + QStringLiteral("/CELLS.PNG");
    EXPECT_EQ(Exports(view).LastOutcome().written, QStringList{path});
    const QImage saved(path);
    ASSERT_EQ(saved.size(), QSize(996, 996));
    CDib expected(996, 996, 24);
    // The expected picture is rendered directly from the document at the aligned rectangle and
    // compared pixel for pixel, as PNG is lossless.
    ASSERT_TRUE(doc->RenderRegionSync(expected, 4, 4, 1000, 1000, 0));
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32),
              pe::ToImage(expected).convertToFormat(QImage::Format_RGB32));
    // The chosen name had no extension: the picture has the entry's, and
    // nothing else is left beside it.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("CELLS.PNG")});
}

TEST_F(ExportWindowTest, OnAFlippedSlideExtractRegionOffersNoSlideAndAllFilesSavesAPicture)
{
    // Flipped, the view offers no TMAP entry, so the five-entry list makes index 5 All Files, and
    // the typed ".PNG" chooses the format.
    space.frame.OnCmdMsg(ids::cmd::WindowFlip);
    AnnotationsOf(*doc).m_pRoi = new CDrawRect(CRect(100, 100, 500, 400));
    const QString folder = Folder(QStringLiteral("FLIPPED"));
    space.messages.answerSaveFile(folder + QStringLiteral("/X.PNG"), 5);
    Trigger(space, ids::cmd::ExtractRegion);
    ASSERT_TRUE(WaitForExport(view));
    const auto dialogs = space.messages.calls(lumavo::ui::ScriptedMessageService::Kind::SaveFile);
    ASSERT_EQ(dialogs.size(), 1u);
    ASSERT_EQ(dialogs[0].file.filters.size(), 5u);
    EXPECT_EQ(dialogs[0].file.filters[4].name, QStringLiteral("All Files (*.*)"));
    // The format follows the name; the picture is mirrored as shown.
    const QString path = folder + QStringLiteral("/X.PNG");
    EXPECT_EQ(Exports(view).LastOutcome().written, QStringList{path});
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), QByteArray("png"));
    const QImage saved = reader.read();
    const CRect aligned = pe::AlignExtractRegion(CRect(100, 100, 500, 400));
    ASSERT_EQ(saved.size(), QSize(aligned.Width(), aligned.Height()));
    CDib upright(aligned.Width(), aligned.Height(), 24);
    // The upright render is mirrored with FlipData to give what the flipped view shows; the saved
    // picture must equal it.
    ASSERT_TRUE(doc->RenderRegionSync(upright, aligned.left, aligned.top, aligned.right, aligned.bottom, 0));
    upright.FlipData();
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), pe::ToImage(upright).convertToFormat(QImage::Format_RGB32));
}

TEST_F(ExportWindowTest, ExtractRegionOfTheRoiBuildsASlideWithItsMarks)
{
    const CRect roi(1000, 600, 3000, 2200);
    AnnotationsOf(*doc).m_pRoi = new CDrawRect(roi);
    const QString folder = Folder(QStringLiteral("TMAPOUT"));
    // TmapEntry(true) is the 1-based index of the TMAP entry in the list with a slide.
    space.messages.answerSaveFile(folder + QStringLiteral("/ROI"), pe::TmapEntry(true));
    AnswerQuality(space.messages, QStringLiteral("90"));
    QStringList offered;
    // Takes the first scale entry and records the list the question offered.
    AnswerScale(space.messages, 0, &offered);
    Trigger(space, ids::cmd::ExtractRegion);
    // The status window is visible right after the command returns, while the build is still
    // running.
    ASSERT_NE(g_pStitchStatusDlg, nullptr);
    EXPECT_TRUE(g_pStitchStatusDlg->isVisible());
    ASSERT_TRUE(WaitForExport(view));
    EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
    // The offered list starts at 40X, so the open slide's scan magnification is 40, and the built
    // slide keeps 40 with entry 0.
    EXPECT_EQ(offered, (QStringList{"40X", "20X", "10X", "5X", "2X", "1X"}));

    const QString target = folder + QStringLiteral("/ROI.TMAP");
    EXPECT_EQ(Exports(view).LastOutcome().buildResult, KV_OK);
    ASSERT_TRUE(QFileInfo(target).isFile());
    EXPECT_TRUE(QFileInfo(QString::fromStdString(markinfo::DefaultFile(target.toStdString(), false))).isFile());
    // Beside the slide: its data file and the folder of its mark file.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"ROI", "ROI.DT0", "ROI.TMAP"}));
    EXPECT_EQ(g_pStitchStatusDlg->FinishedText(), QStringLiteral("Finished: 100 %"));
    EXPECT_EQ(g_pStitchStatusDlg->StatusText(), QStringLiteral("Save TMAP File Finished!"));
    EXPECT_EQ(g_pStitchStatusDlg->ButtonText(), QStringLiteral("OK"));
    // It goes a second later.
    EXPECT_TRUE(WaitFor([] { return !g_pStitchStatusDlg->isVisible(); }, 5000));

    CFarrowDoc built;
    ASSERT_TRUE(built.OnOpenDocument(target.toStdString()));
    EXPECT_EQ(built.m_nImageWidth, roi.Width());
    EXPECT_EQ(built.m_nImageHeight, roi.Height());
    EXPECT_EQ(built.m_nMagnification, 40);
    CDib got(roi.Width(), roi.Height(), 24), want(roi.Width(), roi.Height(), 24);
    ASSERT_TRUE(built.RenderRegionSync(got, 0, 0, roi.Width(), roi.Height(), 0));
    ASSERT_TRUE(doc->RenderRegionSync(want, roi.left, roi.top, roi.right, roi.bottom, 0));
    // The built slide is compared by mean byte difference under 3, not by equal bytes.
    EXPECT_LT(MeanDifference(got, want), 3.0);
}

// The new slide's mark file as the new slide's window reads it.
struct MarkCase {
    const char* name;
    // Entry 1 is the next one down in the list, half of the scan magnification, so scale is 0.5.
    int scaleEntry;  // of the scale question: 0 the scan magnification (40X), 1 half of it
    double scale;
};

TEST_F(ExportWindowTest, ExtractRegionWritesTheMarksOfTheRegionInTheNewSlidesPixels)
{
    const CRect roi(1000, 600, 3000, 2200);
    AnnotationsOf(*doc).m_pRoi = new CDrawRect(roi);
    const auto addMark = [&](int shape, const CRect& r, std::vector<CPoint> points = {}) {
        auto* mark = new CDrawRect(r);
        mark->m_nShape = shape;
        mark->m_arrPoints = std::move(points);
        // Each mark's comment is the mark count before it is added, so the six marks get labels 0
        // to 5 and the kept list below names exactly which survived.
        mark->SetComment(std::to_string(AnnotationsOf(*doc).m_listMarks.size()));
        doc->AddMark(mark);
    };
    // Kept: wholly inside, partly inside (a corner in the region), a
    // freehand outline, a horizontal arrow line. Left out: wholly outside,
    // and an arrow line whose rectangle meets the region but which passes
    // by its corner.
    addMark(kShapeRectangle, CRect(1200, 800, 1400, 1000));
    addMark(kShapeRectangle, CRect(3200, 2400, 3400, 2600));
    // The ellipse's corner (2900, 2100) to (3000, 2200) lies inside the ROI, so it counts as
    // partly inside and is kept as label 2.
    addMark(kShapeEllipse, CRect(2900, 2100, 3100, 2300));
    addMark(kShapeFreehand, CRect(1500, 900, 1602, 1002), {{1500, 900}, {1600, 950}, {1550, 1000}});
    // The rectangle meets the ROI at x 1000 to 1100 and y 2150 to 2200, but the line runs between
    // its corners and passes by the ROI's corner, so label 4 is left out.
    addMark(kShapeArrowLine, CRect(800, 2150, 1100, 2450));
    // A zero-height horizontal line still counts as inside and is kept as label 5.
    addMark(kShapeArrowLine, CRect(1100, 1500, 2500, 1500));
    const auto addCell = [&](int x, int y) {
        auto* cell = new CCellMarkObj;
        cell->SetClass(2);
        cell->SetPosition(x, y);
        doc->AddCellMark(cell);
    };
    // (1500, 1500) and (2998, 2198) lie inside. (500, 500) lies outside, and (3000, 2200) sits on
    // the right and bottom edges, which the region does not include.
    addCell(1500, 1500);
    addCell(500, 500);
    addCell(2998, 2198);
    addCell(3000, 2200);

    for (const MarkCase& c : {MarkCase{"scan magnification", 0, 1.0}, MarkCase{"half", 1, 0.5}}) {
        SCOPED_TRACE(c.name);
        const QString folder = Folder(QStringLiteral("MARKED"));
        StartSlideExtract(space, folder + QStringLiteral("/M.TMAP"), QStringLiteral("80"), c.scaleEntry);
        ASSERT_TRUE(WaitForExport(view));
        ASSERT_EQ(Exports(view).LastOutcome().buildResult, KV_OK);
        // Maps a level-0 pixel to a pixel of the new slide by its centre. At half scale, 1500
        // gives (1500.5 − 1000) × 0.5 = 250.25, floored to 250; at full scale it gives 500.
        const auto at = [&](int x, int y) {
            return CPoint(static_cast<int>(std::floor((x + 0.5 - roi.left) * c.scale)),
                          static_cast<int>(std::floor((y + 0.5 - roi.top) * c.scale)));
        };
        // Both corners are mapped with at, so at half scale the right edge 1400 becomes
        // floor(400.5 × 0.5) = 200.
        const auto placed = [&](const CRect& r) {
            const CPoint a = at(r.left, r.top), b = at(r.right, r.bottom);
            return CRect(a.x, a.y, b.x, b.y);
        };

        CFarrowView* built = space.Open(folder + QStringLiteral("/M.TMAP"));
        ASSERT_NE(built, nullptr);
        CFarrowDoc* builtDoc = built->GetDocument();
        // The new width is the ROI's width times the scale: 2000 at full scale, 1000 at half.
        ASSERT_EQ(builtDoc->m_nImageWidth, static_cast<int>(roi.Width() * c.scale));
        const auto& marks = AnnotationsOf(*builtDoc).m_listMarks;
        std::vector<std::string> comments;
        for (const CDrawObj* m : marks)
            comments.push_back(m->m_strLabel);
        EXPECT_EQ(comments, (std::vector<std::string>{"0", "2", "3", "5"}));
        // The mark positions are read only when four marks came through, so the iterator never
        // runs past the end of the list.
        if (comments.size() == 4) {
            auto it = marks.begin();
            EXPECT_EQ((*it++)->m_rcMark, placed(CRect(1200, 800, 1400, 1000)));
            EXPECT_EQ((*it++)->m_rcMark, placed(CRect(2900, 2100, 3100, 2300)));
            EXPECT_EQ((*it++)->GetPoints(), (std::vector<CPoint>{at(1500, 900), at(1600, 950), at(1550, 1000)}));
            EXPECT_EQ((*it++)->m_rcMark, placed(CRect(1100, 1500, 2500, 1500)));
        }
        std::vector<std::pair<int, int>> cells;
        for (const CCellMarkObj* cell : AnnotationsOf(*builtDoc).m_listCellMarks)
            cells.emplace_back(cell->GetPosition().x, cell->GetPosition().y);
        EXPECT_EQ(cells, (std::vector<std::pair<int, int>>{{at(1500, 1500).x, at(1500, 1500).y},
                                                           {at(2998, 2198).x, at(2998, 2198).y}}));

        // Next Mark brings the first mark into the new slide's window, shown
        // closely.
        built->SetZoom(2.0, true);
        Trigger(space, ids::cmd::ViewNextMark);
        ASSERT_FALSE(marks.empty());
        const CRect first = marks.front()->m_rcMark;
        const CPoint centre((first.left + first.right) / 2, (first.top + first.bottom) / 2);
        const CRect& shown = builtDoc->m_rcViewPos;
        EXPECT_TRUE(shown.PtInRect(centre)) << shown.left << "," << shown.top << "-" << shown.right << ","
                                            << shown.bottom;
        // The new slide's window is closed and the count awaited back at 1, so the next case opens
        // its own new slide instead of finding this one.
        space.frame.OnCmdMsg(ids::cmd::FileClose);
        ASSERT_TRUE(WaitFor([&] { return space.docs->DocumentCount() == 1; }));
    }
}

TEST_F(ExportWindowTest, AStoppedExtractOverASlideLeavesItAndItsMarks)
{
    // A slide and its marks at the target, then a build over it that is
    // cancelled before it puts anything in place: both stay as they were.
    QString target;
    CFarrowView* first = StartWideBuild(QStringLiteral("OVER"), &target);
    ASSERT_TRUE(first && WaitForExport(first));
    ASSERT_EQ(Exports(first).LastOutcome().buildResult, KV_OK);
    // The first build, left to finish, writes the mark file as well as the slide.
    const QString marks = QString::fromStdString(markinfo::DefaultFile(target.toStdString(), false));
    ASSERT_TRUE(QFileInfo(marks).isFile());
    // The folder as the finished build left it; the cancelled build over it must leave the same
    // files with the same bytes.
    const std::map<QString, QByteArray> before = Tree(QFileInfo(target).path());

    // A mark added to the source gives the cancelled build something to write, so any write it
    // made would change the tree.
    AnnotationsOf(*first->GetDocument()).m_listMarks.push_back(new CDrawRect(CRect(10, 10, 90, 90)));
    StartSlideExtract(space, target, QStringLiteral("75"), 0);
    // The second build over the same target is cancelled before it puts any file in place.
    ASSERT_TRUE(CancelSlideExtract(first));
    EXPECT_EQ(Exports(first).LastOutcome().buildResult, KV_CANCELLED);
    EXPECT_TRUE(Exports(first).LastOutcome().written.isEmpty());
    EXPECT_TRUE(SameTree(Tree(QFileInfo(target).path()), before));
}

TEST_F(ExportWindowTest, CancelledSmallExtractKeepsASlideOfTheTilesDone)
{
    // The whole small slide at its own magnification: 4 x 4 tiles, two
    // levels, so a cancel in the tile phase still writes the index.
    const QString target = Folder(QStringLiteral("CANCELSMALL")) + QStringLiteral("/PART.TMAP");
    // The whole small slide at quality 75 and its own magnification, cancelled once it is running.
    StartSlideExtract(space, target, QStringLiteral("75"), 0);
    ASSERT_TRUE(CancelSlideExtract(view));
    EXPECT_EQ(Exports(view).LastOutcome().buildResult, KV_CANCELLED);
    ASSERT_TRUE(QFileInfo(target).isFile());
    EXPECT_TRUE(QFileInfo(QString::fromStdString(markinfo::DefaultFile(target.toStdString(), false))).isFile());
    CFarrowDoc built;
    ASSERT_TRUE(built.OnOpenDocument(target.toStdString()));
    // The kept slide has the source's full size, 4096 × 3072, though only the tiles done before
    // the cancel hold data.
    EXPECT_EQ(built.m_nImageWidth, 4096);
    EXPECT_EQ(built.m_nImageHeight, 3072);
    EXPECT_NE(g_pStitchStatusDlg->FinishedText(), QStringLiteral("Finished: 100 %"));
}

TEST_F(ExportWindowTest, CancelledExtractLeavesNoIndexAndNoMarks)
{
    QString target;
    CFarrowView* wide = StartWideBuild(QStringLiteral("CANCEL"), &target);
    ASSERT_TRUE(wide && Exports(wide).Running());
    // Cancel is clicked before the first progress.
    ASSERT_NE(g_pStitchStatusDlg, nullptr);
    // The status window's button reads Cancel while the build runs, so this click cancels and
    // hides the window.
    QTest::mouseClick(g_pStitchStatusDlg->Button(), Qt::LeftButton);
    EXPECT_FALSE(g_pStitchStatusDlg->isVisible());
    ASSERT_TRUE(WaitForExport(wide));
    EXPECT_EQ(Exports(wide).LastOutcome().buildResult, KV_CANCELLED);
    // A build of four levels cancelled in its tile phase writes no index,
    // so no slide and no mark information.
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(markinfo::DefaultFile(target.toStdString(), false))));
    EXPECT_NE(g_pStitchStatusDlg->FinishedText(), QStringLiteral("Finished: 100 %"));
    // A cancel by the user shows no message box.
    EXPECT_TRUE(space.messages.calls(lumavo::ui::ScriptedMessageService::Kind::Message).empty());
}

TEST_F(ExportWindowTest, CancelledExtractOfANameWithoutExtensionLeavesNothing)
{
    CFarrowView* wide = space.Open(WideSlide().path);
    ASSERT_NE(wide, nullptr);
    const QString folder = Folder(QStringLiteral("BARE"));
    StartSlideExtract(space, folder + QStringLiteral("/WHOLE"), QStringLiteral("75"), 0);
    ASSERT_TRUE(CancelSlideExtract(wide));
    EXPECT_EQ(Exports(wide).LastOutcome().buildResult, KV_CANCELLED);
    // With no extension in the name, a cancelled build leaves neither a slide, a data file nor a
    // mark folder behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(ExportWindowTest, CancellingTheScaleQuestionWritesNothing)
{
    const QString folder = Folder(QStringLiteral("NONE"));
    space.messages.answerSaveFile(folder + QStringLiteral("/ROI"), pe::TmapEntry(true));
    AnswerQuality(space.messages, QStringLiteral("80"));
    // The scale question is answered with the button with id 2, which rejects it, and its result
    // goes back to the command.
    space.messages.answerDialog([](QDialog& dialog) {
        dialog.show();
        QTest::mouseClick(DialogBuilder::control<QPushButton>(&dialog, 2), Qt::LeftButton);
        return dialog.result();
    });
    Trigger(space, ids::cmd::ExtractRegion);
    EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
    // Save, quality and scale were all asked and answered, so the rejection came at the third
    // question.
    EXPECT_EQ(space.messages.pendingAnswers(), 0);
    EXPECT_FALSE(Exports(view).Running());
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    // Either no status window was ever made or it stayed hidden, so a rejected scale starts no
    // build.
    EXPECT_TRUE(!g_pStitchStatusDlg || !g_pStitchStatusDlg->isVisible());
}

TEST_F(ExportWindowTest, ASecondSlideBuildWaitsForTheFirst)
{
    QString target;
    CFarrowView* wide = StartWideBuild(QStringLiteral("FIRST"), &target);
    ASSERT_TRUE(wide && Exports(wide).Running());
    // The small slide's window asks for its file and quality, then finds
    // the one Stitching Status window busy: no scale question, no build.
    space.docs->Frame(0)->setFocus();
    space.frame.m_wndMdiClient->setActiveSubWindow(space.docs->Frame(0));
    ASSERT_EQ(space.frame.ActiveChildFrame()->GetView(), view);
    const QString second = Folder(QStringLiteral("SECOND")) + QStringLiteral("/R.TMAP");
    space.messages.answerSaveFile(second, pe::TmapEntry(true));
    AnswerQuality(space.messages, QStringLiteral("75"));
    // Calls are counted before the command, so the difference shows how many questions it asked.
    const size_t before = space.messages.calls().size();
    Trigger(space, ids::cmd::ExtractRegion);
    // Two calls, the file and the quality, and then no scale question, because the one status
    // window is busy with the wide build.
    EXPECT_EQ(space.messages.calls().size(), before + 2);
    EXPECT_FALSE(Exports(view).Running());
    EXPECT_TRUE(g_pStitchStatusDlg->isVisible());
    ASSERT_TRUE(WaitForExport(wide));
    EXPECT_EQ(Exports(wide).LastOutcome().buildResult, KV_OK);
    EXPECT_TRUE(QFileInfo::exists(target));
    // The refused second build leaves no file at its target, while the first one completes.
    EXPECT_FALSE(QFileInfo::exists(second));
}

namespace {

// Holds every slide build at the first step of putting its files in place:
// after its last progress below 100, before the slide is in place and
// before it reports 100. The build waits there until Release (or, so that a
// broken test cannot hang, for two minutes).
class BuildAtCommit {
public:
    // The flags are static and shared by every instance, so only one holder may be alive at a
    // time; building one resets both flags and installs the hook.
    BuildAtCommit()
    {
        s_reached = false;
        s_released = false;
        CTmapOutputFiles::SetCommitHook(&Hold);
    }
    ~BuildAtCommit()
    {
        // Released before the hook is removed, so a build parked in Hold goes on even when the
        // test failed before it reached its own Release.
        Release();
        CTmapOutputFiles::SetCommitHook(nullptr);
    }
    BuildAtCommit(const BuildAtCommit&) = delete;
    BuildAtCommit& operator=(const BuildAtCommit&) = delete;
    static bool Reached() { return s_reached.load(); }
    static void Release() { s_released = true; }

private:
    // The step and number passed in are ignored: every call parks in the same way. Once released,
    // later calls return at once, since s_released stays true until the next holder resets it.
    static bool Hold(CTmapOutputFiles::CommitStep, int)
    {
        s_reached = true;
        // The two-minute limit matches the longest waits the tests allow, so a test that never
        // releases cannot hang the run.
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!s_released.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Returns true, and after release the build finishes with KV_OK, which the test checks.
        return true;
    }
    // Atomic, because the build's thread writes s_reached and reads s_released while the GUI
    // thread does the opposite.
    static inline std::atomic<bool> s_reached{false};
    static inline std::atomic<bool> s_released{false};
};

}  // namespace

TEST_F(ExportWindowTest, TheWindowKeepsPaintingWhileASlideIsBuilt)
{
    // The build is held before it finishes, however fast or slow it runs
    // beside the window: while it waits the window must paint and show how
    // far it got.
    BuildAtCommit hold;
    QString target;
    CFarrowView* wide = StartWideBuild(QStringLiteral("BUSY"), &target);
    ASSERT_TRUE(wide && Exports(wide).Running());

    // From here on the view is asked to repaint and the progress shown is
    // looked at every millisecond.
    struct PaintCounter : QObject {
        CFarrowView* view = nullptr;
        int paintsWhileRunning = 0;
        // Counts each paint event that arrives while the export is running and returns false, so
        // the view still paints as usual.
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && Exports(view).Running())
                ++paintsWhileRunning;
            return false;
        }
    } counter;
    counter.view = wide;
    wide->installEventFilter(&counter);
    std::set<QString> progressSeen;
    QTimer poke;
    // Every 1 ms while the export runs: asks the view to repaint and records the progress text
    // shown, so a partial percent is caught before the build goes on.
    QObject::connect(&poke, &QTimer::timeout, [&] {
        if (!Exports(wide).Running())
            return;
        wide->update();
        if (g_pStitchStatusDlg)
            progressSeen.insert(g_pStitchStatusDlg->FinishedText());
    });
    poke.start(1);
    // True once any "Finished: " text other than 100 % was seen.
    const auto partialShown = [&] {
        for (const QString& text : progressSeen)
            if (text.startsWith(QStringLiteral("Finished: ")) && text != QStringLiteral("Finished: 100 %"))
                return true;
        return false;
    };
    // The build has parked in the commit hook, so from here it cannot finish until Release.
    ASSERT_TRUE(WaitFor([] { return BuildAtCommit::Reached(); }, 120000));
    // The build waits on its own thread; the window paints and shows
    // progress below 100.
    EXPECT_TRUE(WaitFor([&] { return counter.paintsWhileRunning > 0 && partialShown(); }, 120000))
        << counter.paintsWhileRunning << " paints while it ran";
    EXPECT_TRUE(Exports(wide).Running());
    BuildAtCommit::Release();
    ASSERT_TRUE(WaitForExport(wide));
    // The timer is stopped and the filter removed before the export's outcome is checked, so no
    // poke or counted paint follows the build.
    poke.stop();
    wide->removeEventFilter(&counter);
    EXPECT_EQ(Exports(wide).LastOutcome().buildResult, KV_OK);
    EXPECT_TRUE(QFileInfo::exists(target));
}

TEST_F(ExportWindowTest, ClosingTheSlideStopsABuildAndWaitsForIt)
{
    QString target;
    CFarrowView* wide = StartWideBuild(QStringLiteral("CLOSE"), &target);
    ASSERT_TRUE(wide && Exports(wide).Running());
    // The QPointer goes null when the view is deleted, which shows the window closed, and waited
    // for its build to stop.
    QPointer<CFarrowView> guard(wide);
    space.frame.OnCmdMsg(ids::cmd::FileClose);
    ASSERT_TRUE(WaitFor([&] { return guard.isNull(); }));
    // The stopped build of four levels wrote no index: no slide, no marks.
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(markinfo::DefaultFile(target.toStdString(), false))));
}

TEST_F(ExportWindowTest, DivideImageWithoutItsSettingsFileSaysSoAndOpensNoDialog)
{
    // An empty configuration folder, so the settings file of Divide Image is not there to read.
    TempEnvironment env;  // an empty configuration folder
    Trigger(space, ids::cmd::ToolsDivideImage);
    // Exactly one call, the error message, and no dialog call after it.
    ASSERT_EQ(space.messages.calls().size(), 1u);
    EXPECT_EQ(space.messages.calls()[0].text, QStringLiteral("Error to Open Configure File"));
    EXPECT_EQ(space.messages.calls()[0].icon, MessageIcon::None);
}

TEST_F(ExportWindowTest, ExtractRegionOfALayeredSlideWritesOnePicturePerLayer)
{
    // Built once per process like the other fixtures: 2560 × 1920, three levels, two focal layers
    // on each side.
    static const FixtureSlide layered = [] {
        sample::SampleOptions o;
        o.width = 2560;
        o.height = 1920;
        o.levels = 3;
        o.layers = 2;
        o.threads = 2;
        return WrittenSlide(QStringLiteral("LAYERS.TMAP"), o);
    }();
    CFarrowView* v = space.Open(layered.path);
    ASSERT_NE(v, nullptr);
    CFarrowDoc* d = v->GetDocument();
    // The document's layer count must be 2 before the export, so five pictures are expected.
    ASSERT_EQ(d->m_nMaxLayer, 2);
    // The middle of the slide, where the other layers are.
    AnnotationsOf(*d).m_pRoi = new CDrawRect(CRect(1000, 800, 1400, 1100));
    // The current layer is set to 1 before the export; the export goes through every layer and the
    // check below shows it put 1 back.
    d->m_nCurLayer = 1;
    const QString folder = Folder(QStringLiteral("LAYERS"));
    space.messages.answerSaveFile(folder + QStringLiteral("/CELLS.JPG"), pe::kJpeg);
    AnswerQuality(space.messages, QStringLiteral("95"));
    Trigger(space, ids::cmd::ExtractRegion);
    ASSERT_TRUE(WaitForExport(v));
    EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
    QStringList expected;
    // In LayerOrder(2) order: the main plane, then +1 and +2, then -1 and -2.
    for (const char* name : {"CELLS.JPG", "CELLS+1.JPG", "CELLS+2.JPG", "CELLS-1.JPG", "CELLS-2.JPG"})
        expected << folder + QLatin1Char('/') + QLatin1String(name);
    EXPECT_EQ(Exports(v).LastOutcome().written, expected);
    // The current layer is the document's again; each picture shows its
    // own layer.
    EXPECT_EQ(d->m_nCurLayer, 1);
    const CRect aligned = pe::AlignExtractRegion(CRect(1000, 800, 1400, 1100));
    for (int layer : pe::LayerOrder(2)) {
        const QImage saved(pe::LayerPath(folder + QStringLiteral("/CELLS.JPG"), layer));
        ASSERT_EQ(saved.size(), QSize(aligned.Width(), aligned.Height())) << layer;
        CDib want(aligned.Width(), aligned.Height(), 24);
        // Each expected picture is rendered from the document at its own layer, passed as the
        // seventh argument.
        ASSERT_TRUE(d->RenderRegionSync(want, aligned.left, aligned.top, aligned.right, aligned.bottom, 0, layer,
                                        nullptr));
        CDib got(aligned.Width(), aligned.Height(), 24);
        // Copied into a 24-bit DIB row by row, as DibOf does, so MeanDifference can compare it
        // with the render.
        const QImage rgb = saved.convertToFormat(QImage::Format_BGR888);
        for (int y = 0; y < rgb.height(); ++y)
            std::memcpy(got.GetRow(y), rgb.constScanLine(y), static_cast<size_t>(rgb.width()) * 3);
        // JPEG at quality 95 is lossy, so each layer is compared by mean byte difference below
        // 2.5.
        EXPECT_LT(MeanDifference(got, want), 2.5) << layer;
    }
}

// ---- Focal layers over the region, whatever is shown ----------------------------------------

// 11111 x 7001 pixels in frames of 768 x 576 (blocks of 192 x 144), four
// levels at zoom step 2: the tile records carry levels 0 to 2, the
// coarsest level is cut from the whole mosaic and holds the main plane
// only. Two focal layers on each side over the middle half of the frames
// (x 2304 to 9216, y 1728 to 5760).
const FixtureSlide& CoarseMainPlaneSlide()
{
    static const FixtureSlide slide = [] {
        sample::SampleOptions o;
        // Neither size is a multiple of the frame: 11111 = 14 × 768 + 359 and 7001 = 12 × 576 +
        // 89, so the last column and row of frames are partial.
        o.width = 11111;
        o.height = 7001;
        o.levels = 4;
        o.layers = 2;
        o.frameWidth = 768;
        o.frameHeight = 576;
        o.threads = 2;
        return WrittenSlide(QStringLiteral("COARSE.TMAP"), o);
    }();
    return slide;
}

// tmaptool's rendering of the level-0 rectangle at focal layer `layer`.
CDib ToolRender(const QString& slide, const CRect& rect, int layer)
{
    // The suffix is the layer plus 10, so layers -2 to 2 get distinct names from 8 to 12.
    const QString out = TempPath(QStringLiteral("TOOLRENDER%1.PNG").arg(layer + 10));
    // A stale file from an earlier run is removed, so a failed render cannot pass by reading old
    // output.
    QFile::remove(out);
    // The rectangle goes to tmaptool as left, top, width and height, and the render is at level 0.
    EXPECT_EQ(RunTmaptool({QStringLiteral("render"), slide, QStringLiteral("--level"), QStringLiteral("0"),
                           QStringLiteral("--layer"), QString::number(layer), QStringLiteral("--rect"),
                           QStringLiteral("%1,%2,%3,%4").arg(rect.left).arg(rect.top).arg(rect.Width()).arg(rect.Height()),
                           out}),
              0);
    return DibOf(QImage(out));
}

class LayersOverRegionTest : public ExportWindowTest {
protected:
    // These tests open the coarse slide instead of the small one.
    QString SlidePath() const override { return CoarseMainPlaneSlide().path; }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ExportWindowTest::SetUp());
        // The frame must be the active window for the toolbar clicks, the mouse drag and the F2
        // key below to reach it.
        space.frame.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&space.frame));
    }

    // Clicks the button of command on a toolbar of the main window.
    void ClickButton(QToolBar* bar, int command)
    {
        // Toolbar states are refreshed first, so the enabled check sees the current state of the
        // command.
        space.frame.UpdateToolBars();
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(space.commands.find(command)));
        ASSERT_NE(button, nullptr) << command;
        ASSERT_TRUE(button->isEnabled()) << command;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Draws the ROI with the mouse from the client point of one level-0
    // corner to that of the other.
    void DrawRoi(const CRect& over)
    {
        ClickButton(space.frame.m_wndToolBar, ids::cmd::ToolsDrawRoi);
        CPoint from(over.left, over.top), to(over.right, over.bottom);
        // Both corners are turned from level-0 pixels into client coordinates in place before the
        // drag.
        doc->ImageToClient(from);
        doc->ImageToClient(to);
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(from.x, from.y));
        // Four moves between press and release, so the view receives the drag as a series of steps
        // and not a single jump.
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(view, QPoint(from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4));
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(to.x, to.y));
    }
};

// Extract Region writes one picture per focal layer the slide has over the
// ROI, each the slide's own (as tmaptool renders it), whether the view
// shows the whole slide at its coarsest level (main plane only) or a part
// at 10x, and whether the part shown has the layers or not.
TEST_F(LayersOverRegionTest, ExtractRegionWritesEveryLayerTheSlideHasOverTheRoiAtAnyZoom)
{
    enum Route { kMenu, kToolbar, kKey };
    struct Case {
        const char* name;
        int zoom;  // after the ROI was drawn at the fit
        CRect roi;
        Route route;
        std::vector<int> layers;
    };
    // The middle rectangle lies inside the layered area, x 2304 to 9216 and y 1728 to 5760, so it
    // gets all five pictures; the corner lies outside it and gets the main plane only.
    const CRect middle(5000, 3000, 5700, 3460), corner(300, 300, 1000, 760);
    const std::vector<int> all{0, 1, 2, -1, -2};
    for (const Case& c : {Case{"fit, the middle, from the menu", ids::cmd::FitOnScreen, middle, kMenu, all},
                          Case{"10x, the middle, from the toolbar", ids::cmd::Mag10x, middle, kToolbar, all},
                          Case{"fit, a corner, by F2", ids::cmd::FitOnScreen, corner, kKey, {0}},
                          Case{"10x over the middle, a corner, from the menu", ids::cmd::Mag10x, corner, kMenu, {0}}}) {
        SCOPED_TRACE(c.name);
        // Every case starts at the fit, so each ROI is drawn at the same zoom before its own zoom
        // is set.
        ASSERT_NO_FATAL_FAILURE(ClickButton(space.frame.m_wndMagBar, ids::cmd::FitOnScreen));
        ASSERT_NO_FATAL_FAILURE(DrawRoi(c.roi));
        ASSERT_NE(AnnotationsOf(*doc).m_pRoi, nullptr);
        // The aligned export region of the drawn ROI, which is what every picture is compared
        // against.
        const CRect region = pe::AlignExtractRegion(pe::ExportRegion(*doc));
        CRect inside;
        ASSERT_TRUE(inside.IntersectRect(region, c.roi));
        // Drawing by mouse at the fit is coarse, so the drawn region need only cover more than
        // half of the intended rectangle.
        ASSERT_GT(inside.Width() * inside.Height(), c.roi.Width() * c.roi.Height() / 2);
        ASSERT_NO_FATAL_FAILURE(ClickButton(space.frame.m_wndMagBar, c.zoom));
        // What the view's layer buttons go by: none at the coarsest level,
        // two on each side at 10x over the middle.
        if (c.zoom == ids::cmd::FitOnScreen) {
            ASSERT_EQ(doc->m_nCurLevel, 3);
            ASSERT_EQ(doc->m_nMaxLayer, 0);
        } else {
            ASSERT_EQ(doc->m_nCurLevel, 2);
            ASSERT_EQ(doc->m_nMaxLayer, 2);
        }

        const QString folder = Folder(QStringLiteral("OVERROI"));
        space.messages.reset();
        space.messages.answerSaveFile(folder + QStringLiteral("/CELLS.PNG"), pe::kPng);
        if (c.route == kMenu)
            ChooseFromMenu(space, kFileMenu, ids::cmd::ExtractRegion);
        else if (c.route == kToolbar)
            ASSERT_NO_FATAL_FAILURE(ClickButton(space.frame.m_wndToolBar, ids::cmd::ExtractRegion));
        else
            QTest::keyClick(view, Qt::Key_F2);
        // All answers must be used, whichever route the command came by, before the wait for the
        // export.
        ASSERT_TRUE(WaitFor([&] { return space.messages.pendingAnswers() == 0; }));
        ASSERT_TRUE(WaitForExport(view));
        EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
        QStringList expected;
        for (int layer : c.layers)
            expected << pe::LayerPath(folder + QStringLiteral("/CELLS.PNG"), layer);
        // Compared as one joined string, so both the order and the names of the pictures must
        // match.
        EXPECT_EQ(Exports(view).LastOutcome().written.join(u' ').toStdString(), expected.join(u' ').toStdString());
        EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), expected.size());
        for (int layer : c.layers) {
            const QImage saved(pe::LayerPath(folder + QStringLiteral("/CELLS.PNG"), layer));
            EXPECT_EQ(saved.size(), QSize(region.Width(), region.Height())) << "layer " << layer;
            // Bytes are compared only when the size matches, so a wrong size gives one failure
            // instead of a second one from the byte comparison.
            if (saved.size() == QSize(region.Width(), region.Height())) {
                EXPECT_EQ(testsupport::DifferingBytes(DibOf(saved), ToolRender(SlidePath(), region, layer)), 0)
                    << "layer " << layer;
            }
        }
    }
}

// ---- Divide Image and Convert File ------------------------------------------------------------

// Runs the tile-export dialog: folder and name typed, Start clicked, the
// export waited for, then Cancel clicks the dialog shut.
void AnswerTileDialog(lumavo::ui::ScriptedMessageService& messages, const QString& folder, const QString& name,
                      TileExportResult* result, QString* status)
{
    // Captures by value because the lambda runs later, when the command opens the dialog, after
    // this function has returned; the output pointers must stay valid until then.
    messages.answerDialog([=](QDialog& dialog) {
        auto* dlg = qobject_cast<CDivideImageDlg*>(&dialog);
        EXPECT_NE(dlg, nullptr);
        if (!dlg)
            return int(QDialog::Rejected);
        dlg->show();
        EXPECT_TRUE(dlg->Collapsed());
        auto* folderEdit = DialogBuilder::control<QLineEdit>(dlg, CDivideImageDlg::kFolderEdit);
        auto* nameEdit = DialogBuilder::control<QLineEdit>(dlg, CDivideImageDlg::kFileNameEdit);
        // The folder is set directly and the name is typed over the selected text, so the typed
        // name replaces whatever the dialog offered.
        folderEdit->setText(folder);
        nameEdit->selectAll();
        QTest::keyClicks(nameEdit, name);
        // The button with id 1 starts the export: the dialog runs it and expands, and it collapses
        // again once the run ends.
        QTest::mouseClick(DialogBuilder::control<QPushButton>(dlg, 1), Qt::LeftButton);
        EXPECT_TRUE(dlg->Running());
        EXPECT_FALSE(dlg->Collapsed());
        EXPECT_TRUE(WaitFor([dlg] { return !dlg->Running(); }, 120000));
        EXPECT_TRUE(dlg->Collapsed());
        *result = dlg->LastResult();
        *status = dlg->m_strStatus;
        // With the export done, the button with id 2 closes the dialog, and its result goes back
        // to the command.
        QTest::mouseClick(DialogBuilder::control<QPushButton>(dlg, 2), Qt::LeftButton);
        EXPECT_FALSE(dlg->isVisible());
        return dlg->result();
    });
}

TEST_F(ExportWindowTest, DivideImageFromTheWindowWritesWhatTmaptoolWrites)
{
    TempEnvironment env;
    // The settings file is written with CRLF line ends and handed unchanged to both the window's
    // export and tmaptool.
    const QByteArray ini = "[DivSize]\r\nWidth=160\r\nHeight=120\r\nRate=80\r\n[ZoomSize]\r\nSize1=10\r\nSize2=2.5\r\n";
    const QString iniPath = QString::fromStdString(DivControlIniPath());
    QDir().mkpath(QFileInfo(iniPath).path());
    {
        QFile file(iniPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ini);
    }
    AnnotationsOf(*doc).m_pRoi = new CDrawRect(CRect(500, 400, 1700, 1300));
    // The region the window divides, passed to tmaptool as left, top, width and height, so both
    // cut the same pixels.
    const CRect region = DivideRegionOf(*doc);
    const QString fromWindow = Folder(QStringLiteral("DIVWIN"));
    TileExportResult result;
    QString status;
    // The folder is given with a trailing slash here and without one for Convert File; both must
    // give the same tree as tmaptool.
    AnswerTileDialog(space.messages, fromWindow + QStringLiteral("/"), QStringLiteral("PART"), &result, &status);
    Trigger(space, ids::cmd::ToolsDivideImage);
    EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
    EXPECT_TRUE(result.Succeeded());
    EXPECT_GT(result.tilesWritten, 0);
    EXPECT_EQ(status, QStringLiteral("Save Image...(2/2)"));

    const QString fromTool = Folder(QStringLiteral("DIVTOOL"));
    ASSERT_EQ(RunTmaptool({QStringLiteral("divide"), SmallSlide().path, fromTool, QStringLiteral("--ini"), iniPath,
                           QStringLiteral("--name"), QStringLiteral("PART"), QStringLiteral("--rect"),
                           QStringLiteral("%1,%2,%3,%4")
                               .arg(region.left)
                               .arg(region.top)
                               .arg(region.Width())
                               .arg(region.Height())}),
              0);
    const auto window = Tree(fromWindow), tool = Tree(fromTool);
    EXPECT_GT(window.size(), 3u);
    EXPECT_TRUE(SameTree(window, tool));
    // The descriptor and the first tile are named from the typed name PART.
    EXPECT_EQ(window.count(QStringLiteral("PART.info")), 1u);
    EXPECT_EQ(window.count(QStringLiteral("PART000000000000.jpg")), 1u);
}

TEST_F(ExportWindowTest, ConvertFileFromTheWindowWritesWhatTmaptoolWrites)
{
    // The window's pyramid takes its coarse levels from the view's
    // navigation overview; tmaptool is told its scale.
    doc->m_bBrightness = true;
    doc->m_nBrightnessValue = 20;
    doc->m_nBrightnessChannel = 0;
    const QString fromWindow = Folder(QStringLiteral("CONVWIN"));
    TileExportResult result;
    QString status;
    AnswerTileDialog(space.messages, fromWindow, QStringLiteral("PYR"), &result, &status);
    Trigger(space, ids::cmd::ConvertFile);
    EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
    EXPECT_TRUE(result.Succeeded());
    EXPECT_TRUE(result.descriptorWritten);

    const QString fromTool = Folder(QStringLiteral("CONVTOOL"));
    ASSERT_EQ(RunTmaptool({QStringLiteral("convert"), SmallSlide().path, fromTool, QStringLiteral("--name"),
                           QStringLiteral("PYR"), QStringLiteral("--brightness"), QStringLiteral("20,0"),
                           QStringLiteral("--overview-scale"), QString::number(doc->m_dOverviewScale, 'g', 17)}),
              0);
    const auto window = Tree(fromWindow), tool = Tree(fromTool);
    EXPECT_GT(window.size(), 10u);
    EXPECT_TRUE(SameTree(window, tool));
    EXPECT_EQ(window.count(QStringLiteral("PYR/ImageProperties.xml")), 1u);
}

// ---- Exports beside a full tile cache -----------------------------------------------------------

// 20 x 20 frames of 256 x 192 (blocks of 64 x 48) in three levels: the
// coarsest level, which the whole slide is shown at, has as many blocks as
// the tile cache has slots, so a view of the whole slide fills the cache
// with blocks it shows. Three focal layers on each side over the middle.
const FixtureSlide& CacheFillingSlide()
{
    static const FixtureSlide slide = [] {
        sample::SampleOptions o;
        // 5000 / 256 and 3750 / 192 both round up to 20, giving the 20 × 20 frames, with the last
        // column and row partial.
        o.width = 5000;
        o.height = 3750;
        o.levels = 3;
        o.layers = 3;
        o.frameWidth = 256;
        o.frameHeight = 192;
        o.cells = true;
        o.threads = 2;
        return WrittenSlide(QStringLiteral("FILLS.TMAP"), o);
    }();
    return slide;
}

// The ROI the exports take: in the middle, where every layer lies, across
// block and frame seams.
const CRect kMiddleRoi(2030, 1500, 2930, 2200);

// A view of the table: reached by a command of the window, with the cache
// full (every block the view asks for loaded, as many as the cache holds)
// or empty (the loader held, nothing cached).
struct ShownCase {
    const char* name;
    int command;
    bool full;
};
// Each zoom with the cache full and with it empty, eight views in all that each export is run
// against.
const ShownCase kShownCases[] = {
    {"fit, cache full", ids::cmd::FitOnScreen, true}, {"fit, cache empty", ids::cmd::FitOnScreen, false},
    {"1x, cache full", ids::cmd::Mag1x, true},        {"1x, cache empty", ids::cmd::Mag1x, false},
    {"10x, cache full", ids::cmd::Mag10x, true},      {"10x, cache empty", ids::cmd::Mag10x, false},
    {"40x, cache full", ids::cmd::Mag40x, true},      {"40x, cache empty", ids::cmd::Mag40x, false},
};

class FullCacheExportTest : public ExportWindowTest {
protected:
    QString SlidePath() const override { return CacheFillingSlide().path; }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ExportWindowTest::SetUp());
        AnnotationsOf(*doc).m_pRoi = new CDrawRect(kMiddleRoi);
    }

    // The ready slots of the level shown.
    int CachedBlocksShown()
    {
        // A shared lock, so the slots are not changed while they are counted.
        std::shared_lock lock = doc->LockTileCache();
        int n = 0;
        for (const TileSlot& slot : doc->m_arrTileSlots)
            n += slot.HoldsTile() && slot.node.level == doc->m_nCurLevel ? 1 : 0;
        return n;
    }
    void Show(const ShownCase& c)
    {
        Trigger(space, c.command);
        if (c.full) {
            ASSERT_TRUE(LoadVisibleTiles(*doc, *view));
        } else {
            // With the loader held nothing is cached, so the export must read blocks from the file
            // itself.
            HoldLoader(*doc, *view);
        }
        // 40x uses level 0; every other view uses level 2, the coarsest of the three.
        ASSERT_EQ(doc->m_nCurLevel, c.command == ids::cmd::Mag40x ? 0 : 2);
        // Only the fit and 1x show the whole slide, so only there must the cache be exactly full
        // of shown blocks.
        if (c.full && (c.command == ids::cmd::FitOnScreen || c.command == ids::cmd::Mag1x)) {
            // The whole slide is shown: every slot holds a block it shows.
            ASSERT_EQ(CachedBlocksShown(), CFarrowDoc::kCacheSlots);
        }
    }
};

TEST_F(FullCacheExportTest, ExtractRegionPicturesAreEachLayersOwnBlocksWhateverTheViewAndTheCacheHold)
{
    const CRect aligned = pe::AlignExtractRegion(kMiddleRoi);
    std::map<int, CDib> want;
    for (int layer : pe::LayerOrder(3)) {
        // The reference is read from the file's blocks, apart from the view and its cache, with
        // the document's background for any area outside the blocks.
        testsupport::BlockReference ref =
            testsupport::ReferenceRegion(CacheFillingSlide().path.toStdString(), aligned, layer, doc->m_byBackground);
        ASSERT_EQ(ref.error, "") << layer;
        want[layer] = std::move(ref.picture);
    }
    for (const ShownCase& c : kShownCases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Show(c));
        ASSERT_EQ(doc->m_nMaxLayer, 3);
        const QString folder = Folder(QStringLiteral("LAYERPICS"));
        space.messages.reset();
        space.messages.answerSaveFile(folder + QStringLiteral("/CELLS.PNG"), pe::kPng);
        Trigger(space, ids::cmd::ExtractRegion);
        ASSERT_TRUE(WaitForExport(view));
        EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
        // Seven pictures: the main plane and three layers on each side, per LayerOrder(3).
        ASSERT_EQ(Exports(view).LastOutcome().written.size(), 7);
        for (int layer : pe::LayerOrder(3)) {
            const QImage saved(pe::LayerPath(folder + QStringLiteral("/CELLS.PNG"), layer));
            ASSERT_EQ(saved.size(), QSize(aligned.Width(), aligned.Height())) << layer;
            EXPECT_EQ(testsupport::DifferingBytes(DibOf(saved), want[layer]), 0) << "layer " << layer;
        }
    }
}

TEST_F(FullCacheExportTest, SnapshotShowsTheSlidesOwnBlocksAtTheLevelShownWhateverTheCacheHolds)
{
    // tmaptool renders the ROI from the slide's blocks at each level; the
    // snapshot is that picture at the ROI's size on the screen.
    std::map<int, CDib> atLevel;
    // Levels 0 and 2 are the only ones Show can leave the view at.
    for (int level : {0, 2}) {
        const QString out = TempPath(QStringLiteral("SNAPREF%1.PNG").arg(level));
        ASSERT_EQ(RunTmaptool({QStringLiteral("render"), CacheFillingSlide().path, QStringLiteral("--level"),
                               QString::number(level), QStringLiteral("--rect"),
                               QStringLiteral("%1,%2,%3,%4")
                                   .arg(kMiddleRoi.left)
                                   .arg(kMiddleRoi.top)
                                   .arg(kMiddleRoi.Width())
                                   .arg(kMiddleRoi.Height()),
                               out}),
                  0);
        atLevel[level] = DibOf(QImage(out));
    }
    for (const ShownCase& c : kShownCases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Show(c));
        CRect onScreen = kMiddleRoi;
        // The ROI's size on the screen, which the snapshot must match.
        doc->ImageRectToClient(onScreen);
        const QString folder = Folder(QStringLiteral("SNAPS"));
        space.messages.reset();
        space.messages.answerSaveFile(folder + QStringLiteral("/ROI.PNG"), pe::kPng);
        Trigger(space, ids::cmd::Snapshot);
        ASSERT_TRUE(WaitForExport(view));
        EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
        const QImage saved(folder + QStringLiteral("/ROI.PNG"));
        ASSERT_EQ(saved.size(), QSize(onScreen.Width(), onScreen.Height()));
        ASSERT_EQ(atLevel.count(doc->m_nCurLevel), 1u);
        const QImage want =
            pe::Resampled(atLevel[doc->m_nCurLevel], onScreen.Width(), onScreen.Height());
        EXPECT_EQ(testsupport::DifferingBytes(DibOf(saved), DibOf(want)), 0);
    }
}

TEST_F(FullCacheExportTest, ExtractRegionToASlideWritesWhatTmaptoolWritesWhateverTheCacheHolds)
{
    const QString fromTool = Folder(QStringLiteral("SLIDETOOL"));
    // The extract command takes its rectangle as top, bottom, left and right, not left, top, width
    // and height as render and divide do.
    ASSERT_EQ(RunTmaptool({QStringLiteral("extract"), CacheFillingSlide().path, fromTool + QStringLiteral("/ROI.TMAP"),
                           QStringLiteral("--rect"),
                           QStringLiteral("%1,%2,%3,%4")
                               .arg(kMiddleRoi.top)
                               .arg(kMiddleRoi.bottom)
                               .arg(kMiddleRoi.left)
                               .arg(kMiddleRoi.right),
                           QStringLiteral("--magnification"), QStringLiteral("40"), QStringLiteral("--quality"),
                           QStringLiteral("80")}),
              0);
    const auto tool = Tree(fromTool);
    // tmaptool writes two files, the slide and its data file, and no mark folder.
    ASSERT_EQ(tool.size(), 2u);
    for (const ShownCase& c : kShownCases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Show(c));
        const QString folder = Folder(QStringLiteral("SLIDEWIN"));
        space.messages.reset();
        StartSlideExtract(space, folder + QStringLiteral("/ROI.TMAP"), QStringLiteral("80"), 0);
        ASSERT_TRUE(WaitForExport(view));
        EXPECT_EQ(Exports(view).LastOutcome().buildResult, KV_OK);
        // The slide files; the folder of the mark file beside them.
        QDir(folder + QStringLiteral("/ROI")).removeRecursively();
        EXPECT_TRUE(SameTree(Tree(folder), tool));
    }
}

TEST_F(FullCacheExportTest, DivideImageAndConvertFileWriteWhatTmaptoolWritesWhateverTheCacheHolds)
{
    TempEnvironment env;
    const QString iniPath = QString::fromStdString(DivControlIniPath());
    QDir().mkpath(QFileInfo(iniPath).path());
    {
        QFile file(iniPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Two zoom sizes, 40 and 10, so the divide writes at two scales.
        file.write("[DivSize]\r\nWidth=160\r\nHeight=120\r\nRate=80\r\n[ZoomSize]\r\nSize1=40\r\nSize2=10\r\n");
    }
    const CRect region = DivideRegionOf(*doc);
    const QString divideTool = Folder(QStringLiteral("DIVIDETOOL"));
    ASSERT_EQ(RunTmaptool({QStringLiteral("divide"), CacheFillingSlide().path, divideTool, QStringLiteral("--ini"),
                           iniPath, QStringLiteral("--name"), QStringLiteral("PART"), QStringLiteral("--rect"),
                           QStringLiteral("%1,%2,%3,%4")
                               .arg(region.left)
                               .arg(region.top)
                               .arg(region.Width())
                               .arg(region.Height())}),
              0);
    const QString convertTool = Folder(QStringLiteral("CONVERTTOOL"));
    // No brightness is given, as the document here keeps its defaults.
    ASSERT_EQ(RunTmaptool({QStringLiteral("convert"), CacheFillingSlide().path, convertTool, QStringLiteral("--name"),
                           QStringLiteral("PYR"), QStringLiteral("--overview-scale"),
                           QString::number(doc->m_dOverviewScale, 'g', 17)}),
              0);
    const auto divided = Tree(divideTool), converted = Tree(convertTool);
    ASSERT_GT(divided.size(), 3u);
    ASSERT_GT(converted.size(), 10u);

    for (const ShownCase& c : kShownCases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Show(c));
        const QString divideWindow = Folder(QStringLiteral("DIVIDEWIN"));
        TileExportResult result;
        QString status;
        space.messages.reset();
        // result and status are reused for both exports; each one writes into a folder cleared
        // just before it.
        AnswerTileDialog(space.messages, divideWindow + QStringLiteral("/"), QStringLiteral("PART"), &result, &status);
        Trigger(space, ids::cmd::ToolsDivideImage);
        EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
        EXPECT_TRUE(result.Succeeded());
        EXPECT_TRUE(SameTree(Tree(divideWindow), divided));

        const QString convertWindow = Folder(QStringLiteral("CONVERTWIN"));
        space.messages.reset();
        AnswerTileDialog(space.messages, convertWindow, QStringLiteral("PYR"), &result, &status);
        Trigger(space, ids::cmd::ConvertFile);
        EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
        EXPECT_TRUE(result.Succeeded());
        EXPECT_TRUE(SameTree(Tree(convertWindow), converted));
    }
}

TEST_F(FullCacheExportTest, AnExportRunningWhileTheWholeSlideIsShownLeavesNoHoleInTheView)
{
    // Extract Region of the part shown at 10x (20x: at the next level);
    // the whole slide is asked for while it runs, and the loader fills the
    // cache with the blocks shown beside it. Again and again.
    delete AnnotationsOf(*doc).m_pRoi;
    AnnotationsOf(*doc).m_pRoi = nullptr;
    for (int command : {ids::cmd::Mag10x, ids::cmd::Mag20x, ids::cmd::Mag10x}) {
        SCOPED_TRACE(command);
        Trigger(space, command);
        ASSERT_TRUE(LoadVisibleTiles(*doc, *view));
        const QString folder = Folder(QStringLiteral("SHOWNPART"));
        space.messages.reset();
        space.messages.answerSaveFile(folder + QStringLiteral("/PART.BMP"), pe::kBmp);
        Trigger(space, ids::cmd::ExtractRegion);
        // The fit is asked for right after the extract starts, so the loader fills the cache with
        // the whole slide while the export reads.
        Trigger(space, ids::cmd::FitOnScreen);
        ASSERT_TRUE(WaitForExport(view, 120000));
        EXPECT_EQ(Exports(view).LastOutcome().written.size(), 7);
        // Waits in 20 ms slices, up to 20 s, until no tile loads are pending.
        ASSERT_TRUE(WaitFor([&] { return doc->WaitForTileLoads(std::chrono::milliseconds(20)); }, 20000));

        // Every main-plane block of the level shown is in the cache, so the
        // view is painted from them all.
        int starts[CFarrowDoc::kMaxLevels + 1];
        // Builds the index into the cache for the shown rectangle; starts holds one entry per
        // level plus one and is what FindCachedTile searches with.
        doc->BuildCacheIndex(doc->m_rcViewPos, starts);
        const LevelGrid& grid = doc->GetTileIndex().Grid(doc->m_nCurLevel);
        int blocks = 0, missing = 0;
        // Walks each grid cell and its chain of nodes, skipping empty cells, and counts only
        // main-plane nodes.
        for (const TileNode& cell : grid.cells)
            for (const TileNode* node = cell.IsEmpty() ? nullptr : &cell; node; node = node->next)
                if (node->layer == 0) {
                    ++blocks;
                    missing += doc->FindCachedTile(*node, starts) ? 0 : 1;
                }
        // The main plane of the level shown has exactly as many blocks as the cache has slots, so
        // none may be missing.
        EXPECT_EQ(blocks, CFarrowDoc::kCacheSlots);
        EXPECT_EQ(missing, 0);
        view->RenderToImage();
        EXPECT_EQ(view->LastPaintPath(), CFarrowView::PaintPath::Sharp);
    }
}

}  // namespace
