/*
 * Three modeless tool windows of the slide view. Move Panel pans the view by a step in eight
 * directions. Image Setting switches contrast, sharpness and brightness on and off and sets their
 * values and channels in the document. History lists the recorded view operations and restores or
 * replays them. Each window reaches the view through a guarded pointer cast to CFarrowView, writes
 * its changes straight into the document or view, and clears the matching open flag when it is
 * closed or destroyed. Controls are found by numeric id through DialogBuilder, so the id tables
 * here must match the dialog layouts.
 */
#include "view/ToolWindows.h"

#include "platform/PumpMessages.h"
#include "res/ResourceLibrary.h"
#include "res/ui/DialogBuilder.h"
#include "res/ui/HoverButton.h"
#include "view/FarrowView.h"
#include "view/ViewGlobals.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>

#include <algorithm>

using lumavo::ui::DialogBuilder;

namespace {

// Controls of the Move Panel.
constexpr int kStepEdit = 1050;

// Controls of Image Setting, per filter: check box, slider, value text and
// the first of its four channel buttons (All, R, G, B follow in order).
struct FilterControls {
    int check;
    int slider;
    int value;
    // Channel buttons are found as firstChannel plus a channel index 0 to 3, so their ids must be
    // consecutive: the second row's last button is 1104 + 3 = 1107.
    int firstChannel;
};
// Rows follow the filter order contrast, sharpness, brightness, which is the same order as the
// document fields in the Image Setting handlers.
constexpr FilterControls kFilterControls[3] = {
    {1115, 1113, 1116, 1100},
    {1095, 1094, 1096, 1104},
    {1098, 1097, 1099, 1108},
};

// Controls of History.
constexpr int kHistoryList = 1076;
constexpr int kHistoryPlay = 1077;
constexpr int kHistoryStop = 1078;
constexpr int kHistoryClear = 1079;
constexpr int kPlayIcon = 240;
constexpr int kStopIcon = 238;
constexpr int kClearIcon = 237;

// Null when the view is gone, because QPointer clears itself, or when it is not a CFarrowView.
CFarrowView* SlideView(const QPointer<CSmartView>& view) { return qobject_cast<CFarrowView*>(view.data()); }

// The document value shown for a slider position, and back.
int ValueOf(int filter, int position) { return filter == CImageSettingDlg::kSharpness ? position : position - 100; }

}  // namespace

// ---- Move Panel ---------------------------------------------------------------------------

const std::array<CMovePanelDlg::Direction, 8> CMovePanelDlg::kDirections = {{
    {1051, "Move Up", 163, 0, 1},
    {1052, "Move Down", 164, 0, -1},
    {1053, "Move Left", 161, 1, 0},
    {1054, "Move Right", 162, -1, 0},
    {1055, "Move to Top-Right", 165, -1, 1},
    {1056, "Move to Bottom-Right", 167, -1, -1},
    {1057, "Move to Bottom-Left", 168, 1, -1},
    {1058, "Move to Top-Left", 169, 1, 1},
}};

CMovePanelDlg::~CMovePanelDlg()
{
    // Clears the view's open flag, whichever way the panel goes.
    if (CFarrowView* view = SlideView(m_pView))
        view->m_windowsOpen.m_bMovePanelOpen = false;
}

QLineEdit* CMovePanelDlg::StepEdit() const { return DialogBuilder::control<QLineEdit>(this, kStepEdit); }

QPushButton* CMovePanelDlg::Button(int direction) const
{
    // An index outside the eight directions gives null.
    if (direction < 0 || direction >= static_cast<int>(kDirections.size()))
        return nullptr;
    return DialogBuilder::control<QPushButton>(this, kDirections[static_cast<size_t>(direction)].control);
}

