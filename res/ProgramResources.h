#pragma once
// The resources the program keeps in itself rather than in the resource
// library: the message shown when the library cannot be loaded, and the
// About box's background picture.

#include <QImage>
#include <QString>

namespace lumavo::ui {
class MessageService;
}

namespace lumavo::res {

class ResourceLibrary;

// Program string by id; empty for an unknown id. 61451 is
// "Failed to Load Dll".
QString programString(int id);

// Program bitmap by id; null for an unknown id. 217 is the About box's
// background, 1070 x 353 pixels, 24-bit.
QImage programBitmap(int id);

// Start-up step of the application: loads the resource library from
// `directory` (the program's folder when empty). When both attempts fail it
// shows "Failed to Load Dll" in a plain message box (OK, no icon) through
// `messages` and returns false; the caller then ends the program.
bool loadResourceLibraryOrReport(ResourceLibrary& library, ui::MessageService& messages,
                                 const QString& directory = QString());

}  // namespace lumavo::res
