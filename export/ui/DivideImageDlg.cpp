/*
 * Builds and drives the divide or convert dialog. A constructor copies its job into members, then
 * Build finds the template's controls, wires them and collapses the window so the progress part is
 * hidden. UpdateData moves values between the members and the controls, and the member side is
 * what OnStart copies into a job for the export thread. OnStart expands the window and hands that
 * copy to a CExportJob, whose completion on the GUI thread reaches OnExportFinished; it collapses
 * the window again and closes it if a close was asked meanwhile. Cancel, Escape and the close box
 * only ask a running export to stop, through the shared g_nDivideRunState.
 */
#include "export/ui/DivideImageDlg.h"

#include "export/TileExportCommon.h"
#include "export/ui/ExportJob.h"
#include "platform/DibStretch.h"
#include "platform/Log.h"
#include "res/MessageService.h"
#include "res/ResourceLibrary.h"
#include "res/ui/DialogBuilder.h"
#include "slide/SlideMirror.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cmath>

using lumavo::ui::DialogBuilder;

namespace {

// The region's picture, centred in its place less 5 pixels, scaled down
// (never up) by the smaller ratio, mirrored as the slide is shown.
class CPreviewWidget : public QWidget {
public:
    CPreviewWidget(CDib picture, bool flip, bool upsideDown)
        : m_picture(std::move(picture)), m_flip(flip), m_upsideDown(upsideDown)
    {
    }

protected:
    // A worked example: a 202x102 picture in a 110x60 widget gives aw=100, ah=50, sw=200, sh=100,
    // ratio min(1, 0.5, 0.5)=0.5, so a 100x50 image is drawn at (5,5).
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Window));
        const int pw = m_picture.GetWidth(), ph = m_picture.GetHeight();
        // A picture under 3 pixels on a side has nothing left once the one-pixel border is
        // dropped.
        if (m_picture.IsEmpty() || pw < 3 || ph < 3)
            return;
        // The drawing area loses 5 pixels on every side.
        const int aw = width() - 10, ah = height() - 10;
        if (aw < 1 || ah < 1)
            return;
        // The source is inset by one pixel.
        const int sw = pw - 2, sh = ph - 2;
        const double ratio = std::min({1.0, static_cast<double>(aw) / sw, static_cast<double>(ah) / sh});
        const int dw = std::max(1, static_cast<int>(sw * ratio)), dh = std::max(1, static_cast<int>(sh * ratio));
        const int dx = (width() - dw) / 2, dy = (height() - dh) / 2;
        // SlideMirror turns the inner rectangle, which starts at (1,1), into the source rectangle
        // StretchDib needs for the slide's flip and upside-down state.
        const SlideMirror::Source src = SlideMirror(m_flip, m_upsideDown).StretchSource(1, 1, sw, sh);
        StretchDib(p, dx, dy, dw, dh, m_picture, src.x, src.y, src.width, src.height);
    }

private:
    CDib m_picture;
    bool m_flip;
    bool m_upsideDown;
};

// Returns the library's string for id, or fallback when there is no library or its string is
// empty.
QString LibraryText(const lumavo::res::ResourceLibrary* library, int id, const char* fallback)
{
    const QString text = library ? library->string(id) : QString();
    return text.isEmpty() ? QString::fromUtf8(fallback) : text;
}

}  // namespace

CDivideImageDlg::CDivideImageDlg(CFarrowDoc& doc, const DivideImageJob& job, CDib preview, bool flip, bool upsideDown,
                                 QWidget* parent, const lumavo::res::ResourceLibrary* library)
    : QDialog(parent), m_doc(doc), m_divideJob(job)
{
    m_nTileWidth = job.tileWidth;
    m_nTileHeight = job.tileHeight;
    m_nQuality = job.quality;
    m_strProgram = QString::fromStdString(job.program);
    m_strFolder = QString::fromStdString(job.folder);
    m_strFileName = QString::fromStdString(job.fileName);
    m_bStartViewer = job.startViewer;
    m_nScale = job.scales;
    m_bScale = job.selected;
    // With 256x256 tiles and quality 80 this gives "<divided image text>\r\n\r\n256W X 256H 80".
    m_strInfo = QStringLiteral("%1\r\n\r\n%2W X %3H %4")
                    .arg(LibraryText(library, tileexport::kDividedImageId, tileexport::kDividedImage))
                    .arg(m_nTileWidth)
                    .arg(m_nTileHeight)
                    .arg(m_nQuality);
    Build(library, std::move(preview), flip, upsideDown);
}

