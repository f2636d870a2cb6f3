// The dialog builder on real widgets: dialog units from font metrics, the
// templates of the resource library, every control kind, lookups by id and
// dialogs putting their own widgets in place of controls.

#include "TestResources.h"

#include "res/DialogUnits.h"
#include "res/ResourceIds.h"
#include "res/ui/DialogBuilder.h"
#include "res/ui/UpDownControl.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

using namespace lumavo::res;
using namespace lumavo::ui;

TEST(DialogUnits, MulDivRoundsHalvesAwayFromZero) {
    struct Case {
        int a, b, c, expected;
    };
    const Case cases[] = {
        {7, 6, 4, 11},   {5, 6, 4, 8},      {-7, 6, 4, -11}, {6, 6, 4, 9},   {176, 13, 8, 286},
        {14, 13, 8, 23}, {3, 13, 8, 5},     {1, 13, 8, 2},   {0, 13, 8, 0},  {7, 6, -4, -11},
        {5, 5, 0, 0},    {46341, 46341, 2, 1073744141},
    };
    for (const Case& c : cases) EXPECT_EQ(mulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(DialogUnits, QuarterAverageWidthAndEighthHeight) {
    const DialogUnits units{6, 13};
    EXPECT_EQ(units.toPixels(QRect(7, 176, 50, 14)), QRect(11, 286, 75, 23));
    EXPECT_EQ(units.toPixels(QSize(185, 197)), QSize(278, 320));
    EXPECT_EQ(units.toPixelsX(4), 6);
    EXPECT_EQ(units.toPixelsY(8), 13);

    const QFont font = dialogFont("MS Sans Serif", 8);
    const QFontMetrics metrics(font);
    const DialogUnits measured = DialogUnits::fromFont(font);
    EXPECT_EQ(measured.baseY, metrics.height());
    // The average of the 52 letters, rounded; close to the font's own average.
    const int letters = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(measured.baseX, (letters * 2 + 52) / 104);
    EXPECT_GT(measured.baseX, 2);
    EXPECT_NEAR(measured.baseX, metrics.averageCharWidth(), 3);
}

TEST(DialogBuilder, AboutTemplateOnARealDialog) {
    QDialog dialog;
    ASSERT_TRUE(buildDialog(&dialog, ids::dlg::About, &builtLibrary()));
    EXPECT_EQ(dialog.font().pointSize(), 8);
    const DialogUnits units = DialogBuilder::unitsFor(&dialog);
    EXPECT_EQ(dialog.size(), units.toPixels(QSize(512, 224)));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "no resizing border";
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint) << "the About box has no caption";
    EXPECT_EQ(dialog.property("lumavoTemplateId").toInt(), ids::dlg::About);

    auto* credits = DialogBuilder::control<QLabel>(&dialog, ids::ctl::AboutCredits);
    ASSERT_NE(credits, nullptr);
    const QRect r = units.toPixels(QRect(0, 0, 508, 219));
    EXPECT_EQ(credits->geometry(), r);
    EXPECT_EQ(credits->frameShape(), QFrame::Box);

    // The black frame is drawn where the template puts it.
    dialog.show();
    const QImage shot = dialog.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(r.x(), r.y() + r.height() / 2)), QColor(Qt::black));
    EXPECT_EQ(QColor(shot.pixel(r.x() + r.width() - 1, r.y() + r.height() / 2)), QColor(Qt::black));
    EXPECT_NE(QColor(shot.pixel(r.x() + r.width() / 2, r.y() + r.height() / 2)), QColor(Qt::black));
}

