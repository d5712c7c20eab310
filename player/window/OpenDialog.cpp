/*
 * Shows a file-open dialog built from Filter, DialogTitle and Flags, and writes the choice into
 * FileName. A chooser set for tests replaces the dialog and decides the result itself.
 */
#include "player/window/OpenDialog.hpp"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace lyrabox {

namespace {
OpenDialog::Chooser& TestChooser() {
    static OpenDialog::Chooser chooser;
    return chooser;
}
}  // namespace

void OpenDialog::SetChooser(Chooser chooser) { TestChooser() = std::move(chooser); }

// Filter alternates descriptions and patterns separated by |, so "Audio (*.ape;*.mp3)|*.ape;*.mp3"
// gives "Audio (*.ape *.mp3)". An unpaired trailing part is dropped, and a description that starts
// with "(" keeps its text.
QStringList OpenDialog::QtNameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        const QString patterns =
            parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
        // "Audio Files (*.ape;*.mp3)" already names its patterns: put Qt's list there.
        const qsizetype open = description.lastIndexOf(QLatin1Char('('));
        if (open > 0 && description.endsWith(QLatin1Char(')'))) description.truncate(open);
        out << QStringLiteral("%1 (%2)").arg(description.trimmed(), patterns);
    }
    return out;
}

bool OpenDialog::ShowOpen(QWidget* owner) {
    if (TestChooser()) return TestChooser()(*this);

    QFileDialog dialog(owner, DialogTitle);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode((Flags & kOfnAllowMultiSelect) ? QFileDialog::ExistingFiles
                                                      : QFileDialog::ExistingFile);
    dialog.setNameFilters(QtNameFilters(Filter));
    // A cancelled dialog returns false and leaves FileName as it was.
    if (dialog.exec() != QDialog::Accepted) return false;

    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    if (chosen.size() == 1) {
        FileName = chosen.front();
        return true;
    }
    // Several files come back as the folder and then each name, joined by NUL characters, e.g.
    // /music, a.mp3, b.mp3. A single file comes back as its full path.
    QStringList joined{QFileInfo(chosen.front()).absolutePath()};
    for (const QString& f : chosen) joined << QFileInfo(f).fileName();
    FileName = joined.join(QChar(u'\0'));
    return true;
}

}  // namespace lyrabox
