// The mark, cell-mark and comment dialogs, and the document services that
// keep the open cell-mark dialogs live.

#include "view/MarkDialogs.h"
#include "marks/DocumentAnnotations.h"

#include "marks/CellMarkObj.h"
#include "marks/DrawObj.h"
#include "marks/MarkGeometry.h"
#include "res/MessageService.h"
#include "res/ResourceIds.h"
#include "res/ResourceLibrary.h"
#include "res/ui/DialogBuilder.h"
#include "view/FarrowView.h"
#include "view/SmartView.h"
#include "view/ViewGlobals.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <iterator>

namespace ids = lumavo::res::ids;
using lumavo::ui::DialogBuilder;

namespace {

// Class buttons, count and percentage texts of classes A to E.
constexpr int kClassButtons[5] = {ids::ctl::SelectA, ids::ctl::SelectB, ids::ctl::SelectC, ids::ctl::SelectD,
                                  ids::ctl::SelectE};
// Indexed by class minus one, like kClassButtons: entry 0 is class A and entry 4 is class E.
// UpdateCounts walks all three arrays together with the per-class counts.
constexpr int kCountTexts[5] = {ids::ctl::CountA, ids::ctl::CountB, ids::ctl::CountC, ids::ctl::CountD,
                                ids::ctl::CountE};
constexpr int kPercentTexts[5] = {ids::ctl::PercentA, ids::ctl::PercentB, ids::ctl::PercentC, ids::ctl::PercentD,
                                  ids::ctl::PercentE};
// FillList picks the label by the cell's class, 1 to 5; any other class falls back to the A label,
// so a class of 0 shows as "CellMark_A".
constexpr const char* kCellLabels[5] = {"CellMark_A", "CellMark_B", "CellMark_C", "CellMark_D", "CellMark_E"};

// Shape buttons: circle, rectangle, ellipse, line, with their tooltips.
constexpr int kShapeButtons[4] = {ids::ctl::ShapeCircle, ids::ctl::ShapeRectangle, ids::ctl::ShapeEllipse,
                                  ids::ctl::ShapeLine};
// Tips and icons pair with kShapeButtons by index. That index is also the shape number OnShape
// stores, so the order of these arrays must stay the same.
constexpr int kShapeTips[4] = {ids::str::DrawCircleTip, ids::str::DrawRectangleTip, ids::str::DrawEllipseTip,
                               ids::str::DrawLineTip};
constexpr int kShapeIcons[4] = {ids::icon::ShapeCircle, ids::icon::ShapeRectangle, ids::icon::ShapeEllipse,
                                ids::icon::ShapeLine};

// Does nothing when the control is missing or is not a QLabel, so a template without some count or
// percent text still gets the rest filled.
void SetText(QWidget* dialog, int id, const QString& text)
{
    if (auto* label = DialogBuilder::control<QLabel>(dialog, id))
        label->setText(text);
}

// The font a font choice starts from: the control's own, or a 12-point
// fixed font when it has none.
QFont StartFont(const QWidget* control)
{
    // A control still on the application's default font counts as having none, so the chooser
    // opens on the fixed font instead.
    if (control && control->font() != QFont())
        return control->font();
    QFont fixed(QStringLiteral("Fixedsys"));
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setPointSize(12);
    return fixed;
}

// The titles of the two choices.
const QString kFontTitle = QStringLiteral("Font");
const QString kFontColorTitle = QStringLiteral("Font Color");

// Asks for a font and then its colour (the font chooser of this platform
// has no colour of its own). False when the font is cancelled; the colour
// stays as it was when only the colour is cancelled.
bool ChooseFontAndColor(QWidget* parent, const QFont& start, DocColor& color, QFont& chosen)
{
    // Returns nothing on cancel; the colour chooser is asked only after a font was accepted.
    const std::optional<QFont> font = lumavo::ui::messageService().getFont(parent, start, kFontTitle);
    if (!font)
        return false;
    chosen = *font;
    // Packs red into the low byte, green into the next and blue into the third, the layout
    // FromQColor also produces: pure red (255, 0, 0) becomes 0x0000FF.
    if (const std::optional<QColor> c = lumavo::ui::messageService().getColor(parent, ToQColor(color), kFontColorTitle))
        color = static_cast<DocColor>(c->red()) | (static_cast<DocColor>(c->green()) << 8) |
                (static_cast<DocColor>(c->blue()) << 16);
    return true;
}

// The position index steps from the head of a list, or its end when the
// list is shorter.
template <class T>
typename std::list<T*>::iterator AtIndex(std::list<T*>& list, int index)
{
    // Turns a list row into a list iterator: row 2 of a three-item list gives the third item, and
    // a row past the end gives end(), which is passed on as it is.
    auto pos = list.begin();
    for (int i = 0; i < index && pos != list.end(); ++i)
        ++pos;
    return pos;
}

DocColor FromQColor(const QColor& c)
{
    // Alpha is dropped, so only the low 24 bits hold a colour.
    return static_cast<DocColor>(c.red()) | (static_cast<DocColor>(c.green()) << 8) |
           (static_cast<DocColor>(c.blue()) << 16);
}

// A comment field: the mark-information file ends each value at ";", so
// the field refuses the character, typed, pasted or dropped, keeps the rest
// and says why beside the place typed.
template <class Edit>
class CCommentField final : public Edit {
public:
    explicit CCommentField(QWidget* parent) : Edit(parent) {}

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // A read-only field passes every key through unchanged, and so does any key whose text
        // holds no refused character.
        if (this->isReadOnly() || !event->text().contains(kCommentRefused)) {
            Edit::keyPressEvent(event);
            return;
        }
        // A key text such as "a;b" inserts "ab" and still shows the hint; a key whose whole text
        // is refused inserts nothing.
        const QString rest = QString(event->text()).remove(kCommentRefused);
        if (!rest.isEmpty())
            this->insertPlainText(rest);
        event->accept();
        Refused();
    }
    void insertFromMimeData(const QMimeData* source) override
    {
        // Data without text, or text without the refused character, goes through unchanged;
        // otherwise a copy with the character removed is inserted in its place.
        if (!source || !source->hasText() || !source->text().contains(kCommentRefused)) {
            Edit::insertFromMimeData(source);
            return;
        }
        QMimeData kept;
        kept.setText(QString(source->text()).remove(kCommentRefused));
        Edit::insertFromMimeData(&kept);
        Refused();
    }
    void inputMethodEvent(QInputMethodEvent* event) override
    {
        if (!event->commitString().contains(kCommentRefused)) {
            Edit::inputMethodEvent(event);
            return;
        }
        // The pre-edit string and its attributes are kept so that composing goes on. Only the
        // committed text loses the refused character, and it keeps the same replacement range.
        QInputMethodEvent kept(event->preeditString(), event->attributes());
        kept.setCommitString(QString(event->commitString()).remove(kCommentRefused), event->replacementStart(),
                             event->replacementLength());
        Edit::inputMethodEvent(&kept);
        event->accept();
        Refused();
    }

private:
    void Refused()
    {
        // The cursor rectangle is in viewport coordinates; shifting it by the viewport's position
        // gives coordinates in the field itself, where the hint is anchored.
        const QRect cursor = this->cursorRect().translated(this->viewport()->pos());
        lumavo::ui::messageService().showHint(this, cursor, kCommentRefusedHint);
    }
};

}  // namespace

