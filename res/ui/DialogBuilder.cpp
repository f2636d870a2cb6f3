/*
 * Turns a dialog template into Qt widgets on a given window. build applies the template's font and
 * window flags, then walks the template's controls in order. createControl makes each widget, from
 * a registered factory if one is set for its id, otherwise from a make* helper chosen by its kind.
 * build then places the widget from dialog units and tags it with the kIdProperty id. clientFor
 * then grows the template's size to enclose the visible tagged children. The static find,
 * controlId and replaceControl functions rely only on that id property, so they work on any dialog
 * a builder has laid out.
 */
#include "res/ui/DialogBuilder.h"

#include "res/ResourceLibrary.h"
#include "res/ui/UpDownControl.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QTextEdit>
#include <QTreeWidget>

#include <algorithm>
#include <optional>

namespace lumavo::ui {

using res::DialogControl;

// m_template is a reference, so the template must outlive the builder; a null `images` falls back
// to the process-wide library.
DialogBuilder::DialogBuilder(const res::DialogTemplate& dialogTemplate, const res::ResourceLibrary* images)
    : m_template(dialogTemplate),
      m_images(images ? images : &res::resources()),
      m_font(dialogFont(dialogTemplate.fontName, dialogTemplate.fontPointSize))
{
}

// A second call for the same id replaces the earlier factory.
void DialogBuilder::setFactory(int controlId, Factory factory) { m_factories[controlId] = std::move(factory); }

// The units follow the dialog's current font, so they match the template only after build has set
// m_font on it.
DialogUnits DialogBuilder::unitsFor(const QWidget* dialog) { return DialogUnits::fromMetrics(dialog->fontMetrics()); }

namespace {

// "center" wins over "right"; with neither the text is left-aligned, always combined with the
// given vertical alignment.
Qt::Alignment textAlignment(const DialogControl& c, Qt::Alignment vertical)
{
    Qt::Alignment a = vertical;
    if (c.hasStyle("center"))
        a |= Qt::AlignHCenter;
    else if (c.hasStyle("right"))
        a |= Qt::AlignRight;
    else
        a |= Qt::AlignLeft;
    return a;
}

QWidget* makeStatic(QWidget* parent, const DialogControl& c, const res::ResourceLibrary& images)
{
    auto* label = new QLabel(parent);
    // "centerimage" centres the content vertically; otherwise it sits at the top.
    label->setAlignment(textAlignment(c, c.hasStyle("centerimage") ? Qt::AlignVCenter : Qt::AlignTop));
    // "bitmap" is tested first, so a control with both styles shows a bitmap; bitmaps stretch to
    // the label's size while icons keep their own size.
    if (c.hasStyle("bitmap") || c.hasStyle("icon")) {
        const QImage img = c.hasStyle("bitmap") ? images.bitmap(c.image) : images.iconImage(c.image);
        label->setPixmap(QPixmap::fromImage(img));
        label->setScaledContents(c.hasStyle("bitmap"));
    } else {
        label->setText(c.text);
        // Plain text keeps any markup in the template text from being interpreted.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(!c.hasStyle("simple") && !c.hasStyle("centerimage"));
    }
    // "blackframe" wins over "sunken" and "clientedge".
    if (c.hasStyle("blackframe")) {
        label->setFrameStyle(QFrame::Box | QFrame::Plain);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(pal);
    } else if (c.hasStyle("sunken") || c.hasStyle("clientedge")) {
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    }
    return label;
}

QWidget* makeEdit(QWidget* parent, const DialogControl& c)
{
    if (c.hasStyle("multiline")) {
        auto* edit = new QPlainTextEdit(parent);
        edit->setPlainText(c.text);
        edit->setReadOnly(c.hasStyle("readonly"));
        // Without "autohscroll" lines wrap at the widget's width; with it the wrap mode is left as
        // QPlainTextEdit sets it.
        if (!c.hasStyle("autohscroll"))
            edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        return edit;
    }
    auto* edit = new QLineEdit(c.text, parent);
    edit->setReadOnly(c.hasStyle("readonly"));
    edit->setAlignment(textAlignment(c, Qt::AlignVCenter));
    edit->setFrame(!c.hasStyle("noborder"));
    if (c.hasStyle("password"))
        edit->setEchoMode(QLineEdit::Password);
    // Accepts only the ASCII digits 0 to 9 (no sign), and also the empty string; the validator is
    // parented to the edit.
    if (c.hasStyle("number"))
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    return edit;
}

QWidget* makeList(QWidget* parent, const DialogControl& c)
{
    // Only a "report" listview becomes a tree; it starts with no columns, and undecorated roots
    // make its rows look like a flat table.
    if (c.kind == "listview" && c.hasStyle("report")) {
        auto* tree = new QTreeWidget(parent);
        tree->setRootIsDecorated(false);
        tree->setUniformRowHeights(true);
        tree->setHeaderHidden(c.hasStyle("noheader"));
        tree->setColumnCount(0);
        return tree;
    }
    auto* list = new QListWidget(parent);
    if (c.hasStyle("icon"))
        list->setViewMode(QListView::IconMode);
    if (c.hasStyle("sort"))
        list->setSortingEnabled(true);
    // "extendedsel" wins over "multiplesel"; with neither the list keeps its default selection
    // mode.
    if (c.hasStyle("extendedsel"))
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    else if (c.hasStyle("multiplesel"))
        list->setSelectionMode(QAbstractItemView::MultiSelection);
    return list;
}

QWidget* makeButton(QWidget* parent, const DialogControl& c, const res::ResourceLibrary& images)
{
    if (c.kind == "checkbox") {
        auto* box = new QCheckBox(c.text, parent);
        // "3state" allows the partially checked state.
        box->setTristate(c.hasStyle("3state"));
        return box;
    }
    if (c.kind == "radio")
        return new QRadioButton(c.text, parent);
    if (c.kind == "groupbox")
        return new QGroupBox(c.text, parent);
    auto* button = new QPushButton(c.text, parent);
    button->setDefault(c.hasStyle("default"));
    button->setFlat(c.hasStyle("flat"));
    // An image is used only when the id is nonzero and an icon or bitmap style is present; both
    // styles load it through icon().
    if (c.image != 0 && (c.hasStyle("icon") || c.hasStyle("bitmap")))
        button->setIcon(images.icon(c.image));
    return button;
}

QWidget* makeOther(QWidget* parent, const DialogControl& c)
{
    if (c.kind == "slider") {
        // The range is fixed at 0 to 100; "notick" wins over "both", and the default puts the
        // ticks below.
        auto* slider = new QSlider(c.hasStyle("vertical") ? Qt::Vertical : Qt::Horizontal, parent);
        slider->setRange(0, 100);
        slider->setTickPosition(c.hasStyle("notick") ? QSlider::NoTicks
                                : c.hasStyle("both") ? QSlider::TicksBothSides
                                                     : QSlider::TicksBelow);
        return slider;
    }
    if (c.kind == "combobox") {
        auto* combo = new QComboBox(parent);
        // The combo is editable unless it has the "dropdownlist" style.
        combo->setEditable(!c.hasStyle("dropdownlist"));
        return combo;
    }
    if (c.kind == "spin")
        return new UpDownControl(parent);
    if (c.kind == "progress") {
        auto* bar = new QProgressBar(parent);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        return bar;
    }
    if (c.kind == "richedit") {
        auto* edit = new QTextEdit(parent);
        edit->setPlainText(c.text);
        edit->setReadOnly(c.hasStyle("readonly"));
        return edit;
    }
    // Any kind not matched above, including an unknown one, also ends here.
    return new QWidget(parent);  // custom: the dialog class supplies the real one
}

}  // namespace

QWidget* DialogBuilder::createControl(QWidget* dialog, const DialogControl& c) const
{
    // A factory takes precedence over the kind; its widget is reparented to the dialog whatever
    // parent it was given, and a null result falls through to the standard control.
    const auto factory = m_factories.find(c.id);
    if (factory != m_factories.end())
        if (QWidget* w = factory->second(dialog, c)) {
            w->setParent(dialog);
            return w;
        }
    if (c.kind == "static")
        return makeStatic(dialog, c, *m_images);
    if (c.kind == "edit")
        return makeEdit(dialog, c);
    if (c.kind == "listbox" || c.kind == "listview")
        return makeList(dialog, c);
    if (c.kind == "pushbutton" || c.kind == "checkbox" || c.kind == "radio" || c.kind == "groupbox")
        return makeButton(dialog, c, *m_images);
    return makeOther(dialog, c);
}

void DialogBuilder::build(QWidget* dialog) const
{
    const res::DialogTemplate& t = m_template;
    dialog->setFont(m_font);
    // Stores the template id on the dialog under the "lumavoTemplateId" property.
    dialog->setProperty("lumavoTemplateId", t.id);
    // Window flags and the title are applied only to a top-level dialog without "child";
    // CustomizeWindowHint limits the frame to the hints added here, and without "caption" the
    // window is frameless.
    if (dialog->isWindow() && !t.hasStyle("child")) {
        Qt::WindowFlags flags = (t.hasStyle("toolwindow") ? Qt::Tool : Qt::Dialog) | Qt::CustomizeWindowHint;
        if (t.hasStyle("caption"))
            flags |= Qt::WindowTitleHint;
        else
            flags |= Qt::FramelessWindowHint;
        if (t.hasStyle("sysmenu"))
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        dialog->setWindowFlags(flags);
        dialog->setWindowTitle(t.caption);
    }
    // Taken after setFont so the conversion uses the template's font.
    const DialogUnits units = unitsFor(dialog);
    QButtonGroup* radios = nullptr;
    std::vector<QWidget*> groupBoxes;
    for (const DialogControl& c : t.controls) {
        // The reset comes before the control is created, so a radio button carrying "group" starts
        // the new exclusive group itself.
        if (c.hasStyle("group"))
            radios = nullptr;
        QWidget* w = createControl(dialog, c);
        QRect r = units.toPixels(c.rect);
        // A combo box's rectangle includes its drop-down list; the box
        // itself is as tall as its font makes it.
        if (qobject_cast<QComboBox*>(w))
            r.setHeight(w->sizeHint().height());
        w->setGeometry(r);
        w->setProperty(kIdProperty, c.id);
        // Negative ids keep the id property but get no object name.
        if (c.id >= 0)
            w->setObjectName(QStringLiteral("control%1").arg(c.id));
        w->setEnabled(!c.hasStyle("disabled"));
        w->setVisible(!c.hasStyle("hidden"));
        if (auto* radio = qobject_cast<QRadioButton*>(w)) {
            if (!radios) {
                radios = new QButtonGroup(dialog);
                radios->setExclusive(true);
            }
            // The button id in the group is the control id, so checkedId() reports the template
            // id.
            radios->addButton(radio, c.id);
        }
        // Collected here and lowered after the loop, because the controls a group box frames may
        // come later in the template.
        if (qobject_cast<QGroupBox*>(w))
            groupBoxes.push_back(w);
    }
    // Group boxes only frame the controls drawn over them.
    for (QWidget* box : groupBoxes)
        box->lower();

    // Template size converted to pixels, grown by clientFor to hold the controls as placed.
    const QSize client = clientFor(dialog, units.toPixels(t.size));
    // Only "thickframe" leaves the dialog resizable; otherwise the size is fixed.
    if (t.hasStyle("thickframe"))
        dialog->resize(client);
    else
        dialog->setFixedSize(client);
}

// Only direct, non-window, non-hidden children carrying the id property count. Example: controls
// spanning x 7 to 210 against a client width of 200 give marginX 7 and a width of 217.
QSize DialogBuilder::clientFor(const QWidget* dialog, QSize client)
{
    // The margin the controls keep from the left and top edges; a control
    // past the right or bottom edge gets as much beyond it.
    std::optional<QRect> shown;
    int marginX = 0, marginY = 0;
    for (const QWidget* w : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->isWindow() || w->isHidden() || !w->property(kIdProperty).isValid())
            continue;
        const QRect r = w->geometry();
        // The first counted control seeds both margins; later ones can only lower them.
        marginX = shown ? std::min(marginX, r.x()) : r.x();
        marginY = shown ? std::min(marginY, r.y()) : r.y();
        shown = shown ? shown->united(r) : r;
    }
    // With no counted control the template's size stands unchanged.
    if (!shown)
        return client;
    // The size only grows, never shrinks; a negative margin adds nothing.
    if (shown->x() + shown->width() > client.width())
        client.setWidth(shown->x() + shown->width() + std::max(0, marginX));
    if (shown->y() + shown->height() > client.height())
        client.setHeight(shown->y() + shown->height() + std::max(0, marginY));
    return client;
}

