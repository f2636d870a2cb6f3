/*
 * Two small template dialogs. One takes a compression quality from 0 to 100 and stays open until
 * the text is valid. The other offers the output magnifications up to the scan's and keeps the
 * chosen text. Both connect OK and Cancel through ConnectButtons, and each checks or reads its
 * control in accept before the base class closes it.
 */
#include "export/ui/QualityDlg.h"

#include "res/MessageService.h"
#include "res/ui/DialogBuilder.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

using lumavo::ui::DialogBuilder;

namespace {

// Connects the template's OK (1) and Cancel (2) buttons.
void ConnectButtons(QDialog* dialog)
{
    if (auto* ok = DialogBuilder::control<QPushButton>(dialog, 1))
        QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    if (auto* cancel = DialogBuilder::control<QPushButton>(dialog, 2))
        QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

}  // namespace

// ---- Compress quality ---------------------------------------------------------------

CQualityDlg::CQualityDlg(QWidget* parent, const lumavo::res::ResourceLibrary* library) : QDialog(parent)
{
    lumavo::ui::buildDialog(this, kTemplateId, library);
    m_edit = DialogBuilder::control<QLineEdit>(this, kQualityEdit);
    ConnectButtons(this);
    UpdateData(false);
}

bool CQualityDlg::UpdateData(bool fromControls)
{
    // Without the edit, writing succeeds and reading fails, so accept never closes on a value it
    // could not read.
    if (!m_edit)
        return !fromControls;
    if (!fromControls) {
        m_edit->setText(QString::number(m_nQuality));
        return true;
    }
    bool ok = false;
    // Surrounding spaces are ignored, so " 85 " gives 85. "abc" or "101" shows the range message
    // and leaves the wrong text selected for retyping.
    const int value = m_edit->text().trimmed().toInt(&ok);
    if (!ok || value < 0 || value > 100) {
        lumavo::ui::messageService().showMessage(this, QString::fromLatin1(kRangeMessage), QString(),
                                                 lumavo::ui::MessageIcon::Exclamation, lumavo::ui::MessageButtons::Ok);
        m_edit->setFocus();
        m_edit->selectAll();
        return false;
    }
    m_nQuality = value;
    return true;
}

void CQualityDlg::accept()
{
    if (UpdateData(true))
        QDialog::accept();
}

// ---- Output magnification ---------------------------------------------------------------

CScaleSelectDlg::CScaleSelectDlg(int scanMagnification, QWidget* parent, const lumavo::res::ResourceLibrary* library)
    : QDialog(parent)
{
    lumavo::ui::buildDialog(this, kTemplateId, library);
    m_combo = DialogBuilder::control<QComboBox>(this, kScaleCombo);
    ConnectButtons(this);
    OnInitDialog(scanMagnification);
}

void CScaleSelectDlg::OnInitDialog(int scanMagnification)
{
    if (!m_combo)
        return;
    // Only an editable combo has a line edit, and its text is kept within kMaxScaleText
    // characters.
    if (QLineEdit* edit = m_combo->lineEdit())
        edit->setMaxLength(kMaxScaleText);
    // A scan magnification of 40 offers 40X, 20X, 10X, 5X, 2X and 1X; a magnification of 0 offers
    // nothing.
    for (int m : {100, 63, 40, 20, 10, 5, 2, 1})
        if (m <= scanMagnification)
            m_combo->addItem(QStringLiteral("%1X").arg(m));
    // The largest magnification offered; none when the list is empty.
    m_combo->setCurrentIndex(m_combo->count() > 0 ? 0 : -1);
    if (m_combo->count() == 0)
        m_combo->setEditText(QString());
}

void CScaleSelectDlg::accept()
{
    // The chosen or typed text is kept, cut to kMaxScaleText characters. It is empty when the
    // combo is missing.
    m_strScale = m_combo ? m_combo->currentText().left(kMaxScaleText) : QString();
    QDialog::accept();
}

int CScaleSelectDlg::ScaleNumber(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype n = 0;
    // Counts at most nine leading digits, which always fit in an int: "40X" gives 40, while "X40"
    // or "" gives 0.
    while (n < t.size() && t[n].isDigit() && n < 9)
        ++n;
    return n == 0 ? 0 : t.left(n).toInt();
}
