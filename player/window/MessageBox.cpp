/*
 * Shows a modal OK box over the active window. Once a handler is set, it hands the handler the
 * text, icon and caption instead and shows nothing.
 */
#include "player/window/MessageBox.hpp"

#include <QApplication>
#include <QMessageBox>

namespace lyrabox {

namespace {
MsgBoxHandler& Handler() {
    static MsgBoxHandler handler;
    return handler;
}
}  // namespace

void SetMsgBoxHandler(MsgBoxHandler handler) { Handler() = std::move(handler); }

void MsgBox(const QString& text, MsgIcon icon, const QString& caption) {
    if (Handler()) {
        Handler()({text, icon, caption});
        return;
    }
    // Exclamation maps to Qt's warning icon, Critical to Qt's critical icon, and None to no icon.
    QMessageBox::Icon qicon = QMessageBox::NoIcon;
    if (icon == MsgIcon::Exclamation) qicon = QMessageBox::Warning;
    if (icon == MsgIcon::Critical) qicon = QMessageBox::Critical;
    QMessageBox box(qicon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

}  // namespace lyrabox