const QString kCommentRefusedHint = QStringLiteral(
    "A comment cannot hold \";\":\nin the mark file it ends the comment,\nso the text after it would be lost.");

// ---- Fonts -------------------------------------------------------------------------------

QFont FontFromDoc(const DocFont& f)
{
    QFont font(QString::fromStdString(f.faceName));
    // The stored height may be negative, as FontToDoc writes it. Its magnitude is used as the
    // pixel size, so -16 gives 16 pixels, and 0 leaves Qt's default size.
    const int height = f.height < 0 ? -f.height : f.height;
    if (height > 0)
        font.setPixelSize(height);
    // A weight of 0 becomes 400 (normal); any other value is clamped into 100 to 900, so 1000
    // becomes 900.
    font.setWeight(static_cast<QFont::Weight>(std::clamp(f.weight == 0 ? 400 : f.weight, 100, 900)));
    font.setItalic(f.italic != 0);
    font.setUnderline(f.underline != 0);
    font.setStrikeOut(f.strikeOut != 0);
    return font;
}

void FontToDoc(const QFont& font, DocFont& out)
{
    int pixels = font.pixelSize();
    // A font set in points has no pixel size. Points convert at 96 pixels per inch with rounding,
    // so 12 points gives 16 pixels, and the result is never below 1.
    if (pixels <= 0)
        pixels = std::max(1, static_cast<int>(font.pointSizeF() * 96.0 / 72.0 + 0.5));
    // Stored negated, the form FontFromDoc reads back as a pixel size.
    out.height = -pixels;
    out.width = 0;
    // Qt's weight is written as it is; FontFromDoc clamps it on the way back.
    out.weight = static_cast<int32_t>(font.weight());
    out.italic = font.italic() ? 1 : 0;
    out.underline = font.underline() ? 1 : 0;
    out.strikeOut = font.strikeOut() ? 1 : 0;
    std::string face = font.family().toStdString();
    // Face names are cut to 31 bytes of their UTF-8 form.
    if (face.size() > 31)
        face.resize(31);
    out.faceName = face;
}

