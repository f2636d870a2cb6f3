#pragma once
// The two small questions the view's export commands ask before writing:
// the JPEG compress quality of a picture or of a new slide (template 218),
// and the magnification at which Extract Region builds a new slide,
// offering only magnifications up to the slide's own (template 221).
// Both are built from their templates and run modally through the message
// and dialog service (lumavo::ui::MessageService::runDialog).

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;

namespace lumavo::res {
class ResourceLibrary;
}

class CQualityDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 218;
    static constexpr int kQualityEdit = 1059;
    static constexpr int kDefaultQuality = 85;
    // The text shown when OK finds no whole number from 0 to 100.
    static constexpr const char* kRangeMessage = "Please enter an integer between 0 and 100.";

    explicit CQualityDlg(QWidget* parent = nullptr, const lumavo::res::ResourceLibrary* library = nullptr);

    // 85 after construction; what OK accepted afterwards. Escape leaves it.
    int m_nQuality = kDefaultQuality;

    // Moves the quality into the edit (toControls) or reads it back,
    // showing kRangeMessage when the text is not a whole number from 0 to
    // 100 (false: the dialog stays open).
    bool UpdateData(bool fromControls);

public slots:
    void accept() override;

private:
    QLineEdit* m_edit = nullptr;
};

class CScaleSelectDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 221;
    static constexpr int kScaleCombo = 1061;
    static constexpr int kMaxScaleText = 5;

    // scanMagnification: the slide's scan magnification (m_nMagnification
    // of the parent view's document).
    CScaleSelectDlg(int scanMagnification, QWidget* parent = nullptr,
                    const lumavo::res::ResourceLibrary* library = nullptr);

    // The scale text of the combo box after OK ("40X"); empty after
    // construction.
    QString m_strScale;
    QComboBox* ComboBox() const { return m_combo; }

    // The leading digits of a scale text as a number ("40X" gives 40,
    // "" and "X" give 0).
    static int ScaleNumber(const QString& text);

public slots:
    void accept() override;

private:
    void OnInitDialog(int scanMagnification);
    QComboBox* m_combo = nullptr;
};
