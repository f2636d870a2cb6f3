/*
 * Implements flat push buttons that light up under the pointer. CHoverButton keeps a hover flag
 * that the enter, move, leave, focus and change events set and clear. paintEvent draws background,
 * border, icon and caption through virtual steps that read that flag together with the pressed,
 * focus and enabled states. Colours come in three background/foreground pairs (hovered or pressed,
 * focused, resting), all reset from the palette. CThemedButton overrides the background and border
 * steps to draw the style's bevel when its helper has a style. SubclassThemedButton swaps a
 * builder-made QPushButton for a themed one through DialogBuilder::replaceControl, so the dialog
 * must be built first.
 */
#include "res/ui/HoverButton.h"

#include "res/ResourceLibrary.h"
#include "res/ui/DialogBuilder.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace lumavo::ui {

// Captures the application style at construction; the QPointer turns null if that style is
// deleted, and IsAppThemed then reports false.
CThemeHelper::CThemeHelper() : m_style(QApplication::style()) {}

CThemeHelper::CThemeHelper(QStyle* style) : m_style(style) {}

// ---- CHoverButton ------------------------------------------------------------------------

CHoverButton::CHoverButton(QWidget* parent) : QPushButton(parent) { init(); }

CHoverButton::CHoverButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) { init(); }

// Hover and mouse tracking make move events arrive without a pressed button.
void CHoverButton::init()
{
    setFlat(true);
    setAttribute(Qt::WA_Hover, true);
    setMouseTracking(true);
    ResetColors(false);
}

// All three states get the same palette colours; a palette change calls this again, overwriting
// any colours set in the protected fields.
void CHoverButton::ResetColors(bool repaint)
{
    const QPalette& pal = palette();
    m_crInBack = m_crOutBack = m_crFocusBack = pal.color(QPalette::Button);
    m_crInFore = m_crOutFore = m_crFocusFore = pal.color(QPalette::ButtonText);
    if (repaint)
        update();
}

int CHoverButton::SetIcons(int iconId, int secondIconId)
{
    const res::ResourceLibrary& library = res::resources();
    // A zero second id gives a null icon, so the button has no resting icon.
    return SetIconHandles(library.icon(iconId), secondIconId ? library.icon(secondIconId) : QIcon());
}

int CHoverButton::SetIconHandles(const QIcon& icon, const QIcon& second)
{
    // Old icons are cleared first, so a call with a null first icon leaves the button without any.
    m_icon = QIcon();
    m_iconOut = QIcon();
    m_iconSize = QSize();
    const auto sizeOf = [](const QIcon& i) {
        const QList<QSize> sizes = i.availableSizes();
        // An icon that reports no sizes is laid out as 32x32.
        return sizes.isEmpty() ? QSize(32, 32) : sizes.first();
    };
    if (icon.isNull()) {
        update();
        return 1;
    }
    m_icon = icon;
    m_iconSize = sizeOf(icon);
    if (!second.isNull())
        m_iconOut = second;
    update();
    return 0;
}

void CHoverButton::SetToolTip(const QString& text, bool activate)
{
    // Only a null string is ignored; an empty one is stored and clears the shown tooltip.
    if (text.isNull())
        return;
    m_toolTip = text;
    m_bToolTipActive = activate;
    setToolTip(activate ? text : QString());
}

// Returns 0 in both cases.
int CHoverButton::SetChecked(bool checked, bool repaint)
{
    if (!isCheckable())
        return 0;
    setChecked(checked);
    if (repaint)
        update();
    return 0;
}

void CHoverButton::CancelHover()
{
    if (!m_bHover)
        return;
    m_bHover = false;
    update();
}

void CHoverButton::enterHover()
{
    if (m_bHover)
        return;
    m_bHover = true;
    update();
}

// A checked check-box button counts as pressed as well as one held down.
bool CHoverButton::Pressed() const { return isDown() || (isCheckable() && isChecked()); }

QRect CHoverButton::IconRect(const QRect& face, bool pressed) const
{
    if (m_icon.isNull())
        return {};
    const int w = m_iconSize.width(), h = m_iconSize.height();
    // Without a caption the icon is centred: a 40-pixel face and a 16-pixel icon give x = left +
    // 12; with one it sits kImageMargin from the left.
    int x = text().isEmpty() ? face.left() + (face.width() - w) / 2 : face.left() + kImageMargin;
    int y = face.top() + (face.height() - h) / 2;
    // Only a plain push button shifts when pressed, so a checked check box does not stay offset.
    if (pressed && !isCheckable()) {
        ++x;
        ++y;
    }
    return {x, y, w, h};
}

