#include "app/MainFrame.h"

#include "app/ChildFrame.h"
#include "app/CommandRegistry.h"
#include "app/DocumentSeams.h"
#include "app/FarrowApp.h"
#include "app/GroupFilesDlg.h"
#include "app/SlideFileList.h"
#include "app/SmallControls.h"
#include "app/ZoomSliderBar.h"
#include "net/SlideAddress.h"
#include "platform/ConfigFile.h"
#include "platform/Geometry.h"
#include "platform/Log.h"
#include "res/ResourceIds.h"
#include "res/ResourceLibrary.h"
#include "view/FarrowView.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHash>
#include <QLayout>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QUrl>

#include <algorithm>

using lumavo::platform::CCmdUI;
using lumavo::platform::CommandChain;
using lumavo::platform::ICommandTarget;
using lumavo::view::IZoomTarget;

namespace lumavo::app {

namespace ids = res::ids;

namespace {

const QString kDefaultTitle = QStringLiteral("Lumavo");
const QString kZoomBarCaption = QStringLiteral("Zoom Slider");

// The status panes, in order; 0 is the message pane.
const QList<int> kIndicators = {0,
                                ids::str::IndicatorRoi,
                                ids::str::IndicatorCursor,
                                ids::str::IndicatorCaps,
                                ids::str::IndicatorNum,
                                ids::str::IndicatorScroll};
constexpr int kPaneMargin = 8;

QRect toQRect(const CRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

}  // namespace

// ---------------------------------------------------------------------------
// Workspace background

CMdiClientWnd::CMdiClientWnd(QWidget* parent) : QMdiArea(parent), m_text(QStringLiteral("Ostrel,Inc."))
{
    m_font = QFont(QStringLiteral("Times New Roman"));
    m_font.setStyleHint(QFont::Serif);
    m_font.setPixelSize(36);
    m_font.setWeight(QFont::Bold);
    m_font.setItalic(true);
}

QColor CMdiClientWnd::DesktopColor() const { return palette().color(QPalette::Dark); }

QList<QRect> CMdiClientWnd::TextRects() const
{
    const QFontMetrics current(font());
    const int w = current.averageCharWidth();
    const int h = current.height();
    const QFontMetrics background(m_font);
    const int tx = background.horizontalAdvance(m_text);
    const int ty = background.height();
    CRect r(0, 0, viewport()->width(), viewport()->height());
    r.left = r.right - w / 2 - tx;
    r.top = r.bottom - h / 5 - ty;
    QList<QRect> passes{toQRect(r)};
    r.left += (-3 * w) / 5;
    passes.append(toQRect(r));
    r.left += w / 5;
    passes.append(toQRect(r));
    return passes;
}

void CMdiClientWnd::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), DesktopColor());
    p.setFont(m_font);
    const QList<QRect> passes = TextRects();
    const QColor colours[] = {QColor(0, 255, 0), QColor(255, 255, 255), palette().color(QPalette::Button)};
    for (int i = 0; i < passes.size(); ++i) {
        p.setPen(colours[i]);
        p.drawText(passes[i], Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, m_text);
    }
}

void CMdiClientWnd::resizeEvent(QResizeEvent* event)
{
    QMdiArea::resizeEvent(event);
    // Windows that are neither maximised nor minimised keep their places
    // relative to the workspace (tiles stay tiles when full screen ends).
    const QSize after = viewport()->size();
    const QSize before = event->oldSize() - (event->size() - after);
    if (event->oldSize().isValid() && !before.isEmpty() && !after.isEmpty() && before != after) {
        for (QMdiSubWindow* window : subWindowList()) {
            if (window->isMaximized() || window->isMinimized())
                continue;
            const QRect g = window->geometry();
            const auto sx = [&](int x) { return static_cast<int>(int64_t{x} * after.width() / before.width()); };
            const auto sy = [&](int y) { return static_cast<int>(int64_t{y} * after.height() / before.height()); };
            window->setGeometry(
                QRect(QPoint(sx(g.left()), sy(g.top())), QPoint(sx(g.right() + 1) - 1, sy(g.bottom() + 1) - 1)));
            window->update();
        }
        // What the windows left uncovered shows the background again.
        viewport()->update();
    }
    const QSize size = event->size();
    if (m_cx == 0 && m_cy == 0) {
        m_cx = size.width();
        m_cy = size.height();
        return;
    }
    if (size.width() != m_cx || size.height() != m_cy) {
        m_cx = size.width();
        m_cy = size.height();
        ++m_sizeRedraws;
        viewport()->update();
    }
}

// ---------------------------------------------------------------------------
// Status bar

CStatusBar::CStatusBar(QWidget* parent) : QStatusBar(parent) {}

