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

#include "platform/CommandRouting.h"
#include "platform/Geometry.h"
#include "view/FarrowView.h"

#include <QString>
#include <QStringList>

#include <memory>

class CExportJob;
class CFarrowDoc;

class CViewExport final : public CFarrowView::CAttachedCommands {
public:
    explicit CViewExport(CFarrowView& view);
    ~CViewExport() override;
    CViewExport(const CViewExport&) = delete;
    CViewExport& operator=(const CViewExport&) = delete;

    void Register(lumavo::app::CommandMap& map) override;
    // The set the document template attaches to every slide view.
    static CViewExport* Of(const CFarrowView* view) { return view ? view->AttachedCommands<CViewExport>() : nullptr; }

    void OnFileSnapshot();
    void OnFileExtractRegion();
    void OnToolsDivideImage();
    void OnFileConvert();
    void OnUpdateFileExport(lumavo::app::CCmdUI& ui);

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
    // The save dialog and the quality question; folder receives the folder
    // Extract Region makes beside a name it completed (empty: none).
    bool ChooseFile(bool extract, QString& path, int& filterIndex, int& quality, bool& tmap, QString& folder);
    void StartPictures(const QString& path, int filterIndex, int quality, bool snapshot, const QString& folder);
    void StartTmapBuild(const QString& path, int quality, const QString& folder);
    void BeginBusy();
    void EndBusy();
    void ReportFailures();

    CFarrowView& m_view;
    std::unique_ptr<CExportJob> m_job;
    bool m_bBusyCursor = false;
    bool m_bBuildingTmap = false;  // the running export is a slide build
    Outcome m_outcome;
};
