#pragma once
// The child window of one slide: it holds the document's view and always
// opens maximised (CMainFrame::AddChildFrame shows it so). Its own link of the command chain handles nothing yet.

#include "platform/CommandRouting.h"

#include <QMdiSubWindow>

namespace lumavo::app {

class IShellDocument;

class CChildFrame : public QMdiSubWindow, public lumavo::platform::CCommandTarget {
    Q_OBJECT
public:
    // `view` becomes the frame's widget (and is destroyed with it); the
    // document is not owned.
    CChildFrame(IShellDocument* document, QWidget* view, QWidget* parent = nullptr);

    IShellDocument* GetDocument() const { return m_pDocument; }
    QWidget* GetView() const { return widget(); }
    // The view's link of the command chain, when it has one.
    lumavo::platform::ICommandTarget* ViewTarget() const;
    // Takes the document's title again, followed by ":" and the window's
    // number when it has one.
    void UpdateTitle();
    // The number that tells this window apart from other windows of a
    // slide of the same name (1, 2, ...); 0: none, the title alone.
    void SetWindowNumber(int number);
    int WindowNumber() const { return m_nWindow; }

signals:
    // The frame is closing (its close was accepted); it is destroyed next.
    void frameClosing(lumavo::app::CChildFrame* frame);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    IShellDocument* m_pDocument;
    int m_nWindow = 0;
};

}  // namespace lumavo::app
