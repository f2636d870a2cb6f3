/*
 * Builds the key-help dialog from its template, puts a text browser that does not follow links in
 * place of the template's page control, and fills it with the library's key-help HTML or a plain
 * not-found message.
 */
#include "view/KeyHelpDlg.h"

#include "res/ResourceIds.h"
#include "res/ResourceLibrary.h"
#include "res/ui/DialogBuilder.h"

#include <QTextBrowser>

namespace ids = lumavo::res::ids;
using lumavo::ui::DialogBuilder;

CKeyHelpDlg::CKeyHelpDlg(QWidget* parent) : QDialog(parent)
{
    if (!lumavo::ui::buildDialog(this, ids::dlg::KeyHelp))
        return;
    auto* page = new QTextBrowser(this);
    page->setOpenLinks(false);
    page->setFrameShape(QFrame::StyledPanel);
    page->setFrameShadow(QFrame::Sunken);
    // Without the static control the window shows without its page.
    if (!DialogBuilder::replaceControl(this, ids::ctl::KeyHelpPage, page)) {
        // The browser was never handed to the dialog, so it is freed here and m_page stays null.
        delete page;
        return;
    }
    m_page = page;
    const QString html = lumavo::res::resources().keyHelpPage();
    if (html.isEmpty())
        page->setPlainText(QStringLiteral("The page \"%1\" cannot be found.").arg(QLatin1String(ids::kKeyHelpPage)));
    else
        page->setHtml(html);
}