bool CStatusBar::SetIndicators(const res::ResourceLibrary& library, const QList<int>& indicatorIds)
{
    qDeleteAll(m_panes);
    m_panes.clear();
    m_ids.clear();
    for (int id : indicatorIds) {
        auto* pane = new QLabel(this);
        if (id == 0) {
            const QString idle = library.string(ids::str::IdleMessage);
            m_idleText = idle.isEmpty() ? QStringLiteral("Ready") : idle;
            pane->setText(m_idleText);
            addWidget(pane, 1);
        } else {
            const QString text = library.string(id);
            if (text.isEmpty()) {
                delete pane;
                return false;
            }
            pane->setFrameShape(QFrame::Panel);
            pane->setFrameShadow(QFrame::Sunken);
            pane->setMinimumWidth(QFontMetrics(pane->font()).horizontalAdvance(text) + kPaneMargin);
            // The lock-key panes stay blank: the platform gives no lock state.
            const bool lockKey =
                id == ids::str::IndicatorCaps || id == ids::str::IndicatorNum || id == ids::str::IndicatorScroll;
            if (!lockKey)
                pane->setText(text);
            addPermanentWidget(pane);
        }
        m_panes.append(pane);
        m_ids.append(id);
    }
    return true;
}

void CStatusBar::SetPaneText(int index, const QString& text)
{
    if (QLabel* pane = m_panes.value(index))
        pane->setText(index == 0 && text.isEmpty() ? m_idleText : text);
}

QString CStatusBar::GetPaneText(int index) const
{
    const QLabel* pane = m_panes.value(index);
    return pane ? pane->text() : QString();
}

// ---------------------------------------------------------------------------
// Main frame

CMainFrame::CMainFrame(CommandRegistry& commands, const res::ResourceLibrary& library, QWidget* parent)
    : QMainWindow(parent), m_commands(commands), m_library(library)
{
    m_title = library.string(ids::str::MainFrameTitle);
    if (m_title.isEmpty())
        m_title = kDefaultTitle;
    setWindowTitle(m_title);
    connect(&m_commands, &CommandRegistry::commandTriggered, this, [this](int id) { OnCmdMsg(id); });
    connect(&m_commands, &CommandRegistry::aboutToShowMenu, this, [this](QMenu* menu) {
        m_commands.Apply(CommandRegistry::MenuActions(menu), [this](CCmdUI& ui) { RouteCommandUI(ui); });
    });
    connect(&m_idleTimer, &QTimer::timeout, this, &CMainFrame::UpdateToolBars);
    connect(this, &CMainFrame::childFramesChanged, this, &CMainFrame::updateWindowList);
    m_thumbReader = new CThumbnailReader(this);
    registerCommands();
}

CMainFrame::~CMainFrame()
{
    m_idleTimer.stop();
    // The group dialog goes first; then the thumbnail reader, whose
    // workers end at once once their transfers are aborted.
    if (auto* group = g_slotGroupFiles.GetDialogAs<CGroupFilesDlg>(); group && group->parent() == this)
        delete group;
    delete m_thumbReader;
    m_thumbReader = nullptr;
    // The widgets below go after this body, when the frame's own members are
    // gone: nothing they signal may reach the frame any more.
    disconnect(&m_commands, nullptr, this, nullptr);
    if (m_wndMdiClient)
        disconnect(m_wndMdiClient, nullptr, this, nullptr);
    for (CChildFrame* child : m_children)
        disconnect(child, nullptr, this, nullptr);
    m_children.clear();
    m_pCurrentDoc = nullptr;
    m_arrFileList.clear();
}

