#pragma once
// The About box: the product's credits scrolling up over the background
// picture (CCreditsStatic in place of the template's control 1058). A click
// anywhere on it closes it; each opening starts the credits from the bottom.

#include <QDialog>

namespace lumavo::app {

class CCreditsStatic;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // The credits: lines separated by line feeds, a TAB starting the title,
    // a carriage return a heading.
    static QString AboutText();

    CCreditsStatic* Credits() const { return m_credits; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CCreditsStatic* m_credits = nullptr;
};

}  // namespace lumavo::app
