/*
 * Implements the shell's small widgets. The colour edit writes its two colours into every palette
 * group. The credits control renders its text once into an image. A 20 ms timer then recomposes a
 * work image from the background and that text, one pixel higher each step, and painting only
 * copies the work image. The thumbnail list lays items out on a fixed grid. Its delegate paints
 * each item from caller-owned slots looked up by row.
 */
#include "app/SmallControls.h"

#include "platform/DibStretch.h"
#include "res/ProgramResources.h"
#include "res/ResourceIds.h"

#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimerEvent>

namespace lumavo::app {

CColorEdit::CColorEdit(QWidget* parent)
    : QLineEdit(parent), m_crText(Qt::black), m_crBack(palette().color(QPalette::Button))
{
    setAutoFillBackground(true);
    applyColours();
}

void CColorEdit::SetTextColor(const QColor& colour)
{
    m_crText = colour;
    applyColours();
}

void CColorEdit::SetBkColor(const QColor& colour)
{
    m_crBack = colour;
    applyColours();
}

void CColorEdit::applyColours()
{
    QPalette pal = palette();
    // All three groups get the same colours so the field looks alike whatever its state.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Text, m_crText);
        pal.setColor(group, QPalette::WindowText, m_crText);
        pal.setColor(group, QPalette::Base, m_crBack);
        pal.setColor(group, QPalette::Window, m_crBack);
    }
    setPalette(pal);
    // repaint paints at once rather than queueing an update.
    repaint();
}

CCreditsStatic::CCreditsStatic(QWidget* parent) : QWidget(parent) {}

namespace {
QFont arial(int pixels, bool bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}
}  // namespace

QFont CCreditsStatic::TitleFont() { return arial(40, true); }
QFont CCreditsStatic::HeadingFont() { return arial(24, true); }
QFont CCreditsStatic::BodyFont() { return arial(16, false); }