void CMovePanelDlg::OnInitDialog()
{
    // Buttons absent from the layout are skipped. Each click passes its index into kDirections to
    // OnMove.
    for (int i = 0; i < static_cast<int>(kDirections.size()); ++i) {
        const Direction& d = kDirections[static_cast<size_t>(i)];
        lumavo::ui::CThemedButton* button = lumavo::ui::SubclassThemedButton(this, d.control, &m_theme);
        if (!button)
            continue;
        button->SetIcons(d.icon);
        button->SetToolTip(QString::fromLatin1(d.tooltip), true);
        connect(button, &QPushButton::clicked, this, [this, i] { OnMove(i); });
    }
    if (QLineEdit* edit = StepEdit()) {
        edit->setText(QString::number(m_nStep));
        // The filter lets the panel see the edit lose focus.
        edit->installEventFilter(this);
    }
}

bool CMovePanelDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut && watched == StepEdit())
        OnKillfocusStep();
    return CMarkToolDialog::eventFilter(watched, event);
}

void CMovePanelDlg::ReadStep()
{
    const QLineEdit* edit = StepEdit();
    // Text that is not a number, or is negative, keeps the previous step: "abc" and "-5" change
    // nothing, while "0" is accepted.
    bool ok = false;
    const int step = edit ? edit->text().toInt(&ok) : 0;
    if (ok && step >= 0)
        m_nStep = step;
}

void CMovePanelDlg::OnMove(int direction)
{
    // Reading the edit first means a typed step is used even if the edit never lost focus.
    ReadStep();
    CFarrowView* view = SlideView(m_pView);
    if (!view || direction < 0 || direction >= static_cast<int>(kDirections.size()))
        return;
    // A pan stops any history replay and ROI rolling before it moves the view.
    if (CFarrowDoc* doc = view->GetDocument())
        doc->m_bStopReplay = true;
    view->m_bRoiRolling = false;
    const Direction& d = kDirections[static_cast<size_t>(direction)];
    // The direction's unit offsets are scaled by the step: Move Up with step 50 pans by (0, 50).
    view->PanBy(d.dx * m_nStep, d.dy * m_nStep);
}

void CMovePanelDlg::OnKillfocusStep()
{
    CFarrowView* view = SlideView(m_pView);
    if (!view)
        return;
    ReadStep();
    view->m_nPanStep = m_nStep;
}

void CMovePanelDlg::reject()
{
    ReadStep();
    if (CFarrowView* view = SlideView(m_pView)) {
        view->m_windowsOpen.m_bMovePanelOpen = false;
        // Closing the panel reads the edit once more and keeps the step on the view as well.
        view->m_nPanStep = m_nStep;
    }
    EndDialogWindow();
}

// ---- Image Setting -------------------------------------------------------------------------

CImageSettingDlg::~CImageSettingDlg()
{
    if (CFarrowView* view = SlideView(m_pView))
        view->m_windowsOpen.m_bImageSettingOpen = false;
}

QSlider* CImageSettingDlg::Slider(int filter) const
{
    // Only filters 0 to 2 have a slider; other values give null.
    return filter >= 0 && filter < 3 ? DialogBuilder::control<QSlider>(this, kFilterControls[filter].slider) : nullptr;
}

QString CImageSettingDlg::ValueText(int filter) const
{
    const QLabel* label =
        filter >= 0 && filter < 3 ? DialogBuilder::control<QLabel>(this, kFilterControls[filter].value) : nullptr;
    return label ? label->text() : QString();
}

