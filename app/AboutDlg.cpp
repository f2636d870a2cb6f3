/*
 * Builds the About dialog from its resource template and puts a credits control, filled with the
 * credits text, in place of the template's credits control. A left-button release anywhere on the
 * dialog closes it.
 */
#include "app/AboutDlg.h"

#include "app/SmallControls.h"
#include "res/ResourceIds.h"
#include "res/ResourceLibrary.h"
#include "res/ui/DialogBuilder.h"

#include <QMouseEvent>

namespace lumavo::app {

namespace ids = res::ids;

QString CAboutDlg::AboutText()
{
    return QStringLiteral("\tWelcome to Ostrel,Inc. Lumavo\n"
                          "\n"
                          "\rLumavo Version: 5.5.7\n"
                          "\n"
                          "Copyright (C) Ostrel,Inc.\n"
                          "All rights reserved.\n"
                          "\n"
                          "\n"
                          "\rwww.ostrel.com\n"
                          "\n"
                          "\n");
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    const res::DialogTemplate* tmpl = res::resources().dialogTemplate(ids::dlg::About);
    // With no template the dialog stays empty and m_credits stays null, so Credits() returns null.
    if (!tmpl)
        return;
    ui::DialogBuilder builder(*tmpl);
    // The factory makes the builder create a CCreditsStatic for this control id. The template's
    // own description of the control is not used.
    builder.setFactory(ids::ctl::AboutCredits, [](QWidget* dialogParent, const res::DialogControl&) {
        auto* credits = new CCreditsStatic(dialogParent);
        credits->SetText(AboutText());
        return credits;
    });
    builder.build(this);
    // The control is looked up after build(). This gives null when the template has no control of
    // that id.
    m_credits = ui::DialogBuilder::control<CCreditsStatic>(this, ids::ctl::AboutCredits);
    // The credits are rendered once the control has its size.
    if (m_credits)
        m_credits->Prepare();
}

void CAboutDlg::mouseReleaseEvent(QMouseEvent* event)
{
    // Any left-button release closes the dialog. Releases of other buttons leave it open.
    QDialog::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        close();
}

}  // namespace lumavo::app
