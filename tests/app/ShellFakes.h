#pragma once
// Stand-ins for the slide engine at the shell's seams: a document, a view
// and a document template that joins them in a child frame. The shell's
// own code under test is real; only these seams are recorded.

#include "app/ChildFrame.h"
#include "app/DocumentSeams.h"
#include "app/FarrowApp.h"
#include "app/MainFrame.h"
#include "app/ZoomSliderBar.h"
#include "res/ResourceLibrary.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace fakes {

using namespace lumavo::app;
using lumavo::platform::CCmdUI;
using lumavo::platform::CCommandTarget;
using lumavo::platform::CommandMap;
using lumavo::view::IZoomTarget;

// The resource library built beside the test program.
inline const lumavo::res::ResourceLibrary& library() {
    auto& lib = lumavo::res::resources();
    if (!lib.isLoaded()) {
        const bool loaded = lib.load();
        EXPECT_TRUE(loaded) << lib.errorString().toStdString();
    }
    return lib;
}

// Delivers events until `done` holds or `timeoutMs` passes.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 3000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Drags `urls` onto `window` and drops them there, as a file manager does.
inline void dropUrls(QWidget* window, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
}

class FakeDocument : public IShellDocument {
public:
    explicit FakeDocument(const QString& path) : m_path(path) {}
    QString GetTitle() const override { return QFileInfo(m_path).fileName(); }
    QString GetPathName() const override { return m_path; }
    bool OnCommand(int id) override { return m_map.Run(id); }
    bool HasCommandHandler(int id) const override { return m_map.Has(id); }
    bool OnUpdateCommandUI(CCmdUI& ui) override { return m_map.Update(ui); }

    void handles(int id) {
        m_map.On(id, [this, id] { ran.push_back(id); });
    }
    std::vector<int> ran;

private:
    QString m_path;
    CommandMap m_map;
};

// A slide view: handles the commands it is told to, and zooms like the real
// view (clamped to a magnification of 1 to 100, reported back to the bar).
class FakeView : public QWidget, public CCommandTarget, public IZoomTarget {
public:
    FakeView(float pixelSize, int magnification, CZoomSliderBar* bar = nullptr)
        : m_pixelSize(pixelSize), m_magnification(magnification), m_bar(bar) {}

    void handles(int id) {
        m_messageMap.On(id, [this, id] { ran.push_back(id); });
    }

    bool SetZoom(double scale, bool force) override {
        zoomCalls.push_back(scale);
        lastForce = force;
        const double p = m_pixelSize, mag = m_magnification;
        const double lower = p != 0 ? std::min(kFit, p * 10000 / mag) : kFit;
        const double upper = p != 0 ? p * 1000000 / mag : 100.0;
        if (scale < 0) scale = kFit;
        scale = std::min(std::max(scale, lower), upper);
        m_scale = scale;
        if (m_bar) {
            m_bar->SetDocument(m_magnification, this);
            m_bar->SetMagnification(p != 0 ? mag * scale * 0.0001 / p : 0.0, false);
        }
        return true;
    }
    float PixelSize() const override { return m_pixelSize; }
    int ScanMagnification() const override { return m_magnification; }
    void FocusView() override { ++focusCalls; }

    double scale() const { return m_scale; }
    std::vector<double> zoomCalls;
    bool lastForce = true;
    int focusCalls = 0;
    std::vector<int> ran;
    static constexpr double kFit = 0.01;

private:
    float m_pixelSize;
    int m_magnification;
    CZoomSliderBar* m_bar;
    double m_scale = 1.0;
};

// The document template: opens a document with its view in a maximised
// child frame of the main window, as the real template will.
class FakeOpener : public IDocumentOpener {
public:
    CMainFrame* frame = nullptr;  // the application's when null
    QStringList opened;
    QStringList remote;
    QSet<QString> failing;
    bool frameVisibleAtRemoteOpen = false;
    bool frameVisibleAtLastOpen = false;
    std::vector<std::unique_ptr<FakeDocument>> documents;
    std::function<void(FakeDocument&, FakeView&)> prepare;

    CMainFrame* mainFrame() const {
        if (frame) return frame;
        return CFarrowApp::instance() ? CFarrowApp::instance()->MainFrame() : nullptr;
    }

    bool OpenDocumentFile(const QString& path) override {
        opened.append(path);
        if (failing.contains(path)) return false;
        CMainFrame* main = mainFrame();
        if (!main) return false;
        frameVisibleAtLastOpen = main->isVisible();
        for (CChildFrame* child : main->ChildFrames()) {
            if (child->GetDocument() && child->GetDocument()->GetPathName() == path) {
                main->m_wndMdiClient->setActiveSubWindow(child);
                return true;
            }
        }
        documents.push_back(std::make_unique<FakeDocument>(path));
        FakeDocument* document = documents.back().get();
        auto* view = new FakeView(0.0001f, 40, main->m_wndZoomBar);
        if (prepare) prepare(*document, *view);
        main->AddChildFrame(new CChildFrame(document, view));
        // What the document does once its slide is read.
        main->SetCurrentDocument(document);
        main->m_wndMagBar->setEnabled(true);
        if (main->m_wndZoomBar) main->m_wndZoomBar->setEnabled(true);
        return true;
    }

    bool OpenRemoteUrl(const QString& url) override {
        remote.append(url);
        CMainFrame* main = mainFrame();
        frameVisibleAtRemoteOpen = main && main->isVisible();
        return !failing.contains(url);
    }
    bool OpenRemoteSlide(const lumavo::app::RemoteSlide& slide) override {
        remoteSlides.push_back(slide);
        return true;
    }
    std::vector<lumavo::app::RemoteSlide> remoteSlides;
};

}  // namespace fakes