// Skips leading blanks and tabs, reads an optional sign and then ASCII digits, and stops at the
// first other character. With no digits the result is 0, so " -12px" gives -12 and "abc" gives 0.
int LeadingInt(const QString& text)
{
    int i = 0;
    const int n = static_cast<int>(text.size());
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    int64_t value = 0;
    // Only ASCII digits count. isDigit alone would also accept other scripts' digits, and for
    // those the code minus '0' is not the digit's value.
    while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
        // The value saturates at INT32_MAX instead of overflowing, so "99999999999" gives
        // 2147483647 and "-99999999999" gives -2147483647.
        value = std::min<int64_t>(value * 10 + (text[i].unicode() - u'0'), int64_t{INT32_MAX});
        ++i;
    }
    return static_cast<int>(negative ? -value : value);
}

// ---- The tool dialogs' base ----------------------------------------------------------------

CMarkToolDialog::CMarkToolDialog(CDialogSlot* slot) : CDialogSlotLink(slot) {}

CMarkToolDialog::~CMarkToolDialog() = default;

// The document is taken from the view once, here. Document returns this stored pointer, so a
// dialog used before SetView sees no document.
void CMarkToolDialog::SetView(CSmartView* view)
{
    m_pView = view;
    m_pDoc = view ? view->GetDocument() : nullptr;
}

CFarrowDoc* CMarkToolDialog::Document() const { return m_pDoc; }

bool CMarkToolDialog::Create(int templateId, QWidget* parent)
{
    // Qt::Tool makes it a floating tool window of the parent, set before the template builds the
    // controls into it.
    setParent(parent, Qt::Tool);
    if (!lumavo::ui::buildDialog(this, templateId))
        return false;
    // It stays hidden after building. OnInitDialog runs only once the template's controls exist,
    // because the subclasses look them up by id.
    hide();
    OnInitDialog();
    return true;
}

void CMarkToolDialog::DestroyDialogWindow()
{
    // Never while one of its own handlers runs: those end through
    // EndDialogWindow.
    if (m_bEnding) {
        // While ending, the deleteLater already queued by EndDialogWindow frees the object, so
        // hiding is all that is needed here.
        hide();
        return;
    }
    // Deletes at once. The subclasses' destructors then clear the document's and the view's
    // pointers and open flags that still refer to this window.
    delete this;
}

void CMarkToolDialog::keyPressEvent(QKeyEvent* event)
{
    // A dialog without an OK of its own is only hidden by it: it stays in
    // its slot with its open flag set, and the next toggle closes it.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !qobject_cast<QPushButton*>(focusWidget())) {
        accept();
        return;
    }
    // Other keys, Escape included, go to QDialog. Escape calls reject, which the subclasses
    // override to clear their flags and end the window.
    QDialog::keyPressEvent(event);
}

void CMarkToolDialog::EndDialogWindow()
{
    // The flag makes any DestroyDialogWindow call during this teardown only hide the window, so
    // the object is not deleted while its handler is still on the stack. deleteLater frees it once
    // control returns to the event loop.
    m_bEnding = true;
    hide();
    deleteLater();
}

// ---- Cell Mark ------------------------------------------------------------------------------

CCellMarkDlg::CCellMarkDlg(CDialogSlot* slot) : CMarkToolDialog(slot) {}

// Clears the document's pointer and open flag only if they still point at this dialog, so a newer
// cell-mark dialog registered on the document is left alone.
CCellMarkDlg::~CCellMarkDlg()
{
    CFarrowDoc* doc = Document();
    if (doc && AnnotationsOf(*doc).m_pCellMarkDlg == this) {
        AnnotationsOf(*doc).m_pCellMarkDlg = nullptr;
        AnnotationsOf(*doc).m_bCellMarkDlgOpen = false;
    }
}

void CCellMarkDlg::OnInitDialog()
{
    if (auto* add = DialogBuilder::control<QAbstractButton>(this, ids::ctl::CellAdd))
        connect(add, &QAbstractButton::clicked, this, [this] { OnAdd(); });
    if (auto* del = DialogBuilder::control<QAbstractButton>(this, ids::ctl::CellDelete))
        connect(del, &QAbstractButton::clicked, this, [this] { OnDelete(); });
    // Buttons are numbered 1 to 5 to match the document's class numbers. A click also switches the
    // view to adding cell marks, which turns the cross-mark switch off.
    for (int c = 1; c <= 5; ++c)
        if (auto* button = DialogBuilder::control<QAbstractButton>(this, kClassButtons[c - 1]))
            connect(button, &QAbstractButton::clicked, this, [this, c] {
                OnSelectClass(c);
                TakeMode(kToolAddCellMark);
            });
    // Counts are shown first; then class A is chosen and checked, so the window opens on class A
    // and sets the document's current class back to A.
    UpdateCounts();
    OnSelectClass(1);
    if (auto* a = DialogBuilder::control<QAbstractButton>(this, kClassButtons[0]))
        a->setChecked(true);
}

