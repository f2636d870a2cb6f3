#pragma once
// The document opener used while the program is built without its slide
// engine: every open tells the user that slide viewing is not available in
// this build and fails. The document template replaces it.

#include "app/DocumentSeams.h"

class QWidget;

namespace lumavo::app {

class SlideEngineStandIn final : public IDocumentOpener {
public:
    static constexpr const char* kMessage =
        "Slide viewing is not available in this build of Lumavo yet.\n\nThe file was not opened:\n%1";

    explicit SlideEngineStandIn(QWidget* parent = nullptr) : m_parent(parent) {}
    void SetParentWindow(QWidget* parent) { m_parent = parent; }

    bool OpenDocumentFile(const QString& path) override;
    bool OpenRemoteUrl(const QString& url) override;
    bool OpenRemoteSlide(const RemoteSlide& slide) override;

private:
    bool refuse(const QString& what);
    QWidget* m_parent;
};

}  // namespace lumavo::app
