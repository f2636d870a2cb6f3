#pragma once
// The modeless tool windows that drive the view itself, each built from its
// template in the resource library and registered in its dialog slot:
//
//   CMovePanelDlg     pans the view in eight directions by a typed step and
//                     hands that step to the view's keyboard panning;
//                     its direction buttons are themed icon buttons with
//                     tooltips;
//   CImageSettingDlg  switches the document's contrast, sharpness and
//                     brightness filters and sets their strength and
//                     channel, live in the view;
//   CHistoryDlg       lists the recorded views, restores one, plays them
//                     back one per second and clears the list (PLAY, STOP
//                     and CLEAR are themed icon buttons).
//
// Like the mark windows (MarkDialogs.h) each is given its view before its
// window is made, deletes itself once its window is closed and clears its
// open flag however it goes.

#include "res/ui/HoverButton.h"
#include "view/MarkDialogs.h"

#include <array>

class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;

class CMovePanelDlg final : public CMarkToolDialog {
    Q_OBJECT
public:
    // A direction button: its control, tooltip, icon and pan (in steps).
    struct Direction {
        int control;
        const char* tooltip;
        int icon;
        int dx;
        int dy;
    };
    static const std::array<Direction, 8> kDirections;

    explicit CMovePanelDlg(CDialogSlot* slot) : CMarkToolDialog(slot) {}
    ~CMovePanelDlg() override;

    // Pans the view by the direction's pair times the typed step.
    void OnMove(int direction);
    // The step field lost the focus: the step becomes the view's pan step.
    void OnKillfocusStep();
    void reject() override;  // the close box and Esc
    QLineEdit* StepEdit() const;
    QPushButton* Button(int direction) const;
    int m_nStep = 5;

protected:
    void OnInitDialog() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Reads the step field; an empty one keeps the last step.
    void ReadStep();

    lumavo::ui::CThemeHelper m_theme;
};

class CImageSettingDlg final : public CMarkToolDialog {
    Q_OBJECT
public:
    enum Filter { kContrast = 0, kSharpness = 1, kBrightness = 2 };

    explicit CImageSettingDlg(CDialogSlot* slot) : CMarkToolDialog(slot) {}
    ~CImageSettingDlg() override;

    void OnCheck(int filter);
    // The slider was released at `position`, or moved there by a click on
    // its track, the wheel or a key (limited to 0..200).
    void OnSlider(int filter, int position);
    // channel: 0 all, 1 red, 2 green, 3 blue.
    void OnChannel(int filter, int channel);
    void UpdateControls();
    void reject() override;

    QSlider* Slider(int filter) const;
    QString ValueText(int filter) const;

    std::array<bool, 3> m_bSwitch{false, false, false};
    std::array<int, 3> m_nPosition{100, 0, 100};
    std::array<int, 3> m_nChannel{0, 0, 0};

protected:
    void OnInitDialog() override;

private:
    void Repaint();
    // The value text of a filter for a slider position.
    void ShowValue(int filter, int position);
};

class CHistoryDlg final : public CMarkToolDialog {
    Q_OBJECT
public:
    explicit CHistoryDlg(CDialogSlot* slot) : CMarkToolDialog(slot) {}
    ~CHistoryDlg() override;

    // The line of record i: its label against record i - 1 and its time.
    static QString LineOf(const std::vector<OperationRecord>& records, int index);

    void OnSelchangeList(int index);
    // Shows every record in turn, one per second, until STOP, the end of
    // the list or the window's closing.
    void OnPlay();
    void OnStop();
    void OnClear();
    void reject() override;  // the close box
    QListWidget* List() const;
    // PLAY (0), STOP (1) or CLEAR (2).
    QPushButton* Button(int which) const;
    // The pause between the records of PLAY, in milliseconds.
    int m_nPlayPauseMs = 1000;

protected:
    void OnInitDialog() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    lumavo::ui::CThemeHelper m_theme;
    // The press of the click in progress changed the chosen line (and so
    // restored it already).
    bool m_bPressChose = false;
};