// This constructor leaves m_nTileWidth at 0, which is what makes PyramidMode true. The tile size,
// program and scale members keep their defaults.
CDivideImageDlg::CDivideImageDlg(CFarrowDoc& doc, const ConvertFileJob& job, CDib preview, bool flip, bool upsideDown,
                                 QWidget* parent, const lumavo::res::ResourceLibrary* library)
    : QDialog(parent), m_doc(doc), m_convertJob(job)
{
    m_nQuality = job.quality;
    m_strFolder = QString::fromStdString(job.folder);
    m_strFileName = QString::fromStdString(job.fileName);
    Build(library, std::move(preview), flip, upsideDown);
}

CDivideImageDlg::~CDivideImageDlg()
{
    // The export ends before the document or the dialog's sink may go.
    if (m_job && m_job->Running())
        g_nDivideRunState = kDivideStopAsked;
    m_job.reset();
}

void CDivideImageDlg::Build(const lumavo::res::ResourceLibrary* library, CDib preview, bool flip, bool upsideDown)
{
    // Without a library, the global resources supply the strings and the template.
    m_pLibrary = library ? library : &lumavo::res::resources();
    lumavo::ui::buildDialog(this, kTemplateId, m_pLibrary);
    m_guiSink = std::make_unique<CMessageServiceTileExportSink>(m_pLibrary, this);
    // The dialog is the job's context, so posted calls run on its thread and are dropped once it
    // is gone.
    m_job = std::make_unique<CExportJob>(this);

    m_info = DialogBuilder::control<QLabel>(this, kInfoText);
    m_folder = DialogBuilder::control<QLineEdit>(this, kFolderEdit);
    m_status = DialogBuilder::control<QLabel>(this, kStatusText);
    m_fileName = DialogBuilder::control<QLineEdit>(this, kFileNameEdit);
    m_startViewer = DialogBuilder::control<QCheckBox>(this, kStartViewerCheck);
    m_progress = DialogBuilder::control<QProgressBar>(this, kProgress);
    // Template ids 1 and 2 are the Start and Cancel buttons. Any control may be missing, so every
    // use below checks for null.
    m_start = DialogBuilder::control<QPushButton>(this, 1);
    for (int i = 0; i < 7; ++i) {
        // Scale check i has id kFirstScaleCheck + i, with 0 being the largest magnification.
        m_scaleChecks[static_cast<size_t>(i)] = DialogBuilder::control<QCheckBox>(this, kFirstScaleCheck + i);
        if (QCheckBox* box = m_scaleChecks[static_cast<size_t>(i)]) {
            // The click decides the new states, not the box.
            box->setCheckable(true);
            // The clicked state is ignored: ToggleScale decides from m_bScale and then rewrites
            // every box.
            connect(box, &QCheckBox::clicked, this, [this, i] { ToggleScale(i); });
        }
    }
    // The preview widget takes the place of the template's kPreview control and owns its copy of
    // the picture.
    DialogBuilder::replaceControl(this, kPreview, new CPreviewWidget(std::move(preview), flip, upsideDown));
    if (m_progress) {
        m_progress->setRange(0, 100);
        m_progress->setValue(0);
    }
    if (m_start)
        connect(m_start, &QPushButton::clicked, this, &CDivideImageDlg::OnStart);
    if (auto* cancel = DialogBuilder::control<QPushButton>(this, 2))
        connect(cancel, &QPushButton::clicked, this, &CDivideImageDlg::OnCancel);
    if (auto* browse = DialogBuilder::control<QPushButton>(this, kBrowseButton))
        connect(browse, &QPushButton::clicked, this, &CDivideImageDlg::OnBrowseFolder);
    if (m_fileName)
        connect(m_fileName, &QLineEdit::editingFinished, this, [this] { UpdateData(true); });

    // OnInitDialog: collapsed to the bottom of the mark; the pyramid has
    // no scales and starts no program.
    if (QWidget* mark = DialogBuilder::findControl(this, kCollapseMark)) {
        // A worked example: a 400-pixel window whose mark ends at y=279 collapses to 280, so
        // m_nCollapseHeight is 120. Without a mark it stays 0.
        const int collapsed = mark->geometry().bottom() + 1;
        m_nCollapseHeight = std::max(0, height() - collapsed);
        // What lies below the mark shows only with the lower part.
        for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (!w->isWindow() && !w->isHidden() && w->y() + w->height() > collapsed)
                m_lowerPart.push_back(w);
    }
    // m_bCollapsed is still false here, so this call does shrink the window by m_nCollapseHeight,
    // or by nothing when no mark was found.
    Collapse(true);
    if (PyramidMode()) {
        if (m_startViewer)
            m_startViewer->setEnabled(false);
        for (QCheckBox* box : m_scaleChecks)
            if (box)
                box->setEnabled(false);
    }
    // Shows the members that the constructor just set.
    UpdateData(false);
}

