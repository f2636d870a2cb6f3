#pragma once
// The key-help window: the picture of bitmap 237 beside the table of
// keyboard shortcuts, the resource library's page "Key.htm", shown in a
// text browser that takes the place of the template's static control 1080.
// Modal; Esc or the close box closes it.

#include <QDialog>

class QTextBrowser;

class CKeyHelpDlg : public QDialog {
    Q_OBJECT
public:
    explicit CKeyHelpDlg(QWidget* parent = nullptr);

    // The page control; null when the template has no control 1080.
    QTextBrowser* Page() const { return m_page; }

private:
    QTextBrowser* m_page = nullptr;
};
