// Exporting from the slide window: the quality and scale questions, the
// Stitching Status window, Snapshot and Extract Region through the menus
// (pictures and a new slide, finished and cancelled), and Divide Image and
// Convert File from their dialog compared with tmaptool's output for the
// same settings. Dialogs are answered through the scripted message and
// dialog service, with real clicks on their real widgets.

#include "ExportWindowSteps.h"

#include "app/FarrowApp.h"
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
#include "slide/KvTypes.h"
#include "support/TempEnvironment.h"
#include "view/PictureExport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QImageReader>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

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

// 17 x 17 frames of 256 x 192: a build at the scan magnification has
// four levels and a level phase.
const FixtureSlide& WideSlide()
{
    static const FixtureSlide slide = [] {
        FixtureSlide s;
        s.path = TempPath(QStringLiteral("WIDE.TMAP"));
        s.options.width = 17 * 256;
        s.options.height = 17 * 192;
        s.options.levels = 4;
        s.options.frameWidth = 256;
        s.options.frameHeight = 192;
        s.options.threads = 2;
        std::string why;
        EXPECT_EQ(sample::MakeSampleSlide(s.path.toStdString(), s.options, &s.result, &why), KV_OK) << why;
        return s;
    }();
    return slide;
}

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
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        files[QDir(folder).relativeFilePath(path)] = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
    }
    return files;
}

// Whether two trees hold the same files with the same bytes; the names
// that differ are reported (a few of them).
::testing::AssertionResult SameTree(const std::map<QString, QByteArray>& a, const std::map<QString, QByteArray>& b)
{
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
    return ::testing::AssertionFailure() << differing.size() << " files differ: "
                                         << differing.mid(0, 6).join(QStringLiteral(", ")).toStdString();
}

int RunTmaptool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral(TMAPTOOL_PATH), arguments);
    if (!tool.waitForFinished(120000))
        return -1;
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    return tool.exitCode();
}

// Mean absolute difference per byte of two pictures of one size.
double MeanDifference(const CDib& a, const CDib& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetColorBits() != b.GetColorBits())
        return 1e9;
    double sum = 0;
    const int bytes = a.GetWidth() * a.GetColorBits() / 8;
    for (int y = 0; y < a.GetHeight(); ++y) {
        const uint8_t* p = a.GetRow(y);
        const uint8_t* q = b.GetRow(y);
        for (int x = 0; x < bytes; ++x)
            sum += std::abs(int(p[x]) - int(q[x]));
    }
    return sum / (double(bytes) * a.GetHeight());
}

// ---- The questions ----------------------------------------------------------------------

TEST(QualityDialog, StartsAt85AndTakesOnlyWholeNumbersFrom0To100)
{
    Library();
    lumavo::ui::ScriptedMessageService messages;
    lumavo::ui::ScopedMessageService use(messages);
    struct Case {
        const char* typed;
        bool accepted;
        int quality;
    };
    for (const Case& c : {Case{"101", false, 85}, Case{"-1", false, 85}, Case{"abc", false, 85},
                          Case{"0", true, 0}, Case{"100", true, 100}, Case{"37", true, 37}}) {
        messages.reset();
        CQualityDlg dialog;
        dialog.show();
        auto* edit = DialogBuilder::control<QLineEdit>(&dialog, CQualityDlg::kQualityEdit);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), QStringLiteral("85"));
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        QTest::mouseClick(DialogBuilder::control<QPushButton>(&dialog, 1), Qt::LeftButton);
        EXPECT_EQ(dialog.isVisible(), !c.accepted) << c.typed;
        EXPECT_EQ(dialog.m_nQuality, c.quality) << c.typed;
        // A value outside keeps the dialog open with its message.
        EXPECT_EQ(messages.calls().size(), c.accepted ? 0u : 1u) << c.typed;
    }
    // Escape leaves 85.
    CQualityDlg dialog;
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
    for (const Case& c : {Case{40, all.mid(2)}, Case{63, all.mid(1)}, Case{100, all}, Case{30, all.mid(3)},
                          Case{0, {}}}) {
        CScaleSelectDlg dialog(c.scan);
        QStringList shown;
        for (int i = 0; i < dialog.ComboBox()->count(); ++i)
            shown << dialog.ComboBox()->itemText(i);
        EXPECT_EQ(shown, c.list) << c.scan;
        EXPECT_EQ(dialog.ComboBox()->currentIndex(), c.list.isEmpty() ? -1 : 0);
        EXPECT_TRUE(dialog.m_strScale.isEmpty());
        dialog.show();
        QTest::mouseClick(DialogBuilder::control<QPushButton>(&dialog, 1), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.m_strScale, c.list.value(0)) << c.scan;
        EXPECT_EQ(CScaleSelectDlg::ScaleNumber(dialog.m_strScale), c.list.isEmpty() ? 0 : c.list[0].chopped(1).toInt());
    }
    EXPECT_EQ(CScaleSelectDlg::ScaleNumber(QStringLiteral("40X")), 40);
    EXPECT_EQ(CScaleSelectDlg::ScaleNumber(QStringLiteral("X")), 0);
}