TEST(DialogBuilder, KeyHelpPagePutInPlaceOfItsStatic) {
    QDialog dialog;
    ASSERT_TRUE(buildDialog(&dialog, ids::dlg::KeyHelp, &builtLibrary()));
    EXPECT_EQ(dialog.windowTitle(), "KeyHelp");
    EXPECT_EQ(dialog.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    const DialogUnits units = DialogBuilder::unitsFor(&dialog);

    const QList<QWidget*> pictures = DialogBuilder::findControls(&dialog, -1);
    ASSERT_EQ(pictures.size(), 1);
    auto* picture = qobject_cast<QLabel*>(pictures[0]);
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->pixmap().isNull());
    EXPECT_EQ(picture->geometry(), units.toPixels(QRect(0, 0, 166, 354)));

    QPointer<QLabel> placeholder = DialogBuilder::control<QLabel>(&dialog, ids::ctl::KeyHelpPage);
    ASSERT_FALSE(placeholder.isNull());
    EXPECT_EQ(placeholder->text(), "Static");
    const QRect where = placeholder->geometry();
    EXPECT_EQ(where, units.toPixels(QRect(167, 0, 294, 354)));

    auto* page = new QTextBrowser;
    EXPECT_EQ(DialogBuilder::replaceControl(&dialog, ids::ctl::KeyHelpPage, page), page);
    EXPECT_TRUE(placeholder.isNull()) << "the static is gone";
    EXPECT_EQ(page->parentWidget(), &dialog);
    EXPECT_EQ(page->geometry(), where);
    EXPECT_EQ(DialogBuilder::findControl(&dialog, ids::ctl::KeyHelpPage), page);
    page->setHtml(builtLibrary().keyHelpPage());
    EXPECT_TRUE(page->toPlainText().contains("Ctrl＋8"));
    EXPECT_TRUE(page->toPlainText().contains("100× Image to show"));

    QTextBrowser stray;
    EXPECT_EQ(DialogBuilder::replaceControl(&dialog, 4242, &stray), nullptr);
    EXPECT_EQ(stray.parentWidget(), nullptr);
}

namespace {

DialogControl control(int id, const char* kind, QRect rect, QStringList styles = {}, const char* text = "") {
    DialogControl c;
    c.id = id;
    c.kind = kind;
    c.rect = rect;
    c.styles = styles;
    c.text = text;
    return c;
}

DialogTemplate everyKind() {
    DialogTemplate t;
    t.id = 900;
    t.caption = "Every kind";
    t.size = QSize(300, 200);
    t.fontName = "MS Sans Serif";
    t.fontPointSize = 8;
    t.styles = {"popup", "caption", "sysmenu", "thickframe"};
    t.controls = {
        control(1, "groupbox", {2, 2, 120, 80}, {}, "Mode"),
        control(10, "radio", {8, 14, 50, 10}, {"group", "tabstop"}, "Add"),
        control(11, "radio", {8, 26, 50, 10}, {}, "Delete"),
        control(12, "radio", {8, 40, 50, 10}, {"group"}, "R"),
        control(13, "radio", {8, 52, 50, 10}, {}, "G"),
        control(20, "pushbutton", {130, 180, 50, 14}, {"default"}, "OK"),
        control(21, "checkbox", {130, 10, 60, 10}, {}, "Contrast"),
        control(22, "edit", {130, 24, 40, 12}, {"number"}),
        control(23, "edit", {130, 40, 80, 40}, {"multiline", "readonly"}, "text"),
        control(24, "static", {200, 10, 40, 8}, {"center"}, "&Label"),
        control(25, "slider", {130, 90, 100, 15}, {"notick"}),
        control(26, "listbox", {2, 90, 120, 60}),
        control(27, "listview", {2, 150, 120, 40}, {"report"}),
        control(28, "combobox", {200, 24, 60, 80}, {"dropdownlist"}),
        control(29, "spin", {172, 24, 10, 12}),
        control(30, "progress", {130, 110, 100, 10}),
        control(31, "richedit", {130, 125, 100, 30}),
        control(32, "custom", {240, 40, 50, 50}),
        control(33, "pushbutton", {190, 180, 50, 14}, {"disabled"}, "Apply"),
        control(34, "static", {250, 10, 40, 8}, {"hidden"}, "secret"),
        control(35, "static", {250, 100, 20, 8}, {}, "<<"),
        control(35, "static", {275, 100, 20, 8}, {}, ">>"),
    };
    return t;
}

}  // namespace