bool CDivideImageDlg::Running() const { return m_job && m_job->Running(); }

void CDivideImageDlg::Collapse(bool collapse)
{
    // Repeated calls change nothing, so the height is never taken off or added twice.
    if (collapse == m_bCollapsed)
        return;
    const int h = height() + (collapse ? -m_nCollapseHeight : m_nCollapseHeight);
    for (const QPointer<QWidget>& w : m_lowerPart)
        if (w)
            w->setVisible(!collapse);
    setFixedSize(width(), h);
    m_bCollapsed = collapse;
}

void CDivideImageDlg::UpdateData(bool fromControls)
{
    // Reading back takes only the folder, the file name and the viewer check. The scale checks'
    // states live in m_bScale, which ToggleScale keeps.
    if (fromControls) {
        if (m_folder)
            m_strFolder = m_folder->text();
        if (m_fileName)
            m_strFileName = m_fileName->text();
        if (m_startViewer)
            m_bStartViewer = m_startViewer->isChecked();
        return;
    }
    // The label shows the info text without carriage returns, which keeps a blank line between the
    // title and the size.
    if (m_info)
        m_info->setText(QString(m_strInfo).remove(QLatin1Char('\r')));
    if (m_folder)
        m_folder->setText(m_strFolder);
    if (m_status)
        m_status->setText(m_strStatus);
    if (m_fileName)
        m_fileName->setText(m_strFileName);
    if (m_startViewer)
        m_startViewer->setChecked(m_bStartViewer);
    for (size_t i = 0; i < 7; ++i)
        if (QCheckBox* box = m_scaleChecks[i]) {
            box->setChecked(m_bScale[i]);
            // m_nScale counts thousandths, so 40000 is shown from 40.0 and 625 from 0.625.
            box->setText(QString::fromStdString(tileexport::FixedThree(m_nScale[i] / 1000.0)));
        }
}

void CDivideImageDlg::ToggleScale(int i)
{
    if (i < 0 || i > 6)
        return;
    // The edits are read first so their pending text survives the UpdateData(false) below.
    UpdateData(true);
    // A worked example: if box 2 was on, boxes 0 to 2 go off; if it was off, boxes 2 to 6 go on.
    // The checked boxes therefore always run from some index down to the smallest scale.
    const bool wasOn = m_bScale[static_cast<size_t>(i)];
    if (wasOn)
        for (int k = 0; k <= i; ++k)
            m_bScale[static_cast<size_t>(k)] = false;
    else
        for (int k = i; k < 7; ++k)
            m_bScale[static_cast<size_t>(k)] = true;
    UpdateData(false);
}

void CDivideImageDlg::OnBrowseFolder()
{
    UpdateData(true);
    const QString title = LibraryText(m_pLibrary, kSelectFolderTitleId, kSelectFolderTitle);
    const std::optional<QString> chosen = lumavo::ui::messageService().getFolder(this, title, m_strFolder);
    // Only an answer longer than one character replaces the folder, and it is stored through
    // FolderWithSlash.
    if (chosen && chosen->size() > 1)
        m_strFolder = QString::fromStdString(tileexport::FolderWithSlash(chosen->toStdString()));
    UpdateData(false);
}