// ---- Stitching Status -------------------------------------------------------------------

TEST(StitchStatus, ShowsTheProgressAndFinishesAt100)
{
    Library();
    CStitchStatusDlg* dialog = CreateStitchStatusDialog();
    ASSERT_EQ(dialog, g_pStitchStatusDlg);
    EXPECT_FALSE(dialog->isVisible());
    dialog->show();
    EXPECT_EQ(dialog->Start(1, 1), 1);
    EXPECT_EQ(dialog->ButtonText(), QStringLiteral("Cancel"));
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
    DestroyStitchStatusDialog();
    EXPECT_EQ(g_pStitchStatusDlg, nullptr);
}

TEST(StitchStatus, CancelStopsEveryLaterCallButEscapeOnlyHides)
{
    Library();
    CStitchStatusDlg* dialog = CreateStitchStatusDialog();
    dialog->show();
    dialog->Start(1, 1);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(StitchProgressCallback(0, 0, 10), CStitchStatusDlg::kRunning);

    dialog->show();
    QTest::mouseClick(dialog->Button(), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->StatusText(), QStringLiteral("Stitching progress canceled!"));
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
    CDivideImageDlg dialog(doc, job, CDib(), false, false);
    dialog.show();
    EXPECT_TRUE(dialog.Collapsed());
    EXPECT_GT(dialog.CollapseHeight(), 0);
    const auto click = [&](int i) {
        QTest::mouseClick(DialogBuilder::control<QCheckBox>(&dialog, CDivideImageDlg::kFirstScaleCheck + i),
                          Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    };
    const auto shown = [&] {
        std::array<bool, 7> on{};
        for (int i = 0; i < 7; ++i)
            on[static_cast<size_t>(i)] =
                DialogBuilder::control<QCheckBox>(&dialog, CDivideImageDlg::kFirstScaleCheck + i)->isChecked();
        return on;
    };
    using Flags = std::array<bool, 7>;
    click(2);  // 10X, on: it and the larger ones go off
    EXPECT_EQ(shown(), (Flags{false, false, false, true, true, true, true}));
    click(5);  // 1.25X, on
    EXPECT_EQ(shown(), (Flags{false, false, false, false, false, false, true}));
    click(4);  // 2.5X, off: it and the smaller ones go on
    EXPECT_EQ(shown(), (Flags{false, false, false, false, true, true, true}));
    EXPECT_EQ(dialog.m_bScale, shown());
    EXPECT_EQ(DialogBuilder::control<QCheckBox>(&dialog, CDivideImageDlg::kFirstScaleCheck + 6)->text(),
              QStringLiteral("0.625"));
    EXPECT_TRUE(DialogBuilder::control<QCheckBox>(&dialog, CDivideImageDlg::kStartViewerCheck)->isEnabled());

    CDivideImageDlg pyramid(doc, ConvertFileJob(), CDib(), false, false);
    EXPECT_TRUE(pyramid.PyramidMode());
    EXPECT_FALSE(DialogBuilder::control<QCheckBox>(&pyramid, CDivideImageDlg::kStartViewerCheck)->isEnabled());
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(DialogBuilder::control<QCheckBox>(&pyramid, CDivideImageDlg::kFirstScaleCheck + i)->isEnabled());
    // Cancel without a running export closes it.
    pyramid.show();
    QTest::mouseClick(DialogBuilder::control<QPushButton>(&pyramid, 2), Qt::LeftButton);
    EXPECT_FALSE(pyramid.isVisible());
}

TEST(StartUp, TheApplicationMakesTheStitchingStatusWindowHiddenAndExitDeletesIt)
{
    TempEnvironment env;
    lumavo::ui::ScriptedMessageService messages;
    lumavo::ui::ScopedMessageService use(messages);
    DestroyStitchStatusDialog();
    CSlideDocTemplate documents;
    lumavo::app::CFarrowApp::Options options;
    options.instanceFolder = env.path(QStringLiteral("instance"));
    options.opener = &documents;
    lumavo::app::CFarrowApp app(options);
    documents.SetApplication(&app);
    ASSERT_TRUE(app.InitInstance({}));
    ASSERT_NE(g_pStitchStatusDlg, nullptr);
    EXPECT_FALSE(g_pStitchStatusDlg->isVisible());
    EXPECT_EQ(g_pStitchStatusDlg->parentWidget(), nullptr);
    EXPECT_EQ(g_pStitchStatusDlg->windowTitle(), QStringLiteral("Stitching Status"));
    app.ExitInstance();
    EXPECT_EQ(g_pStitchStatusDlg, nullptr);
}

// ---- Names and regions --------------------------------------------------------------------

TEST(PictureExport, CompletesTheChosenNameByTheChosenEntry)
{
    struct Case {
        const char* chosen;
        int index;
        bool tmap;
        bool extract;
        const char* path;
        bool appended;
    };
    for (const Case& c : {Case{"/o/REGION", 3, false, false, "/o/REGION.PNG", true},
                          Case{"/o/REGION.PNG", 1, false, false, "/o/REGION.PNG", false},
                          Case{"/o/region.png", 2, false, true, "/o/region.png", false},
                          Case{"/o/R", 5, false, false, "/o/R.BMP", true},
                          Case{"/o/R", 5, true, true, "/o/R.TMAP", true},
                          Case{"/o/R.tmap", 5, true, true, "/o/R.tmap", false},
                          Case{"/o/R.TMAP", 1, false, false, "/o/R.TMAP.BMP", true},
                          Case{"/o/R.jpeg", 6, false, true, "/o/R.jpeg.BMP", true}}) {
        bool appended = false;
        EXPECT_EQ(pe::CompleteExportPath(QString::fromLatin1(c.chosen), c.index, c.tmap, c.extract, &appended),
                  QString::fromLatin1(c.path))
            << c.chosen;
        EXPECT_EQ(appended, c.appended) << c.chosen;
    }
    EXPECT_EQ(pe::ExtractFilters(true).size(), 6u);
    EXPECT_EQ(pe::ExtractFilters(false).size(), 5u);
    EXPECT_EQ(pe::ExtractFilters(true)[4].name, QStringLiteral("TMAP Files (*.TMAP)"));
    EXPECT_EQ(pe::SnapshotFilters()[4].name, QStringLiteral("All Files (*.*)"));
}

TEST(PictureExport, AlignsRegionsAndNamesTheLayers)
{
    EXPECT_EQ(pe::AlignExtractRegion(CRect(0, 0, 1003, 1003)), CRect(4, 4, 1000, 1000));
    EXPECT_EQ(pe::AlignExtractRegion(CRect(6, 9, 26, 30)), CRect(8, 12, 24, 28));
    // The size limit: 20000 x 17068 is refused, 20000 x 17064 is not.
    EXPECT_GT(int64_t{20000} * 17068 * 3, pe::kMaxExtractBytes);
    EXPECT_LE(int64_t{20000} * 17064 * 3, pe::kMaxExtractBytes);
    EXPECT_EQ(pe::LayerOrder(2), (std::vector<int>{0, 1, 2, -1, -2}));
    EXPECT_EQ(pe::LayerPath(QStringLiteral("/o/CELLS.JPG"), 1), QStringLiteral("/o/CELLS+1.JPG"));
    EXPECT_EQ(pe::LayerPath(QStringLiteral("/o/CELLS.JPG"), -2), QStringLiteral("/o/CELLS-2.JPG"));
    EXPECT_EQ(pe::LayerPath(QStringLiteral("/o/CELLS.JPG"), 0), QStringLiteral("/o/CELLS.JPG"));
    EXPECT_EQ(pe::LayerPath(QStringLiteral("/o.d/CELLS"), 1), QStringLiteral("/o.d/CELLS+1"));
}

// ---- From the window ------------------------------------------------------------------------

class ExportWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = space.Open(SmallSlide().path);
        ASSERT_NE(view, nullptr);
        doc = view->GetDocument();
    }
    void TearDown() override { DestroyStitchStatusDialog(); }

    // Opens the wide slide and starts Extract Region of all of it into
    // folder/WHOLE.TMAP at its own magnification; returns its view.
    CFarrowView* StartWideBuild(const QString& folderName, QString* target)
    {
        CFarrowView* wide = space.Open(WideSlide().path);
        EXPECT_NE(wide, nullptr);
        if (!wide)
            return nullptr;
        *target = Folder(folderName) + QStringLiteral("/WHOLE.TMAP");
        StartSlideExtract(space, *target, QStringLiteral("75"), 0);
        // The command has come back while the build runs on.
        EXPECT_TRUE(Exports(wide).Running());
        return wide;
    }

    Workspace space;
    CFarrowView* view = nullptr;
    CFarrowDoc* doc = nullptr;
};

