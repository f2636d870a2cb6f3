// Running the tile exports: stopping, refusing, the viewer program, the
// deletion of an earlier division and targets that cannot be written.

#include "TileExportTestUtil.h"

#include "export/TileExportMessages.h"
#include "res/ScriptedMessageService.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <thread>

using namespace tiletest;

namespace {

// The four numbers are the left, top, right and bottom edges, so this is a 960 x 720 region: 1280
// - 320 = 960 and 960 - 240 = 720, which is why the first test's ".info" begins "960,720".
const CRect kRegion(320, 240, 1280, 960);

// Every divide test here shares the one region and differs only in the folder and the
// magnifications, given as thousandths (40000 is 40X).
DivideImageJob Job(const std::string& folder, const std::vector<int>& scales)
{
    return DivideJob(folder, scales, kRegion);
}


// Counts only regular files whose extension is exactly ".jpg" (the case matters), at any depth
// below the folder.
size_t JpegCount(const std::string& folder)
{
    size_t n = 0;
    std::error_code ec;
    // The error_code overloads end the walk quietly instead of throwing, so a missing or
    // unreadable folder simply counts as 0.
    for (fs::recursive_directory_iterator it(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        n += it->is_regular_file() && it->path().extension() == ".jpg";
    return n;
}

// Waits up to ten seconds for a file to appear.
bool WaitForFile(const std::string& path)
{
    // The viewer runs as a process of its own, so what it writes may only appear after the export
    // has returned; hence the polling.
    for (int i = 0; i < 1000; ++i) {
        if (fs::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(TileExportStop, CancelThroughTheEventLoopStopsDivideBetweenTiles)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    // The application gives the queued call below an event loop to be delivered through; the flag
    // is only set once the export pumps events.
    QCoreApplication app(argc, argv);
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    TempDir out, programDir;
    RecordingSink sink;
    // Cancel is clicked while the 40th tile (the 4th of the second scale)
    // is made: the export sees it when it pumps after that tile.
    sink.onProgress = [&app](int reports) {
        if (reports == 40)
            QMetaObject::invokeMethod(
                &app, [] { g_nDivideRunState = kDivideStopAsked; }, Qt::QueuedConnection);
    };
    DivideImageJob job = Job(out.Root(), {40000, 20000, 10000});
    const std::string marker = programDir.Path("started");
    // The script only touches the marker, so the marker's absence later proves the viewer never
    // ran.
    WriteAll(programDir.Path("viewer.sh"), "#!/bin/sh\ntouch '" + marker + "'\n");
    // owner_all includes the execute bit, so the script can be run as a program.
    fs::permissions(programDir.Path("viewer.sh"), fs::perms::owner_all);
    job.program = programDir.Path("viewer.sh");
    job.startViewer = true;

    const TileExportResult result = DivideByScales(*doc, job, sink);
    ExpectIdle();
    EXPECT_TRUE(result.stopped);
    EXPECT_TRUE(result.Succeeded());  // a stop is no failure
    // One pump per tile: 40 tiles written means 40 pumps, the stop being seen at the last of them.
    EXPECT_EQ(result.tilesWritten, 40);
    EXPECT_EQ(sink.pumps, 40);
    // No tile after the stop; the ".info" (with every selected scale) and
    // the picture at magnification 1 are still written; no viewer.
    std::set<std::string> files = FilesIn(out.Root());
    // 42 = the 40 tiles, the ".info" and the picture at magnification 1.
    EXPECT_EQ(files.size(), 42u);
    // One of the first four tiles of 20X is there; the next tile of that scale, which the export
    // never reached, is not.
    EXPECT_TRUE(files.count(DivideTileName("Default", 0, 1, 20000)));
    EXPECT_FALSE(files.count(DivideTileName("Default", 1, 1, 20000)));
    // The region's size, then each selected scale in thousandths shown with three decimals: 40000
    // becomes 40.000.
    EXPECT_EQ(ReadAll(out.Path("Default.info")), "960,720,40.000,20.000,10.000");
    EXPECT_TRUE(files.count("Default000000000000.jpg"));
    EXPECT_FALSE(result.viewerStarted);
    // Gives a viewer that was wrongly started the time to touch its marker before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(marker));
}

TEST(TileExportStop, CancelKeepsThePyramidWrittenSoFar)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    TempDir out;
    RecordingSink sink;
    // Levels of 1, 2, 6, 24 and 96 tiles: stop after the 5th tile of level 3.
    sink.onProgress = [](int reports) {
        // The level sizes follow from a 3000 x 2000 slide in tiles of 256: 12 x 8 = 96, then 6 x 4
        // = 24, 3 x 2 = 6, 2 x 1 = 2 and 1, 129 in all. Report 14 is tile 5 of level 3.
        if (reports == 1 + 2 + 6 + 5)
            g_nDivideRunState = kDivideStopAsked;
    };
    const TileExportResult result = BuildTilePyramid(*doc, PyramidJob(*doc, out.Root()), sink);
    ExpectIdle();
    EXPECT_TRUE(result.stopped);
    // The tile whose report asked for the stop is still kept: 1 + 2 + 6 + 5 = 14.
    EXPECT_EQ(result.tilesWritten, 14);
    EXPECT_EQ(JpegCount(out.Root()), 14u);
    // Names are level-column-row, and level 3 is 6 columns wide, so its fifth tile is column 4 of
    // row 0 and the sixth would be column 5.
    EXPECT_TRUE(fs::exists(out.Path("Default/TileGroup0/3-4-0.jpg")));
    EXPECT_FALSE(fs::exists(out.Path("Default/TileGroup0/3-5-0.jpg")));
    // NUMTILES counts the tiles that were written, not the 129 of the whole pyramid.
    EXPECT_EQ(ReadAll(out.Path("Default/ImageProperties.xml")),
              "<IMAGE_PROPERTIES WIDTH=\"3000\" HEIGHT=\"2000\" NUMTILES=\"14\" NUMIMAGES=\"1\" VERSION=\"1.8\" "
              "TILESIZE=\"256\" />");
}

TEST(TileExportStop, ApplicationQuitEndsTheExport)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    TempDir out;
    struct QuittingSink : RecordingSink {
        // Pumps are counted before the comparison: calls 1 and 2 return 1 and call 3 returns 0,
        // which the export takes as the application quitting; it keeps the 3 tiles made by then.
        int PumpMessages() override { return ++pumps < 3 ? 1 : 0; }
    } sink;
    const TileExportResult result = DivideByScales(*doc, Job(out.Root(), {40000}), sink);
    ExpectIdle();
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.tilesWritten, 3);
}

TEST(TileExportStop, StartIsRefusedWhileAnExportRuns)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    TempDir out;
    RecordingSink sink;
    // Pretends that another export is already running.
    g_nDivideRunState = kDivideRunning;
    EXPECT_FALSE(DivideByScales(*doc, Job(out.Root(), {40000}), sink).ran);
    EXPECT_FALSE(BuildTilePyramid(*doc, PyramidJob(*doc, out.Root()), sink).ran);
    // A refused start must neither reset nor take over the running export's state.
    EXPECT_EQ(g_nDivideRunState.load(), kDivideRunning);  // the running one keeps its state
    // The state is global, so it is set back for the tests that follow.
    g_nDivideRunState = kDivideIdle;
    EXPECT_TRUE(FilesIn(out.Root()).empty());
    // The second check also rules out empty folders, which a list of files would not show.
    EXPECT_TRUE(fs::is_empty(out.Root()));
}

TEST(TileExportRefusal, BadNamesFoldersAndDocuments)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    TempDir out;
    // An empty name, a name with a folder in it and the two dot names are all refused by both
    // exports.
    for (const char* name : {"", "a/b", "..", "."}) {
        SCOPED_TRACE(name);
        RecordingSink sink;
        DivideImageJob job = Job(out.Root(), {40000});
        job.fileName = name;
        EXPECT_FALSE(DivideByScales(*doc, job, sink).ran);
        ConvertFileJob pyramid = PyramidJob(*doc, out.Root());
        pyramid.fileName = name;
        EXPECT_FALSE(BuildTilePyramid(*doc, pyramid, sink).ran);
        // One message from each export, so two for each name.
        ASSERT_EQ(sink.messages.size(), 2u);
        EXPECT_EQ(sink.messages[0].id, 61455);
    }
    RecordingSink sink;
    // An empty folder is refused.
    EXPECT_FALSE(DivideByScales(*doc, Job("", {40000}), sink).ran);
    DivideImageJob empty = Job(out.Root(), {40000});
    // A region of zero width is refused.
    empty.region = CRect(10, 10, 10, 50);
    EXPECT_FALSE(DivideByScales(*doc, empty, sink).ran);
    // Only 24-bit documents are exported, so each export refuses with one message and the second
    // of them is checked.
    doc->m_nBitCount = 8;
    sink.messages.clear();
    EXPECT_FALSE(DivideByScales(*doc, Job(out.Root(), {40000}), sink).ran);
    EXPECT_FALSE(BuildTilePyramid(*doc, PyramidJob(*doc, out.Root()), sink).ran);
    doc->m_nBitCount = 24;
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[1].text, "24-bit color image is only supported!");
    // None of the refusals created anything in the folder.
    EXPECT_TRUE(fs::is_empty(out.Root()));
    ExpectIdle();
}

