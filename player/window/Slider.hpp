// A slider with the three events the window handles: MouseDown and MouseUp
// around a mouse press (after the slider has taken the press or release, so
// value() is where the user left it), and Scroll whenever the user moves it
// (sliderPosition() then holds the new value).
#pragma once

#include <QSlider>

namespace lyrabox {

class Slider : public QSlider {
    Q_OBJECT
public:
    explicit Slider(Qt::Orientation orientation, QWidget* parent = nullptr);

signals:
    void MouseDown();
    void MouseUp();
    void Scroll();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace lyrabox
