// The export commands of the slide view (Snapshot, Extract Region, Divide
// Image, Convert File).

#include "app/ViewExport.h"

#include "export/QL_Engine.h"
#include "export/TileExport.h"
#include "export/TileExportMessages.h"
#include "export/ui/DivideImageDlg.h"
#include "export/ui/ExportJob.h"
#include "export/ui/QualityDlg.h"
#include "export/ui/StitchStatusDlg.h"
#include "marks/MarkInfoFile.h"
#include "platform/ImageLoader.h"
#include "platform/Log.h"
#include "res/MessageService.h"
#include "res/ResourceIds.h"
#include "res/ResourceLibrary.h"
#include "slide/FarrowDoc.h"
#include "slide/QL_Interface.h"
#include "view/FarrowView.h"
#include "view/PictureExport.h"

#include <QApplication>
#include <QTimer>

namespace ids = lumavo::res::ids;
namespace pe = pictureexport;
using lumavo::platform::CCmdUI;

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
    // A slide build hears the stop through its progress callback; one that
    // reads a remote slide is woken from a block read the server may not
    // answer for long (it then fails and puts nothing in place).
    IBlockSource* remote = m_bBuildingTmap && Running() ? m_pBuildSource : nullptr;
    if (m_bBuildingTmap && Running() && g_pStitchStatusDlg)
        g_pStitchStatusDlg->Abort();
    if (remote)
        remote->AbortTransfers();
    if (m_job)
        m_job->Abandon();
    if (remote)
        remote->ResumeTransfers();
    m_bBuildingTmap = false;
    m_pBuildSource = nullptr;
    EndBusy();
}

bool CViewExport::Running() const { return m_job && m_job->Running(); }

CFarrowDoc* CViewExport::Document() const { return m_view.GetDocument(); }

void CViewExport::Register(lumavo::platform::CommandMap& map)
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

bool CViewExport::ChooseFile(bool extract, QString& path, int& filterIndex, int& quality, bool& tmap)
{
    CFarrowDoc* doc = Document();
    lumavo::ui::FileDialogOptions options;
    options.title = QStringLiteral("Save As");
    options.filters = extract ? pe::ExtractFilters(!doc->Mirror().Any()) : pe::SnapshotFilters();
    options.filterIndex = 1;
    const lumavo::ui::FileDialogResult chosen = lumavo::ui::chooseFileToSave(&m_view, options, m_view.LocalSlidePath());
    if (!chosen.accepted || chosen.files.isEmpty())
        return false;
    // An extension typed that names one of the list's types chooses it;
    // a name without one gets the chosen type's. No folder of the typed
    // name is made (nothing the user did not ask for is left).
    const pe::ExportTarget target = pe::ResolveExportTarget(options.filters, chosen.files.first(), chosen.filterIndex);
    path = target.path;
    filterIndex = target.filterIndex;
    tmap = target.tmap;

    // The type decides the questions that follow.
    quality = 100;
    if (filterIndex == pe::kJpeg || tmap) {
        CQualityDlg dialog(&m_view);
        lumavo::ui::messageService().runDialog(dialog);
        // Read whatever the dialog returned: Escape keeps 85.
        quality = dialog.m_nQuality;
    }
    return true;
}

// ---- Snapshot and Extract Region -----------------------------------------------------------

void CViewExport::OnFileSnapshot() { ChooseAndStart(false); }

void CViewExport::OnFileExtractRegion() { ChooseAndStart(true); }

void CViewExport::ChooseAndStart(bool extract)
{
    if (!Document() || Running())
        return;
    QString path;
    int filterIndex = 1, quality = 100;
    bool tmap = false;
    if (!ChooseFile(extract, path, filterIndex, quality, tmap))
        return;
    if (tmap)
        StartTmapBuild(path, quality);
    else
        StartPictures(path, filterIndex, quality, !extract);
}