void CImageSettingDlg::OnInitDialog()
{
    // Without a document the member values are kept, and they are clamped below either way.
    if (const CFarrowDoc* doc = Document()) {
        m_bSwitch = {doc->m_bContrast, doc->m_bSharpness, doc->m_bBrightness};
        // Contrast and brightness are stored from -100 to 100 and shifted up by 100 into slider
        // positions, so a brightness of -20 puts the thumb at 80.
        m_nPosition = {doc->m_nContrastValue + 100, doc->m_nSharpnessValue, doc->m_nBrightnessValue + 100};
        m_nChannel = {doc->m_nContrastChannel, doc->m_nSharpnessChannel, doc->m_nBrightnessChannel};
    }
    for (int f = 0; f < 3; ++f) {
        // Clamping keeps the thumb in range and keeps firstChannel plus the channel among that
        // filter's four button ids.
        m_nPosition[f] = std::clamp(m_nPosition[f], 0, 200);
        m_nChannel[f] = std::clamp(m_nChannel[f], 0, 3);
        if (auto* box = DialogBuilder::control<QAbstractButton>(this, kFilterControls[f].check))
            connect(box, &QAbstractButton::clicked, this, [this, f] { OnCheck(f); });
        if (QSlider* slider = Slider(f)) {
            // A click on the track, the wheel and the keys move the thumb
            // in steps: each step is shown and applied at once. A drag shows
            // the value as it goes and applies it when it is released.
            connect(slider, &QSlider::valueChanged, this, [this, f, slider](int position) {
                if (slider->isSliderDown())
                    ShowValue(f, position);
                else
                    OnSlider(f, position);
            });
            // The release applies the value the drag ended on.
            connect(slider, &QSlider::sliderReleased, this, [this, f, slider] { OnSlider(f, slider->value()); });
        }
        for (int c = 0; c < 4; ++c)
            if (auto* radio = DialogBuilder::control<QRadioButton>(this, kFilterControls[f].firstChannel + c))
                connect(radio, &QRadioButton::clicked, this, [this, f, c] { OnChannel(f, c); });
    }
    UpdateControls();
}

void CImageSettingDlg::UpdateControls()
{
    for (int f = 0; f < 3; ++f) {
        if (auto* box = DialogBuilder::control<QAbstractButton>(this, kFilterControls[f].check))
            box->setChecked(m_bSwitch[f]);
        if (QSlider* slider = Slider(f)) {
            // The blocker stops these setters from firing valueChanged, which would otherwise
            // write the positions back into the document.
            const QSignalBlocker quiet(slider);
            slider->setRange(0, 200);
            slider->setValue(m_nPosition[f]);
            // A filter that is switched off shows its slider disabled.
            slider->setEnabled(m_bSwitch[f]);
        }
        if (auto* label = DialogBuilder::control<QLabel>(this, kFilterControls[f].value))
            label->setText(QString::number(ValueOf(f, m_nPosition[f])));
        if (auto* radio = DialogBuilder::control<QRadioButton>(this, kFilterControls[f].firstChannel + m_nChannel[f]))
            radio->setChecked(true);
    }
}

void CImageSettingDlg::Repaint()
{
    if (CFarrowView* view = SlideView(m_pView))
        view->update();
}

void CImageSettingDlg::OnCheck(int filter)
{
    if (filter < 0 || filter >= 3)
        return;
    // The member is toggled rather than read from the box; UpdateControls then sets the box to
    // match.
    m_bSwitch[filter] = !m_bSwitch[filter];
    if (CFarrowDoc* doc = Document()) {
        bool* target[3] = {&doc->m_bContrast, &doc->m_bSharpness, &doc->m_bBrightness};
        *target[filter] = m_bSwitch[filter];
    }
    Repaint();
    // UpdateControls enables or disables the slider to follow the new switch.
    UpdateControls();
}

void CImageSettingDlg::OnSlider(int filter, int position)
{
    if (filter < 0 || filter >= 3)
        return;
    position = std::clamp(position, 0, 200);
    m_nPosition[filter] = position;
    ShowValue(filter, position);
    if (CFarrowDoc* doc = Document()) {
        // The document gets the shifted value: contrast at position 70 is stored as -30.
        int* target[3] = {&doc->m_nContrastValue, &doc->m_nSharpnessValue, &doc->m_nBrightnessValue};
        *target[filter] = ValueOf(filter, position);
    }
    Repaint();
}

void CImageSettingDlg::ShowValue(int filter, int position)
{
    // The filter index is not checked here. Both callers pass one from 0 to 2.
    if (auto* label = DialogBuilder::control<QLabel>(this, kFilterControls[filter].value))
        label->setText(QString::number(ValueOf(filter, std::clamp(position, 0, 200))));
}

