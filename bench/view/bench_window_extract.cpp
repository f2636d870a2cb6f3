// Extract Region of a 20000 x 20000 ROI into a new TMAP from the slide
// window (the menu command with its questions answered, the build on its
// export thread, the Stitching Status window updating, until the command
// has finished) beside `tmaptool extract` of the same region, quality and
// magnification. Prints a table of wall-clock seconds (best of RUNS).
//
//   build/bench_window_extract [WORKDIR] [RUNS]
//
// The source slide (22000 x 22000, made once in WORKDIR) and the outputs
// stay in WORKDIR. Runs on the offscreen platform unless another is set.

#include "app/ChildFrame.h"
#include "app/CommandRegistry.h"
#include "app/MainFrame.h"
#include "app/SlideDocTemplate.h"
#include "app/ViewExport.h"
#include "export/ui/QualityDlg.h"
#include "export/ui/StitchStatusDlg.h"
#include "marks/DocumentAnnotations.h"
#include "marks/DrawObj.h"
#include "res/ResourceIds.h"
#include "res/ResourceLibrary.h"
#include "res/ScriptedMessageService.h"
#include "slide/FarrowDoc.h"
#include "slide/SampleSlide.h"
#include "view/FarrowView.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// The source slide is square, kSide pixels on a side; the region of kRegion pixels starts kOrigin
// in from its top-left corner, so it spans 1000 to 21000 on each axis and stays 1000 pixels inside
// the far edges.
constexpr int kSide = 22000;
constexpr int kOrigin = 1000;
constexpr int kRegion = 20000;
// The same quality goes to both extracts: the window gets it through the quality dialog's scripted
// answer, the tool as its --quality argument.
constexpr int kQuality = 75;

// Clears an earlier run's output named name: every file name.* directly in work, and a folder
// called name with everything in it, so each run writes its output afresh.
void RemoveOutput(const QString& work, const QString& name)
{
    for (const QString& file : QDir(work).entryList({name + QStringLiteral(".*")}, QDir::Files))
        QFile::remove(work + QLatin1Char('/') + file);
    QDir(work + QLatin1Char('/') + name).removeRecursively();
}

// The export state attached to the view; WindowExtract polls its Running and reads its LastOutcome
// once the command is triggered.
CViewExport& Exports(const CFarrowView* view) { return *CViewExport::Of(view); }

// Times Extract Region as a user would run it from the menu, from the trigger until the view's
// export no longer runs, and sets result to the build result of that export's outcome.
double WindowExtract(lumavo::app::CMainFrame& frame, CFarrowView* view, lumavo::ui::ScriptedMessageService& script,
                     const QString& work, int& result)
{
    RemoveOutput(work, QStringLiteral("W"));
    // The previous run's answers are dropped before this run's are given: the file to save to,
    // then answers for the two dialogs the command opens.
    script.reset();
    script.answerSaveFile(work + QStringLiteral("/W.TMAP"), 5);
    script.answerDialog([](QDialog& dialog) {
        static_cast<CQualityDlg&>(dialog).m_nQuality = kQuality;
        dialog.accept();
        return int(QDialog::Accepted);
    });
    script.answerDialog([](QDialog& dialog) {
        dialog.accept();  // the first entry: the scan magnification
        return int(QDialog::Accepted);
    });
    QAction* action = frame.Commands().find(lumavo::res::ids::cmd::ExtractRegion);
    frame.UpdateAllCommands();
    QElapsedTimer clock;
    // The clock starts just before the trigger, so the scripted dialogs, the build on its thread
    // and the status window's updates all fall inside the measured time.
    clock.start();
    action->trigger();
    // The GUI thread waits in its event loop as it does in the program,
    // without spinning.
    QEventLoop loop;
    // Every 2 ms the timer checks whether the export still runs and quits the loop once it does
    // not, so the end is noticed within about one poll interval of it happening.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!Exports(view).Running())
            loop.quit();
    });
    poll.start(2);
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    result = Exports(view).LastOutcome().buildResult;
    return seconds;
}