QList<QWidget*> DialogBuilder::findControls(const QWidget* dialog, int id)
{
    QList<QWidget*> out;
    // A null dialog yields an empty list.
    if (!dialog)
        return out;
    // Untagged children report -1, so asking for id -1 also returns them.
    for (QWidget* w : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (controlId(w) == id)
            out << w;
    return out;
}

QWidget* DialogBuilder::findControl(const QWidget* dialog, int id)
{
    const QList<QWidget*> all = findControls(dialog, id);
    // The first match in the dialog's child order.
    return all.isEmpty() ? nullptr : all.first();
}

int DialogBuilder::controlId(const QWidget* widget)
{
    // A null widget or one without the property both give -1.
    const QVariant v = widget ? widget->property(kIdProperty) : QVariant();
    return v.isValid() ? v.toInt() : -1;
}

QWidget* DialogBuilder::replaceControl(QWidget* dialog, int id, QWidget* replacement)
{
    QWidget* old = findControl(dialog, id);
    // Replacing a control with itself returns it unchanged; a missing control or null replacement
    // returns null and leaves the replacement alone.
    if (!old || !replacement || old == replacement)
        return old == replacement ? replacement : nullptr;
    // setParent hides the widget, so visibility is restored from the old control below.
    replacement->setParent(dialog);
    replacement->setGeometry(old->geometry());
    replacement->setProperty(kIdProperty, id);
    replacement->setObjectName(old->objectName());
    // Stacking under the old control and then deleting it leaves the replacement at the old z
    // position.
    replacement->stackUnder(old);
    replacement->setVisible(!old->isHidden());
    // The replacement takes the old control's place in the tab order.
    if (old->focusPolicy() & Qt::TabFocus)
        QWidget::setTabOrder(old, replacement);
    // Deleting removes the old control from the children, so later lookups by id find the
    // replacement.
    delete old;
    return replacement;
}

bool buildDialog(QWidget* dialog, int templateId, const res::ResourceLibrary* library)
{
    // A null library means the process-wide one; the temporary builder only lives through the
    // synchronous build.
    const res::ResourceLibrary& lib = library ? *library : res::resources();
    const res::DialogTemplate* t = lib.dialogTemplate(templateId);
    if (!t)
        return false;
    DialogBuilder(*t, &lib).build(dialog);
    return true;
}

}  // namespace lumavo::ui
