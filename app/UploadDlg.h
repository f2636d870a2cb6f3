#pragma once
// CUploadDlg: the modal "Upload Dialog" that asks for the FTP server to
// which "Upload Mark Info" sends a slide's mark-information file. It is
// built from its template in the resource library, shows the host, port
// and user name of the last upload (kept in the per-user profile as
// "UploadHost", "UploadPort" and "UploadUsername") and an empty password.
// The password lives in memory only: it is never written to the profile,
// a file or a log.

#include <QDialog>
#include <QString>

#include <string>

class QLineEdit;

class CUploadDlg : public QDialog {
    Q_OBJECT
public:
    // Reads the profile values; the password starts empty.
    explicit CUploadDlg(QWidget* parent = nullptr);
    // Writes host, port and user name back to the profile (also after
    // Cancel, when they are the values that were read).
    ~CUploadDlg() override;

    // Builds the window from its template and fills the edits. False when
    // the template is missing.
    bool Create();
    // Takes the edits' texts; a port that is not a whole number in 0..65535
    // keeps the dialog open with a message.
    void accept() override;

    QString m_strHost;
    QString m_strPassword;
    int m_nPort = 21;
    QString m_strUser;

    static constexpr const char* kHostKey = "UploadHost";
    static constexpr const char* kPortKey = "UploadPort";
    static constexpr const char* kUserKey = "UploadUsername";

private:
    QLineEdit* Edit(int id) const;
};

// Reads a port edit of a server dialog into port. A text that is not a
// whole number in 0..65535 gives a message over dialog, selects the edit
// and returns false; port is then unchanged. No edit leaves port as it is.
bool TakePortField(QWidget* dialog, QLineEdit* edit, int& port);

// Runs the upload dialog over parent. On OK the values confirmed are
// returned in host, port, user and password; false when it was cancelled
// or could not be built.
bool AskUploadServerDialog(QWidget* parent, std::string& host, int& port, std::string& user, std::string& password);
