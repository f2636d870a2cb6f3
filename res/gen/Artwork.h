#pragma once
// The pictures of the resource library: toolbar buttons, cursors, icons and
// bitmaps, drawn with QPainter from a design name. The resource data names a
// design for each picture ("open", "edge:left", "cell:A", "text:10x"); the
// generator draws it at the size the data asks for.

#include <QImage>
#include <QSize>
#include <QString>

namespace lumavo::resgen {

// What the picture is for; cursors get a white halo so they show on dark
// and light slides alike.
enum class ArtKind { ToolbarButton, Cursor, Icon, Bitmap };

// Draws `design` on a transparent image of `size`. Returns a null image when
// the design is unknown.
QImage drawArtwork(const QString& design, QSize size, ArtKind kind);

}  // namespace lumavo::resgen
