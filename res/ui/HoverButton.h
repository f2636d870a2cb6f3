#pragma once
// The icon buttons of the tool dialogs.
//
// CHoverButton is a flat push button with a hover highlight, one icon, a
// caption, a tooltip and an optional check-box mode (a checkable button:
// each click toggles it). It paints itself in four steps that a variant
// may replace: background, border, icon, caption. Pressing shifts icon and
// caption one pixel right and down; a double click counts as a second
// click; a click takes the keyboard focus. The hover ends when the pointer
// leaves, the button loses the focus, its window is deactivated or it is
// disabled (which also moves the focus to the next item of its window).
//
// CThemedButton paints its face with the style (QStyle) given by a
// CThemeHelper and then draws no border of its own; with no helper, or
// a helper that has no style, it draws like CHoverButton (flat face, thin
// raised frame while hovered, sunken while pressed).
//
// SubclassThemedButton puts a themed button where a dialog's push button
// stands, taking over its caption, check-box mode and default state.

#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

class QPainter;

namespace lumavo::ui {

// The style the themed buttons draw with.
class CThemeHelper {
public:
    // The application's style.
    CThemeHelper();
    // A given style; null stands for no theme.
    explicit CThemeHelper(QStyle* style);
    virtual ~CThemeHelper() = default;

    bool IsAppThemed() const { return m_style != nullptr; }
    QStyle* Style() const { return m_style; }

private:
    QPointer<QStyle> m_style;
};

class CHoverButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr int kImageMargin = 3;

    explicit CHoverButton(QWidget* parent = nullptr);
    explicit CHoverButton(const QString& caption, QWidget* parent = nullptr);

    // The icon (and the one shown while neither hovered nor pressed, 0 for
    // none) from the resource library. 0 when set, 1 when the first icon
    // is missing.
    int SetIcons(int iconId, int secondIconId = 0);
    // The same with icons at hand; a null first icon leaves the button
    // without icons and gives 1.
    int SetIconHandles(const QIcon& icon, const QIcon& second = QIcon());
    // A null text does nothing; otherwise the tooltip's text, shown only
    // while `activate` holds.
    void SetToolTip(const QString& text, bool activate = true);
    // In check-box mode sets the check state; any other button ignores it.
    int SetChecked(bool checked, bool repaint = true);
    bool IsChecked() const { return isCheckable() && isChecked(); }
    // Makes the button a check box (or a plain push button again).
    void SetCheckBox(bool checkBox) { setCheckable(checkBox); }
    bool IsCheckBox() const { return isCheckable(); }
    void ResetColors(bool repaint = true);
    void CancelHover();
    bool IsHovered() const { return m_bHover; }
    bool HasIcon() const { return !m_icon.isNull(); }
    QString ToolTipText() const { return m_toolTip; }
    bool ToolTipActive() const { return m_bToolTipActive; }

    // Where the icon and the caption go on a face, for the current caption.
    QRect IconRect(const QRect& face, bool pressed) const;
    QRect CaptionRect(const QRect& face, bool pressed) const;

    bool m_bDrawBorder = true;

protected:
    // The four painting steps.
    virtual void DrawBackground(QPainter& painter, const QRect& face);
    virtual void DrawBorder(QPainter& painter, const QRect& face);
    virtual void DrawIcon(QPainter& painter, const QRect& face, bool captionEmpty);
    virtual void DrawText(QPainter& painter, const QRect& face, const QString& caption);

    // The states of the face being drawn.
    bool Pressed() const;
    bool Focused() const { return hasFocus(); }
    bool Disabled() const { return !isEnabled(); }
    bool DefaultButton() const { return isDefault(); }

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

    QColor m_crInBack, m_crInFore, m_crOutBack, m_crOutFore, m_crFocusBack, m_crFocusFore;
    bool m_bHover = false;

private:
    void init();
    void enterHover();

    QIcon m_icon;
    QIcon m_iconOut;
    QSize m_iconSize;
    QString m_toolTip;
    bool m_bToolTipActive = false;
};

class CThemedButton : public CHoverButton {
    Q_OBJECT
public:
    explicit CThemedButton(QWidget* parent = nullptr);
    explicit CThemedButton(const QString& caption, QWidget* parent = nullptr);

    // The helper is not owned; the dialog that owns it outlives its
    // buttons. Without one, or without a style, the plain borders are drawn.
    void SetTheme(const CThemeHelper* theme);
    bool DrawsThemed() const { return m_pTheme && m_pTheme->IsAppThemed(); }

protected:
    void DrawBackground(QPainter& painter, const QRect& face) override;
    void DrawBorder(QPainter& painter, const QRect& face) override;

private:
    const CThemeHelper* m_pTheme = nullptr;
};

// Replaces the push button `id` of `dialog` (built from its template) by a
// themed button in its place, with its caption, its check-box mode, its
// default state and `theme`; null when the dialog has no such button.
CThemedButton* SubclassThemedButton(QWidget* dialog, int id, const CThemeHelper* theme);

}  // namespace lumavo::ui