TEST_F(ExportWindowTest, ExportCommandsAreEnabledForSlidesButNotForPictures)
{
    space.frame.UpdateAllCommands();
    for (int id : {ids::cmd::Snapshot, ids::cmd::ExtractRegion, ids::cmd::ToolsDivideImage, ids::cmd::ConvertFile})
        EXPECT_TRUE(space.frame.IsCommandEnabled(id)) << id;
    CFarrowView* picture = space.Open(SamplePicture(300, 200));
    ASSERT_NE(picture, nullptr);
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
        if (c.displaySwitch)
            space.frame.OnCmdMsg(c.displaySwitch);
        view->SetZoom(c.scale, true);
        ASSERT_TRUE(LoadVisibleTiles(*doc, *view));
        const QImage painted = view->RenderToImage();
        ASSERT_EQ(view->LastPaintPath(), CFarrowView::PaintPath::Sharp);
        const CRect shown = view->m_rcImage;

        const QString folder = Folder(QStringLiteral("SNAP"));
        space.messages.answerSaveFile(folder + QStringLiteral("/VIEW"), pe::kPng);
        Trigger(space, ids::cmd::Snapshot);
        ASSERT_TRUE(WaitForExport(view));
        EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
        EXPECT_EQ(Exports(view).LastOutcome().written, QStringList{folder + QStringLiteral("/VIEW.PNG")});

        const QImage saved(folder + QStringLiteral("/VIEW.PNG"));
        ASSERT_FALSE(saved.isNull());
        ASSERT_EQ(saved.size(), QSize(shown.Width(), shown.Height()));
        // Every pixel of the image rectangle that the window shows.
        const QRect visible =
            QRect(shown.left, shown.top, shown.Width(), shown.Height()).intersected(painted.rect());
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

TEST_F(ExportWindowTest, SnapshotOfTheRoiHasItsSizeOnTheScreenAndTheChosenFormat)
{
    const CRect roi(1000, 800, 2000, 1600);
    AnnotationsOf(*doc).m_pRoi = new CDrawRect(roi);
    CRect client = roi;
    ASSERT_TRUE(doc->ImageRectToClient(client));
    const QString folder = Folder(QStringLiteral("SNAPROI"));
    // A name ending in ".PNG" keeps it; the JPEG entry decides the format.
    space.messages.answerSaveFile(folder + QStringLiteral("/ROI.PNG"), pe::kJpeg);
    AnswerQuality(space.messages, QStringLiteral("60"));
    Trigger(space, ids::cmd::Snapshot);
    ASSERT_TRUE(WaitForExport(view));
    EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
    QImageReader reader(folder + QStringLiteral("/ROI.PNG"));
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    EXPECT_EQ(reader.size(), QSize(client.Width(), client.Height()));
}

TEST_F(ExportWindowTest, ExtractRegionOfTheRoiAsAPictureAlignsItToFour)
{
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
    ASSERT_TRUE(doc->RenderRegionSync(expected, 4, 4, 1000, 1000, 0));
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32),
              pe::ToImage(expected).convertToFormat(QImage::Format_RGB32));
    // The chosen name had no extension: the picture has the entry's, and
    // nothing else is left beside it.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("CELLS.PNG")});
}

