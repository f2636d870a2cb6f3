/*
 * Builds the zoom toolbar from its resource template: a read-only magnification field, two arrow
 * labels and a horizontal slider, each in a fixed-size slot, followed by the template's remaining
 * buttons. m_fPos is the position whose magnification is shown, and m_fSliderPos is the last
 * position set on the slider, from which the arrows step. SetDocument binds a zoom target and
 * derives M from its pixel size. SetMagnification moves the slider without emitting its signal,
 * while slider drags and arrow clicks change m_fPos and call UpdateText(true), which sets the
 * view's scale and focuses the view.
 */
#include "app/ZoomSliderBar.h"

#include "app/CommandRegistry.h"
#include "app/SmallControls.h"
#include "app/ZoomMapping.h"
#include "res/ResourceIds.h"
#include "res/ResourceLibrary.h"

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionFrame>

#include <algorithm>
#include <cmath>

using lumavo::view::IZoomTarget;

namespace lumavo::app {

namespace {

// Height of a slot: the 20-pixel button images with the toolbar's frame.
constexpr int kSlotHeight = 27;
// The widest text the magnification field shows: the slider's end stands
// for 0.01 / pixel size, 100 for the usual slides, more for finer scans.
const QString kWidestMagnification = QStringLiteral("1000.00 x");
// Room left of and right of an arrow label's text, so it never touches
// the slider.
constexpr int kArrowGap = 3;

// The width a line edit needs to show `text` whole, frame and margins
// included.
int FieldWidthFor(const QLineEdit& edit, const QFont& font, const QString& text)
{
    const QFontMetrics metrics(font);
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.lineWidth = edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit);
    const QMargins margins = edit.textMargins();
    // The line edit's own margin of 2 pixels each side and the cursor.
    const int inner = metrics.horizontalAdvance(text) + 2 * 2 + 1 + margins.left() + margins.right();
    // The style adds its frame around the inner text size, so the result is the edit's full outer
    // width.
    return edit.style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(inner, metrics.height()), &edit).width();
}

QWidget* slotWidget(QWidget* parent, int width)
{
    auto* slot = new QWidget(parent);
    slot->setFixedSize(width, kSlotHeight);
    return slot;
}

}  // namespace

CZoomSliderBar::CZoomSliderBar(QWidget* parent) : QToolBar(parent) {}

