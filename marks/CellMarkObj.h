#pragma once
// A cell-count mark: one point of a cell class A to E, drawn as the class
// icon. The document's cell-mark list owns it.

#include "marks/MarkClass.h"
#include "marks/MarkView.h"
#include "platform/Geometry.h"

#include <QImage>

class CFarrowDoc;

// Resource icon of cell class 1..5 (A..E): 248, 243, 244, 245, 246; 0 for
// any other class.
int CellClassIconId(int cellClass);

class CCellMarkObj : public CMarkObject {
public:
    static const MarkRuntimeClass classRecord;
    const MarkRuntimeClass* GetRuntimeClass() const override { return &classRecord; }

    CCellMarkObj() = default;

    virtual void SetPosition(int x, int y) { m_ptCell = CPoint(x, y); }
    virtual CPoint GetPosition() const { return m_ptCell; }
    virtual void SetIcon(const QImage& icon) { m_hClassIcon = icon; }
    // The icon set, or else the class icon of the resource library.
    virtual QImage GetIcon() const;
    virtual void SetClass(int cellClass) { m_nClass = cellClass; }
    virtual int GetClass() const { return m_nClass; }
    virtual void SetDocument(CFarrowDoc* doc) { m_pMarkDoc = doc; }
    CFarrowDoc* GetDocument() const { return m_pMarkDoc; }
    // A cell mark's stored point is the place clicked moved by this many
    // screen pixels (right, down) before it became a level-0 point; mark
    // files keep points of that meaning, so placing adds it and drawing
    // takes it off again.
    static constexpr CPoint kCellPointOffset{5, 28};

    // The class icon centred on the place clicked: the mark's client point,
    // mirrored as marks are, less kCellPointOffset.
    virtual void Draw(MarkDC& dc);
    // The client rectangle the marker covers when drawn: the icon's size
    // (20 x 20 pixels without an icon) centred on the place clicked. A click
    // inside it is a click on the marker.
    CRect ClientBox() const;

    CPoint m_ptCell;      // level-0 pixels, kCellPointOffset from the cell
    QImage m_hClassIcon;  // null: the class icon, looked up when drawn
    int m_nClass = 0;     // 1..5 once set
    CFarrowDoc* m_pMarkDoc = nullptr;

private:
    CRect BoxFor(const QImage& icon) const;
};