TEST_F(ExportWindowTest, OnAFlippedSlideExtractRegionOffersNoSlideAndAllFilesSavesAPicture)
{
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
    ASSERT_TRUE(doc->RenderRegionSync(upright, aligned.left, aligned.top, aligned.right, aligned.bottom, 0));
    upright.FlipData();
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), pe::ToImage(upright).convertToFormat(QImage::Format_RGB32));
}

TEST_F(ExportWindowTest, ExtractRegionOfTheRoiBuildsASlideWithItsMarks)
{
    const CRect roi(1000, 600, 3000, 2200);
    AnnotationsOf(*doc).m_pRoi = new CDrawRect(roi);
    const QString folder = Folder(QStringLiteral("TMAPOUT"));
    space.messages.answerSaveFile(folder + QStringLiteral("/ROI"), pe::TmapEntry(true));
    AnswerQuality(space.messages, QStringLiteral("90"));
    QStringList offered;
    AnswerScale(space.messages, 0, &offered);
    Trigger(space, ids::cmd::ExtractRegion);
    ASSERT_NE(g_pStitchStatusDlg, nullptr);
    EXPECT_TRUE(g_pStitchStatusDlg->isVisible());
    ASSERT_TRUE(WaitForExport(view));
    EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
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
    EXPECT_LT(MeanDifference(got, want), 3.0);
}

