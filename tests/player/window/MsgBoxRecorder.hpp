// Records the message boxes a window shows instead of showing them.
#pragma once

#include <QList>

#include "player/window/MessageBox.hpp"

struct MsgBoxRecorder {
    QList<lyrabox::MsgBoxCall> calls;
    MsgBoxRecorder() {
        lyrabox::SetMsgBoxHandler([this](const lyrabox::MsgBoxCall& c) { calls << c; });
    }
    ~MsgBoxRecorder() { lyrabox::SetMsgBoxHandler(nullptr); }
    QStringList Texts() const {
        QStringList t;
        for (const auto& c : calls) t << c.text;
        return t;
    }
};