bool CZoomSliderBar::Create(CommandRegistry& commands, const res::ResourceLibrary& library)
{
    const res::Toolbar* resource = library.toolbar(res::ids::tb::ZoomSlider);
    if (!resource)
        return false;
    if (resource->buttonSize.isValid())
        setIconSize(resource->buttonSize);

    QFont fieldFont(QStringLiteral("MS Sans Serif"));
    fieldFont.setPointSize(10);
    fieldFont.setStyleHint(QFont::SansSerif);
    const QFontMetrics metrics(fieldFont);
    // Slot widths in the template count average characters of the field font; the floor of 1 keeps
    // a width from collapsing to zero.
    const int w = std::max(1, metrics.averageCharWidth());

    int controlSlots = 0;
    for (const res::ToolbarSlotControl& slotControl : resource->slotControls) {
        // controlSlots ends as the highest slot index plus one, and that many buttons are skipped
        // below.
        controlSlots = std::max(controlSlots, slotControl.slot + 1);
        QWidget* slot = slotWidget(this, slotControl.width * w);
        int width = slotControl.width * w;
        if (slotControl.kind == u"edit") {
            m_editMag = new CColorEdit(slot);
            // Wide enough for every magnification the field shows, whatever
            // the font that stands in for the field's.
            width = std::max(width, FieldWidthFor(*m_editMag, fieldFont, kWidestMagnification));
            // The slot is widened so it holds the whole field, e.g. "1000.00 x" in a font wider
            // than the template expected.
            slot->setFixedWidth(width);
            m_editMag->setObjectName(QStringLiteral("magnification"));
            m_editMag->setFont(fieldFont);
            m_editMag->setReadOnly(true);
            m_editMag->setProperty("lumavoControlId", slotControl.id);
            // Reaches the bar's bottom edge, which clips it.
            m_editMag->setGeometry(0, slotControl.top, width, kSlotHeight - slotControl.top);
            m_editMag->SetTextColor(Qt::black);
            m_editMag->SetBkColor(Qt::white);
        } else if (slotControl.kind == u"static") {
            auto* label = new QLabel(slotControl.text, slot);
            width = std::max(width, label->fontMetrics().horizontalAdvance(slotControl.text) + 2 * kArrowGap);
            slot->setFixedWidth(width);
            label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            label->setProperty("lumavoControlId", slotControl.id);
            label->setGeometry(0, slotControl.top, width, label->sizeHint().height());
            // The filter catches this label's clicks; the first static label becomes m_left and
            // the next becomes m_right.
            label->installEventFilter(this);
            (m_left ? m_right : m_left) = label;
        } else if (slotControl.kind == u"slider") {
            m_slider = new QSlider(Qt::Horizontal, slot);
            m_slider->setObjectName(QStringLiteral("zoomSlider"));
            m_slider->setTickPosition(QSlider::NoTicks);
            m_slider->setFocusPolicy(Qt::StrongFocus);
            m_slider->setProperty("lumavoControlId", slotControl.id);
            // The slider keeps the template's width, while its height is the slider's own hint.
            m_slider->setGeometry(0, slotControl.top, width, m_slider->sizeHint().height());
            // Programmatic moves use QSignalBlocker, so only the user's moves reach OnHScroll and
            // change the view.
            connect(m_slider, &QSlider::valueChanged, this, &CZoomSliderBar::OnHScroll);
        }
        addWidget(slot);
    }
    // Without both a field and a slider, the bar reports failure.
    if (!m_editMag || !m_slider)
        return false;

    // The resource's buttons after the slots stay as buttons.
    int index = 0;
    for (const res::ToolbarButton& button : resource->buttons) {
        if (button.separator)
            continue;
        // The first controlSlots non-separator buttons stand where the slots now are; e.g. with 4
        // slots, the fifth button is the first one added.
        if (index++ < controlSlots)
            continue;
        QAction* act = commands.action(button.command);
        // The template's image is used only when the command's action has no icon yet.
        if (act->icon().isNull() && !button.image.isNull())
            act->setIcon(QIcon(QPixmap::fromImage(button.image)));
        addAction(act);
    }

    InitRange();
    UpdateText(false);
    return true;
}

int CZoomSliderBar::EssentialWidth() const
{
    QStyleOptionToolBar option;
    initStyleOption(&option);
    const QStyle* st = style();
    // Frame and item margin count on both sides, and the extension button's room is added once.
    int width = 2 * (st->pixelMetric(QStyle::PM_ToolBarFrameWidth, &option, this) +
                     st->pixelMetric(QStyle::PM_ToolBarItemMargin, &option, this)) +
                st->pixelMetric(QStyle::PM_ToolBarExtensionExtent, &option, this);
    if (isMovable())
        width += st->pixelMetric(QStyle::PM_ToolBarHandleExtent, &option, this);
    const int spacing = st->pixelMetric(QStyle::PM_ToolBarItemSpacing, &option, this);
    for (QAction* act : actions()) {
        const QWidget* slot = widgetForAction(act);
        if (!slot)
            continue;
        width += std::max(slot->sizeHint().width(), slot->minimumWidth()) + spacing;
        // The count stops after the slot that holds the right arrow, so buttons after it are not
        // part of the essential width.
        if (m_right && m_right->parentWidget() == slot)
            break;
    }
    return width;
}

IZoomTarget* CZoomSliderBar::BoundView() const
{
    // A target bound as a QObject counts as unbound once m_viewObject reads null; a target that is
    // not a QObject is returned as stored.
    if (m_viewIsObject && !m_viewObject)
        return nullptr;
    return m_pView;
}

