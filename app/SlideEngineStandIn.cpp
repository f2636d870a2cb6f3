/*
 * Each open request shows an informational message over the parent window, naming the file or URL,
 * and then reports failure.
 */
#include "app/SlideEngineStandIn.h"

#include "res/MessageService.h"

namespace lumavo::app {

bool SlideEngineStandIn::refuse(const QString& what)
{
    ui::messageService().inform(m_parent, QString::fromLatin1(kMessage).arg(what), ui::MessageIcon::Information);
    return false;
}

bool SlideEngineStandIn::OpenDocumentFile(const QString& path) { return refuse(path); }
bool SlideEngineStandIn::OpenRemoteUrl(const QString& url) { return refuse(url); }

bool SlideEngineStandIn::OpenRemoteSlide(const RemoteSlide& slide)
{
    // Named without the user name or password.
    return refuse(slide.http ? slide.url
                             : QStringLiteral("ftp://%1:%2/%3").arg(slide.host).arg(slide.port).arg(slide.path));
}

}  // namespace lumavo::app
