#include "app/SlideEngineStandIn.h"

#include "res/MessageService.h"

namespace lumavo::app {

bool SlideEngineStandIn::refuse(const QString& what) {
    ui::messageService().inform(m_parent, QString::fromLatin1(kMessage).arg(what), ui::MessageIcon::Information);
    return false;
}

bool SlideEngineStandIn::OpenDocumentFile(const QString& path) { return refuse(path); }
bool SlideEngineStandIn::OpenRemoteUrl(const QString& url) { return refuse(url); }

}  // namespace lumavo::app
