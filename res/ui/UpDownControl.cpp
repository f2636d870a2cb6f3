/*
 * Steps a whole number with two arrow buttons. Both buttons auto-repeat while held and take no
 * focus, so the edit beside them keeps it. Every change passes through setValue, which clamps it
 * and signals only real changes.
 */
#include "res/ui/UpDownControl.h"

#include <QToolButton>

#include <algorithm>

namespace lumavo::ui {

UpDownControl::UpDownControl(QWidget* parent)
    : QWidget(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this))
{
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {m_up, m_down}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(m_up, &QToolButton::clicked, this, &UpDownControl::stepUp);
    connect(m_down, &QToolButton::clicked, this, &UpDownControl::stepDown);
}

void UpDownControl::setRange(int minimum, int maximum)
{
    m_minimum = std::min(minimum, maximum);
    m_maximum = std::max(minimum, maximum);
    // Re-clamps the current value: 50 under a new range 10..20 becomes 20 and signals.
    setValue(m_value);
}

void UpDownControl::setValue(int value)
{
    const int clamped = std::clamp(value, m_minimum, m_maximum);
    if (clamped == m_value)
        return;
    m_value = clamped;
    emit valueChanged(m_value);
}

void UpDownControl::resizeEvent(QResizeEvent*)
{
    // An odd height gives the extra pixel to the lower button: a height of 21 splits into 10 and
    // 11.
    const int half = height() / 2;
    m_up->setGeometry(0, 0, width(), half);
    m_down->setGeometry(0, half, width(), height() - half);
}

}  // namespace lumavo::ui
