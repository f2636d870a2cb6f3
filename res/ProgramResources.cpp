/*
 * Serves the one string and the one picture the program holds itself, and reports a failed
 * resource-library load through a given MessageService.
 */
#include "res/ProgramResources.h"

#include "res/MessageService.h"
#include "res/ResourceIds.h"
#include "res/ResourceLibrary.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

namespace lumavo::res {

QString programString(int id)
{
    if (id == ids::program::FailedToLoadDll)
        return QStringLiteral("Failed to Load Dll");
    return {};
}

namespace {

// The About box's background: a pale slide seen through the microscope,
// a few stained cells on a soft gradient. The credits are combined with it
// by a bitwise AND, so it stays light where the text runs.
QImage aboutBackground()
{
    // Format_RGB888 matches the 24 bits promised for id 217; a new QImage starts with undefined
    // pixels, so the full-rect fill below must come first.
    QImage img(1070, 353, QImage::Format_RGB888);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, img.height());
    sky.setColorAt(0, QColor(236, 244, 252));
    sky.setColorAt(1, QColor(205, 224, 244));
    p.fillRect(img.rect(), sky);
    struct Cell {
        int x, y, r;
        QColor colour;
    };
    // The cells lie at x 40 to 120 and 880 to 1010 of the 1070-pixel width, leaving the middle
    // band to the gradient alone.
    const Cell cells[] = {
        {70, 80, 38, QColor(236, 170, 200)},   {120, 250, 52, QColor(226, 150, 190)},
        {960, 90, 46, QColor(232, 165, 198)},  {1010, 260, 34, QColor(220, 145, 185)},
        {880, 300, 24, QColor(238, 180, 205)}, {40, 320, 20, QColor(238, 180, 205)},
    };
    for (const Cell& c : cells) {
        QRadialGradient g(QPointF(c.x, c.y), c.r);
        g.setColorAt(0, c.colour.darker(115));
        g.setColorAt(0.35, c.colour);
        g.setColorAt(1, c.colour.lighter(112));
        p.setPen(QPen(c.colour.darker(130), 1.5));
        p.setBrush(g);
        // Each cell is drawn 0.85 times as tall as it is wide, and its nucleus then sits 0.15
        // radius left of centre, without an outline.
        p.drawEllipse(QPointF(c.x, c.y), c.r, c.r * 0.85);
        p.setBrush(QColor(120, 70, 150));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(c.x - c.r * 0.15, c.y), c.r * 0.28, c.r * 0.24);
    }
    // Ends painting before the image is returned.
    p.end();
    return img;
}

}  // namespace

QImage programBitmap(int id)
{
    if (id == ids::program::AboutBackground)
        return aboutBackground();
    return {};
}

bool loadResourceLibraryOrReport(ResourceLibrary& library, ui::MessageService& messages, const QString& directory)
{
    const bool loaded = directory.isEmpty() ? library.load() : library.load(directory);
    if (loaded)
        return true;
    // An empty caption leaves the title to the service, which by its contract uses the
    // application's title.
    messages.showMessage(nullptr, programString(ids::program::FailedToLoadDll), QString(), ui::MessageIcon::None,
                         ui::MessageButtons::Ok);
    return false;
}

}  // namespace lumavo::res