void CImageSettingDlg::OnChannel(int filter, int channel)
{
    // Channels 0 to 3 map to the All, R, G and B buttons in that order.
    if (filter < 0 || filter >= 3 || channel < 0 || channel > 3)
        return;
    m_nChannel[filter] = channel;
    if (CFarrowDoc* doc = Document()) {
        int* target[3] = {&doc->m_nContrastChannel, &doc->m_nSharpnessChannel, &doc->m_nBrightnessChannel};
        *target[filter] = channel;
    }
    Repaint();
}

void CImageSettingDlg::reject()
{
    if (CFarrowView* view = SlideView(m_pView))
        view->m_windowsOpen.m_bImageSettingOpen = false;
    // Closing clears the view's open flag before the window ends.
    EndDialogWindow();
}

// ---- History ------------------------------------------------------------------------------

CHistoryDlg::~CHistoryDlg()
{
    if (CFarrowDoc* doc = Document()) {
        // Setting the stop flag ends a replay that is still pumping messages in OnPlay.
        doc->m_bStopReplay = true;
        doc->m_bHistoryOpen = false;
    }
}

QListWidget* CHistoryDlg::List() const { return DialogBuilder::control<QListWidget>(this, kHistoryList); }

QPushButton* CHistoryDlg::Button(int which) const
{
    // 0 is Play, 1 is Stop and 2 is Clear; any other value gives null.
    constexpr int kButtons[3] = {kHistoryPlay, kHistoryStop, kHistoryClear};
    return which >= 0 && which < 3 ? DialogBuilder::control<QPushButton>(this, kButtons[which]) : nullptr;
}

QString CHistoryDlg::LineOf(const std::vector<OperationRecord>& records, int index)
{
    if (index < 0 || index >= static_cast<int>(records.size()))
        return QString();
    const OperationRecord& r = records[static_cast<size_t>(index)];
    QString label;
    // The first record reads Begin. A later one is named by comparing it with the one before: a
    // larger scale is a zoom in, a smaller one a zoom out, and an equal scale with a different
    // rectangle a move. Otherwise the label is empty.
    if (index == 0) {
        label = QStringLiteral("Begin               ");
    } else {
        const OperationRecord& before = records[static_cast<size_t>(index - 1)];
        if (r.scale > before.scale)
            label = QStringLiteral("Zoom In View   ");
        else if (r.scale < before.scale)
            label = QStringLiteral("Zoom Out View ");
        else if (!(r.rect == before.rect))
            label = QStringLiteral("Move View       ");
    }
    // The 39 dots are followed by the time with two digits each: 9:05:03 prints as 09:05:03.
    return label + QString(39, QLatin1Char('.')) +
           QString::asprintf("%02d:%02d:%02d", r.time.hour, r.time.minute, r.time.second);
}

void CHistoryDlg::OnInitDialog()
{
    struct Action {
        int control;
        int icon;
        void (CHistoryDlg::*handler)();
    };
    const Action actions[] = {{kHistoryPlay, kPlayIcon, &CHistoryDlg::OnPlay},
                              {kHistoryStop, kStopIcon, &CHistoryDlg::OnStop},
                              {kHistoryClear, kClearIcon, &CHistoryDlg::OnClear}};
    for (const Action& action : actions) {
        lumavo::ui::CThemedButton* button = lumavo::ui::SubclassThemedButton(this, action.control, &m_theme);
        if (!button)
            continue;
        button->SetIcons(action.icon);
        connect(button, &QPushButton::clicked, this, action.handler);
    }
    CFarrowDoc* doc = Document();
    QListWidget* list = List();
    if (!doc || !list)
        return;
    // Recording is turned off when the dialog opens.
    doc->m_bRecording = false;
    // Lines are listed up to m_nOperationIndex, bounded by the array: with 10 records and index 4,
    // rows 0 to 4 are shown. With index -1 or no records, last is -1 and the list stays empty.
    const int last = std::min(doc->m_nOperationIndex, static_cast<int>(doc->m_arrOperations.size()) - 1);
    for (int i = 0; i <= last; ++i)
        list->addItem(LineOf(doc->m_arrOperations, i));
    // Only the user's choice restores a record: a line chosen with the
    // mouse or the keys, or a click on the line chosen already. The list
    // taking the focus only marks a line current, and PLAY selects with
    // the list's signals blocked; neither restores anything.
    list->viewport()->installEventFilter(this);
    connect(list, &QListWidget::itemSelectionChanged, this, [this, list] {
        const QList<QListWidgetItem*> chosen = list->selectedItems();
        if (chosen.isEmpty())
            return;
        // On a press that changes the line, the flag is set here, so the itemClicked that follows
        // the same press does not restore the record again. A click on the line already chosen
        // fires no selection change, so the flag stays false and itemClicked restores it.
        m_bPressChose = true;
        OnSelchangeList(list->row(chosen.front()));
    });
    connect(list, &QListWidget::itemClicked, this, [this, list](QListWidgetItem* item) {
        if (!m_bPressChose)
            OnSelchangeList(list->row(item));
    });
}