// The new slide's mark file as the new slide's window reads it.
struct MarkCase {
    const char* name;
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
        mark->SetComment(std::to_string(AnnotationsOf(*doc).m_listMarks.size()));
        doc->AddMark(mark);
    };
    // Kept: wholly inside, partly inside (a corner in the region), a
    // freehand outline, a horizontal arrow line. Left out: wholly outside,
    // and an arrow line whose rectangle meets the region but which passes
    // by its corner.
    addMark(kShapeRectangle, CRect(1200, 800, 1400, 1000));
    addMark(kShapeRectangle, CRect(3200, 2400, 3400, 2600));
    addMark(kShapeEllipse, CRect(2900, 2100, 3100, 2300));
    addMark(kShapeFreehand, CRect(1500, 900, 1602, 1002), {{1500, 900}, {1600, 950}, {1550, 1000}});
    addMark(kShapeArrowLine, CRect(800, 2150, 1100, 2450));
    addMark(kShapeArrowLine, CRect(1100, 1500, 2500, 1500));
    const auto addCell = [&](int x, int y) {
        auto* cell = new CCellMarkObj;
        cell->SetClass(2);
        cell->SetPosition(x, y);
        doc->AddCellMark(cell);
    };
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
        const auto at = [&](int x, int y) {
            return CPoint(static_cast<int>(std::floor((x + 0.5 - roi.left) * c.scale)),
                          static_cast<int>(std::floor((y + 0.5 - roi.top) * c.scale)));
        };
        const auto placed = [&](const CRect& r) {
            const CPoint a = at(r.left, r.top), b = at(r.right, r.bottom);
            return CRect(a.x, a.y, b.x, b.y);
        };

        CFarrowView* built = space.Open(folder + QStringLiteral("/M.TMAP"));
        ASSERT_NE(built, nullptr);
        CFarrowDoc* builtDoc = built->GetDocument();
        ASSERT_EQ(builtDoc->m_nImageWidth, static_cast<int>(roi.Width() * c.scale));
        const auto& marks = AnnotationsOf(*builtDoc).m_listMarks;
        std::vector<std::string> comments;
        for (const CDrawObj* m : marks)
            comments.push_back(m->m_strLabel);
        EXPECT_EQ(comments, (std::vector<std::string>{"0", "2", "3", "5"}));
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
    const QString marks = QString::fromStdString(markinfo::DefaultFile(target.toStdString(), false));
    ASSERT_TRUE(QFileInfo(marks).isFile());
    const std::map<QString, QByteArray> before = Tree(QFileInfo(target).path());

    AnnotationsOf(*first->GetDocument()).m_listMarks.push_back(new CDrawRect(CRect(10, 10, 90, 90)));
    StartSlideExtract(space, target, QStringLiteral("75"), 0);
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
    StartSlideExtract(space, target, QStringLiteral("75"), 0);
    ASSERT_TRUE(CancelSlideExtract(view));
    EXPECT_EQ(Exports(view).LastOutcome().buildResult, KV_CANCELLED);
    ASSERT_TRUE(QFileInfo(target).isFile());
    EXPECT_TRUE(QFileInfo(QString::fromStdString(markinfo::DefaultFile(target.toStdString(), false))).isFile());
    CFarrowDoc built;
    ASSERT_TRUE(built.OnOpenDocument(target.toStdString()));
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
    QTest::mouseClick(g_pStitchStatusDlg->Button(), Qt::LeftButton);
    EXPECT_FALSE(g_pStitchStatusDlg->isVisible());
    ASSERT_TRUE(WaitForExport(wide));
    EXPECT_EQ(Exports(wide).LastOutcome().buildResult, KV_CANCELLED);
    // A build of four levels cancelled in its tile phase writes no index,
    // so no slide and no mark information.
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(markinfo::DefaultFile(target.toStdString(), false))));
    EXPECT_NE(g_pStitchStatusDlg->FinishedText(), QStringLiteral("Finished: 100 %"));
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
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(ExportWindowTest, CancellingTheScaleQuestionWritesNothing)
{
    const QString folder = Folder(QStringLiteral("NONE"));
    space.messages.answerSaveFile(folder + QStringLiteral("/ROI"), pe::TmapEntry(true));
    AnswerQuality(space.messages, QStringLiteral("80"));
    space.messages.answerDialog([](QDialog& dialog) {
        dialog.show();
        QTest::mouseClick(DialogBuilder::control<QPushButton>(&dialog, 2), Qt::LeftButton);
        return dialog.result();
    });
    Trigger(space, ids::cmd::ExtractRegion);
    EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
    EXPECT_EQ(space.messages.pendingAnswers(), 0);
    EXPECT_FALSE(Exports(view).Running());
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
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
    const size_t before = space.messages.calls().size();
    Trigger(space, ids::cmd::ExtractRegion);
    EXPECT_EQ(space.messages.calls().size(), before + 2);
    EXPECT_FALSE(Exports(view).Running());
    EXPECT_TRUE(g_pStitchStatusDlg->isVisible());
    ASSERT_TRUE(WaitForExport(wide));
    EXPECT_EQ(Exports(wide).LastOutcome().buildResult, KV_OK);
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(second));
}