bool CMainFrame::LoadFrame()
{
    m_wndToolBar = new CMainToolBar(this);
    m_wndToolBar->setObjectName(QStringLiteral("mainToolBar"));
    if (!m_commands.BuildToolBar(ids::tb::Main, m_wndToolBar))
        return false;
    addToolBar(Qt::TopToolBarArea, m_wndToolBar);

    m_wndMagBar = new QToolBar(this);
    m_wndMagBar->setObjectName(QStringLiteral("magnificationToolBar"));
    if (!m_commands.BuildToolBar(ids::tb::Magnification, m_wndMagBar))
        return false;
    // The fixed magnifications have no prompt of their own: each button is
    // named by the number it shows.
    for (const auto& [id, number] : {std::pair{ids::cmd::Mag1x, 1},
                                     {ids::cmd::Mag2x, 2},
                                     {ids::cmd::Mag5x, 5},
                                     {ids::cmd::Mag10x, 10},
                                     {ids::cmd::Mag20x, 20},
                                     {ids::cmd::Mag40x, 40},
                                     {ids::cmd::Mag63x, 63},
                                     {ids::cmd::Mag100x, 100}})
        if (QAction* act = m_commands.find(id); act && act->toolTip().isEmpty())
            act->setToolTip(QStringLiteral("%1x").arg(number));
    addToolBar(Qt::LeftToolBarArea, m_wndMagBar);
    // Stays disabled until a slide opens.
    m_wndMagBar->setEnabled(false);

    m_wndStatusBar = new CStatusBar(this);
    if (!m_wndStatusBar->SetIndicators(m_library, kIndicators))
        return false;
    setStatusBar(m_wndStatusBar);
    m_wndStatusBar->SetPaneText(1, QString());

    m_wndZoomBar = new CZoomSliderBar(this);
    m_wndZoomBar->setObjectName(QStringLiteral("zoomSliderBar"));
    if (m_wndZoomBar->Create(m_commands, m_library)) {
        m_wndZoomBar->setWindowTitle(kZoomBarCaption);
        m_wndZoomBar->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
        m_wndZoomBar->setEnabled(false);
        // On the main toolbar's row, just right of it.
        addToolBar(Qt::TopToolBarArea, m_wndZoomBar);
    } else {
        delete m_wndZoomBar;
        m_wndZoomBar = nullptr;
    }

    m_wndMdiClient = new CMdiClientWnd(this);
    setCentralWidget(m_wndMdiClient);
    connect(m_wndMdiClient, &QMdiArea::subWindowActivated, this, &CMainFrame::onSubWindowActivated);

    // Every key of the accelerator table and of the menus works wherever
    // the focus is in this window, also while menus and bars are hidden.
    m_commands.InstallAccelerators(ids::acc::MainFrame, {ids::menu::MainFrame, ids::menu::Document}, this);
    // The slide view's keys that act with or without Ctrl do so here too,
    // where no key of the resources takes the Ctrl form already.
    const auto taken = m_commands.KeyTable(ids::acc::MainFrame, {ids::menu::MainFrame, ids::menu::Document});
    for (int key : CFarrowView::KeysWithOrWithoutCtrl()) {
        const QKeySequence ctrlKey(QKeyCombination(Qt::ControlModifier, Qt::Key(key)));
        const bool used = std::any_of(taken.begin(), taken.end(),
                                      [&ctrlKey](const CommandRegistry::KeyCommand& k) { return k.key == ctrlKey; });
        if (!used)
            m_commands.InstallShortcut(ctrlKey, CFarrowView::KeyCommand(key, Qt::NoModifier), this);
    }
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_escape->setContext(Qt::WindowShortcut);
    m_escape->setEnabled(false);
    connect(m_escape, &QShortcut::activated, this, [this] {
        if (m_bFullScreen)
            ToggleFullScreen();
    });
    const QIcon icon = m_library.icon(ids::icon::MainFrame);
    if (!icon.isNull())
        setWindowIcon(icon);
    updateFrameMenu();
    m_arrFileList.clear();
    m_idleTimer.start(kIdleUpdateMs);
    return true;
}

// --- commands

void CMainFrame::registerCommands()
{
    m_messageMap.On(ids::cmd::ViewSlideBar, [this] { OnViewSlideBar(); });
    m_messageMap.OnUpdate(ids::cmd::ViewSlideBar, [this](CCmdUI& ui) {
        if (!m_wndZoomBar) {
            ui.Enable(false);
            return;
        }
        ui.SetCheck(m_wndZoomBar->isHidden() ? 0 : 1);
    });
    m_messageMap.On(ids::cmd::ViewFullScreen, [this] { ToggleFullScreen(); });
    m_messageMap.OnUpdate(ids::cmd::ViewFullScreen, [this](CCmdUI& ui) { ui.Enable(m_pCurrentDoc != nullptr); });
    m_messageMap.On(ids::cmd::ViewToolbar, [this] { m_wndToolBar->setVisible(m_wndToolBar->isHidden()); });
    m_messageMap.OnUpdate(ids::cmd::ViewToolbar,
                          [this](CCmdUI& ui) { ui.SetCheck(m_wndToolBar && !m_wndToolBar->isHidden() ? 1 : 0); });
    m_messageMap.On(ids::cmd::ViewStatusBar, [this] { m_wndStatusBar->setVisible(m_wndStatusBar->isHidden()); });
    m_messageMap.OnUpdate(ids::cmd::ViewStatusBar,
                          [this](CCmdUI& ui) { ui.SetCheck(m_wndStatusBar && !m_wndStatusBar->isHidden() ? 1 : 0); });
    m_messageMap.On(ids::cmd::WindowCascade, [this] { CascadeChildren(); });
    m_messageMap.On(ids::cmd::WindowTileHorz, [this] { TileChildrenHorizontally(); });
    m_messageMap.On(ids::cmd::WindowTileVert, [this] { TileChildrenVertically(); });
    m_messageMap.On(ids::cmd::FileClose, [this] {
        if (CChildFrame* child = ActiveChildFrame())
            child->close();
    });
    m_messageMap.OnUpdateRange(
        {ids::cmd::WindowCascade, ids::cmd::WindowTileHorz, ids::cmd::WindowTileVert, ids::cmd::FileClose},
        [this](CCmdUI& ui) { ui.Enable(ActiveChildFrame() != nullptr); });
    m_messageMap.On(ids::cmd::AppExit, [this] { close(); });
    m_messageMap.On(ids::cmd::OpenRemoteFile, [this] { OnFileOpenRemote(); });
    m_messageMap.OnUpdate(ids::cmd::OpenRemoteFile, [this](CCmdUI& ui) { ui.Enable(m_pOpener != nullptr); });
    m_messageMap.On(ids::cmd::OpenGroupFiles, [this] { OnFileOpenGroup(); });
    m_messageMap.OnUpdate(ids::cmd::OpenGroupFiles, [](CCmdUI& ui) { ui.Enable(true); });
}