TEST(TileExportFailure, TargetThatCannotBeWrittenIsReported)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    TempDir dir;
    // A folder below a plain file can be written by nobody, root included.
    WriteAll(dir.Path("file"), "x");
    const struct {
        std::string folder;
        const char* reason;
    } places[] = {{dir.Path("file"), "Not a directory"}, {dir.Path("missing/folder"), "No such file or directory"}};
    for (const auto& [folder, reason] : places) {
        SCOPED_TRACE(folder);
        RecordingSink sink;
        const TileExportResult divided = DivideByScales(*doc, Job(folder, {40000, 20000}), sink);
        // Why, for the tool and the log: the first tile's file and the
        // system's reason.
        const std::string tile = folder + "/Default000000";
        const std::string why = std::string(".jpg: cannot create it: ") + reason;
        EXPECT_EQ(divided.failure.substr(0, tile.size()), tile) << divided.failure;
        // The min keeps substr in range when the failure is shorter than the expected ending.
        EXPECT_EQ(divided.failure.substr(divided.failure.size() - std::min(why.size(), divided.failure.size())), why)
            << divided.failure;
        EXPECT_TRUE(divided.ran);
        EXPECT_FALSE(divided.Succeeded());
        EXPECT_EQ(divided.tilesWritten, 0);
        EXPECT_GE(divided.tilesFailed, 1);
        EXPECT_LE(divided.tilesFailed, 2);  // it stops at the first failed write
        // After a failed tile, neither the ".info" nor the picture is written.
        EXPECT_FALSE(divided.descriptorWritten);
        EXPECT_FALSE(divided.pictureWritten);
        ASSERT_EQ(sink.messages.size(), 1u);
        EXPECT_EQ(sink.messages[0].id, 61455);
        EXPECT_EQ(sink.messages[0].text, "Failed to Save File");
    }
    RecordingSink sink;
    const TileExportResult pyramid = BuildTilePyramid(*doc, PyramidJob(*doc, dir.Path("file")), sink);
    EXPECT_TRUE(pyramid.ran);
    EXPECT_FALSE(pyramid.Succeeded());
    EXPECT_EQ(pyramid.tilesWritten, 0);
    EXPECT_FALSE(pyramid.descriptorWritten);
    // The pyramid fails on its very first tile, level 0, column 0, row 0.
    EXPECT_EQ(pyramid.failure, dir.Path("file") + "/Default/TileGroup0/0-0-0.jpg: cannot create it: Not a directory");
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].id, 61455);
    // The plain file that stood in the way is left unchanged.
    EXPECT_EQ(ReadAll(dir.Path("file")), "x");
    ExpectIdle();
}

