#pragma once
// The export commands of the slide view: Snapshot (F3), Extract Region
// (F2), Divide Image and Convert File.
//
// Snapshot and Extract Region ask for the file through the message and
// dialog service, then render and write on an export thread; Extract
// Region's new slide is built there by the builder behind
// CQL_Interface::CreateTmapFile, with the Stitching Status window showing
// its progress and taking its cancel. Divide Image and Convert File run in
// their modal dialog, which runs the export on a thread of its own. The GUI
// thread stays free: the window repaints and answers while an export runs.
//
// One export runs per view at a time; the commands are disabled meanwhile.
// Destroying the view (closing the slide or the program) stops a running
// export and waits for its thread, so the document outlives it; the files
// are written under temporary names and renamed into place, so a stopped
// export leaves no half-written file.
//
// A new slide is built from a remote slide through that slide's own block
// source (its local index copy, its blocks from the server), beside the
// loader thread that reads through the same source. Its mark information
// is written beside it only once it was put in place: the marks and cell
// marks that meet the region, in the new slide's pixels.

#include "platform/CommandRouting.h"
#include "platform/Geometry.h"
#include "view/FarrowView.h"

#include <QString>
#include <QStringList>

#include <memory>

class CExportJob;
class CFarrowDoc;
class IBlockSource;

class CViewExport final : public CFarrowView::CAttachedCommands {
public:
    explicit CViewExport(CFarrowView& view);
    ~CViewExport() override;
    CViewExport(const CViewExport&) = delete;
    CViewExport& operator=(const CViewExport&) = delete;

    void Register(lumavo::platform::CommandMap& map) override;
    // The set the document template attaches to every slide view.
    static CViewExport* Of(const CFarrowView* view) { return view ? view->AttachedCommands<CViewExport>() : nullptr; }

    void OnFileSnapshot();
    void OnFileExtractRegion();
    void OnToolsDivideImage();
    void OnFileConvert();
    void OnUpdateFileExport(lumavo::platform::CCmdUI& ui);

    // An export of Snapshot or Extract Region runs (its thread or the wait
    // for its end).
    bool Running() const;
    // Stops a running export and waits for its end.
    void Stop();

    // What the last Snapshot or Extract Region did (tests).
    struct Outcome {
        bool finished = false;
        bool stopped = false;
        int buildResult = -1;  // KV_RV of a slide build, -1 for pictures
        QStringList written;   // files written
        QStringList failed;    // files that could not be written
        QString blocksNotice;  // why pictures lack blocks of the slide's server ("" none)
    };
    const Outcome& LastOutcome() const { return m_outcome; }

private:
    CFarrowDoc* Document() const;
    void ChooseAndStart(bool extract);
    // The save dialog and the quality question.
    bool ChooseFile(bool extract, QString& path, int& filterIndex, int& quality, bool& tmap);
    void StartPictures(const QString& path, int filterIndex, int quality, bool snapshot);
    void StartTmapBuild(const QString& path, int quality);
    void BeginBusy();
    void EndBusy();
    void ReportFailures();

    CFarrowView& m_view;
    std::unique_ptr<CExportJob> m_job;
    bool m_bBusyCursor = false;
    bool m_bBuildingTmap = false;  // the running export is a slide build
    // The block source of the remote slide the running build reads, or null.
    IBlockSource* m_pBuildSource = nullptr;
    Outcome m_outcome;
};