QString CMainFrame::ConfigPath() const { return m_configPath.isEmpty() ? platform::ConfigFilePath() : m_configPath; }

namespace {

// An FTP URL taken apart into the remembered values: host, port and path,
// and the user name and password only when the URL carries them.
void RememberFtpUrl(const QString& url, RemoteOpenValues& values)
{
    const net::SlideAddress parts = net::SlideAddress::Parse(url.trimmed().toStdString());
    if (!parts.IsFtp() || !parts.IsValid())
        return;
    values.host = QString::fromStdString(parts.Host());
    values.port = parts.Port();
    values.path = QString::fromStdString(parts.Path());
    if (parts.HasLogin()) {
        values.user = QString::fromStdString(parts.User());
        values.password = QString::fromStdString(parts.Password());
    }
}

// A web address as the next dialog shows it again: no web address is
// opened with a login, so one refused for it is kept without it and its
// password is never shown again.
QString RememberedUrl(const QString& url)
{
    const std::string text = url.toStdString();
    return net::SlideAddress::Http(text).Problem().empty() ? url : QString::fromStdString(WithoutCredentials(text));
}

net::SlideScheme WrittenScheme(const QString& entry)
{
    return net::SlideAddress::Parse(entry.trimmed().toStdString()).Scheme();
}

}  // namespace

void PrefillRemoteValues(const QStringList& entries, RemoteOpenValues& values)
{
    // Without a remote entry the way chosen earlier in this run stays.
    const int earlier = values.mode;
    values.mode = RemoteOpenValues::None;
    bool ftpTaken = false, httpTaken = false;
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        // An entry ends at its first ";" (an HTTP entry's ";tempdir=" part
        // names the local copy of its index).
        const QString entry = it->section(QLatin1Char(';'), 0, 0).trimmed();
        const net::SlideScheme scheme = WrittenScheme(entry);
        if (!ftpTaken && scheme == net::SlideScheme::Ftp) {
            ftpTaken = true;
            RememberFtpUrl(entry, values);
            if (values.mode == RemoteOpenValues::None)
                values.mode = RemoteOpenValues::Ftp;
        } else if (!httpTaken && scheme == net::SlideScheme::Http) {
            httpTaken = true;
            values.url = RememberedUrl(entry);
            if (values.mode == RemoteOpenValues::None)
                values.mode = RemoteOpenValues::Http;
        }
    }
    if (!ftpTaken && !httpTaken)
        values.mode = earlier;
}

bool CMainFrame::OnFileOpenRemote()
{
    if (!m_pOpener)
        return false;
    QStringList entries;
    platform::ReadConfigFile(ConfigPath(), entries, nullptr);
    PrefillRemoteValues(entries, m_remote);
    RemoteSlide slide;
    {
        CRemoteOpenDlg dialog(m_remote, this);
        if (!dialog.Create() || dialog.exec() != QDialog::Accepted)
            return false;
        // The next dialog starts from what was confirmed, in the way chosen.
        m_remote = dialog.Values();
    }
    slide.http = m_remote.mode == RemoteOpenValues::Http;
    slide.url = m_remote.url;
    slide.host = m_remote.host;
    slide.port = m_remote.port;
    slide.user = m_remote.user;
    slide.password = m_remote.password;
    slide.path = m_remote.path;
    m_remote.url = RememberedUrl(m_remote.url);
    return m_pOpener->OpenRemoteSlide(slide);
}

bool CMainFrame::OpenRemoteFromUrl(const QString& url)
{
    if (!m_pOpener)
        return false;
    const QString text = url.trimmed();
    const net::SlideScheme scheme = WrittenScheme(text);
    if (scheme == net::SlideScheme::Ftp) {
        RememberFtpUrl(text, m_remote);
        m_remote.mode = RemoteOpenValues::Ftp;
    } else if (scheme == net::SlideScheme::Http) {
        m_remote.url = RememberedUrl(text);
        m_remote.mode = RemoteOpenValues::Http;
    }
    return m_pOpener->OpenRemoteUrl(text);
}