bool CHistoryDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Each press on the list clears the flag before the list's own signals run.
    if (event->type() == QEvent::MouseButtonPress && List() && watched == List()->viewport())
        m_bPressChose = false;
    return CMarkToolDialog::eventFilter(watched, event);
}

void CHistoryDlg::OnSelchangeList(int index)
{
    CFarrowView* view = SlideView(m_pView);
    CFarrowDoc* doc = Document();
    // An index outside the records is ignored.
    if (!view || !doc || index < 0 || index >= static_cast<int>(doc->m_arrOperations.size()))
        return;
    view->RestoreOperation(doc->m_arrOperations[static_cast<size_t>(index)]);
}

void CHistoryDlg::OnPlay()
{
    CFarrowDoc* doc = Document();
    if (!doc)
        return;
    // The replay runs until something sets the flag again: OnStop, closing, destruction or a Move
    // Panel pan.
    doc->m_bStopReplay = false;
    // The pointer turns null if the dialog is deleted while messages run below.
    QPointer<CHistoryDlg> self(this);
    for (int i = 0;; ++i) {
        // The bounds are checked again on each step, because a Clear during the pause can empty
        // the records.
        if (doc->m_bStopReplay || i > doc->m_nOperationIndex || i >= static_cast<int>(doc->m_arrOperations.size()))
            break;
        // The view is looked up on each step, since it can close during the pause.
        CFarrowView* view = SlideView(m_pView);
        if (!view)
            break;
        if (QListWidget* list = List()) {
            // The current row follows the replay without the selection handlers restoring that
            // record a second time.
            const QSignalBlocker quiet(list);
            list->setCurrentRow(i);
        }
        view->RestoreOperation(doc->m_arrOperations[static_cast<size_t>(i)]);
        // A zero result from PumpPendingMessages, or the dialog being deleted, ends the replay.
        if (PumpPendingMessages() == 0 || !self)
            return;
        // The pause keeps the window answering: STOP, the close box and
        // the other commands run during it.
        QEventLoop pause;
        QTimer::singleShot(m_nPlayPauseMs, &pause, &QEventLoop::quit);
        // Destruction ends the pause at once; the check after exec then returns without touching
        // this dialog.
        connect(this, &QObject::destroyed, &pause, &QEventLoop::quit);
        pause.exec();
        if (!self)
            return;
    }
}

void CHistoryDlg::OnStop()
{
    if (CFarrowDoc* doc = Document())
        doc->m_bStopReplay = true;
}

void CHistoryDlg::OnClear()
{
    if (CFarrowDoc* doc = Document()) {
        doc->m_arrOperations.clear();
        // An index of -1 leaves OnPlay and the next listing with nothing to show.
        doc->m_nOperationIndex = -1;
    }
    if (QListWidget* list = List())
        list->clear();
}

void CHistoryDlg::reject()
{
    if (CFarrowDoc* doc = Document()) {
        doc->m_bStopReplay = true;
        // Closing stops a running replay and clears the document's open flag.
        doc->m_bHistoryOpen = false;
    }
    EndDialogWindow();
}