void CCellMarkDlg::UpdateCounts()
{
    CFarrowDoc* doc = Document();
    if (!doc)
        return;
    // Summed in 64 bits, so five large int counts cannot overflow the total.
    int64_t total = 0;
    CDocumentAnnotations& part = AnnotationsOf(*doc);
    for (int count : part.m_nCellCounts)
        total += count;
    SetText(this, ids::ctl::CountTotal, QString::number(total));
    float percents[5] = {0, 0, 0, 0, 0};
    if (total != 0) {
        // Counts 2, 1, 1, 0, 0 give 50, 25, 25 and 0 for A to D, and E gets 100 minus their sum,
        // which is 0.
        for (int i = 0; i < 4; ++i)
            percents[i] = static_cast<float>(part.m_nCellCounts[i] * 100.0 / static_cast<double>(total));
        // E takes the rest, so the five always add up to 100.
        percents[4] = 100.0f - percents[0] - percents[1] - percents[2] - percents[3];
    }
    if (auto* foot = DialogBuilder::control<QLabel>(this, -1))
        foot->setText(total == 0 ? QStringLiteral("0") : QStringLiteral("100%"));
    for (int i = 0; i < 5; ++i) {
        SetText(this, kCountTexts[i], QString::number(part.m_nCellCounts[i]));
        SetText(this, kPercentTexts[i], QString::asprintf("%.2f", static_cast<double>(percents[i])));
        // The percentages are also stored in the document, so it keeps the figures last shown.
        part.m_fCellPercents[i] = percents[i];
    }
    // Every mode but deleting cells becomes adding them, except while the
    // view places the cross point: that stays until the user picks a mode
    // here.
    if (m_pView && m_pView->m_nToolMode != kToolDeleteCellMark && !ViewPlacesCross())
        m_pView->m_nToolMode = kToolAddCellMark;
    // ShowMode runs after the mode may have changed, so the buttons show the mode just set.
    ShowMode();
}

bool CCellMarkDlg::ViewPlacesCross() const
{
    // The view places the cross point only while its mode is the cross-mark tool and the global
    // switch is on; either one alone is not enough.
    return m_pView && m_pView->m_nToolMode == kToolCrossMark && g_bCrossMarkMode;
}

void CCellMarkDlg::ShowMode()
{
    auto* add = DialogBuilder::control<QAbstractButton>(this, ids::ctl::CellAdd);
    auto* del = DialogBuilder::control<QAbstractButton>(this, ids::ctl::CellDelete);
    const bool deleting = m_pView && m_pView->m_nToolMode == kToolDeleteCellMark;
    if (ViewPlacesCross()) {
        // Neither of the window's modes is on.
        for (QAbstractButton* button : {add, del}) {
            if (!button)
                continue;
            // An exclusive group will not let its checked button be unchecked. Exclusivity is
            // lifted for the change and restored afterwards, which leaves no button checked.
            QButtonGroup* group = button->group();
            if (group)
                group->setExclusive(false);
            button->setChecked(false);
            if (group)
                group->setExclusive(true);
        }
    } else if (deleting) {
        if (del)
            del->setChecked(true);
    } else if (add) {
        add->setChecked(true);
    }
    // The classes can be chosen whenever a click does not delete.
    for (int id : kClassButtons)
        if (QWidget* button = DialogBuilder::findControl(this, id))
            button->setEnabled(!deleting);
}

void CCellMarkDlg::TakeMode(int mode)
{
    if (!m_pView)
        return;
    // The cross-mark switch goes off as with every other tool.
    if (g_bCrossMarkMode) {
        g_bCrossMarkMode = false;
        m_pView->update();
    }
    // The mode must be set before ShowMode, which reads it to choose the checked button and to
    // enable or disable the classes.
    m_pView->m_nToolMode = mode;
    ShowMode();
}

void CCellMarkDlg::OnAdd() { TakeMode(kToolAddCellMark); }

void CCellMarkDlg::OnDelete() { TakeMode(kToolDeleteCellMark); }

void CCellMarkDlg::OnSelectClass(int cellClass)
{
    // An out-of-range class is ignored, leaving the current class and the document untouched.
    if (cellClass < 1 || cellClass > 5)
        return;
    m_nClass = cellClass;
    if (CFarrowDoc* doc = Document()) {
        AnnotationsOf(*doc).m_nCellClass = cellClass;
        // The document's class and icon change together, so after a choice here they always match.
        AnnotationsOf(*doc).m_hCellIcon = CellClassIconId(cellClass);
    }
}

// Closing returns the view to panning and unregisters the dialog before ending it, so the
// destructor's checks then find nothing left to clear.
void CCellMarkDlg::reject()
{
    if (m_pView)
        m_pView->m_nToolMode = kToolPan;
    if (CFarrowDoc* doc = Document()) {
        AnnotationsOf(*doc).m_bCellMarkDlgOpen = false;
        if (AnnotationsOf(*doc).m_pCellMarkDlg == this)
            AnnotationsOf(*doc).m_pCellMarkDlg = nullptr;
    }
    EndDialogWindow();
}

