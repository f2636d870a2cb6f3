#pragma once
// Recording stand-ins for what a slide document links to: the main window
// (IDocumentHost), the slide view (ISlideViewLink) and the annotations
// (IAnnotationLink). Tests of every layer above the document use them.

#include "slide/DocumentLinks.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

struct Message {
    int id = 0;
    std::string text;
    DocMessageIcon icon = DocMessageIcon::None;
};

class RecordingHost : public IDocumentHost {
public:
    void ShowMessage(int id, const std::string& text, DocMessageIcon icon) override
    {
        messages.push_back({id, text, icon});
    }
    std::string GetAuthorName() override { return author; }
    void SetCurrentDocument(CFarrowDoc* doc) override
    {
        current = doc;
        calls.push_back(doc ? "current" : "current-null");
    }
    void EnableZoomBar(bool enable) override { calls.push_back(enable ? "zoombar-on" : "zoombar-off"); }
    void SetZoomBarDocument(int magnification, ISlideViewLink* view) override
    {
        zoomMagnification = magnification;
        zoomView = view;
        calls.push_back(view ? "zoomdoc" : "zoomdoc-null");
    }
    void EnableMagBar(bool enable) override { calls.push_back(enable ? "magbar-on" : "magbar-off"); }
    void SetStatusPane(int pane, const std::string& text) override { panes[pane] = text; }
    void ClearCrossAndCompareModes() override { ++modeClears; }
    std::vector<std::string> GetOpenFileList() override { return openFiles; }
    std::vector<std::string> GetRecentPaths() override { return recent; }
    void SetRecentPathsAndWriteConfig(const std::vector<std::string>& paths) override
    {
        recent = paths;
        ++configWrites;
    }

    std::vector<Message> messages;
    std::vector<std::string> calls;
    std::string author = "tester";
    CFarrowDoc* current = nullptr;
    int zoomMagnification = -1;
    ISlideViewLink* zoomView = nullptr;
    std::map<int, std::string> panes;
    int modeClears = 0;
    std::vector<std::string> openFiles;
    std::vector<std::string> recent;
    int configWrites = 0;
};

// A slide view of a fixed size that shows everything unless told otherwise;
// update hints and repaint requests are recorded (the latter from any
// thread).
class RecordingView : public ISlideViewLink {
public:
    CRect GetClientRect() const override { return client; }
    CRect GetImageRect() const override { return image; }
    bool ShowsRoi() const override { return showRoi; }
    bool ShowsNavigation() const override { return showNavigation; }
    bool ShowsMarks() const override { return showMarks; }
    void OnDocumentUpdate(int hint) override { hints.push_back(hint); }
    void RequestRepaint(const CRect& rect) override
    {
        std::lock_guard lock(mutex);
        rects.push_back(rect);
    }
    void RequestRepaintAll() override { ++wholeRepaints; }

    std::vector<CRect> Rects() const
    {
        std::lock_guard lock(mutex);
        return rects;
    }

    CRect client{0, 0, 1920, 1080};
    CRect image{0, 0, 1920, 1080};
    bool showRoi = true;
    bool showNavigation = true;
    bool showMarks = true;
    std::vector<int> hints;  // OnDocumentUpdate
    std::atomic<int> wholeRepaints{0};
    mutable std::mutex mutex;
    std::vector<CRect> rects;
};

// The navigation overlay as a fixed position rectangle and viewport, and a
// record of the calls the document makes. The document owns the link that
// Link() makes; the record stays with the test (and must outlive the
// document), so the calls of the document's destruction can be checked.
struct FakeAnnotations {
    IAnnotationLink::LoadResult loadResult = IAnnotationLink::LoadResult::NoFile;
    int loads = 0;
    int saves = 0;
    int deletes = 0;
    bool hasOverlay = true;
    CRect position;
    DoubleRect viewport;
    DoubleRect requested;

    std::unique_ptr<IAnnotationLink> Link();
};

// The link a document owns, reporting to its record.
class FakeAnnotationLink : public IAnnotationLink {
public:
    explicit FakeAnnotationLink(FakeAnnotations& record) : m_record(record) {}
    LoadResult LoadDefaultMarkInfo(CFarrowDoc&) override
    {
        ++m_record.loads;
        return m_record.loadResult;
    }
    bool SaveMarkInfo(CFarrowDoc&) override
    {
        ++m_record.saves;
        return true;
    }
    void DeleteAnnotations(CFarrowDoc&) override { ++m_record.deletes; }
    bool GetNavigationViewport(const CFarrowDoc&, CRect& r, DoubleRect& v, DoubleRect& q) const override
    {
        if (!m_record.hasOverlay)
            return false;
        r = m_record.position;
        v = m_record.viewport;
        q = m_record.requested;
        return true;
    }
    // These tests give the document no ROI.
    bool GetRoiRect(const CFarrowDoc&, CRect&) const override { return false; }

private:
    FakeAnnotations& m_record;
};

inline std::unique_ptr<IAnnotationLink> FakeAnnotations::Link() { return std::make_unique<FakeAnnotationLink>(*this); }

}  // namespace testsupport