TEST(TileExportFailure, UnreadableInfoStillWritesThePicture)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    TempDir out;
    // A folder of that name makes the ".info" impossible to write, while the rest of the export
    // goes on.
    fs::create_directory(out.Path("Default.info"));  // a folder where the ".info" goes
    RecordingSink sink;
    const TileExportResult result = DivideByScales(*doc, Job(out.Root(), {2500}), sink);
    EXPECT_FALSE(result.descriptorWritten);
    EXPECT_TRUE(result.pictureWritten);
    // At 2.5X the 960 x 720 region fits in a single tile.
    EXPECT_EQ(result.tilesWritten, 1);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].id, 61455);
}

// ---- Earlier divisions -----------------------------------------------------------------

struct EarlierFiles {
    TempDir out;
    EarlierFiles()
    {
        // Only names of base name, 12 digits and lowercase ".jpg" belong to an earlier division. A
        // name with 11 digits, with a letter, with ".JPG", with text after ".jpg" or with another
        // base name does not.
        for (const char* name : {"Default001002040000.jpg", "Default000000000000.jpg", "other.jpg", "Default.jpg",
                                 "Default12345678901.jpg", "DefaultX00000000000000.jpg", "Default000000000001.JPG",
                                 "Default000000000004.jpg.txt", "notes.txt", "Another000000000000.jpg"})
            WriteAll(out.Path(name), "old");
        // A folder with a matching name, which must survive together with its contents.
        fs::create_directory(out.Path("Default000000000002.jpg"));
        WriteAll(out.Path("Default000000000002.jpg/inside.jpg"), "keep");
        // A link with a matching name: the link may go, but the file it points to must stay.
        fs::create_symlink(out.Path("other.jpg"), out.Path("Default000000000003.jpg"));
    }
};