// ---- Mark Information ---------------------------------------------------------------------------

CMarkInfoDlg::CMarkInfoDlg(CFarrowDoc* doc, QWidget* parent) : QDialog(parent), m_pDoc(doc) {}

// Shapes run from 0 to 3 in the order of kShapeButtons; any other value gives null, so no button
// is checked.
QPushButton* CMarkInfoDlg::ShapeButton(int shape) const { return shape >= 0 && shape < 4 ? m_pShapes[shape] : nullptr; }

bool CMarkInfoDlg::Create()
{
    // The template is fetched here, not built through buildDialog, so that a factory can replace
    // the comment control before the build.
    const lumavo::res::DialogTemplate* layout = lumavo::res::resources().dialogTemplate(ids::dlg::MarkInfo);
    if (!layout)
        return false;
    DialogBuilder builder(*layout);
    builder.setFactory(ids::ctl::MarkComment, [](QWidget* parent, const lumavo::res::DialogControl&) -> QWidget* {
        // The comment control becomes a plain-text field that refuses ";", so the comment stays a
        // single value in the mark-information file.
        return new CCommentField<QPlainTextEdit>(parent);
    });
    builder.build(this);
    m_pComment = DialogBuilder::control<QPlainTextEdit>(this, ids::ctl::MarkComment);
    m_pWidth = DialogBuilder::control<QComboBox>(this, ids::ctl::StrokeWidth);
    m_pSwatch = DialogBuilder::control<QLabel>(this, ids::ctl::ColorSwatch);
    if (m_pComment) {
        // Create reads m_strComment, m_nWidth, m_nShape and m_crColor as they stand, so they must
        // be set before it is called.
        m_pComment->setPlainText(QString::fromStdString(m_strComment));
        if (m_pDoc)
            m_pComment->setFont(FontFromDoc(AnnotationsOf(*m_pDoc).m_fontMarkComment));
    }
    ApplyCommentColor();
    const lumavo::res::ResourceLibrary& library = lumavo::res::resources();
    for (int i = 0; i < 4; ++i) {
        // Any button may be missing from the template; its slot stays null, and ShapeButton and
        // OnShape skip it.
        lumavo::ui::CThemedButton* button = lumavo::ui::SubclassThemedButton(this, kShapeButtons[i], &m_theme);
        m_pShapes[i] = button;
        if (!button)
            continue;
        button->SetCheckBox(true);
        button->setAutoDefault(false);
        button->SetIcons(kShapeIcons[i]);
        button->SetToolTip(library.string(kShapeTips[i]), true);
        // The loop index is captured as the button's shape number.
        connect(m_pShapes[i], &QPushButton::clicked, this, [this, i] { OnShape(i); });
    }
    if (m_pWidth) {
        m_pWidth->setMaxCount(64);
        for (int w = 1; w <= 10; ++w)
            m_pWidth->insertItem(w - 1, QString::number(w));
        if (m_pWidth->lineEdit())
            m_pWidth->lineEdit()->setMaxLength(4);
        // Width 3 selects item 2 ("3"). A width of 0 or 12 selects nothing, and the edit text is
        // cleared so that no old number shows.
        m_pWidth->setCurrentIndex(m_nWidth >= 1 && m_nWidth <= 10 ? m_nWidth - 1 : -1);
        if (m_pWidth->currentIndex() < 0 && m_pWidth->lineEdit())
            m_pWidth->lineEdit()->clear();
    }
    // The buttons are checkable and independent, so all of them are unchecked first and then only
    // the current shape is checked.
    for (QPushButton* button : m_pShapes)
        if (button)
            button->setChecked(false);
    if (QPushButton* current = ShapeButton(m_nShape))
        current->setChecked(true);
    if (auto* color = DialogBuilder::control<QAbstractButton>(this, ids::ctl::SelectColor))
        connect(color, &QAbstractButton::clicked, this, [this] { OnSelectColor(); });
    if (auto* font = DialogBuilder::control<QAbstractButton>(this, ids::ctl::MarkFont))
        connect(font, &QAbstractButton::clicked, this, [this] { OnFont(); });
    if (auto* ok = DialogBuilder::control<QAbstractButton>(this, 1))
        connect(ok, &QAbstractButton::clicked, this, [this] { accept(); });
    if (auto* cancel = DialogBuilder::control<QAbstractButton>(this, 2))
        connect(cancel, &QAbstractButton::clicked, this, [this] { reject(); });
    ShowColor();
    return true;
}

void CMarkInfoDlg::OnShape(int shape)
{
    // Acts as a radio group by hand: the clicked button ends up checked even when it is clicked
    // again, and every other button is unchecked.
    m_nShape = shape;
    for (int i = 0; i < 4; ++i)
        if (m_pShapes[i])
            m_pShapes[i]->setChecked(i == shape);
}

