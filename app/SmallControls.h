#pragma once
// Small controls of the shell: the edit field with settable colours (the
// zoom slider bar's magnification field), the class of the main toolbar,
// the About box's animated credits and the thumbnail list of the Open Group
// Files dialog.

#include "platform/Dib.h"

#include <QBasicTimer>
#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QToolBar>
#include <QWidget>

#include <memory>

namespace lumavo::app {

// An edit field whose text and background colours are set by the program;
// the colours hold in every state (read-only, disabled, inactive).
class CColorEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CColorEdit(QWidget* parent = nullptr);

    // Each change repaints the field at once.
    void SetTextColor(const QColor& colour);
    void SetBkColor(const QColor& colour);
    QColor TextColor() const { return m_crText; }
    QColor BkColor() const { return m_crBack; }

private:
    void applyColours();

    QColor m_crText;
    QColor m_crBack;
};

// The main toolbar 128.
class CMainToolBar : public QToolBar {
    Q_OBJECT
public:
    using QToolBar::QToolBar;
};

// The About box's credits, scrolling up over the program's background
// picture at 50 pixels a second. Lines are separated by line feeds; a line
// that begins with a TAB is a title (red, 40 pixels, bold), one that begins
// with a carriage return a heading (blue, 24 pixels, bold), every other line
// body text (blue, 16 pixels).
class CCreditsStatic : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTextWidth = 600;
    static constexpr int kTextHeight = 400;
    static constexpr int kTextLeft = 160;
    static constexpr int kVisibleBottom = 300;  // text shows only above this line
    static constexpr int kStepMs = 20;

    explicit CCreditsStatic(QWidget* parent = nullptr);

    // Must come before Prepare: the text is rendered once.
    void SetText(const QString& credits) { m_strCredits = credits; }
    // Renders the text, loads the background, starts the animation from
    // the bottom of the control.
    void Prepare();
    // One step: compose the frame, move the text up by one pixel (back to
    // the bottom once it has gone 400 pixels above the top).
    void Animate();

    int TextY() const { return m_nTextY; }
    const QImage& TextPicture() const { return m_text; }
    const QImage& WorkPicture() const { return m_work; }

    // The credits text drawn on a white 600 x 400 picture.
    static QImage RenderCredits(const QString& credits);
    // The fonts of titles, headings and body lines.
    static QFont TitleFont();
    static QFont HeadingFont();
    static QFont BodyFont();

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QString m_strCredits;
    QImage m_text;
    QImage m_background;
    QImage m_work;
    int m_nTextY = 0;
    QBasicTimer m_timer;
};

// One listed slide of the Open Group Files dialog: its path as listed (a
// local path or a URL) and its overview thumbnail (none for an item beyond
// the dialog's slots).
struct GroupFileSlot {
    QString path;
    std::shared_ptr<CDib> thumbnail;
    int tag = 0;  // the order it was asked for in
};

// The thumbnail list: an icon-mode list whose items each give a 128 x 64
// picture area above their label. Item i shows the thumbnail of slot i,
// stretched by nearest pixel over the item's rectangle less 7 pixels on the
// left, 8 on the right and the label's 22 pixels at the bottom. Several
// items are selectable (Ctrl and Shift with the mouse or the arrow keys,
// Ctrl+A for all); Enter is left to the dialog's default button.
class CThumbListCtrl : public QListWidget {
    Q_OBJECT
public:
    static constexpr int kThumbWidth = 128;
    static constexpr int kThumbHeight = 64;
    static constexpr int kLeft = 7;
    static constexpr int kRight = 8;  // 15 in all with kLeft
    static constexpr int kLabel = 22;

    explicit CThumbListCtrl(QWidget* parent = nullptr);

    // The slots to paint (owned by the caller, which hands them again after
    // every change; none with a count of 0); repaints the list.
    void SetThumbnails(const GroupFileSlot* groupSlots, int count);
    int ThumbnailCount() const { return m_nCount; }
    // Where item i's thumbnail is painted, in viewport coordinates; empty
    // when there is no item i.
    QRect ThumbnailRect(int i) const;
    // The thumbnail painted over item i (null for none).
    const CDib* ThumbnailOf(int i) const;

private:
    class Delegate;
    const GroupFileSlot* m_slots = nullptr;
    int m_nCount = 0;
};

}  // namespace lumavo::app