net::FtpLogin CMainFrame::RemoteLogin() const
{
    net::FtpLogin login;
    login.host = m_remote.host.trimmed().toStdString();
    login.port = m_remote.port;
    login.user = m_remote.user.toStdString();
    login.password = m_remote.password.toStdString();
    return login;
}

bool CMainFrame::OpenListedSlide(const QString& entry)
{
    if (!m_pOpener || entry.isEmpty())
        return false;
    switch (TestRemotePrefix(entry)) {
    case SlideSource::Local:
        // Through the application, whose recent-file list it joins.
        if (CFarrowApp* app = CFarrowApp::instance(); app && app->MainFrame() == this)
            return app->OpenDocumentFile(entry);
        return m_pOpener->OpenDocumentFile(entry);
    case SlideSource::Http: return m_pOpener->OpenRemoteUrl(entry);
    case SlideSource::Ftp: {
        const net::SlideAddress parts = net::SlideAddress::Parse(entry.trimmed().toStdString());
        if (!parts.IsFtp() || !parts.IsValid() || !parts.User().empty())
            return m_pOpener->OpenRemoteUrl(entry);
        RemoteSlide slide;
        slide.host = QString::fromStdString(parts.Host());
        slide.port = parts.Port();
        slide.password = QString::fromStdString(parts.Password());
        slide.path = QString::fromStdString(parts.Path());
        const net::FtpLogin login = RemoteLogin();
        if (QString::fromStdString(login.host).compare(slide.host, Qt::CaseInsensitive) == 0 &&
            login.port == slide.port) {
            slide.user = m_remote.user;
            slide.password = m_remote.password;
        }
        return m_pOpener->OpenRemoteSlide(slide);
    }
    }
    return false;
}

void CMainFrame::OnFileOpenGroup()
{
    if (m_bGroupDlgShown) {
        g_slotGroupFiles.Close();
    } else {
        auto* dialog = new CGroupFilesDlg(&g_slotGroupFiles, *this);
        if (!dialog->Create(this)) {
            delete dialog;
            return;
        }
        // Right of and below the middle of the main window, as far as the
        // screen lets the whole dialog show, frame and all. Its frame is
        // known only once it shows: until then it is taken to be as thick
        // as the main window's own.
        QSize size = dialog->frameGeometry().size();
        if (size == dialog->size())
            size += frameGeometry().size() - this->size();
        const QPoint centre = frameGeometry().center();
        QPoint at(centre.x() - size.width() / 2 + size.width() / 2,
                  centre.y() - size.height() / 2 + size.height() * 2 / 5);
        if (const QScreen* shown = screen()) {
            const QRect area = shown->availableGeometry();
            at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
            at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
        }
        dialog->move(at);
        dialog->show();
    }
    m_bGroupDlgShown = !m_bGroupDlgShown;
    update();
}

QList<ICommandTarget*> CMainFrame::chain() const
{
    QList<ICommandTarget*> links;
    if (CChildFrame* child = ActiveChildFrame()) {
        links.append(child->ViewTarget());
        links.append(child->GetDocument());
        links.append(child);
    }
    links.append(const_cast<CMainFrame*>(this));
    links.append(m_pAppTarget);
    return links;
}

bool CMainFrame::OnCmdMsg(int id)
{
    const QList<ICommandTarget*> links = chain();
    const bool ran = platform::RouteCommand(CommandChain(links.constData(), links.size()), id);
    // The command may have changed what is enabled or checked.
    if (ran)
        QTimer::singleShot(0, this, &CMainFrame::UpdateAllCommands);
    return ran;
}

void CMainFrame::RouteCommandUI(CCmdUI& ui)
{
    const QList<ICommandTarget*> links = chain();
    platform::RouteCommandUI(CommandChain(links.constData(), links.size()), ui);
}

bool CMainFrame::IsCommandEnabled(int id)
{
    CCmdUI ui(id);
    RouteCommandUI(ui);
    return ui.m_bEnabled;
}

QList<QToolBar*> CMainFrame::toolBars() const
{
    QList<QToolBar*> bars;
    for (QToolBar* bar : {static_cast<QToolBar*>(m_wndToolBar), m_wndMagBar, static_cast<QToolBar*>(m_wndZoomBar)})
        if (bar)
            bars.append(bar);
    return bars;
}

void CMainFrame::UpdateToolBars()
{
    QList<QAction*> actions;
    for (QToolBar* bar : toolBars())
        if (!bar->isHidden())
            actions += bar->actions();
    m_commands.Apply(actions, [this](CCmdUI& ui) { RouteCommandUI(ui); });
}