TEST(TileExportDelete, OnlyTheFilesOfAnEarlierDivisionAreDeleted)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    EarlierFiles earlier;
    RecordingSink sink;
    sink.answerYes = true;
    // With no magnification, only the ".info" and the picture at magnification 1 are written.
    const TileExportResult result = DivideByScales(*doc, Job(earlier.out.Root(), {}), sink);
    EXPECT_TRUE(result.Succeeded());
    EXPECT_EQ(sink.questions, 1);
    // The three are the twelve-digit file with a scale, the picture, which is then written anew,
    // and the link. The folder and every non-matching name stay.
    EXPECT_EQ(result.filesDeleted, 3);
    EXPECT_EQ(FilesIn(earlier.out.Root()),
              (std::set<std::string>{"Default.info", "Default000000000000.jpg", "other.jpg", "Default.jpg",
                                     "Default12345678901.jpg", "DefaultX00000000000000.jpg", "Default000000000001.JPG",
                                     "Default000000000004.jpg.txt", "notes.txt", "Another000000000000.jpg"}));
    EXPECT_NE(ReadAll(earlier.out.Path("Default000000000000.jpg")), "old");  // written anew
    EXPECT_EQ(ReadAll(earlier.out.Path("other.jpg")), "old");               // the link's target stays
    EXPECT_EQ(ReadAll(earlier.out.Path("Default000000000002.jpg/inside.jpg")), "keep");
}

TEST(TileExportDelete, AnswerNoKeepsEverything)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    EarlierFiles earlier;
    RecordingSink sink;
    // The sink answers No by default, so the question is asked and nothing is deleted.
    const TileExportResult result = DivideByScales(*doc, Job(earlier.out.Root(), {}), sink);
    EXPECT_EQ(sink.questions, 1);
    EXPECT_EQ(result.filesDeleted, 0);
    EXPECT_TRUE(fs::exists(earlier.out.Path("Default001002040000.jpg")));
    EXPECT_TRUE(fs::is_symlink(earlier.out.Path("Default000000000003.jpg")));

    // No file of this base name: no question.
    TempDir clean;
    WriteAll(clean.Path("photo.jpg"), "x");
    RecordingSink quiet;
    quiet.answerYes = true;
    // "photo.jpg" does not match the base name, so there is nothing to ask about.
    DivideByScales(*doc, Job(clean.Root(), {}), quiet);
    EXPECT_EQ(quiet.questions, 0);
    EXPECT_TRUE(fs::exists(clean.Path("photo.jpg")));
}

