#pragma once
// A tile-export sink that shows its messages through the program's message
// service (res/MessageService.h), with the texts of the resource library
// when one is given, else the program's own copies of them. The status
// text and progress go to optional callbacks (the dialog's controls).

#include "export/TileExport.h"

#include <functional>

namespace lumavo::res {
class ResourceLibrary;
}
class QWidget;

class CMessageServiceTileExportSink : public ITileExportSink {
public:
    explicit CMessageServiceTileExportSink(const lumavo::res::ResourceLibrary* resources = nullptr,
                                           QWidget* parent = nullptr);

    std::function<void(const std::string&)> onStatusText;
    std::function<void(int)> onProgress;
    // Besides PumpPendingMessages: false ends the export (the dialog or
    // document went away).
    std::function<bool()> stillAlive;

    void SetStatusText(const std::string& text) override;
    void SetProgress(int percent) override;
    int PumpMessages() override;
    bool AskDeleteJpegFiles() override;
    void ShowMessage(int stringId, const std::string& text) override;

private:
    std::string Text(int id, const char* fallback) const;

    const lumavo::res::ResourceLibrary* m_resources;
    QWidget* m_parent;
};