TEST(DialogBuilder, EveryControlKindAtItsPlace) {
    const DialogTemplate t = everyKind();
    QDialog dialog;
    DialogBuilder(t, &builtLibrary()).build(&dialog);
    const DialogUnits units = DialogBuilder::unitsFor(&dialog);
    EXPECT_EQ(dialog.size(), units.toPixels(t.size));
    EXPECT_NE(dialog.minimumSize(), dialog.maximumSize()) << "a resizing border lets the dialog grow";
    EXPECT_EQ(dialog.windowTitle(), "Every kind");

    EXPECT_NE(DialogBuilder::control<QGroupBox>(&dialog, 1), nullptr);
    EXPECT_NE(DialogBuilder::control<QCheckBox>(&dialog, 21), nullptr);
    EXPECT_NE(DialogBuilder::control<QLineEdit>(&dialog, 22), nullptr);
    EXPECT_NE(DialogBuilder::control<QPlainTextEdit>(&dialog, 23), nullptr);
    EXPECT_NE(DialogBuilder::control<QLabel>(&dialog, 24), nullptr);
    EXPECT_NE(DialogBuilder::control<QSlider>(&dialog, 25), nullptr);
    EXPECT_NE(DialogBuilder::control<QListWidget>(&dialog, 26), nullptr);
    EXPECT_NE(DialogBuilder::control<QTreeWidget>(&dialog, 27), nullptr);
    EXPECT_NE(DialogBuilder::control<QComboBox>(&dialog, 28), nullptr);
    EXPECT_NE(DialogBuilder::control<UpDownControl>(&dialog, 29), nullptr);
    EXPECT_NE(DialogBuilder::control<QProgressBar>(&dialog, 30), nullptr);
    EXPECT_NE(DialogBuilder::control<QTextEdit>(&dialog, 31), nullptr);
    EXPECT_NE(DialogBuilder::findControl(&dialog, 32), nullptr);
    EXPECT_EQ(DialogBuilder::findControl(&dialog, 99), nullptr);
    EXPECT_EQ(DialogBuilder::findControls(&dialog, 35).size(), 2);

    for (const DialogControl& c : t.controls) {
        QWidget* w = DialogBuilder::findControls(&dialog, c.id).value(c.id == 35 && c.text == ">>" ? 1 : 0);
        ASSERT_NE(w, nullptr) << c.id;
        EXPECT_EQ(DialogBuilder::controlId(w), c.id);
        const QRect expected = units.toPixels(c.rect);
        if (c.kind == "combobox") {
            EXPECT_EQ(w->pos(), expected.topLeft());
            EXPECT_EQ(w->width(), expected.width());
            EXPECT_EQ(w->height(), w->sizeHint().height()) << "the drop-down list is not part of the box";
        } else {
            EXPECT_EQ(w->geometry(), expected) << c.id;
        }
    }

    EXPECT_TRUE(DialogBuilder::control<QPushButton>(&dialog, 20)->isDefault());
    EXPECT_FALSE(DialogBuilder::findControl(&dialog, 33)->isEnabled());
    EXPECT_TRUE(DialogBuilder::findControl(&dialog, 34)->isHidden());
    EXPECT_TRUE(DialogBuilder::control<QPlainTextEdit>(&dialog, 23)->isReadOnly());
    EXPECT_FALSE(DialogBuilder::control<QComboBox>(&dialog, 28)->isEditable());
    EXPECT_EQ(DialogBuilder::control<QSlider>(&dialog, 25)->tickPosition(), QSlider::NoTicks);
    EXPECT_EQ(DialogBuilder::control<QLabel>(&dialog, 24)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

    // Digits only in a number edit.
    auto* number = DialogBuilder::control<QLineEdit>(&dialog, 22);
    QString text = "12a";
    int pos = 0;
    EXPECT_EQ(number->validator()->validate(text, pos), QValidator::Invalid);
    text = "125";
    EXPECT_EQ(number->validator()->validate(text, pos), QValidator::Acceptable);

    // The group box lies under the radio buttons it frames.
    EXPECT_EQ(dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).first(),
              DialogBuilder::findControl(&dialog, 1));
}

