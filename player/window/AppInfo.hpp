// The program's fixed names, version, addresses and texts.
#pragma once

#include <QString>
#include <QStringList>

namespace lyrabox {

// The program's name as the report and the message boxes show it.
inline const QString kAppTitle = QStringLiteral("Lyrabox");
inline const QString kAppExeName = QStringLiteral("Lyrabox");

constexpr int kVersionMajor = LYRABOX_VERSION_MAJOR;
constexpr int kVersionMinor = LYRABOX_VERSION_MINOR;
constexpr int kVersionRevision = LYRABOX_VERSION_REVISION;

// "1.2.1"
QString VersionText();

// The maker's addresses. Neutral ones under a reserved example domain, so no
// other product or person is named.
inline const QString kWebSiteUrl = QStringLiteral("https://lyrabox.example.org/");
inline const QString kProductPageUrl = QStringLiteral("https://lyrabox.example.org/lyrabox/");
inline const QString kSupportMail = QStringLiteral("support@lyrabox.example.org");

// The one-sentence description shared by the main window and the About box,
// and the line that points to the web site.
inline const QString kDescription = QStringLiteral("Lyrabox plays APE files, and it plays MP3 files too.");
inline const QString kWebSiteLine = QStringLiteral("Visit lyrabox.example.org for news and updates.");
inline const QString kRightsNotice = QStringLiteral("Copyright (C) The Lyrabox developers.");

// The file types the desktop may hand to the program: every kind the engine
// plays (APE, MP3, Ogg Vorbis, WAV, WMA), under the names shared-mime-info
// gives them and their common aliases. The desktop entry's MimeType line
// lists the same.
inline const QStringList kMimeTypes = {QStringLiteral("audio/x-ape"),   QStringLiteral("audio/mpeg"),
                                       QStringLiteral("audio/ogg"),     QStringLiteral("audio/x-vorbis+ogg"),
                                       QStringLiteral("audio/x-wav"),   QStringLiteral("audio/wav"),
                                       QStringLiteral("audio/x-ms-wma")};

}  // namespace lyrabox
