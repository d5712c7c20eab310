// The desktop entry as a desktop meets it: installed into a prefix it passes
// desktop-file-validate, takes a file, and names the type the desktop gives
// each kind of file the engine plays (real files from real encoders, typed
// as a file manager types them); every extension the engine claims has its
// type listed.
#include <QApplication>
#include <QDir>
#include <QMimeDatabase>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "EngineSetup.hpp"
#include "player/window/AppInfo.hpp"
#include "player/window/PlayerObject.hpp"

using namespace lyrabox;

namespace {

// The exit code and the merged output of a tool; the code stays -1 when the tool did not finish
// normally within the time limit.
struct Outcome {
    int code = -1;
    QString out;
};

// Standard error is merged into the output so a failing tool's message can be shown; the wait is
// up to 120 s, and a timeout or crash gives the default Outcome.
Outcome Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) return {};
    return {p.exitCode(), QString::fromUtf8(p.readAll()).trimmed()};
}

// Parses key=value lines, splitting at the first '=' so "Exec=lyrabox %f" gives the key Exec and
// the value "lyrabox %f"; lines without '=', such as the group header, are skipped, a later
// duplicate key wins, and an unreadable file gives an empty map.
QMap<QString, QString> ReadEntry(const QString& path) {
    QFile file(path);
    QMap<QString, QString> entry;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return entry;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
        if (line.contains(QLatin1Char('='))) entry.insert(line.section('=', 0, 0), line.section('=', 1));
    return entry;
}

}  // namespace

class LyraboxDesktopEntry : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void installedEntryIsValid();
    void realFilesAreOfferedToTheProgram_data();
    void realFilesAreOfferedToTheProgram();
    void everyExtensionTheEngineClaimsIsListed_data();
    void everyExtensionTheEngineClaimsIsListed();

private:
    // Provides the engine registration and the temporary media folder shared by all the slots.
    EngineSetup setup_;
    QTemporaryDir prefix_;
    QMap<QString, QString> installed_;
};

void LyraboxDesktopEntry::initTestCase() { QVERIFY(prefix_.isValid()); }

void LyraboxDesktopEntry::installedEntryIsValid() {
    if (!QFile::exists(QStringLiteral(MELLIX_BINARY_DIR "/bin/lyrabox")))
        QSKIP("the program has not been built");
    if (!EngineSetup::Have("desktop-file-validate")) QSKIP("desktop-file-validate is needed");
    // Installs the build tree into the temporary prefix, so the entry is checked as installed and
    // not as it sits in the sources.
    const Outcome install = Run(QStringLiteral("cmake"),
                                {"--install", QStringLiteral(MELLIX_BINARY_DIR), "--prefix", prefix_.path()});
    QVERIFY2(install.code == 0, qPrintable(install.out));
    const QString entry = prefix_.filePath("share/applications/lyrabox.desktop");
    QVERIFY(QFile::exists(entry));
    QVERIFY(QFile::exists(prefix_.filePath("bin/lyrabox")));
    const Outcome valid = Run(QStringLiteral("desktop-file-validate"), {entry});
    QCOMPARE(valid.out, QString());  // not even a hint
    QCOMPARE(valid.code, 0);

    installed_ = ReadEntry(entry);
    // %f means the program is given one local file.
    QCOMPARE(installed_.value("Exec"), QStringLiteral("lyrabox %f"));
    QCOMPARE(installed_.value("Icon"), QStringLiteral("lyrabox"));
    // Split on ';' with empty parts dropped, since the value ends with a separator; the list must
    // match kMimeTypes in order.
    QCOMPARE(installed_.value("MimeType").split(QLatin1Char(';'), Qt::SkipEmptyParts), kMimeTypes);
}

void LyraboxDesktopEntry::realFilesAreOfferedToTheProgram_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("args");  // %in is a WAV source, %out the file
    // sox synthesizes one second of a 440 Hz sine itself, so this row has no %in.
    QTest::newRow("WAV by sox") << "a.wav"
                                << "sox" << QStringList{"-n", "-r",   "44100", "-c", "2",    "-b",
                                                        "16", "%out", "synth", "1",  "sine", "440"};
    QTest::newRow("MP3 by lame") << "a.mp3"
                                 << "lame" << QStringList{"--quiet", "%in", "%out"};
    QTest::newRow("Ogg Vorbis by oggenc") << "a.ogg"
                                          << "oggenc" << QStringList{"--quiet", "-o", "%out", "%in"};
    QTest::newRow("WMA by ffmpeg") << "a.wma"
                                   << "ffmpeg"
                                   << QStringList{"-v", "error", "-y", "-i", "%in", "-c:a", "wmav2", "%out"};
    QTest::newRow("APE (fixture)") << "mac-390-hdr.ape"
                                   << "" << QStringList{};
}