void CMainFrame::UpdateAllCommands()
{
    QList<QAction*> actions;
    for (int id : m_commands.ids())
        actions.append(m_commands.find(id));
    m_commands.Apply(actions, [this](CCmdUI& ui) { RouteCommandUI(ui); });
}

// --- slide windows

void CMainFrame::AddChildFrame(CChildFrame* child)
{
    if (!child || !m_wndMdiClient)
        return;
    m_children.append(child);
    numberWindows();
    IShellDocument* document = child->GetDocument();
    connect(child, &CChildFrame::frameClosing, this, [this, child, document] { childGone(child, document); });
    connect(child, &QObject::destroyed, this, [this, child, document] { childGone(child, document); });
    connect(child, &QMdiSubWindow::windowStateChanged, this, [this] { updateFrameTitle(); });
    // The document menu comes first: a maximised child puts its window
    // buttons into the menu bar, which must be the one that stays.
    updateFrameMenu();
    m_wndMdiClient->addSubWindow(child);
    // Only the keys of the resources act: the window menu's own close keys
    // (Ctrl+W, Ctrl+F4) would take keys that the menus give to commands.
    if (QMenu* system = child->systemMenu())
        for (QAction* act : system->actions())
            act->setShortcuts({});
    child->showMaximized();
    m_wndMdiClient->setActiveSubWindow(child);
    // The workspace takes its final size now (the menu bar may just have
    // changed), so the view is fitted to the size it keeps.
    if (QLayout* frameLayout = layout())
        frameLayout->activate();
    updateFrameTitle();
    emit childFramesChanged();
}

CChildFrame* CMainFrame::ActiveChildFrame() const
{
    if (!m_wndMdiClient)
        return nullptr;
    if (auto* current = qobject_cast<CChildFrame*>(m_wndMdiClient->currentSubWindow()))
        if (m_children.contains(current))
            return current;
    return m_children.isEmpty() ? nullptr : m_children.last();
}

void CMainFrame::SetCurrentDocument(IShellDocument* document)
{
    m_pCurrentDoc = document;
    updateFrameTitle();
}

void CMainFrame::EnableZoomBar()
{
    if (m_wndZoomBar)
        m_wndZoomBar->setEnabled(true);
}

void CMainFrame::SetZoomBarView(int scanMagnification, IZoomTarget* view)
{
    if (m_wndZoomBar)
        m_wndZoomBar->SetDocument(scanMagnification, view);
}

void CMainFrame::SetZoomBarMagnification(double magnification, bool notify)
{
    if (m_wndZoomBar)
        m_wndZoomBar->SetMagnification(magnification, notify);
}

void CMainFrame::SetZoomBarEnabled(bool enable)
{
    if (m_wndZoomBar)
        m_wndZoomBar->setEnabled(enable);
}

void CMainFrame::SetMagBarEnabled(bool enable)
{
    if (m_wndMagBar)
        m_wndMagBar->setEnabled(enable);
}

void CMainFrame::SetStatusPane(int pane, const QString& text)
{
    if (m_wndStatusBar)
        m_wndStatusBar->SetPaneText(pane, text);
}

void CMainFrame::onSubWindowActivated(QMdiSubWindow*)
{
    updateFrameTitle();
    emit childFramesChanged();
}

void CMainFrame::childGone(CChildFrame* child, IShellDocument* document)
{
    // `child` may be half destroyed: it is compared, never used.
    if (!m_children.removeAll(child))
        return;
    numberWindows();
    if (document && m_pCurrentDoc == document) {
        bool shownElsewhere = false;
        for (CChildFrame* other : m_children)
            if (other->GetDocument() == document)
                shownElsewhere = true;
        if (!shownElsewhere)
            m_pCurrentDoc = nullptr;
    }
    updateFrameMenu();
    updateFrameTitle();
    // Without a slide the bars look as they did before the first one.
    if (m_children.isEmpty()) {
        if (m_wndZoomBar)
            m_wndZoomBar->ShowNoSlide();
        if (m_wndMagBar)
            m_wndMagBar->setEnabled(false);
    }
    // Full screen without a slide would leave nothing to see and no menu.
    if (m_children.isEmpty() && m_bFullScreen)
        ToggleFullScreen();
    emit childFramesChanged();
}

void CMainFrame::numberWindows()
{
    QHash<QString, int> sharing;
    for (CChildFrame* child : std::as_const(m_children))
        if (IShellDocument* document = child->GetDocument())
            ++sharing[document->GetTitle()];
    QHash<QString, int> numbered;
    for (CChildFrame* child : std::as_const(m_children)) {
        IShellDocument* document = child->GetDocument();
        const QString title = document ? document->GetTitle() : QString();
        child->SetWindowNumber(document && sharing.value(title) > 1 ? ++numbered[title] : 0);
    }
}

