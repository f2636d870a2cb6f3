#pragma once
// CRemoteOpenDlg: the modal "Remote Dialog" that asks where a remote slide
// lives: on an FTP server (host, port, user name, password and the slide's
// path on the server, "Ftp way") or on a web server (its URL, "Http way").
// It is built from its template in the resource library and starts from
// what the user gave in this run (RemoteOpenValues). The fields of the way
// not chosen are disabled but keep their texts and are read back as well.
// Nothing of it is written to the profile, a file or a log.

#include <QDialog>
#include <QString>
#include <QStringList>

class QLineEdit;

namespace lumavo::app {

// The remote-open values the main window remembers while the program runs.
struct RemoteOpenValues {
    enum Mode { None = -1, Ftp = 0, Http = 1 };
    QString url;
    QString host;
    int port = 21;
    QString user;
    QString password;  // in memory only
    QString path;
    int mode = None;
};

// Fills the remembered values from the recorded entries of "config.txt",
// read from the last to the first: the last "ftp://" entry gives host,
// port and path (user name and password only when it carries them), the
// last "http://" entry the URL (without its ";tempdir=" part), and the way
// is that of the last remote entry. What no entry gives keeps its value,
// the way too.
void PrefillRemoteValues(const QStringList& entries, RemoteOpenValues& values);

}  // namespace lumavo::app

class CRemoteOpenDlg : public QDialog {
    Q_OBJECT
public:
    // Takes the remembered values; the web way when their mode is Http, the
    // FTP way otherwise.
    explicit CRemoteOpenDlg(const lumavo::app::RemoteOpenValues& remembered, QWidget* parent = nullptr);

    // Builds the window from its template, fills the edits and applies the
    // chosen way. False when the template is missing.
    bool Create();
    // Takes the edits' texts. A port that is not a whole number in
    // 0..65535, or a URL or path longer than kMaxText characters, keeps the
    // dialog open with a message.
    void accept() override;

    // The radio buttons "Ftp way" and "Http way".
    void OnFtpWay();
    void OnHttpWay();

    // The values as confirmed, the mode from the way chosen.
    lumavo::app::RemoteOpenValues Values() const;

    static constexpr int kMaxText = 256;

    QString m_strUrl;
    QString m_strHost;
    int m_nPort = 21;
    QString m_strUser;
    QString m_strPassword;
    QString m_strPath;
    bool m_bFtpWay = true;
    bool m_bHttpWay = false;

private:
    // Enables the edits of the chosen way and checks its radio button.
    void ApplyWay();
    QLineEdit* Edit(int id) const;
};
