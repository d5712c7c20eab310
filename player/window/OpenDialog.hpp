// The open-file dialog as the window uses it: flags, title and a filter in
// "description|patterns|..." form are set, ShowOpen shows it, FileName holds
// the choice. Several chosen files come back as one name: the folder and the
// file names separated by NUL characters.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class QWidget;

namespace lyrabox {

// Open-dialog flags the window sets: long names, explorer style, several files.
constexpr int32_t kOfnLongNames = 2097152;
constexpr int32_t kOfnExplorer = 524288;
constexpr int32_t kOfnAllowMultiSelect = 512;

class OpenDialog {
public:
    int32_t Flags = 0;
    QString DialogTitle;
    QString Filter;
    QString FileName;

    // False when the user cancelled; FileName is then unchanged.
    bool ShowOpen(QWidget* owner);

    // Qt's name filters for a "description|patterns" filter: the patterns,
    // separated by ';', become the parenthesised list Qt reads.
    static QStringList QtNameFilters(const QString& filter);

    // Tests: replaces the dialog. The function gets the dialog (title, filter
    // and flags set) and returns what the user would have done.
    using Chooser = std::function<bool(OpenDialog&)>;
    static void SetChooser(Chooser chooser);
};

}  // namespace lyrabox