TEST(TileExportDelete, QuestionAndMessagesGoThroughTheMessageService)
{
    using lumavo::ui::MessageButtons;
    using lumavo::ui::MessageIcon;
    using lumavo::ui::MessageResult;
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    EarlierFiles earlier;
    lumavo::ui::ScriptedMessageService script;
    // Puts the scripted service in place for this scope, so the sink's question and messages are
    // recorded instead of shown.
    lumavo::ui::ScopedMessageService use(script);
    script.answerMessage(MessageResult::Yes);
    CMessageServiceTileExportSink sink;
    std::vector<int> progress;
    sink.onProgress = [&](int p) { progress.push_back(p); };
    EXPECT_TRUE(DivideByScales(*doc, Job(earlier.out.Root(), {2500}), sink).Succeeded());
    EXPECT_FALSE(fs::exists(earlier.out.Path("Default001002040000.jpg")));
    // This sink reports percent, and the single tile at 2.5X gives one report of 100.
    EXPECT_EQ(progress, std::vector<int>{100});
    ASSERT_EQ(script.calls().size(), 1u);
    const auto& question = script.calls()[0];
    EXPECT_EQ(question.text, "Do you want to delete all the jpeg files in the directory?");
    EXPECT_EQ(question.caption, "Information");
    EXPECT_EQ(question.icon, MessageIcon::Exclamation);
    EXPECT_EQ(question.buttons, MessageButtons::YesNo);

    // A failure: one plain message with OK.
    script.reset();
    script.answerMessage(MessageResult::Ok);
    // The target is a plain file, so the export fails and says so once.
    EXPECT_FALSE(DivideByScales(*doc, Job(earlier.out.Path("notes.txt"), {2500}), sink).Succeeded());
    ASSERT_EQ(script.calls().size(), 1u);
    EXPECT_EQ(script.calls()[0].text, "Failed to Save File");
    EXPECT_EQ(script.calls()[0].icon, MessageIcon::None);
    EXPECT_EQ(script.calls()[0].buttons, MessageButtons::Ok);
    // The script held an answer for every call that was made.
    EXPECT_TRUE(script.errors().isEmpty());
}

// ---- The viewer program ------------------------------------------------------------------

TEST(TileExportViewer, StartedWithFourArgumentsAsAList)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    TempDir out, dir;
    // A program in a folder with a blank in its name that writes each of
    // its arguments on a line of its own.
    fs::create_directory(dir.Path("my viewer"));
    const std::string program = dir.Path("my viewer/record args");
    const std::string record = dir.Path("my viewer/args.txt");
    // The arguments go to a temporary file that is then renamed, so WaitForFile never sees a
    // half-written record.
    WriteAll(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\nmv \"$0.tmp\" '" +
                          record + "'\n");
    fs::permissions(program, fs::perms::owner_all);

    DivideImageJob job = Job(out.Root(), {2500});
    // A name a shell would take apart and run.
    job.fileName = "it's \"x\"; touch PWNED; $(touch PWNED2) `touch PWNED3` & touch PWNED4 .jpg";
    job.program = program;
    job.startViewer = true;
    RecordingSink sink;
    const TileExportResult result = DivideByScales(*doc, job, sink);
    EXPECT_TRUE(result.Succeeded());
    EXPECT_TRUE(result.viewerStarted);
    EXPECT_TRUE(sink.messages.empty());
    ASSERT_TRUE(WaitForFile(record));
    // Four arguments: the folder with a trailing slash, the file name unchanged, and the region's
    // width and height.
    EXPECT_EQ(ReadAll(record), out.Root() + "/\n" + job.fileName + "\n960\n720\n");
    // None of the markers exists in any folder where a shell could have run.
    for (const std::string& folder : {fs::current_path().string(), out.Root(), dir.Root(), dir.Path("my viewer")})
        for (const char* pwned : {"PWNED", "PWNED2", "PWNED3", "PWNED4"})
            EXPECT_FALSE(fs::exists(folder + "/" + pwned)) << folder << "/" << pwned;
}

TEST(TileExportViewer, MissingProgramIsReportedNotFatal)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    TempDir out;
    DivideImageJob job = Job(out.Root(), {2500});
    job.program = out.Path("no such viewer");
    job.startViewer = true;
    RecordingSink sink;
    const TileExportResult result = DivideByScales(*doc, job, sink);
    EXPECT_TRUE(result.Succeeded());
    EXPECT_FALSE(result.viewerStarted);
    // 3 = the one tile at 2.5X, the ".info" and the picture; the export counts as a success even
    // though the viewer could not be started.
    EXPECT_EQ(FilesIn(out.Root()).size(), 3u);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].text, "The program \"" + job.program + "\" could not be started.");

    // Not asked for: nothing is started and nothing is said.
    job.startViewer = false;
    RecordingSink quiet;
    // With startViewer off, the missing program is never looked at.
    EXPECT_FALSE(DivideByScales(*doc, job, quiet).viewerStarted);
    EXPECT_TRUE(quiet.messages.empty());
}

}  // namespace