void CMarkInfoDlg::ShowColor()
{
    if (!m_pSwatch)
        return;
    // The label paints its background only with autofill on, and its palette's Window role is that
    // background.
    m_pSwatch->setAutoFillBackground(true);
    QPalette palette = m_pSwatch->palette();
    palette.setColor(QPalette::Window, ToQColor(m_crColor));
    m_pSwatch->setPalette(palette);
    m_pSwatch->update();
}

void CMarkInfoDlg::ApplyCommentColor()
{
    // The comment shows in the colour of the marks' labels.
    if (!m_pComment || !m_pDoc)
        return;
    QPalette palette = m_pComment->palette();
    // Uses the document's comment colour, not m_crColor, which is the mark's own colour shown in
    // the swatch.
    palette.setColor(QPalette::Text, ToQColor(AnnotationsOf(*m_pDoc).m_crMarkCommentColor));
    m_pComment->setPalette(palette);
}

void CMarkInfoDlg::OnSelectColor()
{
    // Cancelling leaves m_crColor and the swatch unchanged.
    if (const std::optional<QColor> c = lumavo::ui::messageService().getColor(this, ToQColor(m_crColor), QString())) {
        m_crColor = FromQColor(*c);
        ShowColor();
    }
}

void CMarkInfoDlg::OnFont()
{
    if (!m_pDoc)
        return;
    QFont chosen;
    CDocumentAnnotations& part = AnnotationsOf(*m_pDoc);
    // The chooser starts from the document's current comment colour. If only the colour is
    // cancelled, the document gets the chosen font and keeps its colour.
    DocColor color = part.m_crMarkCommentColor;
    if (!ChooseFontAndColor(this, StartFont(m_pComment), color, chosen))
        return;
    // The document changes at once, for the labels of all marks.
    FontToDoc(chosen, part.m_fontMarkComment);
    part.m_crMarkCommentColor = color;
    if (m_pComment)
        m_pComment->setFont(chosen);
    ApplyCommentColor();
}

// Only accept copies the controls back; reject leaves m_strComment and m_strWidth as they were.
// The width is kept as text because the box may hold a typed value.
void CMarkInfoDlg::accept()
{
    if (m_pComment)
        m_strComment = m_pComment->toPlainText().toStdString();
    if (m_pWidth)
        m_strWidth = m_pWidth->currentText();
    QDialog::accept();
}

// ---- Cell Mark List -------------------------------------------------------------------------------

CCellMarkListDlg::CCellMarkListDlg(CDialogSlot* slot) : CMarkToolDialog(slot) {}

// Clears the document's pointer only if it is still this dialog, and clears the view's list-open
// flag when the view is a CFarrowView.
CCellMarkListDlg::~CCellMarkListDlg()
{
    CFarrowDoc* doc = Document();
    if (doc && AnnotationsOf(*doc).m_pCellMarkListDlg == this)
        AnnotationsOf(*doc).m_pCellMarkListDlg = nullptr;
    if (auto* view = qobject_cast<CFarrowView*>(m_pView.data()))
        view->m_windowsOpen.m_bCellMarkListOpen = false;
}

QListWidget* CCellMarkListDlg::List() const
{
    return DialogBuilder::control<QListWidget>(this, ids::ctl::CellMarkList);
}

void CCellMarkListDlg::FillList()
{
    QListWidget* list = List();
    CFarrowDoc* doc = Document();
    if (!list || !doc)
        return;
    // Signals are blocked while the list is refilled, so clearing it and adding rows does not call
    // OnSelChangeList and move the view.
    const QSignalBlocker quiet(list);
    list->clear();
    int number = 1;
    for (const CCellMarkObj* cell : AnnotationsOf(*doc).m_listCellMarks) {
        // A null entry is listed as class A, so the rows keep matching the list positions that
        // AtIndex walks.
        const int c = cell ? cell->GetClass() : 1;
        const char* label = c >= 1 && c <= 5 ? kCellLabels[c - 1] : kCellLabels[0];
        // Rows read "1.CellMark_A", "2.CellMark_C" and so on, numbered from 1 in list order.
        list->addItem(QString::asprintf("%d.%s", number++, label));
    }
    // UniqueConnection lets FillList run any number of times with only one connection. A repeated
    // connect returns false, which ends the function without effect.
    if (!connect(list, &QListWidget::currentRowChanged, this, &CCellMarkListDlg::OnSelChangeList, Qt::UniqueConnection))
        return;
}

void CCellMarkListDlg::OnSelChangeList(int index)
{
    CFarrowDoc* doc = Document();
    auto* view = qobject_cast<CFarrowView*>(m_pView.data());
    if (!doc || !view || index < 0)
        return;
    // The row is the position in the document's cell-mark list; a row past its end gives the
    // list's end.
    view->GoToCellMark(AtIndex(AnnotationsOf(*doc).m_listCellMarks, index));
}

