// Points the component registry of this test process at the engine of this
// build, and makes test media with sox and lame in a private folder.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

struct EngineSetup {
    QTemporaryDir registry;
    QTemporaryDir media;

    static QString Library() { return QStringLiteral(MELLIX_BINARY_DIR "/lib/libmellix.so"); }

    // False (with the reason) when the engine has not been built.
    bool Register(QString* why) {
        if (!QFile::exists(Library())) {
            *why = QStringLiteral("libmellix.so has not been built");
            return false;
        }
        QDir(registry.path()).mkpath(QStringLiteral("mellix"));
        QFile classes(registry.filePath(QStringLiteral("mellix/classes")));
        if (!classes.open(QIODevice::WriteOnly)) return false;
        classes.write("{73010133-2EB1-472E-A298-5AEA18E25F4E} " + QFile::encodeName(Library()) + "\n");
        classes.close();
        // The registry is read from here by CoCreateInstance in this process.
        qputenv("XDG_DATA_HOME", QFile::encodeName(registry.path()));
        return true;
    }

    static bool Have(const QString& tool) { return !QStandardPaths::findExecutable(tool).isEmpty(); }

    static bool Run(const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // A stereo 16-bit 44100 Hz sine of the given length.
    QString Wav(const QString& name, const QString& seconds) {
        const QString path = media.filePath(name);
        if (!Run(QStringLiteral("sox"), {"-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", seconds,
                                         "sine", "440", "vol", "0.3"}))
            return {};
        return path;
    }

    // A 128 kbit/s constant bit rate MP3 made by lame from a sine.
    QString Mp3(const QString& name, const QString& seconds) {
        const QString source = Wav(name + QStringLiteral(".source.wav"), seconds);
        const QString path = media.filePath(name);
        if (source.isEmpty() || !Run(QStringLiteral("lame"), {"--quiet", "-b", "128", "--cbr", source, path}))
            return {};
        return path;
    }
};