// The client area holds every control the dialog shows: a control that the
// template puts on or past the right or bottom edge, or that is taller than
// its template rectangle, makes the dialog grow by as much as it sticks out
// and the margin the controls keep from the left and top edges; a hidden
// control does not.
TEST(DialogBuilder, TheClientAreaHoldsEveryControlShown) {
    struct Case {
        const char* what;
        QSize size;
        std::vector<DialogControl> controls;
        // The client size in pixels, from the units of the dialog's font.
        std::function<QSize(const DialogUnits&, const QWidget& dialog)> expected;
    };
    const auto px = [](const DialogUnits& u, int w, int h) { return QSize(u.toPixelsX(w), u.toPixelsY(h)); };
    const Case cases[] = {
        {"every control inside", {119, 311},
         {control(1, "listview", {7, 7, 97, 256}, {"icon"}), control(2, "pushbutton", {7, 271, 46, 14}, {}, "B")},
         [&](const DialogUnits& u, const QWidget&) { return px(u, 119, 311); }},
        {"buttons standing on the bottom edge", {119, 311},
         {control(1, "listview", {7, 7, 97, 256}, {"icon"}), control(2, "pushbutton", {7, 311, 40, 14}, {}, "Open"),
          control(3, "pushbutton", {57, 311, 40, 14}, {}, "Refresh")},
         [&](const DialogUnits& u, const QWidget&) {
             return QSize(u.toPixelsX(119), u.toPixelsY(311) + u.toPixelsY(14) + u.toPixelsY(7));
         }},
        {"the same buttons hidden", {119, 311},
         {control(1, "listview", {7, 7, 97, 256}, {"icon"}),
          control(2, "pushbutton", {7, 311, 40, 14}, {"hidden"}, "Open"),
          control(3, "pushbutton", {57, 311, 40, 14}, {"hidden"}, "Refresh")},
         [&](const DialogUnits& u, const QWidget&) { return px(u, 119, 311); }},
        {"a button past the right edge", {100, 40},
         {control(1, "static", {5, 9, 60, 8}, {}, "Name"), control(2, "pushbutton", {90, 20, 50, 14}, {}, "Go")},
         [&](const DialogUnits& u, const QWidget&) {
             return QSize(u.toPixelsX(90) + u.toPixelsX(50) + u.toPixelsX(5), u.toPixelsY(40));
         }},
        {"a box taller than its template rectangle at the bottom", {100, 30},
         {control(1, "static", {4, 4, 60, 8}, {}, "Width"), control(2, "combobox", {4, 26, 50, 4}, {"dropdown"})},
         [&](const DialogUnits& u, const QWidget& dialog) {
             const QWidget* box = DialogBuilder::findControl(&dialog, 2);
             return QSize(u.toPixelsX(100), u.toPixelsY(26) + box->sizeHint().height() + u.toPixelsY(4));
         }},
    };
    for (const Case& c : cases) {
        for (const int points : {8, 12, 17}) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(points) + " pt");
            DialogTemplate t;
            t.id = 901;
            t.size = c.size;
            t.fontName = "MS Sans Serif";
            t.fontPointSize = points;
            t.styles = {"popup", "caption", "sysmenu", "modalframe"};
            t.controls = c.controls;
            QDialog dialog;
            DialogBuilder(t, &builtLibrary()).build(&dialog);
            const DialogUnits units = DialogBuilder::unitsFor(&dialog);
            EXPECT_EQ(dialog.size(), c.expected(units, dialog));
            EXPECT_EQ(dialog.minimumSize(), dialog.size());
            EXPECT_EQ(dialog.maximumSize(), dialog.size());
            for (const DialogControl& d : c.controls) {
                const QWidget* w = DialogBuilder::findControl(&dialog, d.id);
                ASSERT_NE(w, nullptr);
                if (!d.hasStyle("hidden"))
                    EXPECT_TRUE(dialog.rect().contains(w->geometry())) << d.id;
                if (d.kind != "combobox")
                    EXPECT_EQ(w->geometry(), units.toPixels(d.rect)) << "controls stay where the template puts them";
            }
        }
    }
}