QRect CHoverButton::CaptionRect(const QRect& face, bool pressed) const
{
    QRect r = face;
    // The caption starts past the icon: margin 3 plus a 16-pixel icon moves its left edge by 19.
    if (!m_icon.isNull() && !text().isEmpty())
        r.setLeft(r.left() + kImageMargin + m_iconSize.width());
    if (pressed && !isCheckable())
        r.translate(1, 1);
    return r;
}

void CHoverButton::DrawBackground(QPainter& painter, const QRect& face)
{
    // Hover or press wins over focus, and focus over the resting colour.
    const QColor& back = (m_bHover || Pressed()) ? m_crInBack : Focused() ? m_crFocusBack : m_crOutBack;
    painter.fillRect(face, back);
}

void CHoverButton::DrawBorder(QPainter& painter, const QRect& face)
{
    if (!m_bDrawBorder)
        return;
    const bool pressed = Pressed();
    // Nothing is drawn at rest; a hovered face gets a raised edge (light top-left) and a pressed
    // one a sunken edge (dark top-left).
    if (!pressed && !m_bHover)
        return;
    const QPalette& pal = palette();
    const QColor topLeft = pressed ? pal.color(QPalette::Dark) : pal.color(QPalette::Light);
    const QColor bottomRight = pressed ? pal.color(QPalette::Light) : pal.color(QPalette::Dark);
    // Right and bottom are the last pixels inside the face.
    const int l = face.left(), t = face.top(), r = face.left() + face.width() - 1, b = face.top() + face.height() - 1;
    painter.setPen(topLeft);
    painter.drawLine(l, t, r, t);
    painter.drawLine(l, t, l, b);
    painter.setPen(bottomRight);
    painter.drawLine(l, b, r, b);
    painter.drawLine(r, t, r, b);
}

void CHoverButton::DrawIcon(QPainter& painter, const QRect& face, bool)
{
    const bool pressed = Pressed();
    // A hovered but unchecked check box keeps the resting icon; the first icon also stands in when
    // there is no resting one.
    const bool first = pressed || (m_bHover && !isCheckable()) || m_iconOut.isNull();
    const QIcon& icon = first ? m_icon : m_iconOut;
    // isDown rather than Pressed, so a checked button's icon is not shifted.
    icon.paint(&painter, IconRect(face, isDown()), Qt::AlignCenter, Disabled() ? QIcon::Disabled : QIcon::Normal);
}

void CHoverButton::DrawText(QPainter& painter, const QRect& face, const QString& caption)
{
    const QRect area = CaptionRect(face, isDown());
    const int flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap;
    painter.setFont(font());
    // A disabled caption is embossed: light copy one pixel down-right, dark copy on top.
    if (Disabled()) {
        const QPalette& pal = palette();
        painter.setPen(pal.color(QPalette::Light));
        painter.drawText(area.translated(1, 1), flags, caption);
        painter.setPen(pal.color(QPalette::Dark));
        painter.drawText(area, flags, caption);
        return;
    }
    painter.setPen((m_bHover || Pressed()) ? m_crInFore : Focused() ? m_crFocusFore : m_crOutFore);
    painter.drawText(area, flags, caption);
}

void CHoverButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect face = rect();
    DrawBackground(painter, face);
    DrawBorder(painter, face);
    if (!m_icon.isNull())
        DrawIcon(painter, face, text().isEmpty());
    if (!text().isEmpty())
        DrawText(painter, face, text());
}

void CHoverButton::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    // A drag that started elsewhere does not light the button up.
    if (!(QApplication::mouseButtons() & Qt::LeftButton) || m_bHover)
        enterHover();
}

void CHoverButton::mouseMoveEvent(QMouseEvent* event)
{
    QPushButton::mouseMoveEvent(event);
    // While dragged without hover the button stays dark; otherwise the pointer's position decides,
    // since a pressed button keeps getting moves outside its rect.
    if ((event->buttons() & Qt::LeftButton) && !m_bHover)
        return;
    if (rect().contains(event->position().toPoint()))
        enterHover();
    else
        CancelHover();
}

