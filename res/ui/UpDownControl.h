#pragma once
// The up-down control of dialog templates ("spin"): two arrow buttons that
// step a whole number within a range. It shows no number itself; a dialog
// links it to the edit beside it through valueChanged.

#include <QWidget>

class QToolButton;

namespace lumavo::ui {

class UpDownControl : public QWidget {
    Q_OBJECT
public:
    explicit UpDownControl(QWidget* parent = nullptr);

    int value() const { return m_value; }
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    // The range may be given in either order; the value is kept inside it.
    void setRange(int minimum, int maximum);
    void setValue(int value);
    void stepUp() { setValue(m_value + 1); }
    void stepDown() { setValue(m_value - 1); }

    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

signals:
    void valueChanged(int value);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* m_up;
    QToolButton* m_down;
    int m_minimum = 0;
    int m_maximum = 100;
    int m_value = 0;
};

}  // namespace lumavo::ui