void LyraboxDesktopEntry::realFilesAreOfferedToTheProgram() {
    QFETCH(QString, name);
    QFETCH(QString, tool);
    QFETCH(QStringList, args);
    QString path;
    // A row with no tool uses a fixture file from the shared folder and is skipped when that
    // folder is absent.
    if (tool.isEmpty()) {
        path = QStringLiteral(MELLIX_SOURCE_DIR "/../shared/fixtures/ape/") + name;
        if (!QFile::exists(path)) QSKIP("the fixtures are not here");
    } else {
        if (!EngineSetup::Have(tool) || !EngineSetup::Have("sox")) QSKIP(qPrintable(tool + " is needed"));
        const QString source = setup_.Wav(QStringLiteral("source.wav"), QStringLiteral("1"));
        path = setup_.media.filePath(name);
        // For example, the lame row becomes {"--quiet", source, path}.
        args.replaceInStrings(QStringLiteral("%in"), source).replaceInStrings(QStringLiteral("%out"), path);
        QVERIFY(EngineSetup::Run(tool, args));
    }
    // The type by name and content, as file managers decide what opens a file.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    QVERIFY(type.isValid());
    // A file's type counts as listed when its name or any of its aliases is in kMimeTypes.
    QStringList names = QStringList{type.name()} + type.aliases();
    bool listed = false;
    for (const QString& n : names) listed = listed || kMimeTypes.contains(n);
    QVERIFY2(listed, qPrintable(names.join(' ')));
}

void LyraboxDesktopEntry::everyExtensionTheEngineClaimsIsListed_data() {
    QTest::addColumn<QString>("extension");
    // For each extension, the types that must appear in the entry; for example, the ogg row needs
    // both audio/ogg and audio/x-vorbis+ogg.
    QTest::addColumn<QStringList>("types");  // empty: not a kind the program offers to open
    QTest::newRow("ape") << "ape" << QStringList{"audio/x-ape"};
    QTest::newRow("mp3") << "mp3" << QStringList{"audio/mpeg"};
    QTest::newRow("ogg") << "ogg" << QStringList{"audio/ogg", "audio/x-vorbis+ogg"};
    QTest::newRow("wav") << "wav" << QStringList{"audio/x-wav", "audio/wav"};
    QTest::newRow("wma") << "wma" << QStringList{"audio/x-ms-wma"};
    // Kinds a new decoder might bring: its type must then join the entry.
    for (const char* other : {"flac", "m4a", "aac", "opus", "aif", "aiff", "mp2", "wv", "mpc", "mka", "spx"})
        QTest::newRow(other) << other << QStringList{};
}

void LyraboxDesktopEntry::everyExtensionTheEngineClaimsIsListed() {
    QFETCH(QString, extension);
    QFETCH(QStringList, types);
    QString why;
    if (!setup_.Register(&why)) QSKIP(qPrintable(why));
    PlayerObject player;
    // The virtual device lets the engine start without sound hardware.
    player.Create(QStringLiteral("virtual"));
    player.Init();
    // No decoder for the name: error 4. A decoder that cannot open the
    // (missing) file: error 5. Either way nothing is played.
    const int32_t result = player.OpenFile(setup_.media.filePath(QStringLiteral("missing.") + extension));
    // DeInit runs before any check, because a failing QVERIFY returns from the function and would
    // otherwise leave the player initialised.
    player.DeInit();
    QVERIFY(result == 4 || result == 5);
    // Error 4 means the engine does not claim this extension, so there is nothing to list.
    if (result == 4) return;
    QVERIFY2(!types.isEmpty(),
             qPrintable(QStringLiteral("the engine plays .%1: list its type").arg(extension)));
    for (const QString& type : types) QVERIFY2(kMimeTypes.contains(type), qPrintable(type));
}

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, and the .moc include supplies the
// meta-object code for the Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(LyraboxDesktopEntry)
#include "tst_LyraboxDesktopEntry.moc"