namespace {

// Holds every slide build at the first step of putting its files in place:
// after its last progress below 100, before the slide is in place and
// before it reports 100. The build waits there until Release (or, so that a
// broken test cannot hang, for two minutes).
class BuildAtCommit {
public:
    BuildAtCommit()
    {
        s_reached = false;
        s_released = false;
        CTmapOutputFiles::SetCommitHook(&Hold);
    }
    ~BuildAtCommit()
    {
        Release();
        CTmapOutputFiles::SetCommitHook(nullptr);
    }
    BuildAtCommit(const BuildAtCommit&) = delete;
    BuildAtCommit& operator=(const BuildAtCommit&) = delete;
    static bool Reached() { return s_reached.load(); }
    static void Release() { s_released = true; }

private:
    static bool Hold(CTmapOutputFiles::CommitStep, int)
    {
        s_reached = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!s_released.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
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
    QObject::connect(&poke, &QTimer::timeout, [&] {
        if (!Exports(wide).Running())
            return;
        wide->update();
        if (g_pStitchStatusDlg)
            progressSeen.insert(g_pStitchStatusDlg->FinishedText());
    });
    poke.start(1);
    const auto partialShown = [&] {
        for (const QString& text : progressSeen)
            if (text.startsWith(QStringLiteral("Finished: ")) && text != QStringLiteral("Finished: 100 %"))
                return true;
        return false;
    };
    ASSERT_TRUE(WaitFor([] { return BuildAtCommit::Reached(); }, 120000));
    // The build waits on its own thread; the window paints and shows
    // progress below 100.
    EXPECT_TRUE(WaitFor([&] { return counter.paintsWhileRunning > 0 && partialShown(); }, 120000))
        << counter.paintsWhileRunning << " paints while it ran";
    EXPECT_TRUE(Exports(wide).Running());
    BuildAtCommit::Release();
    ASSERT_TRUE(WaitForExport(wide));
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
    QPointer<CFarrowView> guard(wide);
    space.frame.OnCmdMsg(ids::cmd::FileClose);
    ASSERT_TRUE(WaitFor([&] { return guard.isNull(); }));
    // The stopped build of four levels wrote no index: no slide, no marks.
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(markinfo::DefaultFile(target.toStdString(), false))));
}

