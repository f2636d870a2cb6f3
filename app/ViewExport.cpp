// The export commands of the slide view (Snapshot, Extract Region, Divide
// Image, Convert File).

#include "app/ViewExport.h"

#include "export/TileExport.h"
#include "export/TileExportMessages.h"
#include "export/ui/DivideImageDlg.h"
#include "export/ui/ExportJob.h"
#include "export/ui/QualityDlg.h"
#include "export/ui/StitchStatusDlg.h"
#include "platform/ImageLoader.h"
#include "res/MessageService.h"
#include "res/ResourceIds.h"
#include "res/ResourceLibrary.h"
#include "slide/FarrowDoc.h"
#include "slide/QL_Interface.h"
#include "view/FarrowView.h"
#include "view/PictureExport.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace ids = lumavo::res::ids;
namespace pe = pictureexport;
using lumavo::app::CCmdUI;

namespace {

// The Stitching Status window goes a second after a finished build.
constexpr int kHideAfterBuildMs = 1000;

QString Text(int id, const char* fallback)
{
    const QString text = lumavo::res::resources().string(id);
    return text.isEmpty() ? QString::fromUtf8(fallback) : text;
}

}  // namespace

CViewExport::CViewExport(CFarrowView& view) : m_view(view), m_job(std::make_unique<CExportJob>(&view)) {}

CViewExport::~CViewExport() { Stop(); }

void CViewExport::Stop()
{
    // A slide build hears the stop through its progress callback.
    if (m_bBuildingTmap && Running() && g_pStitchStatusDlg)
        g_pStitchStatusDlg->Abort();
    if (m_job)
        m_job->Abandon();
    m_bBuildingTmap = false;
    EndBusy();
}

bool CViewExport::Running() const { return m_job && m_job->Running(); }

CFarrowDoc* CViewExport::Document() const { return m_view.GetDocument(); }

void CViewExport::Register(lumavo::app::CommandMap& map)
{
    map.On(ids::cmd::Snapshot, [this] { OnFileSnapshot(); });
    map.On(ids::cmd::ExtractRegion, [this] { OnFileExtractRegion(); });
    map.OnUpdate(ids::cmd::Snapshot, [this](CCmdUI& ui) { OnUpdateFileExport(ui); });
    map.OnUpdate(ids::cmd::ExtractRegion, [this](CCmdUI& ui) { OnUpdateFileExport(ui); });
    map.On(ids::cmd::ToolsDivideImage, [this] { OnToolsDivideImage(); });
    map.On(ids::cmd::ConvertFile, [this] { OnFileConvert(); });
    // The tile exports run in their modal dialog; they wait while a
    // picture export of this view runs.
    map.OnUpdate(ids::cmd::ToolsDivideImage, [this](CCmdUI& ui) { ui.Enable(Document() && !Running()); });
    map.OnUpdate(ids::cmd::ConvertFile, [this](CCmdUI& ui) { ui.Enable(Document() && !Running()); });
}

void CViewExport::OnUpdateFileExport(CCmdUI& ui)
{
    const CFarrowDoc* doc = Document();
    ui.Enable(doc && doc->m_nOpenMode != CFarrowDoc::kPicture && !Running());
}

void CViewExport::BeginBusy()
{
    if (!m_bBusyCursor) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        m_bBusyCursor = true;
    }
}

void CViewExport::EndBusy()
{
    if (m_bBusyCursor) {
        QApplication::restoreOverrideCursor();
        m_bBusyCursor = false;
    }
}

// ---- Choosing the file ------------------------------------------------------------------

bool CViewExport::ChooseFile(bool extract, QString& path, int& filterIndex, int& quality, bool& tmap, QString& folder)
{
    CFarrowDoc* doc = Document();
    const bool tmapEntry = extract && !doc->m_bFlip && !doc->m_bUpsideDown;
    lumavo::ui::FileDialogOptions options;
    options.title = QStringLiteral("Save As");
    options.filters = extract ? pe::ExtractFilters(tmapEntry) : pe::SnapshotFilters();
    options.filterIndex = 1;
    const lumavo::ui::FileDialogResult chosen = lumavo::ui::chooseFileToSave(&m_view, options, m_view.LocalSlidePath());
    if (!chosen.accepted || chosen.files.isEmpty())
        return false;
    filterIndex = chosen.filterIndex > 0 ? chosen.filterIndex : 1;
    tmap = tmapEntry && filterIndex == pe::TmapEntry(true);

    quality = 100;
    if (filterIndex == pe::kJpeg || tmap) {
        CQualityDlg dialog(&m_view);
        lumavo::ui::messageService().runDialog(dialog);
        // Read whatever the dialog returned: Escape keeps 85.
        quality = dialog.m_nQuality;
    }

    bool appended = false;
    path = pe::CompleteExportPath(chosen.files.first(), filterIndex, tmap, extract, &appended);
    // Extract Region makes a folder of the chosen name, when nothing of
    // that name exists, once it writes.
    folder.clear();
    if (extract && appended && !QFileInfo::exists(chosen.files.first()))
        folder = chosen.files.first();
    return true;
}

