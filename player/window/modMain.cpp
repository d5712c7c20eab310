/*
 * Starts the program: reads the file named on the command line, makes sure only one copy runs, and
 * hands the file to the copy already running when there is one. It then checks the system's
 * version, builds the main window, connects termination signals and forwarded files to it, and
 * opens the file once the event loop runs. DoGetOSVersion reads the kernel's name and release
 * through a replaceable uname function, so tests can supply their own record.
 */
#include "player/window/modMain.hpp"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <cstring>

#include "player/window/AppInfo.hpp"
#include "player/window/ErrorReport.hpp"
#include "player/window/MessageBox.hpp"
#include "player/window/SingleInstance.hpp"
#include "player/window/TerminationSignals.hpp"
#include "player/window/frmMain.hpp"

namespace lyrabox::modMain {

namespace {
// Holds the uname function DoGetOSVersion calls; SetUnameForTests replaces it, and passing null
// restores the system's own.
UnameFunction& Uname() {
    static UnameFunction function = &::uname;
    return function;
}

// The leading decimal digits of text from pos on; pos moves past them and
// past one following '.'.
unsigned long TakeNumber(const char* text, size_t& pos) {
    unsigned long n = 0;
    while (text[pos] >= '0' && text[pos] <= '9') {
        // The modulo keeps n below 100000000, so long runs keep their last eight digits:
        // "123456789" gives 23456789.
        n = (n * 10 + static_cast<unsigned long>(text[pos] - '0')) % 100000000ul;
        ++pos;
    }
    // Only one dot is skipped; at any other character pos stays put, so the next call reads no
    // digits and returns 0.
    if (text[pos] == '.') ++pos;
    return n;
}

// How long a second start waits for the running copy to take its file.
constexpr int kHandOverTimeoutMs = 3000;
}  // namespace

// parser.process ends the program itself for --help, --version or an unknown option.
QString FileArgument(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(kDescription);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The audio file to play."),
                                 QStringLiteral("[FILE]"));
    parser.process(arguments);
    // value(0) is "" when no file is given; further positional arguments are ignored.
    const QString given = parser.positionalArguments().value(0);
    if (given.isEmpty()) return {};
    // A file manager may pass a file: URL; any other text is a path.
    const QUrl url(given);
    const QString path = url.isLocalFile() ? url.toLocalFile() : given;
    // Absolute, so the copy that runs finds it from its own folder.
    return QFileInfo(path).absoluteFilePath();
}

void SetUnameForTests(UnameFunction uname_function) { Uname() = uname_function ? uname_function : &::uname; }

QString DoGetOSVersion() {
    Routine r("modMain", "DoGetOSVersion");
    struct utsname record;
    unsigned long major = 0, minor = 0, build = 0;
    // The record is zeroed first, and its last bytes are then forced to '\0', so the strings read
    // below are always terminated.
    r.Step(100, [&] { std::memset(&record, 0, sizeof record); });
    r.Step(102, [&] {
        if (Uname()(&record) != 0)
            throw RunTimeError(errno, QStringLiteral("The system's version could not be read: %1")
                                          .arg(QString::fromLocal8Bit(std::strerror(errno))));
        record.release[sizeof record.release - 1] = '\0';
        record.sysname[sizeof record.sysname - 1] = '\0';
        size_t pos = 0;
        major = TakeNumber(record.release, pos);
        minor = TakeNumber(record.release, pos);
        // A release of "5.15.0-91-generic" gives 5, 15 and 0, since the third number ends at '-'.
        // The build is kept below 65536, so 70000 becomes 4464.
        build = TakeNumber(record.release, pos) % 65536;
    });
    QString text;
    r.Step(104, [&] {
        QString name = QString::fromLocal8Bit(record.sysname);
        // An empty kernel name falls back to "Linux"; with the release above the text is "Linux
        // 5.15.0".
        if (name.isEmpty()) name = QStringLiteral("Linux");
        text = QStringLiteral("%1 %2.%3.%4").arg(name).arg(major).arg(minor).arg(build);
    });
    return text;
}

// True only when the trimmed text begins with '6': "6.1.0" gives true, "10.0" gives false.
bool OSIsVista(const QString& version_text) { return version_text.trimmed().startsWith(QLatin1Char('6')); }

bool OSIsVista() {
    Routine r("modMain", "OSIsVista");
    QString version;
    bool vista = false;
    r.Step(100, [&] { version = DoGetOSVersion().trimmed(); });
    r.Step(102, [&] { vista = OSIsVista(version); });
    return vista;
}

int Main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(kAppTitle);
    QApplication::setApplicationVersion(VersionText());
    QApplication::setDesktopFileName(QStringLiteral("lyrabox"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/lyrabox/lyrabox.png")));

    // Read before anything else, because parsing may end the program without a window.
    const QString file = FileArgument(QApplication::arguments());

    Routine r("modMain", "Main");
    SingleInstance instance(SingleInstance::DefaultKey());
    bool running = false, handed_over = false;
    r.Step(100, [&] {
        // Acquire fails when another copy already holds the key.
        running = !instance.Acquire();
        // A file goes to the copy that runs, which plays it.
        if (running && !file.isEmpty()) handed_over = instance.HandOver(file, kHandOverTimeoutMs);
    });
    // Exits 0 after a successful hand-over. A running copy reached with no file, or one that did
    // not take the file in time, gets a message instead and this start exits with 1.
    if (handed_over) return 0;
    if (running) {
        r.Step(102,
               [&] { MsgBox(QStringLiteral("Lyrabox already running."), MsgIcon::Exclamation, kAppTitle); });
        return 1;
    }
    bool vista = false;
    r.Step(104, [&] { vista = OSIsVista(); });
    if (vista) {
        r.Step(106, [&] {
            MsgBox(QStringLiteral("This application can't run under Windows Vista.\n"
                                  "Please visit %1 for more information.")
                       .arg(kWebSiteUrl),
                   MsgIcon::None, kAppTitle);
        });
        return 1;
    }
    frmMain window;
    TerminationSignals termination;
    // Closing runs closeEvent, which releases the player; closing the last window then ends
    // app.exec.
    QObject::connect(&termination, &TerminationSignals::Terminate, &window, &QWidget::close);
    // With the window as context, the connection ends when the window is destroyed.
    QObject::connect(&instance, &SingleInstance::FileReceived, &window, [&window](const QString& received) {
        window.OpenAndPlay(received);
        window.BringToFront();
    });
    r.Step(108, [&] { window.show(); });
    // Opened once the window is up, so its messages have an owner to show on.
    r.Step(110, [&] {
        // The file is copied into the lambda, and the zero-delay timer fires only once app.exec is
        // running.
        if (!file.isEmpty()) QTimer::singleShot(0, &window, [&window, file] { window.OpenAndPlay(file); });
    });
    return app.exec();
}

}  // namespace lyrabox::modMain