void CHoverButton::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    CancelHover();
}

void CHoverButton::mousePressEvent(QMouseEvent* event)
{
    // Only the left button takes the focus, before the base class handles the press.
    if (event->button() == Qt::LeftButton)
        setFocus(Qt::MouseFocusReason);
    QPushButton::mousePressEvent(event);
}

void CHoverButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click is a second press.
    mousePressEvent(event);
}

void CHoverButton::focusOutEvent(QFocusEvent* event)
{
    QPushButton::focusOutEvent(event);
    CancelHover();
}

void CHoverButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    switch (event->type()) {
    case QEvent::ActivationChange:
        if (!isActiveWindow())
            CancelHover();
        break;
    case QEvent::EnabledChange:
        if (!isEnabled()) {
            // The focus goes on to the next item of the window.
            if (QWidget* next = nextInFocusChain(); next && next != this && next->window() == window())
                next->setFocus(Qt::TabFocusReason);
            else if (parentWidget())
                parentWidget()->setFocus(Qt::OtherFocusReason);
            CancelHover();
        }
        break;
    // Any colours set by hand are lost here.
    case QEvent::PaletteChange: ResetColors(true); break;
    default: break;
    }
}

// ---- CThemedButton ----------------------------------------------------------------------

CThemedButton::CThemedButton(QWidget* parent) : CHoverButton(parent) { m_bDrawBorder = false; }

CThemedButton::CThemedButton(const QString& caption, QWidget* parent) : CHoverButton(caption, parent)
{
    m_bDrawBorder = false;
}

// Without a usable theme the plain border is switched on; with one the flag stays as it was, and
// DrawBorder skips it anyway.
void CThemedButton::SetTheme(const CThemeHelper* theme)
{
    m_pTheme = theme;
    if (!DrawsThemed())
        m_bDrawBorder = true;
    update();
}

void CThemedButton::DrawBackground(QPainter& painter, const QRect& face)
{
    if (!DrawsThemed()) {
        CHoverButton::DrawBackground(painter, face);
        return;
    }
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = face;
    // The style's own hover, press, check and focus states are removed so the face follows this
    // button's flags instead.
    option.state &= ~(QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_On | QStyle::State_HasFocus);
    if (Disabled())
        option.state &= ~QStyle::State_Enabled;
    else if (Pressed())
        option.state |= QStyle::State_Sunken | QStyle::State_On;
    else if (m_bHover)
        option.state |= QStyle::State_MouseOver;
    else if (DefaultButton())
        option.features |= QStyleOptionButton::DefaultButton;
    // Raised is set in every case; the default-button look shows only at rest.
    option.state |= QStyle::State_Raised;
    m_pTheme->Style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    // Not every style marks the hot state of a push button: the face gets a
    // light tint of the highlight colour while hovered.
    if (m_bHover && !Pressed() && !Disabled()) {
        QColor tint = palette().color(QPalette::Highlight);
        // An alpha of 48 of 255, inset one pixel inside the bevel.
        tint.setAlpha(48);
        painter.fillRect(face.adjusted(1, 1, -1, -1), tint);
    }
}

void CThemedButton::DrawBorder(QPainter& painter, const QRect& face)
{
    if (!DrawsThemed())
        CHoverButton::DrawBorder(painter, face);
}

// ---- Subclassing ----------------------------------------------------------------------------

CThemedButton* SubclassThemedButton(QWidget* dialog, int id, const CThemeHelper* theme)
{
    // qobject_cast gives null when the control is not a push button.
    auto* old = DialogBuilder::control<QPushButton>(dialog, id);
    if (!old)
        return nullptr;
    // Caption and states are copied before replacement; icons and colours are not carried over.
    auto* button = new CThemedButton(old->text(), dialog);
    button->setCheckable(old->isCheckable());
    button->setChecked(old->isChecked());
    button->setDefault(old->isDefault());
    button->setAutoDefault(old->autoDefault());
    button->setFocusPolicy(old->focusPolicy());
    button->setEnabled(old->isEnabled());
    // On failure the new button is deleted, and the old one stays in place.
    if (!DialogBuilder::replaceControl(dialog, id, button)) {
        delete button;
        return nullptr;
    }
    // The theme is applied after the swap, once the button sits in the dialog.
    button->SetTheme(theme);
    return button;
}

}  // namespace lumavo::ui