QImage CCreditsStatic::RenderCredits(const QString& credits)
{
    QImage picture(kTextWidth, kTextHeight, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter p(&picture);
    const QFont title = TitleFont();
    const QFont heading = HeadingFont();
    const QFont body = BodyFont();

    int y = 0;
    // Each line advances y by its own font's height, so titles take more room; text past the
    // picture's 400 rows is clipped.
    for (QString line : credits.split(u'\n')) {
        const QFont* font = &body;
        QColor colour(0, 0, 255);
        // All leading tabs are stripped, then the line is drawn as a red title.
        if (line.startsWith(u'\t')) {
            while (line.startsWith(u'\t'))
                line.remove(0, 1);
            font = &title;
            colour = QColor(255, 0, 0);
        } else if (line.startsWith(u'\r')) {
            while (line.startsWith(u'\r'))
                line.remove(0, 1);
            font = &heading;
        }
        p.setFont(*font);
        p.setPen(colour);
        // The rectangle shrinks as y grows, so drawing stays inside the picture.
        p.drawText(QRect(0, y, kTextWidth, kTextHeight - y), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                   line);
        y += QFontMetrics(*font).height();
    }
    return picture;
}

void CCreditsStatic::Prepare()
{
    m_text = RenderCredits(m_strCredits);
    // Converted to RGB32 so both pictures combined in Animate share one pixel format.
    m_background = res::programBitmap(res::ids::program::AboutBackground).convertToFormat(QImage::Format_RGB32);
    m_work = QImage(m_background.size(), QImage::Format_RGB32);
    m_work.fill(Qt::white);
    // The text starts at the control's bottom edge: in a 350-pixel-high control, visible stays
    // negative until the text has risen 51 steps, about one second.
    m_nTextY = height();
    m_timer.start(kStepMs, this);
}

void CCreditsStatic::Animate()
{
    // Before Prepare the work picture is null, so a step does nothing.
    if (m_work.isNull())
        return;
    QPainter p(&m_work);
    p.drawImage(QPoint(0, 0), m_background, QRect(0, 0, width(), height()));
    // Only text rows above kVisibleBottom are combined: at m_nTextY 250 the top 50 rows show.
    const int visible = kVisibleBottom - m_nTextY;
    if (visible > 0) {
        // White leaves the background, the letters darken it.
        p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        p.drawImage(QPoint(kTextLeft, m_nTextY), m_text, QRect(0, 0, kTextWidth, visible));
    }
    p.end();
    // The text wraps only after all 400 rows have passed the top, when m_nTextY reaches -401.
    if (--m_nTextY < -kTextHeight)
        m_nTextY = height();
    update();
}

void CCreditsStatic::paintEvent(QPaintEvent*)
{
    if (m_work.isNull())
        return;
    QPainter p(this);
    p.drawImage(QPoint(0, 0), m_work, rect());
}

void CCreditsStatic::timerEvent(QTimerEvent* event)
{
    // Timers other than the animation's go to the base class.
    if (event->timerId() == m_timer.timerId())
        Animate();
    else
        QWidget::timerEvent(event);
}

// ---- the thumbnail list --------------------------------------------------------------------

// Draws an item: its selection, the thumbnail of its slot and its label
// below the picture area.
class CThumbListCtrl::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(CThumbListCtrl* list) : QStyledItemDelegate(list), m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // Every item has this one size, the same as the grid set in the constructor.
        return {kThumbWidth + kLeft + kRight, kThumbHeight + kLabel};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        if (selected)
            painter->fillRect(r, pal.color(QPalette::Highlight));
        const QRect picture(r.left() + kLeft, r.top(), r.width() - kLeft - kRight, r.height() - kLabel);
        // ThumbnailOf gives null for rows beyond the slots or empty pictures, so such items show
        // only their label.
        if (const CDib* dib = m_list->ThumbnailOf(index.row())) {
            // In the viewport's own pixels, as every painting of slide pixels is.
            painter->save();
            painter->resetTransform();
            painter->setClipRect(picture);
            StretchDib(*painter, picture.left(), picture.top(), picture.width(), picture.height(), *dib, 0, 0,
                       dib->GetWidth(), dib->GetHeight());
            painter->restore();
        }
        const QRect label(r.left() + 2, r.bottom() + 1 - kLabel, r.width() - 4, kLabel);
        const QString text = index.data(Qt::DisplayRole).toString();
        painter->setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
        // Eliding on the left keeps the end of a long path, where the file name is.
        painter->drawText(label, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                          option.fontMetrics.elidedText(text, Qt::ElideLeft, label.width()));
        // The focus frame marks the label, never the picture.
        if (option.state & QStyle::State_HasFocus) {
            painter->setPen(QPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text), 1, Qt::DotLine));
            painter->drawRect(label.adjusted(0, 0, -1, -1));
        }
    }

private:
    CThumbListCtrl* m_list;
};

CThumbListCtrl::CThumbListCtrl(QWidget* parent) : QListWidget(parent)
{
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setIconSize(QSize(kThumbWidth, kThumbHeight));
    // Grid cells equal the delegate's size hint, so items touch without gaps or overlap.
    setGridSize(QSize(kThumbWidth + kLeft + kRight, kThumbHeight + kLabel));
    setSpacing(0);
    setItemDelegate(new Delegate(this));
}

void CThumbListCtrl::SetThumbnails(const GroupFileSlot* groupSlots, int count)
{
    // Only the pointer is kept, so the caller's array must live until the next call; a count of 0
    // or less clears it.
    m_slots = count > 0 ? groupSlots : nullptr;
    m_nCount = m_slots ? count : 0;
    viewport()->update();
}

QRect CThumbListCtrl::ThumbnailRect(int i) const
{
    const QListWidgetItem* it = item(i);
    if (!it)
        return {};
    const QRect r = visualItemRect(it);
    return {r.left() + kLeft, r.top(), r.width() - kLeft - kRight, r.height() - kLabel};
}

const CDib* CThumbListCtrl::ThumbnailOf(int i) const
{
    // Out-of-range rows and a missing slot array both give no thumbnail.
    if (i < 0 || i >= m_nCount || !m_slots)
        return nullptr;
    const CDib* dib = m_slots[i].thumbnail.get();
    return dib && !dib->IsEmpty() ? dib : nullptr;
}

}  // namespace lumavo::app