void CCellMarkListDlg::reject()
{
    if (auto* view = qobject_cast<CFarrowView*>(m_pView.data()))
        view->m_windowsOpen.m_bCellMarkListOpen = false;
    if (CFarrowDoc* doc = Document(); doc && AnnotationsOf(*doc).m_pCellMarkListDlg == this)
        AnnotationsOf(*doc).m_pCellMarkListDlg = nullptr;
    EndDialogWindow();
}

// ---- Mark List -------------------------------------------------------------------------------------

CMarkListDlg::~CMarkListDlg()
{
    if (auto* view = qobject_cast<CFarrowView*>(m_pView.data()))
        view->m_windowsOpen.m_bMarkListOpen = false;
}

QListWidget* CMarkListDlg::List() const { return DialogBuilder::control<QListWidget>(this, ids::ctl::MarkList); }

// Comments longer than 32 characters are cut to 32 plus "...", so a 40-character comment shows its
// first 32; an empty one shows "(No Comment.)".
QString CMarkListDlg::LineOf(int number, const std::string& comment)
{
    QString text = QString::fromStdString(comment);
    if (text.isEmpty())
        text = QStringLiteral("(No Comment.)");
    else if (text.size() > 32)
        text = text.left(32) + QStringLiteral("...");
    return QStringLiteral("%1. %2").arg(number).arg(text);
}

void CMarkListDlg::OnInitDialog()
{
    QListWidget* list = List();
    CFarrowDoc* doc = Document();
    if (!list)
        return;
    // With no document or no marks, the list is not cleared.
    if (doc && !AnnotationsOf(*doc).m_listMarks.empty()) {
        list->clear();
        int number = 1;
        for (CDrawObj* mark : AnnotationsOf(*doc).m_listMarks)
            list->addItem(LineOf(number++, mark ? mark->GetComment() : std::string()));
    }
    // Connected after filling, so adding the rows does not move the view.
    connect(list, &QListWidget::currentRowChanged, this, &CMarkListDlg::OnSelChangeList);
}

void CMarkListDlg::OnSelChangeList(int index)
{
    CFarrowDoc* doc = Document();
    auto* view = qobject_cast<CFarrowView*>(m_pView.data());
    // The selected row's text is kept even when there is no document or view to move.
    if (QListWidget* list = List(); list && list->currentItem())
        m_strSelected = list->currentItem()->text();
    if (!doc || !view || index < 0)
        return;
    view->GoToMark(AtIndex(AnnotationsOf(*doc).m_listMarks, index));
}

void CMarkListDlg::reject()
{
    if (auto* view = qobject_cast<CFarrowView*>(m_pView.data()))
        view->m_windowsOpen.m_bMarkListOpen = false;
    EndDialogWindow();
}

// ---- Comment -------------------------------------------------------------------------------------------

CCommentDlg::~CCommentDlg()
{
    if (auto* view = qobject_cast<CFarrowView*>(m_pView.data()))
        view->m_windowsOpen.m_bCommentOpen = false;
}

void CCommentDlg::OnInitDialog()
{
    CFarrowDoc* doc = Document();
    // The editor is made in code, not by the template, and is tagged with a runtime id under the
    // builder's id property.
    m_pEditor = new CCommentField<QTextEdit>(this);
    m_pEditor->setProperty(DialogBuilder::kIdProperty, static_cast<int>(ids::runtime::CommentEditor));
    // Plain text only and no wrapping: the comment is read back with toPlainText, and long lines
    // scroll sideways.
    m_pEditor->setAcceptRichText(false);
    m_pEditor->setLineWrapMode(QTextEdit::NoWrap);
    m_pEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pEditor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A first size only; Layout below sets the real geometry.
    m_pEditor->setGeometry(0, 0, width(), std::max(0, height() - 10));
    if (doc) {
        m_pEditor->setPlainText(QString::fromStdString(AnnotationsOf(*doc).m_strComment));
        m_pEditor->setFont(FontFromDoc(AnnotationsOf(*doc).m_fontComment));
    }
    // Hiding these controls keeps them out of the minimum size that KeepControlsInside works out.
    for (int id : {ids::ctl::CommentFreehand, ids::ctl::CommentFrame, ids::ctl::CommentMore})
        if (QWidget* w = DialogBuilder::findControl(this, id))
            w->hide();
    if (auto* ok = DialogBuilder::control<QAbstractButton>(this, 1))
        connect(ok, &QAbstractButton::clicked, this, [this] { accept(); });
    if (auto* cancel = DialogBuilder::control<QAbstractButton>(this, 2))
        connect(cancel, &QAbstractButton::clicked, this, [this] { reject(); });
    if (auto* font = DialogBuilder::control<QAbstractButton>(this, ids::ctl::CommentFont))
        connect(font, &QAbstractButton::clicked, this, [this] { OnFont(); });
    // The text does not open selected; the layout runs once.
    m_pEditor->moveCursor(QTextCursor::End);
    KeepControlsInside();
    Layout();
}