void CMainFrame::updateFrameMenu()
{
    const int wanted = m_children.isEmpty() ? ids::menu::MainFrame : ids::menu::Document;
    if (wanted == m_menuId)
        return;
    QMenuBar* bar = m_commands.BuildMenuBar(wanted, this);
    if (!bar)
        return;
    setMenuBar(bar);
    // Shown at once, not when the layout next runs: a slide window that is
    // maximised now puts its window buttons into the menu bar.
    showMenuBar(!m_bFullScreen);
    m_menuId = wanted;
    // The Window menu is the one that holds Cascade.
    m_windowMenu = nullptr;
    if (QAction* cascade = m_commands.find(ids::cmd::WindowCascade))
        for (QAction* top : bar->actions())
            if (top->menu() && top->menu()->actions().contains(cascade))
                m_windowMenu = top->menu();
    if (m_windowMenu)
        connect(m_windowMenu, &QMenu::aboutToShow, this, &CMainFrame::updateWindowList);
    updateWindowList();
}

void CMainFrame::updateWindowList()
{
    // An entry may be the one being chosen now: it goes once that is over.
    for (QAction* entry : std::as_const(m_windowEntries)) {
        if (m_windowMenu)
            m_windowMenu->removeAction(entry);
        entry->deleteLater();
    }
    m_windowEntries.clear();
    if (!m_windowMenu || m_children.isEmpty())
        return;
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    m_windowMenu->addAction(separator);
    m_windowEntries.append(separator);
    const CChildFrame* active = ActiveChildFrame();
    int number = 0;
    for (CChildFrame* child : std::as_const(m_children)) {
        ++number;
        QString name = child->windowTitle();
        name.replace(QLatin1Char('&'), QLatin1String("&&"));
        auto* entry =
            new QAction((number <= 9 ? QStringLiteral("&%1 %2") : QStringLiteral("%1 %2")).arg(number).arg(name), this);
        entry->setCheckable(true);
        entry->setChecked(child == active);
        connect(entry, &QAction::triggered, this, [this, window = QPointer<CChildFrame>(child)] {
            if (window)
                ActivateChildFrame(window);
            // Choosing the active window again leaves its entry checked.
            updateWindowList();
        });
        m_windowMenu->addAction(entry);
        m_windowEntries.append(entry);
    }
}

void CMainFrame::ActivateChildFrame(CChildFrame* child)
{
    if (!child || !m_children.contains(child) || !m_wndMdiClient)
        return;
    if (child->isMinimized())
        child->showNormal();
    m_wndMdiClient->setActiveSubWindow(child);
}

void CMainFrame::updateFrameTitle()
{
    CChildFrame* child = ActiveChildFrame();
    IShellDocument* document = child ? child->GetDocument() : nullptr;
    const QString title = document ? document->GetTitle() : QString();
    if (title.isEmpty()) {
        setWindowTitle(m_title);
        return;
    }
    // A maximised slide window, whose window buttons sit in the menu bar,
    // joins its title to the frame's in brackets. The frame writes it
    // itself: a window maximised before the frame was first shown never
    // adds it on its own.
    const bool maximisedInMenu = child && child->isMaximized() && menuWidget() && menuWidget()->height() > 0;
    setWindowTitle(maximisedInMenu ? m_title + QStringLiteral(" - [") + child->windowTitle() + QLatin1Char(']')
                                   : m_title + QStringLiteral(" - ") + (child ? child->windowTitle() : title));
}

void CMainFrame::tileChildren(Qt::Orientation orientation)
{
    QList<CChildFrame*> shown;
    for (CChildFrame* child : m_children)
        if (!child->isHidden() && !child->isMinimized())
            shown.append(child);
    if (shown.isEmpty())
        return;
    const QRect area = m_wndMdiClient->viewport()->rect();
    const int n = static_cast<int>(shown.size());
    for (int i = 0; i < n; ++i) {
        CChildFrame* child = shown[i];
        child->showNormal();
        if (orientation == Qt::Horizontal) {
            // Side by side: one column each.
            const int left = area.width() * i / n;
            child->setGeometry(left, 0, area.width() * (i + 1) / n - left, area.height());
        } else {
            const int top = area.height() * i / n;
            child->setGeometry(0, top, area.width(), area.height() * (i + 1) / n - top);
        }
    }
}