void CViewExport::StartPictures(const QString& path, int filterIndex, int quality, bool snapshot)
{
    CFarrowDoc* doc = Document();
    CRect region = pe::ExportRegion(*doc);
    int level = 0;
    const int snapshotLayer = doc->m_nCurLayer;
    QSize screen;
    if (snapshot) {
        level = std::max(0, doc->m_nCurLevel);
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
    }

    pe::PictureSettings settings;
    settings.filters = doc->GetFilterSettings();
    settings.contrastTables = m_view.m_byContrastTables;
    settings.flip = doc->m_bFlip;
    settings.upsideDown = doc->m_bUpsideDown;

    auto outcome = std::make_shared<Outcome>();
    m_outcome = Outcome();
    BeginBusy();
    const bool started = m_job->Start(
        [=](CExportJob& job) {
            const std::atomic<bool>* stop = job.StopFlag();
            // The pictures of one export read their blocks as one request.
            CFarrowDoc::BlockRequestScope blocks(*doc);
            // One picture per focal layer the slide has over the region, as
            // its tile index says: the part shown and its level (and so
            // m_nMaxLayer) have no say.
            const std::vector<int> layers =
                snapshot ? std::vector<int>{snapshotLayer}
                         : pe::LayerOrder(doc->LayersInRegion(region.left, region.top, region.right, region.bottom, 0));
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
            outcome->blocksNotice = QString::fromStdString(blocks.Request().Notice());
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
    // Blocks the slide's server did not deliver are blank in the pictures.
    if (!m_outcome.blocksNotice.isEmpty() && !m_outcome.stopped)
        lumavo::ui::messageService().showMessage(&m_view, m_outcome.blocksNotice, QString(),
                                                 lumavo::ui::MessageIcon::Exclamation, lumavo::ui::MessageButtons::Ok);
}

void CViewExport::StartTmapBuild(const QString& path, int quality)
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

    // A slide read from a server is built from its local index copy, its
    // blocks read through the slide's own block source (beside the
    // loader thread, which reads through it too).
    const bool remote = doc->m_nOpenMode == CFarrowDoc::kRemoteTmap;
    const std::string source = remote ? doc->m_strLocalCopy : doc->m_strSlidePath;
    IBlockSource* blocks = remote ? doc->m_pBlockSource.get() : nullptr;
    const std::string target = path.toStdString();
    const int background = doc->m_byBackground;
    struct Built {
        KV_RV rv = KV_INVALID;
        std::string reason;  // why the build failed, for the log
        bool committed = false;
        markinfo::RegionPlacement placement;
    };
    auto built = std::make_shared<Built>();
    m_outcome = Outcome();
    m_bBuildingTmap = true;
    m_pBuildSource = blocks;
    BeginBusy();
    const bool started = m_job->Start(
        [=](CExportJob&) {
            CQL_Engine builder;
            builder.SetImgQuality(quality);
            builder.SetBkColor(static_cast<uint8_t>(background));
            built->rv =
                builder.CreateTmapFile(source, target, &rect, nullptr, magnification, &StitchProgressCallback, blocks);
            built->reason = builder.LastStatus().reason;
            built->committed = builder.Committed();
            const KV_RECT& r = builder.Region();
            built->placement.region = CRect(r.left, r.top, r.right, r.bottom);
            if (builder.SourceMagnification() > 0)
                built->placement.scale = builder.OutputMagnification() / builder.SourceMagnification();
            built->placement.width = builder.OutputGeometry().width;
            built->placement.height = builder.OutputGeometry().height;
        },
        [this, built, path] {
            m_bBuildingTmap = false;
            m_pBuildSource = nullptr;
            EndBusy();
            m_outcome.finished = true;
            m_outcome.buildResult = built->rv;
            m_outcome.stopped = built->rv == KV_CANCELLED;
            // The mark information goes beside a slide that was put in
            // place, and only then: a build that failed or was stopped
            // before its commit leaves an earlier slide and its marks as
            // they were. It holds the marks of the region, in the new
            // slide's pixels.
            if (built->committed) {
                m_outcome.written.append(path);
                if (CFarrowDoc* doc = Document())
                    markinfo::WriteRegionMarkInfo(*doc, path.toStdString(), built->placement);
            }
            CStitchStatusDlg* dialog = g_pStitchStatusDlg;
            if (!dialog)
                return;
            if (built->rv != KV_OK && built->rv != KV_CANCELLED) {
                lumavo::LogFailure("cannot extract " + path.toStdString(), built->reason);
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
        m_pBuildSource = nullptr;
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