void CDivideImageDlg::OnStart()
{
    // One export at a time.
    if (Running() || g_nDivideRunState.load() != kDivideIdle)
        return;
    // The status and progress part shows while the export runs.
    Collapse(false);
    // The controls' folder, file name and viewer choice become the members that are copied into
    // the job below.
    UpdateData(true);
    if (m_start)
        m_start->setEnabled(false);
    if (m_progress)
        m_progress->setValue(0);

    // The result is shared between the work, which fills it on the export thread, and the finished
    // callback, which reads it on the GUI thread after the join.
    auto result = std::make_shared<TileExportResult>();
    CFarrowDoc* doc = &m_doc;
    ITileExportSink* gui = m_guiSink.get();
    // The status and progress callbacks hold only a guarded pointer, so an update that arrives
    // after the dialog is gone does nothing.
    QPointer<CDivideImageDlg> self(this);
    const auto showStatus = [self](const std::string& text) {
        if (self) {
            self->m_strStatus = QString::fromStdString(text);
            if (self->m_status)
                self->m_status->setText(self->m_strStatus);
        }
    };
    const auto showProgress = [self](int percent) {
        if (self && self->m_progress)
            self->m_progress->setValue(percent);
    };

    CExportJob::Work work;
    if (PyramidMode()) {
        // The work gets its own copy of the job with the current choices, so it never reads dialog
        // members from its thread.
        ConvertFileJob job = m_convertJob;
        job.folder = m_strFolder.toStdString();
        job.fileName = m_strFileName.toStdString();
        work = [doc, gui, job, result, showStatus, showProgress](CExportJob& runner) {
            CJobTileExportSink sink(runner, *gui);
            sink.onStatusText = showStatus;
            sink.onProgress = showProgress;
            *result = BuildTilePyramid(*doc, job, sink);
        };
    } else {
        DivideImageJob job = m_divideJob;
        job.folder = m_strFolder.toStdString();
        job.fileName = m_strFileName.toStdString();
        job.startViewer = m_bStartViewer;
        job.scales = m_nScale;
        job.selected = m_bScale;
        work = [doc, gui, job, result, showStatus, showProgress](CExportJob& runner) {
            CJobTileExportSink sink(runner, *gui);
            sink.onStatusText = showStatus;
            sink.onProgress = showProgress;
            *result = DivideByScales(*doc, job, sink);
        };
    }
    // Start fails when a job still runs or no thread can be made. The window then goes back to its
    // idle state.
    if (!m_job->Start(std::move(work), [this, result] { OnExportFinished(*result); })) {
        if (m_start)
            m_start->setEnabled(true);
        Collapse(true);
    }
}

void CDivideImageDlg::OnExportFinished(const TileExportResult& result)
{
    m_lastResult = result;
    // The message said "Failed to Save File"; the log says which file and why.
    if (!result.failure.empty())
        lumavo::LogFailure(PyramidMode() ? "cannot convert the slide" : "cannot divide the slide", result.failure);
    Collapse(true);
    if (m_start)
        m_start->setEnabled(true);
    emit exportFinished();
    // m_bCloseWhenDone is set by closeEvent. The close refused during the run happens now, through
    // the base reject, because Running is already false when this runs.
    if (m_bCloseWhenDone) {
        m_bCloseWhenDone = false;
        QDialog::reject();
    }
}

void CDivideImageDlg::OnCancel()
{
    if (Running()) {
        // The export stops after the tile under way; the dialog stays.
        if (g_nDivideRunState.load() > 0)
            g_nDivideRunState = kDivideStopAsked;
        return;
    }
    QDialog::reject();
}

void CDivideImageDlg::reject()
{
    // Escape is Cancel.
    OnCancel();
}

void CDivideImageDlg::closeEvent(QCloseEvent* event)
{
    if (Running()) {
        // Stop, and close once the export has ended.
        if (g_nDivideRunState.load() > 0)
            g_nDivideRunState = kDivideStopAsked;
        // OnExportFinished closes the window once the run has ended.
        m_bCloseWhenDone = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
