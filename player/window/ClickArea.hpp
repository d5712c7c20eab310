// An empty area that shows a pointer of its own and reports a click: the
// place of the banner until the animated picture control fills it.
#pragma once

#include <QWidget>

namespace lyrabox {

class ClickArea : public QWidget {
    Q_OBJECT
public:
    explicit ClickArea(QWidget* parent = nullptr);

signals:
    void Click();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace lyrabox
