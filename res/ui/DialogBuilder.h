#pragma once
// Builds a window from a dialog template of the resource library: the
// template's font, caption and frame, a client area of the template's size,
// and one standard control per template entry, each placed from dialog
// units (DialogUnits) and tagged with its numeric id so the dialog class
// finds it again by number. Every control shown lies inside the client
// area, whatever the font: where the template, the rounding of dialog units
// or a box's own height puts one past the right or bottom edge, the client
// area grows to hold it with the template's own margin beyond it. A dialog class may put a widget of its own where
// a control stands, either before building (setFactory) or afterwards
// (replaceControl, which takes over the control's place and id).
//
//   DialogBuilder builder(*resources().dialogTemplate(ids::dlg::About));
//   builder.setFactory(ids::ctl::AboutCredits, [](QWidget* parent, const DialogControl&) {
//       return new CreditsWidget(parent);
//   });
//   builder.build(this);
//   auto* credits = DialogBuilder::control<CreditsWidget>(this, ids::ctl::AboutCredits);
//
// Kinds and the widgets they become: pushbutton QPushButton, checkbox
// QCheckBox, radio QRadioButton (a "group" style starts a new exclusive
// QButtonGroup, as the group style does for radio buttons), edit QLineEdit
// or, with "multiline", QPlainTextEdit, static QLabel, groupbox QGroupBox,
// slider QSlider, listbox QListWidget, listview QTreeWidget ("report") or
// QListWidget, combobox QComboBox, spin UpDownControl, progress
// QProgressBar, richedit QTextEdit, custom a plain QWidget placeholder.

#include "res/DialogUnits.h"
#include "res/ResourceTypes.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <map>

namespace lumavo::res {
class ResourceLibrary;
}

namespace lumavo::ui {

class DialogBuilder {
public:
    using Factory = std::function<QWidget*(QWidget* parent, const res::DialogControl& control)>;

    // `images` supplies the pictures of bitmap and icon controls; the
    // process-wide library when null.
    explicit DialogBuilder(const res::DialogTemplate& dialogTemplate, const res::ResourceLibrary* images = nullptr);

    // The widget for control `controlId` comes from `factory` instead of the
    // standard one; a factory that returns null leaves the standard control.
    void setFactory(int controlId, Factory factory);

    QFont font() const { return m_font; }
    // The units of the template's font as `dialog` resolves it.
    static DialogUnits unitsFor(const QWidget* dialog);

    // Lays the template out on `dialog`, which has no controls yet. A
    // top-level `dialog` gets the template's window frame; with the "child"
    // style it stays a child widget.
    void build(QWidget* dialog) const;

    static constexpr const char* kIdProperty = "lumavoControlId";

    // The control with `id` among the direct children of `dialog`, the
    // first one when several share the id; null when there is none.
    static QWidget* findControl(const QWidget* dialog, int id);
    static QList<QWidget*> findControls(const QWidget* dialog, int id);
    template <class T>
    static T* control(const QWidget* dialog, int id)
    {
        return qobject_cast<T*>(findControl(dialog, id));
    }
    // The id a builder gave `widget`; -1 for none.
    static int controlId(const QWidget* widget);
    // Puts `replacement` where control `id` stands (geometry, id, stacking,
    // visibility) and deletes the control. Returns `replacement`, or null
    // when the dialog has no such control (the replacement is then left
    // untouched and stays the caller's).
    static QWidget* replaceControl(QWidget* dialog, int id, QWidget* replacement);

private:
    QWidget* createControl(QWidget* dialog, const res::DialogControl& c) const;
    // `client` grown to hold every control of `dialog` that is not hidden,
    // leaving beyond the right and bottom the margin the controls keep from
    // the left and top edges.
    static QSize clientFor(const QWidget* dialog, QSize client);

    const res::DialogTemplate& m_template;
    const res::ResourceLibrary* m_images;
    QFont m_font;
    std::map<int, Factory> m_factories;
};

// Builds template `templateId` of `library` on `dialog`; false when the
// library has no such template.
bool buildDialog(QWidget* dialog, int templateId, const res::ResourceLibrary* library = nullptr);

}  // namespace lumavo::ui
