/*
 * Adapts the tile-export sink to the program's message service. Each text is looked up by id in
 * the resource library, falling back to the built-in copy, and status text and progress go to the
 * callbacks when they are set.
 */
#include "export/TileExportMessages.h"

#include "platform/PumpMessages.h"
#include "res/MessageService.h"
#include "res/ResourceLibrary.h"

using lumavo::ui::MessageButtons;
using lumavo::ui::MessageIcon;
using lumavo::ui::MessageResult;

CMessageServiceTileExportSink::CMessageServiceTileExportSink(const lumavo::res::ResourceLibrary* resources,
                                                             QWidget* parent)
    : m_resources(resources), m_parent(parent)
{
}

std::string CMessageServiceTileExportSink::Text(int id, const char* fallback) const
{
    // Id 0, no library or an empty library string all keep the fallback.
    if (m_resources && id != 0) {
        const QString text = m_resources->string(id);
        if (!text.isEmpty())
            return text.toStdString();
    }
    return fallback;
}

void CMessageServiceTileExportSink::SetStatusText(const std::string& text)
{
    if (onStatusText)
        onStatusText(text);
}

void CMessageServiceTileExportSink::SetProgress(int percent)
{
    if (onProgress)
        onProgress(percent);
}

int CMessageServiceTileExportSink::PumpMessages()
{
    const int go = PumpPendingMessages();
    // The pump always runs first; a non-zero result continues only if stillAlive, when set, also
    // returns true.
    return go != 0 && (!stillAlive || stillAlive()) ? 1 : 0;
}

bool CMessageServiceTileExportSink::AskDeleteJpegFiles()
{
    const std::string text = Text(tileexport::kDeleteJpegFilesId, tileexport::kDeleteJpegFiles);
    const std::string caption = Text(tileexport::kInformationCaptionId, tileexport::kInformationCaption);
    // Only a Yes answer counts as consent; any other result returns false.
    return lumavo::ui::messageService().showMessage(m_parent, QString::fromStdString(text),
                                                    QString::fromStdString(caption), MessageIcon::Exclamation,
                                                    MessageButtons::YesNo) == MessageResult::Yes;
}

void CMessageServiceTileExportSink::ShowMessage(int stringId, const std::string& text)
{
    // With id 0 the given text is shown as it is.
    const std::string shown = Text(stringId, text.c_str());
    lumavo::ui::messageService().showMessage(m_parent, QString::fromStdString(shown), QString(), MessageIcon::None,
                                             MessageButtons::Ok);
}
