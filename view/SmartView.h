#pragma once
// CSmartView: the base of the slide view. It owns the state the annotation
// tools share with the view: the tool mode, the list of selected marks and
// whether the view is the active view of its frame. It selects and
// deselects marks, repaints a mark's screen area, answers the document's
// update hints and handles the Delete Mark command.
//
// The marks belong to the document; the selection holds pointers only.

#include "marks/MarkView.h"
#include "platform/CommandRouting.h"
#include "platform/Geometry.h"

#include <QWidget>

#include <list>

class CDrawObj;
class CFarrowDoc;

// What a view does with the pointer and the repaint, by tool mode.
enum ToolMode : int {
    kToolNone = 0,  // input ignored (ROI rolling)
    kToolDrawRoi = 1,
    kToolAddMark = 2,
    kToolSelect = 3,
    kToolZoom = 4,
    kToolPan = 5,  // the default
    kToolCrossMark = 7,
    kToolAddCellMark = 8,
    kToolDeleteCellMark = 9,
    kToolMeasure = 10,
    kToolAnomalyMark = 11,
};

// Update hints a document passes to its views.
enum ViewUpdateHint : int {
    kUpdateAll = 0,        // repaint the whole view
    kUpdateMark = 1,       // repaint one mark
    kUpdateSelection = 2,  // repaint the marks passed, or the selection
    kUpdateDropMarks = 3,  // repaint the marks passed and drop them from the selection
};

class CSmartView : public QWidget, public lumavo::platform::CCommandTarget, public IMarkView {
    Q_OBJECT
public:
    using MarkList = std::list<CDrawObj*>;

    explicit CSmartView(QWidget* parent = nullptr);
    ~CSmartView() override;

    // IMarkView
    CFarrowDoc* GetDocument() const override { return m_pDocument; }
    CRect GetClientRect() const override { return CRect(0, 0, width(), height()); }
    void InvalidateMark(CDrawObj* mark) override;
    void RemoveFromSelection(CDrawObj* mark) override;

    // Selection. SelectMark without add first empties the selection
    // (clearing the marks' selected flags); the ROI and the navigation
    // overlay are only ever selected alone.
    void SelectMark(CDrawObj* mark, bool add);
    // Selects the ROI when it meets rect (level-0 pixels); marks are never
    // selected this way.
    void SelectRoiAt(const CRect& rect, bool add);
    void DeselectMark(CDrawObj* mark);
    bool IsSelected(const CDrawObj* object) const;

    // Update hints (ViewUpdateHint); list may be null.
    virtual void OnUpdate(int hint, CDrawObj* mark = nullptr, const MarkList* list = nullptr);
    // The frame made this view active (or another one).
    virtual void OnActivateView(bool activate);

    // Delete Mark: every selected object goes through the document.
    void OnToolsDeleteMark();

    // ---- Mark commands of the Tools menu (SmartViewMarks.cpp) ----------
    // Add Mark (the document's new-mark shape; freehand becomes a
    // rectangle), the anomaly mark (freehand) and Draw ROI (the next shape
    // drawn becomes the document's ROI).
    void OnToolsAddMark();
    void OnToolsAddAnomalyMark();
    void OnToolsDrawRoi();
    // The Mark Information dialog for the selected marks and new marks.
    void OnToolsSetProperty();
    // Opens or closes the Cell Mark dialog.
    void OnToolsCellMark();
    // The right button: Set Property when something is selected.
    void OnRButtonDown();

    // ---- What the mark tools ask of a view (SmartViewMarks.cpp) -----------
    // The mouse belongs to this view from a tool's press to its release.
    void SetCapture();
    void ReleaseCapture();
    bool HasCapture() const;
    // The cursor a tool asks for.
    virtual void SetMarkCursor(Qt::CursorShape shape);
    // The dotted net of the selection tool between two level-0 points,
    // drawn by XOR over the painting; ClearNetBand takes it away.
    void SetNetBand(CPoint from, CPoint to);
    void ClearNetBand();
    // The net in client pixels, normalised; left -1 when there is none.
    const CRect& NetBand() const { return m_rcNetBand; }
    // The part of the image the client area shows, level-0 pixels, clamped
    // to the image.
    CRect VisibleImageRect() const;
    // A level-0 point in client pixels, mirrored as the marks are drawn.
    CPoint ImageToClientMirrored(CPoint p) const;

    int m_nToolMode = kToolPan;
    MarkList m_listSelection;
    bool m_bViewActive = false;

protected:
    void SetDocumentPointer(CFarrowDoc* doc) { m_pDocument = doc; }
    // Runs the modal Mark Information dialog; true on OK. Tests and
    // derived views may answer it themselves.
    virtual bool RunMarkInfoDialog(class CMarkInfoDlg& dialog);
    // The slide view's ROI rolling stops (the drawing commands end it).
    virtual void StopRoiRolling() {}
    // The cursor of the drawing modes.
    virtual void SetDrawCursor();
    // Refreshes the Cell Mark dialog when it is open (which turns every
    // tool mode but deleting cell marks into adding them).
    void RefreshOpenCellMarkDlg();
    // Forgets the capture when the view goes.
    void ForgetCapture();
    // Update handlers: enabled with a check mark in tool mode `wanted`;
    // a check mark while `value` is set.
    lumavo::platform::CommandMap::UpdateHandler ModeUpdate(int wanted);
    static lumavo::platform::CommandMap::UpdateHandler CheckUpdate(const bool& value);
    // Schedules a repaint of a client rectangle (no erase: painting covers
    // everything).
    void InvalidateClient(const CRect& rect);
    // The client rectangle of a mark as it is drawn: converted from level-0
    // pixels and mirrored inside the image rectangle for the display
    // switches.
    virtual CRect MarkClientRect(const CRect& imageRect) const;

private:
    QSize LabelExtent(const CDrawObj* mark) const;
    void RegisterMarkCommands();
    void BeginDrawing(int toolMode);
    void ShowNetBand(const CRect& band);

    CRect m_rcNetBand{-1, -1, -1, -1};

    CFarrowDoc* m_pDocument = nullptr;
};
