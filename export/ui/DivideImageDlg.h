#pragma once
// The "Divide Image " dialog (template 159): Divide Image of a region at up
// to seven magnifications, or, in its pyramid mode (a tile width of 0),
// Convert File's tile pyramid of the whole slide. It shows the region's
// picture, the tile size and quality, the output folder and file name, and
// while the export runs its status text and progress bar, which the
// collapsed window hides otherwise.
//
// Start runs the export on a thread of its own (export/TileExport.h, read
// through the document's synchronous region rendering); the dialog stays
// responsive and Cancel or the close box ask it to stop between tiles. The
// window closes only once the export has ended. The dialog is modal, so
// nothing else changes the document while it runs.

#include "export/TileExport.h"
#include "export/TileExportMessages.h"
#include "platform/Dib.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <array>
#include <memory>
#include <vector>

class CExportJob;
class CFarrowDoc;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace lumavo::res {
class ResourceLibrary;
}

class CDivideImageDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 159;
    static constexpr int kProgress = 1034;
    static constexpr int kStatusText = 1035;
    static constexpr int kInfoText = 1036;
    static constexpr int kFirstScaleCheck = 1037;  // to 1043
    static constexpr int kFolderEdit = 1044;
    static constexpr int kBrowseButton = 1045;
    static constexpr int kStartViewerCheck = 1046;
    static constexpr int kPreview = 1047;
    static constexpr int kCollapseMark = 1049;
    static constexpr int kFileNameEdit = 1052;
    static constexpr int kSelectFolderTitleId = 61467;
    static constexpr const char* kSelectFolderTitle = "Please Select the Directory to Save the Result";

    // Divide Image of job.region.
    CDivideImageDlg(CFarrowDoc& doc, const DivideImageJob& job, CDib preview, bool flip, bool upsideDown,
                    QWidget* parent = nullptr, const lumavo::res::ResourceLibrary* library = nullptr);
    // Convert File (pyramid mode).
    CDivideImageDlg(CFarrowDoc& doc, const ConvertFileJob& job, CDib preview, bool flip, bool upsideDown,
                    QWidget* parent = nullptr, const lumavo::res::ResourceLibrary* library = nullptr);
    ~CDivideImageDlg() override;

    bool PyramidMode() const { return m_nTileWidth <= 0; }
    bool Running() const;
    // What the last export reported.
    const TileExportResult& LastResult() const { return m_lastResult; }
    int CollapseHeight() const { return m_nCollapseHeight; }
    bool Collapsed() const { return m_bCollapsed; }

    // Members, as the controls show them after UpdateData(false).
    QString m_strInfo;
    QString m_strFolder;
    QString m_strStatus;
    QString m_strFileName = QStringLiteral("Default");
    bool m_bStartViewer = false;
    std::array<bool, 7> m_bScale{true, true, true, true, true, true, true};
    std::array<int, 7> m_nScale{40000, 20000, 10000, 5000, 2500, 1250, 625};

    // Data exchange: members to the controls, or back.
    void UpdateData(bool fromControls);
    // A click on scale check i (0 for the largest magnification): when it
    // was on, it and every larger scale go off, else it and every smaller
    // one go on.
    void ToggleScale(int i);
    void OnBrowseFolder();
    void OnStart();
    void OnCancel();

signals:
    // The export started by Start has ended (also after a stop).
    void exportFinished();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Build(const lumavo::res::ResourceLibrary* library, CDib preview, bool flip, bool upsideDown);
    void Collapse(bool collapse);
    void OnExportFinished(const TileExportResult& result);

    CFarrowDoc& m_doc;
    DivideImageJob m_divideJob;
    ConvertFileJob m_convertJob;
    int m_nTileWidth = 0;
    int m_nTileHeight = 0;
    int m_nQuality = 0;
    QString m_strProgram;
    const lumavo::res::ResourceLibrary* m_pLibrary = nullptr;

    QLabel* m_info = nullptr;
    QLineEdit* m_folder = nullptr;
    QLabel* m_status = nullptr;
    QLineEdit* m_fileName = nullptr;
    QCheckBox* m_startViewer = nullptr;
    std::array<QCheckBox*, 7> m_scaleChecks{};
    QProgressBar* m_progress = nullptr;
    QPushButton* m_start = nullptr;

    int m_nCollapseHeight = 0;
    bool m_bCollapsed = false;
    // The controls below the collapse mark, hidden while collapsed.
    std::vector<QPointer<QWidget>> m_lowerPart;
    bool m_bCloseWhenDone = false;
    std::unique_ptr<CMessageServiceTileExportSink> m_guiSink;
    std::unique_ptr<CExportJob> m_job;
    TileExportResult m_lastResult;
};
