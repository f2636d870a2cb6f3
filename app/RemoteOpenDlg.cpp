/*
 * Builds the remote-open dialog from its resource template, fills its edits from the remembered
 * values, and keeps the FTP and HTTP radio buttons in step with which edits are enabled. It checks
 * the port and text lengths before taking the texts back. Create must run first, because ApplyWay,
 * the way handlers and accept all find their controls by id and skip any that are absent. Values
 * then reports the fields as last confirmed, with the mode taken from m_bFtpWay.
 */
#include "app/RemoteOpenDlg.h"

#include "app/UploadDlg.h"
#include "res/MessageService.h"
#include "res/ResourceIds.h"
#include "res/ui/DialogBuilder.h"

#include <QAbstractButton>
#include <QLineEdit>

namespace ids = lumavo::res::ids;
using lumavo::app::RemoteOpenValues;
using lumavo::ui::DialogBuilder;

namespace {

// The FTP edits, in their order, then the URL edit.
constexpr int kFtpEdits[] = {ids::ctl::ServerHost, ids::ctl::ServerPort, ids::ctl::ServerUser, ids::ctl::ServerPassword,
                             ids::ctl::FtpPath};

}  // namespace

// Every mode other than Http, None included, starts the dialog on the FTP way.
CRemoteOpenDlg::CRemoteOpenDlg(const RemoteOpenValues& remembered, QWidget* parent)
    : QDialog(parent),
      m_strUrl(remembered.url),
      m_strHost(remembered.host),
      m_nPort(remembered.port),
      m_strUser(remembered.user),
      m_strPassword(remembered.password),
      m_strPath(remembered.path),
      m_bFtpWay(remembered.mode != RemoteOpenValues::Http),
      m_bHttpWay(remembered.mode == RemoteOpenValues::Http)
{
}

QLineEdit* CRemoteOpenDlg::Edit(int id) const { return DialogBuilder::control<QLineEdit>(this, id); }

bool CRemoteOpenDlg::Create()
{
    if (!lumavo::ui::buildDialog(this, ids::dlg::RemoteOpen))
        return false;
    // The port is shown as a number, so the default 21 appears as "21".
    const std::pair<int, QString> texts[] = {
        {ids::ctl::RemoteUrl, m_strUrl},
        {ids::ctl::ServerHost, m_strHost},
        {ids::ctl::ServerPort, QString::number(m_nPort)},
        {ids::ctl::ServerUser, m_strUser},
        {ids::ctl::ServerPassword, m_strPassword},
        {ids::ctl::FtpPath, m_strPath},
    };
    for (const auto& [id, text] : texts)
        if (QLineEdit* e = Edit(id))
            e->setText(text);
    if (QLineEdit* e = Edit(ids::ctl::ServerPassword))
        e->setEchoMode(QLineEdit::Password);
    if (auto* ftp = DialogBuilder::control<QAbstractButton>(this, ids::ctl::FtpWay))
        connect(ftp, &QAbstractButton::clicked, this, [this] { OnFtpWay(); });
    if (auto* http = DialogBuilder::control<QAbstractButton>(this, ids::ctl::HttpWay))
        connect(http, &QAbstractButton::clicked, this, [this] { OnHttpWay(); });
    // Ids 1 and 2 are taken as the template's OK and Cancel buttons; OK goes through the accept
    // override, so its checks run before the dialog closes.
    if (auto* ok = DialogBuilder::control<QAbstractButton>(this, 1))
        connect(ok, &QAbstractButton::clicked, this, [this] { accept(); });
    if (auto* cancel = DialogBuilder::control<QAbstractButton>(this, 2))
        connect(cancel, &QAbstractButton::clicked, this, [this] { reject(); });
    // The way is applied after filling, so the edits of the way not chosen are disabled but still
    // show their texts.
    ApplyWay();
    return true;
}

void CRemoteOpenDlg::ApplyWay()
{
    // Both radio buttons are set from the one flag, so exactly one of them ends up checked.
    for (int id : kFtpEdits)
        if (QLineEdit* e = Edit(id))
            e->setEnabled(m_bFtpWay);
    if (QLineEdit* e = Edit(ids::ctl::RemoteUrl))
        e->setEnabled(!m_bFtpWay);
    if (auto* ftp = DialogBuilder::control<QAbstractButton>(this, ids::ctl::FtpWay))
        ftp->setChecked(m_bFtpWay);
    if (auto* http = DialogBuilder::control<QAbstractButton>(this, ids::ctl::HttpWay))
        http->setChecked(!m_bFtpWay);
}

void CRemoteOpenDlg::OnFtpWay()
{
    m_bFtpWay = true;
    // Both flags are kept opposite, but Values reads only m_bFtpWay.
    m_bHttpWay = false;
    ApplyWay();
}

void CRemoteOpenDlg::OnHttpWay()
{
    m_bHttpWay = true;
    m_bFtpWay = false;
    ApplyWay();
}

void CRemoteOpenDlg::accept()
{
    int port = m_nPort;
    // When TakePortField returns false the dialog stays open and nothing is stored.
    if (!TakePortField(this, Edit(ids::ctl::ServerPort), port))
        return;
    for (int id : {ids::ctl::RemoteUrl, ids::ctl::FtpPath}) {
        QLineEdit* e = Edit(id);
        // A 257-character URL or path is refused, and focus and selection move to that edit so it
        // can be corrected.
        if (e && e->text().size() > kMaxText) {
            lumavo::ui::messageService().inform(this, QStringLiteral("Enter no more than %1 characters.").arg(kMaxText),
                                                lumavo::ui::MessageIcon::Exclamation);
            e->setFocus();
            e->selectAll();
            return;
        }
    }
    // Nothing is stored until every check has passed, so a refused OK leaves the earlier values in
    // place.
    m_nPort = port;
    // Falls back to the stored value when the template has no such edit.
    const auto text = [this](int id, const QString& keep) {
        const QLineEdit* e = Edit(id);
        return e ? e->text() : keep;
    };
    m_strUrl = text(ids::ctl::RemoteUrl, m_strUrl);
    m_strHost = text(ids::ctl::ServerHost, m_strHost);
    m_strUser = text(ids::ctl::ServerUser, m_strUser);
    m_strPassword = text(ids::ctl::ServerPassword, m_strPassword);
    m_strPath = text(ids::ctl::FtpPath, m_strPath);
    QDialog::accept();
}

RemoteOpenValues CRemoteOpenDlg::Values() const
{
    RemoteOpenValues v;
    v.url = m_strUrl;
    v.host = m_strHost;
    v.port = m_nPort;
    v.user = m_strUser;
    v.password = m_strPassword;
    v.path = m_strPath;
    // The mode is never None here, even when the dialog started with None.
    v.mode = m_bFtpWay ? RemoteOpenValues::Ftp : RemoteOpenValues::Http;
    return v;
}
