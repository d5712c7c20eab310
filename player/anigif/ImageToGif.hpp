// A still picture as a one-frame GIF: its colours reduced to a table of at
// most 256 (with a transparent entry when the picture has see-through
// pixels), compressed by the control's own encoder.
#pragma once

#include <QByteArray>
#include <QImage>

namespace anigif {

// Empty for an empty picture.
QByteArray GifFromImage(const QImage& picture);

}  // namespace anigif
