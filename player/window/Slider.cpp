#include "player/window/Slider.hpp"

#include <QMouseEvent>

namespace lyrabox {

Slider::Slider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {
    // Every user move (keyboard, wheel, click or drag) passes through an
    // action; while it is reported, sliderPosition() already holds the new
    // value and value() follows right after.
    connect(this, &QSlider::actionTriggered, this, [this] { emit Scroll(); });
}

void Slider::mousePressEvent(QMouseEvent* event) {
    QSlider::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) emit MouseDown();
}

void Slider::mouseReleaseEvent(QMouseEvent* event) {
    QSlider::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) emit MouseUp();
}

}  // namespace lyrabox
