#pragma once
// The zoom slider bar (toolbar 142): a read-only magnification field, a
// slider from 1 to 4000 between the arrow labels "<<" and ">>", and the
// resource's remaining buttons. It is bound to one slide view (IZoomTarget):
// every change made on the bar zooms that view, and the view reports every
// zoom back through SetDocument and SetMagnification, so the field always
// shows the magnification the view applied. The mapping between position
// and magnification is ZoomMapping.h's.

#include "app/DocumentSeams.h"

#include <QPointer>
#include <QToolBar>

class QLabel;
class QSlider;

namespace lumavo::res {
class ResourceLibrary;
}

namespace lumavo::app {

class CColorEdit;
class CommandRegistry;

class CZoomSliderBar : public QToolBar {
    Q_OBJECT
public:
    explicit CZoomSliderBar(QWidget* parent = nullptr);

    // Builds the controls from toolbar resource 142 (its buttons from
    // `commands`). False when the resource is missing; the bar then holds
    // no controls. Ends at position 4000, showing "100.00 x".
    bool Create(CommandRegistry& commands, const res::ResourceLibrary& library);

    // Binds the bar to `view`: without a view the bar forgets its view;
    // with a scan magnification outside 1 to 400 nothing changes; otherwise
    // the maximum magnification comes from the view's pixel size.
    void SetDocument(int scanMagnification, lumavo::view::IZoomTarget* view);
    // Moves the bar to `magnification`; with `notify` the bound view zooms
    // to it.
    void SetMagnification(double magnification, bool notify);
    // Shows the position's magnification; with a bound view colours the
    // field (red beyond full resolution) and, with `notify`, zooms the view.
    void UpdateText(bool notify);
    // Back to the state before the first slide: no view bound, position
    // 4000 showing "100.00 x" on white, the bar disabled.
    void ShowNoSlide();
    // Slider range 1 to 4000 with a page of a fifth of it, thumb at the
    // field's position.
    void InitRange();

    // The width the bar needs to show its field, arrows and slider whole;
    // the blank buttons after them may go to the bar's overflow.
    int EssentialWidth() const;

    lumavo::view::IZoomTarget* BoundView() const;
    float Position() const { return m_fPos; }
    float SliderPosition() const { return m_fSliderPos; }
    float MaxMagnification() const { return m_fMaxMag; }
    CColorEdit* MagnificationField() const { return m_editMag; }
    QSlider* Slider() const { return m_slider; }
    QLabel* LeftArrow() const { return m_left; }
    QLabel* RightArrow() const { return m_right; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnHScroll(int value);
    void StepBy(float positions);

    QSlider* m_slider = nullptr;
    lumavo::view::IZoomTarget* m_pView = nullptr;
    // Set when the bound view is a QObject, so a view that is gone is never
    // called.
    QPointer<QObject> m_viewObject;
    bool m_viewIsObject = false;
    CColorEdit* m_editMag = nullptr;
    QLabel* m_left = nullptr;
    QLabel* m_right = nullptr;
    float m_fPos = 4000.0f;
    float m_fSliderPos = 4000.0f;
    float m_fMaxMag = 100.0f;
};

}  // namespace lumavo::app
