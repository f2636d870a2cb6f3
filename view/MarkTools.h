#pragma once
// The mark tools: process-wide objects, found by number, that turn the
// slide view's mouse events into marks and edits of marks. The view hands
// them its events in the tool modes draw ROI, add mark, select and anomaly
// mark, with points already in level-0 image pixels (mirrored for the
// display switches first, then converted).
//
//   number 5     the selection tool: selects, moves and resizes marks, the
//                ROI and the navigation overlay, and selects the ROI with a
//                dragged net;
//   numbers 0-4  the shape tools: draw a new mark (the document's new-mark
//                shape, colour, width and comment) or, with the document's
//                mark mode off, the ROI;
//   number 6     none: the view forwards nothing.
//
// After every button-up the current tool is the selection tool.

#include "platform/Geometry.h"

#include <Qt>

#include <list>

class CSmartView;

// What the current drag does.
enum MarkDragMode : int {
    kMarkDragNone = 0,
    kMarkDragNewMark = 1,  // drawing a new mark
    kMarkDragNet = 2,      // net selection
    kMarkDragMove = 3,     // moving the selection
    kMarkDragResize = 4,   // resizing by a grip
};

inline constexpr int kMarkToolSelect = 5;
inline constexpr int kMarkToolNone = 6;

class CMarkTool {
public:
    // Appends the tool to the list of tools.
    explicit CMarkTool(int number);
    virtual ~CMarkTool();
    CMarkTool(const CMarkTool&) = delete;
    CMarkTool& operator=(const CMarkTool&) = delete;

    int Number() const { return m_nNumber; }

    // Captures the mouse for the view; remembers the press.
    virtual void OnLButtonDown(CSmartView* view, Qt::KeyboardModifiers flags, const CPoint& point);
    // Releases the capture, ends the drag and makes the selection tool
    // current.
    virtual void OnLButtonUp(CSmartView* view, Qt::KeyboardModifiers flags, const CPoint& point);
    // Remembers the last point.
    virtual void OnMouseMove(CSmartView* view, Qt::KeyboardModifiers flags, const CPoint& point);

private:
    int m_nNumber;
};

class CMarkSelectTool : public CMarkTool {
public:
    CMarkSelectTool() : CMarkTool(kMarkToolSelect) {}
    void OnLButtonDown(CSmartView* view, Qt::KeyboardModifiers flags, const CPoint& point) override;
    void OnLButtonUp(CSmartView* view, Qt::KeyboardModifiers flags, const CPoint& point) override;
    void OnMouseMove(CSmartView* view, Qt::KeyboardModifiers flags, const CPoint& point) override;
};

// The five shape tools share one behaviour: the shape of a new mark comes
// from the document, not from the tool's number.
class CMarkShapeTool : public CMarkTool {
public:
    explicit CMarkShapeTool(int number) : CMarkTool(number) {}
    void OnLButtonDown(CSmartView* view, Qt::KeyboardModifiers flags, const CPoint& point) override;
    void OnLButtonUp(CSmartView* view, Qt::KeyboardModifiers flags, const CPoint& point) override;
    void OnMouseMove(CSmartView* view, Qt::KeyboardModifiers flags, const CPoint& point) override;
};

// The first tool with that number, or null (for 6).
CMarkTool* FindMarkTool(int number);

// Shared state of all tools and views.
extern std::list<CMarkTool*> g_listMarkTools;
extern int g_nCurrentMarkTool;  // the tool that gets the view's events; 6: none
extern int g_nMarkDragMode;     // MarkDragMode
extern CPoint g_ptMarkDown;     // image point of the last press
extern CPoint g_ptMarkLast;     // image point of the last press or move
extern CPoint g_ptDragPrev;     // previous drag point
extern int g_nDragGrip;         // grip being dragged; 1 while a new mark is drawn