// ---- Snapshot and Extract Region -----------------------------------------------------------

void CViewExport::OnFileSnapshot() { ChooseAndStart(false); }

void CViewExport::OnFileExtractRegion() { ChooseAndStart(true); }

void CViewExport::ChooseAndStart(bool extract)
{
    if (!Document() || Running())
        return;
    QString path, folder;
    int filterIndex = 1, quality = 100;
    bool tmap = false;
    if (!ChooseFile(extract, path, filterIndex, quality, tmap, folder))
        return;
    if (tmap)
        StartTmapBuild(path, quality, folder);
    else
        StartPictures(path, filterIndex, quality, !extract, folder);
}

void CViewExport::StartPictures(const QString& path, int filterIndex, int quality, bool snapshot, const QString& folder)
{
    CFarrowDoc* doc = Document();
    CRect region = pe::ExportRegion(*doc);
    int level = 0;
    std::vector<int> layers;
    QSize screen;
    if (snapshot) {
        level = std::max(0, doc->m_nCurLevel);
        layers = {doc->m_nCurLayer};
        // The size on the screen: the part shown fills the view's image
        // rectangle; an ROI covers its rectangle in client pixels.
        CRect client = region;
        if (CRect roi; doc->GetRoiRect(roi))
            doc->ImageRectToClient(client);
        else
            client = m_view.m_rcImage;
        screen = QSize(client.Width(), client.Height());
    } else {
        region = pe::AlignExtractRegion(region);
        const int64_t bytes = int64_t{region.Width()} * region.Height() * 3;
        if (bytes > pe::kMaxExtractBytes) {
            lumavo::ui::messageService().showMessage(&m_view, Text(pe::kRoiTooLargeId, pe::kRoiTooLarge), QString(),
                                                     lumavo::ui::MessageIcon::Stop, lumavo::ui::MessageButtons::Ok);
            return;
        }
        layers = pe::LayerOrder(doc->m_nMaxLayer);
    }

    pe::PictureSettings settings;
    settings.filters = doc->GetFilterSettings();
    settings.contrastTables = m_view.m_byContrastTables;
    settings.flip = doc->m_bFlip;
    settings.upsideDown = doc->m_bUpsideDown;

    if (!folder.isEmpty())
        QDir().mkpath(folder);
    auto outcome = std::make_shared<Outcome>();
    m_outcome = Outcome();
    BeginBusy();
    const bool started = m_job->Start(
        [=](CExportJob& job) {
            const std::atomic<bool>* stop = job.StopFlag();
            for (int layer : layers) {
                const QString file = snapshot ? path : pe::LayerPath(path, layer);
                CDib picture;
                bool ok = pe::RenderPicture(*doc, region, level, layer, settings, !snapshot, picture, stop);
                if (job.StopRequested()) {
                    outcome->stopped = true;
                    break;
                }
                if (ok) {
                    if (snapshot)
                        ok = pe::WriteImage(pe::Resampled(picture, screen.width(), screen.height()), file, filterIndex,
                                            quality);
                    else if (filterIndex >= pe::kBmp && filterIndex <= pe::kTiff)
                        ok = pe::WriteImage(pe::ToImage(picture), file, filterIndex, quality);
                    else
                        ok = CImageLoader().SaveImg(file.toStdString(), picture, quality);
                }
                (ok ? outcome->written : outcome->failed).append(file);
            }
        },
        [this, outcome] {
            m_outcome = *outcome;
            m_outcome.finished = true;
            EndBusy();
            ReportFailures();
        });
    if (!started) {
        EndBusy();
        m_outcome.failed.append(path);
        ReportFailures();
    }
}

void CViewExport::ReportFailures()
{
    // A picture that could not be written is said so, once.
    if (!m_outcome.failed.isEmpty() && !m_outcome.stopped)
        lumavo::ui::messageService().showMessage(&m_view, Text(pe::kFailedToSaveId, pe::kFailedToSave), QString(),
                                                 lumavo::ui::MessageIcon::None, lumavo::ui::MessageButtons::Ok);
}

