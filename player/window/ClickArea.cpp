#include "player/window/ClickArea.hpp"

#include <QMouseEvent>

namespace lyrabox {

ClickArea::ClickArea(QWidget* parent) : QWidget(parent) {}

void ClickArea::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // A click is a press and release of the left button over the area.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit Click();
}

}  // namespace lyrabox