TEST_F(ExportWindowTest, DivideImageWithoutItsSettingsFileSaysSoAndOpensNoDialog)
{
    TempEnvironment env;  // an empty configuration folder
    Trigger(space, ids::cmd::ToolsDivideImage);
    ASSERT_EQ(space.messages.calls().size(), 1u);
    EXPECT_EQ(space.messages.calls()[0].text, QStringLiteral("Error to Open Configure File"));
    EXPECT_EQ(space.messages.calls()[0].icon, MessageIcon::None);
}

TEST_F(ExportWindowTest, ExtractRegionOfALayeredSlideWritesOnePicturePerLayer)
{
    static const FixtureSlide layered = [] {
        FixtureSlide s;
        s.path = TempPath(QStringLiteral("LAYERS.TMAP"));
        s.options.width = 2560;
        s.options.height = 1920;
        s.options.levels = 3;
        s.options.layers = 2;
        s.options.threads = 2;
        std::string why;
        EXPECT_EQ(sample::MakeSampleSlide(s.path.toStdString(), s.options, &s.result, &why), KV_OK) << why;
        return s;
    }();
    CFarrowView* v = space.Open(layered.path);
    ASSERT_NE(v, nullptr);
    CFarrowDoc* d = v->GetDocument();
    ASSERT_EQ(d->m_nMaxLayer, 2);
    // The middle of the slide, where the other layers are.
    AnnotationsOf(*d).m_pRoi = new CDrawRect(CRect(1000, 800, 1400, 1100));
    d->m_nCurLayer = 1;
    const QString folder = Folder(QStringLiteral("LAYERS"));
    space.messages.answerSaveFile(folder + QStringLiteral("/CELLS.JPG"), pe::kJpeg);
    AnswerQuality(space.messages, QStringLiteral("95"));
    Trigger(space, ids::cmd::ExtractRegion);
    ASSERT_TRUE(WaitForExport(v));
    EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
    QStringList expected;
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
        ASSERT_TRUE(d->RenderRegionSync(want, aligned.left, aligned.top, aligned.right, aligned.bottom, 0, layer,
                                        nullptr));
        CDib got(aligned.Width(), aligned.Height(), 24);
        const QImage rgb = saved.convertToFormat(QImage::Format_BGR888);
        for (int y = 0; y < rgb.height(); ++y)
            std::memcpy(got.GetRow(y), rgb.constScanLine(y), static_cast<size_t>(rgb.width()) * 3);
        EXPECT_LT(MeanDifference(got, want), 2.5) << layer;
    }
}