void CCommentDlg::KeepControlsInside()
{
    // The window may be made smaller, never so small that Layout would put
    // a button over another or past an edge, or leave the editor no line:
    // OK starts 50 pixels in, "Font ..." ends 50 pixels before the right
    // edge and Cancel starts halfway between their left edges.
    QWidget* ok = DialogBuilder::findControl(this, 1);
    QWidget* cancel = DialogBuilder::findControl(this, 2);
    QWidget* font = DialogBuilder::findControl(this, ids::ctl::CommentFont);
    // The gap is 4 dialog units converted to pixels for this window.
    const int gap = DialogBuilder::unitsFor(this).toPixelsX(4);
    int width = 0;
    // The 100 is OK's 50-pixel inset plus Font's 50-pixel margin, and each of the two spans
    // between buttons holds the wider of OK and Cancel plus a gap. With OK and Cancel 75 wide,
    // Font 80 wide and a gap of 6, the width is 100 + 80 + 2 × 81 = 342.
    if (ok && cancel && font)
        width = 100 + font->width() + 2 * (std::max(ok->width(), cancel->width()) + gap);
    int bottom = 0;
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w != m_pEditor && w != ok && w != cancel && w != font && !w->isHidden() && !w->isWindow()) {
            // Any other visible control must fit with a right margin equal to its left offset, and
            // the editor must start below it.
            width = std::max(width, w->x() + w->width() + w->x());
            bottom = std::max(bottom, w->y() + w->height());
        }
    // The editor starts 70 pixels down, under what stands above it, and
    // ends 70 pixels above the bottom, below which the buttons stand.
    const int buttons = std::max({ok ? ok->height() : 0, cancel ? cancel->height() : 0, font ? font->height() : 0});
    // With no other controls, an editor hint of 60 and buttons 23 high, the minimum height is 70 +
    // 60 + 70 = 200.
    const int height = std::max(bottom, 70) + m_pEditor->minimumSizeHint().height() + std::max(70, buttons + 10);
    setMinimumSize(width, height);
}

void CCommentDlg::resizeEvent(QResizeEvent* event)
{
    CMarkToolDialog::resizeEvent(event);
    Layout();
}

void CCommentDlg::Layout()
{
    if (!m_pEditor)
        return;
    const int W = width(), B = height();
    // The editor keeps 30 pixels on each side, 70 above and 70 below, so a 400 by 300 window gives
    // it 340 by 160 at (30, 70).
    m_pEditor->setGeometry(30, 70, std::max(0, W - 60), std::max(0, B - 140));
    QWidget* ok = DialogBuilder::findControl(this, 1);
    QWidget* cancel = DialogBuilder::findControl(this, 2);
    QWidget* font = DialogBuilder::findControl(this, ids::ctl::CommentFont);
    if (ok)
        ok->move(50, B - 10 - ok->height());
    if (font)
        font->move(W - 50 - font->width(), B - 10 - font->height());
    // Cancel's left edge lies halfway between OK's and Font's, matching the width
    // KeepControlsInside reserves.
    if (cancel && ok && font)
        cancel->move((ok->x() + font->x()) / 2, B - 10 - cancel->height());
    update();
}

void CCommentDlg::OnFont()
{
    CFarrowDoc* doc = Document();
    if (!doc || !m_pEditor)
        return;
    QFont chosen;
    CDocumentAnnotations& part = AnnotationsOf(*doc);
    // The font and colour go into the document at once, even if the dialog is later cancelled;
    // only the text waits for OK.
    DocColor color = part.m_crCommentColor;
    if (!ChooseFontAndColor(this, StartFont(m_pEditor), color, chosen))
        return;
    FontToDoc(chosen, part.m_fontComment);
    part.m_crCommentColor = color;
    m_pEditor->setFont(chosen);
}

void CCommentDlg::accept()
{
    // The text is saved only when the view is a CFarrowView; the window ends either way.
    if (auto* view = qobject_cast<CFarrowView*>(m_pView.data())) {
        view->m_windowsOpen.m_bCommentOpen = false;
        if (CFarrowDoc* doc = Document(); doc && m_pEditor)
            AnnotationsOf(*doc).m_strComment = m_pEditor->toPlainText().toStdString();
    }
    EndDialogWindow();
}

void CCommentDlg::reject()
{
    // Cancel leaves the document's comment as it was, but a font chosen in the meantime stays.
    if (auto* view = qobject_cast<CFarrowView*>(m_pView.data()))
        view->m_windowsOpen.m_bCommentOpen = false;
    EndDialogWindow();
}