void CMainFrame::CascadeChildren()
{
    QList<CChildFrame*> shown;
    for (CChildFrame* child : m_children)
        if (!child->isHidden() && !child->isMinimized())
            shown.append(child);
    if (shown.isEmpty())
        return;
    CChildFrame* active = ActiveChildFrame();
    const QRect area = m_wndMdiClient->viewport()->rect();
    const int n = static_cast<int>(shown.size());
    const int step = std::max(8, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, shown.first()) + 4);
    // Each window keeps at least two thirds of the workspace; the offsets
    // start again at the top-left before a window would leave it.
    const int w = std::max(area.width() * 2 / 3, area.width() - (n - 1) * step);
    const int h = std::max(area.height() * 2 / 3, area.height() - (n - 1) * step);
    const int places = std::max(1, std::min((area.width() - w) / step, (area.height() - h) / step) + 1);
    for (int i = 0; i < n; ++i) {
        CChildFrame* child = shown[i];
        child->showNormal();
        const int k = i % places;
        child->setGeometry(k * step, k * step, w, h);
        child->raise();
    }
    if (active && shown.contains(active)) {
        active->raise();
        m_wndMdiClient->setActiveSubWindow(active);
    }
}

void CMainFrame::TileChildrenVertically() { tileChildren(Qt::Horizontal); }
void CMainFrame::TileChildrenHorizontally() { tileChildren(Qt::Vertical); }

// --- file list

void CMainFrame::FindFilesByExt(const QString& pattern, const QString& ending)
{
    app::FindFilesByExt(pattern, ending, m_arrFileList);
}

void CMainFrame::CollectConfiguredTmaps(const QStringList& recentPaths)
{
    app::CollectConfiguredTmaps(recentPaths, m_arrFileList);
}

QString CMainFrame::GetLastListedFile() const { return app::GetLastListedFile(m_arrFileList); }

// --- bars and modes

void CMainFrame::OnViewSlideBar()
{
    if (m_wndZoomBar)
        m_wndZoomBar->setVisible(m_wndZoomBar->isHidden());
}

void CMainFrame::ToggleFullScreen()
{
    if (m_bFullScreen) {
        m_bFullScreen = false;
        m_escape->setEnabled(false);
        for (const auto& [bar, visible] : m_savedBars)
            if (bar)
                bar->setVisible(visible);
        showMenuBar(true);
        m_savedBars.clear();
        if (m_savedState & Qt::WindowMaximized) {
            showMaximized();
        } else {
            showNormal();
            restoreGeometry(m_wpSaved);
        }
        remaximiseChildren();
        return;
    }
    m_wpSaved = saveGeometry();
    m_savedState = windowState() & ~Qt::WindowFullScreen;
    m_savedBars.clear();
    QList<QWidget*> bars;
    for (QToolBar* bar : toolBars())
        bars.append(bar);
    bars.append(m_wndStatusBar);
    for (QWidget* bar : bars) {
        m_savedBars.append({bar, !bar->isHidden()});
        bar->hide();
    }
    showMenuBar(false);
    m_bFullScreen = true;
    m_escape->setEnabled(true);
    showFullScreen();
}

void CMainFrame::showMenuBar(bool shown)
{
    QWidget* menu = menuWidget();
    if (!menu)
        return;
    // In full screen the menu bar takes no room but stays, as a menu moved
    // off the screen would: a maximised slide window keeps its buttons in
    // it instead of drawing a title bar of its own over the slide.
    menu->setMaximumHeight(shown ? QWIDGETSIZE_MAX : 0);
    menu->show();
}

void CMainFrame::remaximiseChildren()
{
    for (CChildFrame* child : QList<CChildFrame*>(m_children)) {
        QWidget* view = child->widget();
        if (child->isMaximized() && view && view->y() > 0) {
            child->showNormal();
            child->showMaximized();
        }
    }
}

void CMainFrame::placeZoomBar()
{
    if (!m_wndZoomBar || !m_wndToolBar)
        return;
    if (toolBarArea(m_wndZoomBar) != Qt::TopToolBarArea || toolBarArea(m_wndToolBar) != Qt::TopToolBarArea)
        return;
    // Two bars on a row too short for both would leave the second one as
    // a bare overflow button; the zoom bar's blank buttons may overflow.
    const QMargins frame = contentsMargins();
    const int needed = m_wndToolBar->sizeHint().width() + m_wndZoomBar->EssentialWidth() + frame.left() +
                       frame.right() + 2 * style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this);
    const bool ownRow = width() < needed;
    if (ownRow == m_zoomBarBreak)
        return;
    if (ownRow)
        insertToolBarBreak(m_wndZoomBar);
    else if (toolBarBreak(m_wndZoomBar))
        removeToolBarBreak(m_wndZoomBar);
    m_zoomBarBreak = ownRow;
}

// --- window events

void CMainFrame::closeEvent(QCloseEvent* event)
{
    for (CChildFrame* child : QList<CChildFrame*>(m_children)) {
        if (!child->close()) {
            event->ignore();
            return;
        }
    }
    m_idleTimer.stop();
    event->accept();
}

void CMainFrame::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    placeZoomBar();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    activateWindow();
    emit filesDropped(paths);
}

}  // namespace lumavo::app