TEST(DialogBuilder, GroupStyleStartsANewRadioGroup) {
    const DialogTemplate t = everyKind();
    QDialog dialog;
    DialogBuilder(t, &builtLibrary()).build(&dialog);
    auto* add = DialogBuilder::control<QRadioButton>(&dialog, 10);
    auto* del = DialogBuilder::control<QRadioButton>(&dialog, 11);
    auto* red = DialogBuilder::control<QRadioButton>(&dialog, 12);
    auto* green = DialogBuilder::control<QRadioButton>(&dialog, 13);
    ASSERT_TRUE(add && del && red && green);
    EXPECT_EQ(add->group(), del->group());
    EXPECT_EQ(red->group(), green->group());
    EXPECT_NE(add->group(), red->group());
    EXPECT_EQ(add->group()->id(del), 11);
    add->click();
    red->click();
    EXPECT_TRUE(add->isChecked());
    EXPECT_TRUE(red->isChecked());
    del->click();
    EXPECT_FALSE(add->isChecked());
    EXPECT_TRUE(del->isChecked());
    EXPECT_TRUE(red->isChecked()) << "the other group keeps its choice";
}

TEST(DialogBuilder, FactoryGivesTheDialogsOwnWidget) {
    const DialogTemplate* about = builtLibrary().dialogTemplate(ids::dlg::About);
    ASSERT_NE(about, nullptr);
    QDialog dialog;
    DialogBuilder builder(*about, &builtLibrary());
    const DialogControl* seen = nullptr;
    builder.setFactory(ids::ctl::AboutCredits, [&seen](QWidget* parent, const DialogControl& c) -> QWidget* {
        seen = &c;
        return new QTextBrowser(parent);
    });
    builder.build(&dialog);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->id, ids::ctl::AboutCredits);
    auto* mine = DialogBuilder::control<QTextBrowser>(&dialog, ids::ctl::AboutCredits);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->geometry(), DialogBuilder::unitsFor(&dialog).toPixels(QRect(0, 0, 508, 219)));

    // A factory that declines leaves the standard control.
    QDialog plain;
    DialogBuilder declining(*about, &builtLibrary());
    declining.setFactory(ids::ctl::AboutCredits, [](QWidget*, const DialogControl&) -> QWidget* { return nullptr; });
    declining.build(&plain);
    EXPECT_NE(DialogBuilder::control<QLabel>(&plain, ids::ctl::AboutCredits), nullptr);

    QDialog none;
    EXPECT_FALSE(buildDialog(&none, 4242, &builtLibrary()));
}

TEST(DialogBuilder, UpDownControlStepsWithinItsRange) {
    UpDownControl spin;
    spin.resize(16, 24);
    spin.setRange(5, 1);
    EXPECT_EQ(spin.minimum(), 1);
    EXPECT_EQ(spin.maximum(), 5);
    EXPECT_EQ(spin.value(), 1);
    int reported = 0;
    QObject::connect(&spin, &UpDownControl::valueChanged, [&reported](int v) { reported = v; });
    spin.upButton()->click();
    EXPECT_EQ(spin.value(), 2);
    EXPECT_EQ(reported, 2);
    spin.setValue(9);
    EXPECT_EQ(spin.value(), 5);
    spin.upButton()->click();
    EXPECT_EQ(spin.value(), 5);
    spin.downButton()->click();
    EXPECT_EQ(spin.value(), 4);
}