// Times the same extract by the command-line tool in a process of its own, from start to exit, and
// sets result to the tool's exit code.
double ToolExtract(const QString& tool, const QString& slide, const QString& work, int& result)
{
    RemoveOutput(work, QStringLiteral("T"));
    // Corner values 1000 and 21000 on each axis: the same square as the ROI the window extracts.
    const QString rect = QStringLiteral("%1,%2,%3,%4").arg(kOrigin).arg(kOrigin + kRegion).arg(kOrigin).arg(kOrigin + kRegion);
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(tool, {QStringLiteral("extract"), slide, work + QStringLiteral("/T.TMAP"), QStringLiteral("--rect"),
                         rect, QStringLiteral("--quality"), QString::number(kQuality), QStringLiteral("--magnification"),
                         QStringLiteral("40")});
    // -1 waits with no timeout, however long the tool runs.
    process.waitForFinished(-1);
    const double seconds = clock.nsecsElapsed() / 1e9;
    result = process.exitCode();
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString work = args.size() > 1 ? args[1] : QDir::temp().filePath(QStringLiteral("lumavo-bench-window"));
    // RUNS defaults to 3; a value below 1, or text that toInt reads as 0, is raised to 1.
    const int runs = args.size() > 2 ? std::max(1, args[2].toInt()) : 3;
    QDir().mkpath(work);
    const QString slide = work + QStringLiteral("/S.TMAP");
    // The slide is made only when it is absent, so later invocations reuse it and making it stays
    // out of every timing.
    if (!QFileInfo::exists(slide)) {
        sample::SampleOptions options;
        options.width = kSide;
        options.height = kSide;
        options.threads = 4;
        std::string why;
        if (sample::MakeSampleSlide(slide.toStdString(), options, nullptr, &why) != KV_OK) {
            std::fprintf(stderr, "bench_window_extract: cannot make the slide: %s\n", why.c_str());
            return 1;
        }
    }

    // The command registry and the frame are both built from this library, so it must be loaded
    // first; the program ends when it cannot be.
    auto& library = lumavo::res::resources();
    if (!library.isLoaded() && !library.load()) {
        std::fprintf(stderr, "bench_window_extract: no resource library\n");
        return 1;
    }
    // While use lives, the program's questions and dialogs go to script; WindowExtract queues the
    // answers each run needs.
    lumavo::ui::ScriptedMessageService script;
    lumavo::ui::ScopedMessageService use(script);
    lumavo::app::CommandRegistry commands(library);
    lumavo::app::CMainFrame frame(commands, library);
    frame.LoadFrame();
    frame.resize(1600, 1000);
    frame.show();
    auto docs = std::make_unique<CSlideDocTemplate>(frame);
    if (!docs->OpenDocumentFile(slide)) {
        std::fprintf(stderr, "bench_window_extract: cannot open %s\n", qPrintable(slide));
        return 1;
    }
    CFarrowView* view = docs->View(0);
    CFarrowDoc* doc = docs->Document(0);
    // This ROI is the region the menu command extracts, the same square the tool receives as
    // --rect.
    AnnotationsOf(*doc).m_pRoi = new CDrawRect(CRect(kOrigin, kOrigin, kOrigin + kRegion, kOrigin + kRegion));
    // The tool is expected beside this program's own executable.
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/tmaptool");

    // Each best time is the smallest over all runs, while the result codes printed are those of
    // the last run.
    double bestWindow = 1e30, bestTool = 1e30;
    int windowResult = -1, toolResult = -1;
    // Window and tool alternate inside each run, one of each per pass, rather than all runs of one
    // and then the other.
    for (int i = 0; i < runs; ++i) {
        bestWindow = std::min(bestWindow, WindowExtract(frame, view, script, work, windowResult));
        bestTool = std::min(bestTool, ToolExtract(tool, slide, work, toolResult));
    }
    // Throughput counts the region's pixels: 20000 x 20000 is 400 Mpx, so a best time of 8 s
    // prints 50.0 Mpx/s.
    const double mpx = double(kRegion) * kRegion / 1e6;
    std::printf("\n%-40s %9s %9s %7s\n", "Extract Region 20000 x 20000 at 40X", "seconds", "Mpx/s", "result");
    std::printf("%-40s %9.2f %9.1f %7d\n", "window (menu, export thread, progress)", bestWindow, mpx / bestWindow,
                windowResult);
    std::printf("%-40s %9.2f %9.1f %7d\n", "tmaptool extract", bestTool, mpx / bestTool, toolResult);
    std::printf("(best of %d; quality %d; work folder %s)\n", runs, kQuality, qPrintable(work));
    // The document template is released while the frame it was made with still lives, before the
    // status dialog is destroyed.
    docs.reset();
    DestroyStitchStatusDialog();
    return 0;
}
