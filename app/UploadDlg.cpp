/*
 * Asks for the upload server's host, port, user and password. Host, port and user are read from
 * application settings at construction and written back at destruction; the password is neither
 * read from nor written to settings. Create builds the widgets from the dialog resource and fills
 * them. accept checks the port before taking the fields, and AskUploadServerDialog runs these
 * steps and copies the result out.
 */
#include "app/UploadDlg.h"

#include "res/MessageService.h"
#include "res/ResourceIds.h"
#include "res/ui/DialogBuilder.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSettings>

namespace ids = lumavo::res::ids;
using lumavo::ui::DialogBuilder;

CUploadDlg::CUploadDlg(QWidget* parent) : QDialog(parent)
{
    QSettings profile;
    m_strHost = profile.value(kHostKey, QString()).toString();
    bool ok = false;
    // A missing or non-numeric stored port falls back to 21.
    const int port = profile.value(kPortKey, 21).toInt(&ok);
    m_nPort = ok ? port : 21;
    m_strUser = profile.value(kUserKey, QString()).toString();
    m_strPassword.clear();
}

CUploadDlg::~CUploadDlg()
{
    // This also runs after Cancel; accept has not changed the members then, so the loaded values
    // are written back unchanged.
    QSettings profile;
    profile.setValue(kHostKey, m_strHost);
    profile.setValue(kPortKey, m_nPort);
    profile.setValue(kUserKey, m_strUser);
}

QLineEdit* CUploadDlg::Edit(int id) const { return DialogBuilder::control<QLineEdit>(this, id); }

bool CUploadDlg::Create()
{
    if (!lumavo::ui::buildDialog(this, ids::dlg::Upload))
        return false;
    if (QLineEdit* e = Edit(ids::ctl::ServerHost))
        e->setText(m_strHost);
    if (QLineEdit* e = Edit(ids::ctl::ServerPort))
        e->setText(QString::number(m_nPort));
    if (QLineEdit* e = Edit(ids::ctl::ServerUser))
        e->setText(m_strUser);
    if (QLineEdit* e = Edit(ids::ctl::ServerPassword)) {
        e->setEchoMode(QLineEdit::Password);
        e->clear();
    }
    // Each button is connected only when the built dialog has it.
    if (auto* ok = DialogBuilder::control<QAbstractButton>(this, 1))
        connect(ok, &QAbstractButton::clicked, this, [this] { accept(); });
    if (auto* cancel = DialogBuilder::control<QAbstractButton>(this, 2))
        connect(cancel, &QAbstractButton::clicked, this, [this] { reject(); });
    return true;
}

void CUploadDlg::accept()
{
    // The fields are taken only once the port passes, so a bad port keeps the dialog open with
    // nothing changed.
    int port = m_nPort;
    if (!TakePortField(this, Edit(ids::ctl::ServerPort), port))
        return;
    m_nPort = port;
    if (QLineEdit* e = Edit(ids::ctl::ServerHost))
        m_strHost = e->text();
    if (QLineEdit* e = Edit(ids::ctl::ServerUser))
        m_strUser = e->text();
    if (QLineEdit* e = Edit(ids::ctl::ServerPassword))
        m_strPassword = e->text();
    QDialog::accept();
}

bool TakePortField(QWidget* dialog, QLineEdit* edit, int& port)
{
    // Without a port field the current port stands and the check passes.
    if (!edit)
        return true;
    bool ok = false;
    const int value = edit->text().trimmed().toInt(&ok);
    // Trimmed text must be an integer from 0 to 65535: " 8080 " gives 8080, while "70000" shows
    // the message and selects the text for retyping.
    if (!ok || value < 0 || value > 65535) {
        lumavo::ui::messageService().inform(dialog, QStringLiteral("Please enter an integer."),
                                            lumavo::ui::MessageIcon::Exclamation);
        edit->setFocus();
        edit->selectAll();
        return false;
    }
    port = value;
    return true;
}

bool AskUploadServerDialog(QWidget* parent, std::string& host, int& port, std::string& user, std::string& password)
{
    CUploadDlg dialog(parent);
    // If building fails or the dialog is cancelled, the output arguments are left untouched.
    if (!dialog.Create() || dialog.exec() != QDialog::Accepted)
        return false;
    host = dialog.m_strHost.toStdString();
    port = dialog.m_nPort;
    user = dialog.m_strUser.toStdString();
    password = dialog.m_strPassword.toStdString();
    return true;
}