void CZoomSliderBar::SetDocument(int scanMagnification, IZoomTarget* view)
{
    if (!view) {
        m_pView = nullptr;
        m_viewObject = nullptr;
        m_viewIsObject = false;
        return;
    }
    // A scan magnification outside 1..400 leaves the previous binding and M as they were.
    if (scanMagnification < zoom::kMinScanMagnification || scanMagnification > zoom::kMaxScanMagnification)
        return;
    m_fMaxMag = zoom::MaxMagnification(view->PixelSize());
    m_pView = view;
    m_viewObject = dynamic_cast<QObject*>(view);
    m_viewIsObject = m_viewObject != nullptr;
}

void CZoomSliderBar::ShowNoSlide()
{
    // Unbinding first means the UpdateText below only sets the text, which reads "100.00 x" at M
    // 100 and position 4000.
    SetDocument(0, nullptr);
    m_fMaxMag = zoom::kDefaultMaxMagnification;
    m_fPos = static_cast<float>(zoom::kSliderMax);
    InitRange();
    UpdateText(false);
    if (m_editMag) {
        m_editMag->SetTextColor(Qt::black);
        m_editMag->SetBkColor(Qt::white);
    }
    setEnabled(false);
}

void CZoomSliderBar::InitRange()
{
    if (!m_slider)
        return;
    // Without the blocker, setting the range or value would emit valueChanged and zoom the bound
    // view.
    const QSignalBlocker quiet(m_slider);
    m_slider->setRange(zoom::kSliderMin, zoom::kSliderMax);
    // A click on the track or Page Up/Down moves by a fifth of the range.
    m_slider->setPageStep(zoom::SliderPageStep());
    m_fSliderPos = m_fPos;
    m_slider->setValue(static_cast<int>(m_fSliderPos));
}

void CZoomSliderBar::SetMagnification(double magnification, bool notify)
{
    // Example: magnification 25 at M 100 gives 25 x 4000 / 100 = position 1000.
    const float position = zoom::PositionForMagnification(magnification, m_fMaxMag);
    m_fPos = position;
    m_fSliderPos = position;
    if (m_slider) {
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(static_cast<int>(position));  // truncated; the slider keeps it within 1..4000
    }
    UpdateText(notify);
}

void CZoomSliderBar::UpdateText(bool notify)
{
    const double shown = zoom::MagnificationForPosition(m_fPos, m_fMaxMag);
    // Example: position 1000 at M 100 shows "25.00 x".
    if (m_editMag)
        m_editMag->setText(QString::asprintf(zoom::MagnificationFormat(), shown));
    IZoomTarget* view = BoundView();
    if (!view)
        return;
    const float pixelSize = view->PixelSize();
    const int scanMagnification = view->ScanMagnification();
    if (m_editMag) {
        m_editMag->SetTextColor(Qt::black);
        m_editMag->SetBkColor(zoom::IsBeyondFullResolution(shown, scanMagnification, pixelSize) ? QColor(255, 0, 0)
                                                                                                : QColor(Qt::white));
    }
    // Without notify, or with no positive scan magnification, only the field changes.
    if (!notify || scanMagnification <= 0)
        return;
    view->SetZoom(zoom::ViewScaleForPosition(m_fPos, m_fMaxMag, pixelSize, scanMagnification), false);
    // The binding is read again after SetZoom, so focus goes only to a target that is still bound.
    if (IZoomTarget* still = BoundView())
        still->FocusView();
}

void CZoomSliderBar::OnHScroll(int value)
{
    m_slider->setCursor(res::resources().cursor(res::ids::cur::SizeHorizontal));
    // The drag's value becomes the shown position, while m_fSliderPos keeps the last programmatic
    // position.
    m_fPos = static_cast<float>(value);
    UpdateText(true);
}

void CZoomSliderBar::StepBy(float positions)
{
    // Steps start from m_fSliderPos; e.g. at 1000 with M 100, the arrows give 999 or 1001.
    m_fPos = m_fSliderPos + positions;
    UpdateText(true);
}

bool CZoomSliderBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // A released left click on an arrow label steps M x 0.01 positions, at least 1.
        const float step = zoom::ArrowStep(m_fMaxMag);
        if (watched == m_left)
            StepBy(-step);
        if (watched == m_right)
            StepBy(step);
    }
    // The event is always passed on, so the labels handle their clicks as usual.
    return QToolBar::eventFilter(watched, event);
}

}  // namespace lumavo::app
