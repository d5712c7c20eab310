// The program's one message box: text, icon, the program's title as caption
// and an OK button. Tests replace the modal box with a recorder.
#pragma once

#include <QString>
#include <functional>

namespace lyrabox {

enum class MsgIcon { None, Exclamation, Critical };

struct MsgBoxCall {
    QString text;
    MsgIcon icon;
    QString caption;
};

void MsgBox(const QString& text, MsgIcon icon, const QString& caption);

// With a handler set, MsgBox hands every message to it and shows nothing.
using MsgBoxHandler = std::function<void(const MsgBoxCall&)>;
void SetMsgBoxHandler(MsgBoxHandler handler);

}  // namespace lyrabox