// ---- Divide Image and Convert File ------------------------------------------------------------

// Runs the tile-export dialog: folder and name typed, Start clicked, the
// export waited for, then Cancel clicks the dialog shut.
void AnswerTileDialog(lumavo::ui::ScriptedMessageService& messages, const QString& folder, const QString& name,
                      TileExportResult* result, QString* status)
{
    messages.answerDialog([=](QDialog& dialog) {
        auto* dlg = qobject_cast<CDivideImageDlg*>(&dialog);
        EXPECT_NE(dlg, nullptr);
        if (!dlg)
            return int(QDialog::Rejected);
        dlg->show();
        EXPECT_TRUE(dlg->Collapsed());
        auto* folderEdit = DialogBuilder::control<QLineEdit>(dlg, CDivideImageDlg::kFolderEdit);
        auto* nameEdit = DialogBuilder::control<QLineEdit>(dlg, CDivideImageDlg::kFileNameEdit);
        folderEdit->setText(folder);
        nameEdit->selectAll();
        QTest::keyClicks(nameEdit, name);
        QTest::mouseClick(DialogBuilder::control<QPushButton>(dlg, 1), Qt::LeftButton);
        EXPECT_TRUE(dlg->Running());
        EXPECT_FALSE(dlg->Collapsed());
        EXPECT_TRUE(WaitFor([dlg] { return !dlg->Running(); }, 120000));
        EXPECT_TRUE(dlg->Collapsed());
        *result = dlg->LastResult();
        *status = dlg->m_strStatus;
        QTest::mouseClick(DialogBuilder::control<QPushButton>(dlg, 2), Qt::LeftButton);
        EXPECT_FALSE(dlg->isVisible());
        return dlg->result();
    });
}

TEST_F(ExportWindowTest, DivideImageFromTheWindowWritesWhatTmaptoolWrites)
{
    TempEnvironment env;
    const QByteArray ini = "[DivSize]\r\nWidth=160\r\nHeight=120\r\nRate=80\r\n[ZoomSize]\r\nSize1=10\r\nSize2=2.5\r\n";
    const QString iniPath = QString::fromStdString(DivControlIniPath());
    QDir().mkpath(QFileInfo(iniPath).path());
    {
        QFile file(iniPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ini);
    }
    AnnotationsOf(*doc).m_pRoi = new CDrawRect(CRect(500, 400, 1700, 1300));
    const CRect region = DivideRegionOf(*doc);
    const QString fromWindow = Folder(QStringLiteral("DIVWIN"));
    TileExportResult result;
    QString status;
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

}  // namespace
