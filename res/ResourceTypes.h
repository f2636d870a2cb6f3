#pragma once
// The resources of the user-interface resource library as the program sees
// them: menus, accelerator tables, toolbars and dialog templates. Texts keep
// the resource conventions: '&' marks a mnemonic and "&&" a literal '&'; in
// a menu item a TAB separates the caption from the shortcut text.

#include <QImage>
#include <QKeySequence>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <vector>

namespace lumavo::res {

struct MenuItem {
    QString text;  // caption, "\t" shortcut text
    int id = 0;    // command id; 0 for pop-ups and separators
    bool separator = false;
    bool popup = false;  // a pop-up: `items` holds its entries
    bool grayed = false;
    bool checked = false;
    std::vector<MenuItem> items;

    QString caption() const { return text.section(u'\t', 0, 0); }
    QString shortcutText() const { return text.section(u'\t', 1); }
    // The key the shortcut text names ("F4", "Ctrl+W", "Page Up", "Delete",
    // "Space"); empty without one or when the text names no single key.
    QKeySequence shortcut() const;
};

struct Menu {
    int id = 0;
    std::vector<MenuItem> items;  // the menu bar's pop-ups
};

struct Accelerator {
    QKeySequence key;
    int command = 0;
};

struct AcceleratorTable {
    int id = 0;
    std::vector<Accelerator> entries;
};

struct ToolbarButton {
    int command = 0;  // 0 for a separator
    bool separator = false;
    QImage image;  // buttonSize; null for a separator
};

// A toolbar slot that a bar turns into a separator holding a control (the
// zoom slider bar). Width in average character widths of the bar's font, top
// offset in pixels; a slot without a kind is empty space.
struct ToolbarSlotControl {
    int slot = 0;
    int width = 0;
    QString kind;  // "", "edit", "static", "slider"
    int id = 0;
    QString text;
    int top = 0;
    int heightLines = 0;  // requested height in line heights, 0 = the control's own
    QStringList styles;
};

struct Toolbar {
    int id = 0;
    QSize buttonSize;
    std::vector<ToolbarButton> buttons;  // in order, separators included
    std::vector<ToolbarSlotControl> slotControls;

    int buttonCount() const;            // buttons that are not separators
    std::vector<int> commands() const;  // their commands, in order
};

// One control of a dialog template. `rect` is x, y, width, height in dialog
// units. Kinds: pushbutton, checkbox, radio, edit, static, groupbox, slider,
// listbox, listview, combobox, spin, progress, richedit, custom.
struct DialogControl {
    int id = -1;  // -1 for a static that nothing refers to
    QString kind;
    QString text;
    QRect rect;
    QStringList styles;
    int image = 0;  // bitmap or icon id of a picture static or button

    bool hasStyle(const QString& style) const { return styles.contains(style); }
};

struct DialogTemplate {
    int id = 0;
    QString caption;
    QSize size;  // client size in dialog units
    QString fontName;
    int fontPointSize = 8;
    QStringList styles;  // popup, child, caption, sysmenu, modalframe, thickframe, toolwindow, ...
    std::vector<DialogControl> controls;

    bool hasStyle(const QString& style) const { return styles.contains(style); }
    const DialogControl* control(int controlId) const;  // the first control with that id
};

struct CursorImage {
    QImage image;
    QPoint hotSpot;
    bool isNull() const { return image.isNull(); }
};

// The two halves of a command string "prompt\ntooltip".
QString promptPart(const QString& commandString);
QString tooltipPart(const QString& commandString);

}  // namespace lumavo::res
