/*
 * Shows one document's view in a workspace subwindow and takes its title from the document plus an
 * optional window number. The document may refuse the close; when it allows it, the frame reports
 * the close and is then deleted.
 */
#include "app/ChildFrame.h"

#include "app/DocumentSeams.h"

#include <QCloseEvent>

using lumavo::platform::ICommandTarget;

namespace lumavo::app {

CChildFrame::CChildFrame(IShellDocument* document, QWidget* view, QWidget* parent)
    : QMdiSubWindow(parent), m_pDocument(document)
{
    // An accepted close deletes the frame, so frameClosing is the last point at which it can be
    // used.
    setAttribute(Qt::WA_DeleteOnClose);
    if (view)
        setWidget(view);
    UpdateTitle();
}

// Null when there is no widget or the widget is not a command target.
ICommandTarget* CChildFrame::ViewTarget() const { return dynamic_cast<ICommandTarget*>(widget()); }

void CChildFrame::UpdateTitle()
{
    if (!m_pDocument)
        return;
    const QString title = m_pDocument->GetTitle();
    // For example, title "a.TMAP" with number 2 gives "a.TMAP:2"; number 0 gives "a.TMAP".
    setWindowTitle(m_nWindow > 0 ? title + QLatin1Char(':') + QString::number(m_nWindow) : title);
}

void CChildFrame::SetWindowNumber(int number)
{
    if (number == m_nWindow)
        return;
    m_nWindow = number;
    UpdateTitle();
}

void CChildFrame::closeEvent(QCloseEvent* event)
{
    if (m_pDocument && !m_pDocument->CanCloseFrame()) {
        event->ignore();
        return;
    }
    QMdiSubWindow::closeEvent(event);
    // Emitted only when the base class accepted the close.
    if (event->isAccepted())
        emit frameClosing(this);
}

}  // namespace lumavo::app