void CViewExport::StartTmapBuild(const QString& path, int quality, const QString& folder)
{
    CFarrowDoc* doc = Document();
    // One Stitching Status window serves one build at a time: while
    // another slide's build runs, its window comes to the front instead.
    if (g_pStitchStatusDlg && g_pStitchStatusDlg->RunState() == CStitchStatusDlg::kRunning) {
        g_pStitchStatusDlg->show();
        g_pStitchStatusDlg->raise();
        return;
    }
    CScaleSelectDlg scale(doc->m_nMagnification, &m_view);
    if (lumavo::ui::messageService().runDialog(scale) != QDialog::Accepted)
        return;
    const int magnification = CScaleSelectDlg::ScaleNumber(scale.m_strScale);
    if (!folder.isEmpty())
        QDir().mkpath(folder);

    const CRect region = pe::ExportRegion(*doc);
    KV_RECT rect;
    rect.top = region.top;
    rect.bottom = region.bottom;
    rect.left = region.left;
    rect.right = region.right;

    CStitchStatusDlg* status = CreateStitchStatusDialog();
    status->show();
    status->raise();
    status->Start(1, 1);

    const std::string source = doc->m_strSlidePath;
    const std::string target = path.toStdString();
    const int background = doc->m_byBackground;
    auto result = std::make_shared<KV_RV>(KV_INVALID);
    m_outcome = Outcome();
    m_bBuildingTmap = true;
    BeginBusy();
    const bool started = m_job->Start(
        [=](CExportJob&) {
            CQL_Interface builder;
            builder.SetImgQuality(quality);
            builder.SetBkColor(static_cast<uint8_t>(background));
            *result = builder.CreateTmapFile(source, target, &rect, nullptr, magnification, std::string(), 0, 0, 0,
                                             &StitchProgressCallback);
        },
        [this, result, path] {
            m_bBuildingTmap = false;
            EndBusy();
            m_outcome.finished = true;
            m_outcome.buildResult = *result;
            m_outcome.stopped = *result == KV_CANCELLED;
            const bool indexWritten = QFileInfo(path).isFile();
            // The mark information goes beside a slide that was written.
            if (indexWritten) {
                m_outcome.written.append(path);
                if (CFarrowDoc* doc = Document())
                    doc->SaveMarkInfo(path.toStdString());
            }
            CStitchStatusDlg* dialog = g_pStitchStatusDlg;
            if (!dialog)
                return;
            if (*result != KV_OK && *result != KV_CANCELLED) {
                m_outcome.failed.append(path);
                dialog->ShowFailure(Text(pe::kFailedToSaveId, pe::kFailedToSave));
                return;
            }
            QPointer<CStitchStatusDlg> guard(dialog);
            QTimer::singleShot(kHideAfterBuildMs, dialog, [guard] {
                if (guard && guard->RunState() != CStitchStatusDlg::kRunning)
                    guard->hide();
            });
        });
    if (!started) {
        m_bBuildingTmap = false;
        EndBusy();
        status->ShowFailure(Text(pe::kFailedToSaveId, pe::kFailedToSave));
    }
}

// ---- Divide Image and Convert File --------------------------------------------------------

void CViewExport::OnToolsDivideImage()
{
    CFarrowDoc* doc = Document();
    if (!doc || Running())
        return;
    CMessageServiceTileExportSink messages(&lumavo::res::resources(), &m_view);
    DivideImageJob job;
    if (!SetUpDivideImage(*doc, DivControlIniPath(), job, messages))
        return;
    CDib preview;
    RenderExportPreview(*doc, job.region, preview);
    CDivideImageDlg dialog(*doc, job, std::move(preview), doc->m_bFlip, doc->m_bUpsideDown, &m_view);
    lumavo::ui::messageService().runDialog(dialog);
}

void CViewExport::OnFileConvert()
{
    CFarrowDoc* doc = Document();
    if (!doc || Running())
        return;
    if (doc->m_nBitCount != 24) {
        CMessageServiceTileExportSink messages(&lumavo::res::resources(), &m_view);
        messages.ShowMessage(0, tileexport::kOnly24Bit);
        return;
    }
    ConvertFileJob job = ConvertFileJobFor(*doc, m_view.m_byContrastTables.data());
    const CRect region = AlignRegionToMagnification(CRect(0, 0, doc->m_nImageWidth, doc->m_nImageHeight),
                                                    doc->m_nMagnification, doc->m_nImageWidth, doc->m_nImageHeight);
    CDib preview;
    RenderExportPreview(*doc, region, preview, &job.filters, job.contrastTables.data());
    CDivideImageDlg dialog(*doc, job, std::move(preview), doc->m_bFlip, doc->m_bUpsideDown, &m_view);
    lumavo::ui::messageService().runDialog(dialog);
}
