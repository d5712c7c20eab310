// The window's parts that need no engine: time and version texts, the error
// report, the event adapter, the open dialog's filters, the single-instance
// test and the channel a second start hands its file through, the command
// line, the desktop entry's file types, the sliders, the About box and the
// main window's layout and texts.
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLocalSocket>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QtEndian>
#include <atomic>
#include <thread>

#include "MsgBoxRecorder.hpp"
#include "PrivateSessionBus.hpp"
#include "player/window/AppInfo.hpp"
#include "player/window/ClickArea.hpp"
#include "player/window/ErrorReport.hpp"
#include "player/window/Links.hpp"
#include "player/window/OpenDialog.hpp"
#include "player/window/PlayerEvents.hpp"
#include "player/window/PlayerObject.hpp"
#include "player/window/SingleInstance.hpp"
#include "player/window/Slider.hpp"
#include "player/window/frmAbout.hpp"
#include "player/window/frmMain.hpp"
#include "player/window/modMain.hpp"

using namespace lyrabox;
using namespace mellix;

namespace {

// A player that is only a connection point container with one point, enough
// for the event adapter to advise and unadvise.
class FakePoint final : public IConnectionPoint, public IConnectionPointContainer {
public:
    // Filled by Advise with the adapter's dispatch interface for the player's event set, and
    // cleared by a successful Unadvise; Raise calls through it, so it must be set before any event
    // is raised.
    IDispatch* sink = nullptr;
    // Counted on every call, whether or not the call succeeds, so tests can see how often the
    // adapter advised and unadvised.
    int advises = 0, unadvises = 0;

    // Both base interfaces come from the one object; IUnknown maps to the container pointer, so
    // every query for identity gives the same address.
    HRESULT QueryInterface(const IID& riid, void** ppv) override {
        if (riid == IUnknown::iid || riid == IConnectionPointContainer::iid) {
            *ppv = static_cast<IConnectionPointContainer*>(this);
            return S_OK;
        }
        if (riid == IConnectionPoint::iid) {
            *ppv = static_cast<IConnectionPoint*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Reference counts are not kept: the fake lives on the test's stack and Release never deletes
    // it, so the returned numbers only need to be nonzero.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetConnectionInterface(IID* iid) override {
        *iid = DIID___cPlayer;
        return S_OK;
    }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** c) override {
        *c = this;
        return S_OK;
    }
    // The adapter is queried for its dispatch interface under the event set's id, and that
    // reference is kept in sink until Unadvise releases it. The cookie is always 7, and Unadvise
    // accepts no other.
    HRESULT Advise(IUnknown* unk, uint32_t* cookie) override {
        ++advises;
        if (FAILED(unk->QueryInterface(DIID___cPlayer, reinterpret_cast<void**>(&sink))))
            return E_NOINTERFACE;
        *cookie = 7;
        return S_OK;
    }
    HRESULT Unadvise(uint32_t cookie) override {
        ++unadvises;
        // A second Unadvise, or one with a wrong cookie, fails with no connection and changes
        // nothing but the counter.
        if (cookie != 7 || !sink) return CONNECT_E_NOCONNECTION;
        sink->Release();
        sink = nullptr;
        return S_OK;
    }
    HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    // Only the player's event set has a point here; any other id is refused.
    HRESULT FindConnectionPoint(const IID& riid, IConnectionPoint** cp) override {
        if (riid != DIID___cPlayer) return CONNECT_E_NOCONNECTION;
        *cp = this;
        return S_OK;
    }

    // Raises an event the way the engine does: arguments by reference, last first.
    HRESULT Raise(DISPID id, std::initializer_list<VARIANT> args_in_order) {
        std::vector<VARIANT> args(args_in_order.begin(), args_in_order.end());
        // IDispatch takes its arguments in reverse order in rgvarg, so the list written first to
        // last is reversed: for Error(num, description), rgvarg[0] is the description.
        std::reverse(args.begin(), args.end());
        DISPPARAMS params{args.data(), nullptr, static_cast<uint32_t>(args.size()), 0};
        // The adapter's Invoke result is returned unchanged, so tests can compare it with S_OK or
        // with a DISP_E code.
        return sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    }
};

// Wraps a pointer to a 32-bit integer as a by-reference argument; the variant does not own the
// value, which must outlive the Raise call.
VARIANT LongRef(int32_t* p) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BYREF | VT_I4;
    v.plVal = p;
    return v;
}

// Same for a string: the caller keeps ownership of the BSTR and frees it after raising.
VARIANT BstrRef(BSTR* p) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BYREF | VT_BSTR;
    v.pbstrVal = p;
    return v;
}

// Installed through SetUnameForTests: it reports the system name "Linux" with the text in release,
// or fails with EFAULT when fail is set. Both statics are shared by every test, so each test sets
// them before installing the hook.
struct FakeUname {
    static inline const char* release = "";
    static inline bool fail = false;
    static int Call(struct utsname* u) {
        if (fail) {
            errno = EFAULT;
            return -1;
        }
        std::strcpy(u->sysname, "Linux");
        std::strncpy(u->release, release, sizeof u->release - 1);
        return 0;
    }
};

// Looks a child up by object name and logs the name when it is absent, so the log shows which
// widget a failing check was after.
template <class T>
T* Find(QObject* root, const char* name) {
    T* found = root->findChild<T*>(QLatin1String(name));
    if (!found) qWarning("no %s", name);
    return found;
}

}  // namespace

// Qt Test runs each private slot as a test function in declaration order; each _data slot supplies
// rows for the slot of the same name, which then runs once per row.
class LyraboxParts : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls initTestCase once before any other slot, so NoSessionBus is in effect for
    // every test below.
    void initTestCase() { PrivateSessionBus::NoSessionBus(); }
    void formatTime_data();
    void formatTime();
    void versionRule_data();
    void versionRule();
    void kernelVersionText_data();
    void kernelVersionText();
    void versionReadFailureIsReported();
    void errorReportLines_data();
    void errorReportLines();
    void eventAdapterTurnsEventsIntoSignals();
    void eventAdapterRefusesMalformedArguments();
    void eventAdapterStopsAtDisconnect();
    void dialogFiltersForQt();
    void secondInstanceIsRefused();
    void secondStartHandsItsFileOver();
    void handOverRefusesBadMessages_data();
    void handOverRefusesBadMessages();
    void handOverHearsOnlyTheSameUser();
    void fileArgument_data();
    void fileArgument();
    void desktopEntryOpensTheEnginesFileTypes();
    void sliderEvents();
    void aboutBox();
    void mainWindowLayoutAndTexts();
    void mainWindowWithoutPlayerReportsEachStep();
    void linksOpenTheProgramsAddresses();
};

// Minutes are never folded into hours: 6000 s is 100 minutes and shows as "100:00", while 75 s
// splits into 1 min and 15 s, "01:15".
void LyraboxParts::formatTime_data() {
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << "00:00";
    QTest::newRow("75 s") << 75 << "01:15";
    QTest::newRow("59 s") << 59 << "00:59";
    QTest::newRow("one minute") << 60 << "01:00";
    QTest::newRow("last of an hour") << 3599 << "59:59";
    QTest::newRow("100 minutes") << 6000 << "100:00";
}

void LyraboxParts::formatTime() {
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(frmMain::DoFormatTime(seconds), text);
}

// Refused means OSIsVista returns true: texts starting 6.0, 6.1 or 6.3 after surrounding blanks
// are trimmed. 5.x, 10.x, empty text and a text with the "Linux " prefix are all accepted.
void LyraboxParts::versionRule_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("refused");
    QTest::newRow("Vista") << "6.0.6000" << true;
    QTest::newRow("7") << "6.1.7601" << true;
    QTest::newRow("8.1 with blanks") << "  6.3.9600 " << true;
    QTest::newRow("XP") << "5.1.2600" << false;
    QTest::newRow("10") << "10.0.19045" << false;
    QTest::newRow("Linux 6 kernel") << "Linux 6.1.0" << false;
    QTest::newRow("empty") << "" << false;
}

void LyraboxParts::versionRule() {
    QFETCH(QString, text);
    QFETCH(bool, refused);
    QCOMPARE(modMain::OSIsVista(text), refused);
}

// The release text becomes three numbers after "Linux ": a tail such as "-18-amd64" is dropped, a
// missing third number is 0, and text with no numbers gives 0.0.0. The build number is kept modulo
// 65536, so 70000 becomes 70000 − 65536 = 4464.
void LyraboxParts::kernelVersionText_data() {
    QTest::addColumn<QString>("release");
    QTest::addColumn<QString>("text");
    QTest::newRow("Debian kernel") << "6.1.0-18-amd64"
                                   << "Linux 6.1.0";
    QTest::newRow("two numbers") << "6.12"
                                 << "Linux 6.12.0";
    QTest::newRow("build modulo 65536") << "5.4.70000"
                                        << "Linux 5.4.4464";
    QTest::newRow("no numbers") << "unknown"
                                << "Linux 0.0.0";
}

void LyraboxParts::kernelVersionText() {
    QFETCH(QString, release);
    QFETCH(QString, text);
    // bytes holds the Latin-1 copy that FakeUname::release points into; it has to live until the
    // last call through the hook in this function.
    const QByteArray bytes = release.toLatin1();
    FakeUname::release = bytes.constData();
    FakeUname::fail = false;
    modMain::SetUnameForTests(&FakeUname::Call);
    QCOMPARE(modMain::DoGetOSVersion(), text);
    // A 6.x kernel never stops the program.
    QVERIFY(!modMain::OSIsVista());
    // With the hook removed, DoGetOSVersion reads the real kernel again in later tests.
    modMain::SetUnameForTests(nullptr);
}

void LyraboxParts::versionReadFailureIsReported() {
    MsgBoxRecorder boxes;
    FakeUname::fail = true;
    modMain::SetUnameForTests(&FakeUname::Call);
    const QString text = modMain::DoGetOSVersion();
    // The hook is removed before any check, because a failing QCOMPARE returns from the function
    // and would otherwise leave the failing hook installed for later tests.
    modMain::SetUnameForTests(nullptr);
    FakeUname::fail = false;
    // The report, then the text built from the empty record.
    QCOMPARE(text, QStringLiteral("Linux 0.0.0"));
    // Exactly one box: the failed read is reported once, and the function still returns a text.
    QCOMPARE(boxes.calls.size(), 1);
    QCOMPARE(boxes.calls[0].caption, QStringLiteral("Application Error"));
    QVERIFY(boxes.calls[0].text.endsWith(QStringLiteral("in Lyrabox.modMain.DoGetOSVersion at line 102")));
}

// kind picks which error the step throws. Result codes appear as signed 32-bit numbers with their
// hex form in parentheses, e.g. E_FAIL 0x80004005 is 2147500037 − 4294967296 = -2147467259; the
// library run-time error keeps the plain number 5 in front.
void LyraboxParts::errorReportLines_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("errorLine");
    QTest::newRow("own error") << 0 << "Error: 91, Object variable not set";
    QTest::newRow("failed call") << 1 << "Error: -2147467259, Unspecified error (0x80004005)";
    QTest::newRow("class missing") << 2 << "Error: -2147221164, Class not registered (0x80040154)";
    QTest::newRow("library run-time error")
        << 3 << "Error: 5, Run-time error 5 in the player library (0x800A0005)";
}

void LyraboxParts::errorReportLines() {
    QFETCH(int, kind);
    QFETCH(QString, errorLine);
    // The default is the program's own error 91; the other kinds overwrite it with errors built
    // from result codes.
    RunTimeError error(kErrObjectNotSet, QStringLiteral("Object variable not set"));
    if (kind == 1) error = ErrorFromResult(E_FAIL);
    if (kind == 2) error = ErrorFromResult(REGDB_E_CLASSNOTREG);
    if (kind == 3) error = ErrorFromResult(MakeControlError(5));

    MsgBoxRecorder boxes;
    // The module and procedure named here appear in the last report line as
    // Lyrabox.frmMain.DoPlay.
    Routine r("frmMain", "DoPlay");
    // Step runs its callable under the given line number and returns true when nothing is thrown;
    // a throwing step returns false and shows one box naming its own line, 104, not the earlier
    // 102.
    QVERIFY(r.Step(102, [] {}));
    QVERIFY(!r.Step(104, [&] { throw error; }));
    QCOMPARE(boxes.calls.size(), 1);
    QCOMPARE(boxes.calls[0].caption, QStringLiteral("Application Error"));
    QCOMPARE(boxes.calls[0].icon, MsgIcon::Exclamation);
    // Five lines: the contact line with the support address, an empty line, product and version,
    // the error, and where it happened.
    const QStringList lines = boxes.calls[0].text.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines[0].contains(kSupportMail));
    QVERIFY(lines[1].isEmpty());
    QCOMPARE(lines[2], QStringLiteral("Lyrabox Version 1.2.1"));
    QCOMPARE(lines[3], errorLine);
    QCOMPARE(lines[4], QStringLiteral("in Lyrabox.frmMain.DoPlay at line 104"));
}

void LyraboxParts::eventAdapterTurnsEventsIntoSignals() {
    FakePoint player;
    PlayerEvents events;
    // Connect finds the player's connection point through the container and advises it, which
    // stores the adapter's sink in the fake.
    QCOMPARE(events.Connect(static_cast<IConnectionPointContainer*>(&player)), S_OK);
    QVERIFY(events.IsConnected());

    QSignalSpy time(&events, &PlayerEvents::Time), position(&events, &PlayerEvents::position),
        play(&events, &PlayerEvents::Play), done(&events, &PlayerEvents::Done),
        paused(&events, &PlayerEvents::Paused), stoped(&events, &PlayerEvents::Stoped),
        error(&events, &PlayerEvents::Error), tags(&events, &PlayerEvents::Tags);
    // The engine passes values by reference, and the adapter reads them through the pointers
    // during Raise, so the strings are freed only after every event has been raised.
    int32_t sec = 75, ms = 30000, num = 4;
    BSTR description = BstrFromUtf8("Format not support.");
    BSTR name = BstrFromUtf8("Title");
    // A non-ASCII value checks that BSTR text reaches the signal as the same Unicode string.
    BSTR value = BstrFromUtf8("Grüße");
    QCOMPARE(player.Raise(DISPID_Time, {LongRef(&sec)}), S_OK);
    QCOMPARE(player.Raise(DISPID_position, {LongRef(&ms)}), S_OK);
    QCOMPARE(player.Raise(DISPID_Play, {}), S_OK);
    QCOMPARE(player.Raise(DISPID_Paused, {}), S_OK);
    QCOMPARE(player.Raise(DISPID_Stoped, {}), S_OK);
    QCOMPARE(player.Raise(DISPID_Done, {}), S_OK);
    QCOMPARE(player.Raise(DISPID_Error, {LongRef(&num), BstrRef(&description)}), S_OK);
    QCOMPARE(player.Raise(DISPID_Tags, {BstrRef(&name), BstrRef(&value)}), S_OK);
    SysFreeString(description);
    SysFreeString(name);
    SysFreeString(value);

    QCOMPARE(time.size(), 1);
    QCOMPARE(time[0][0].toInt(), 75);
    QCOMPARE(position[0][0].toInt(), 30000);
    // The four events without arguments are checked together by their total.
    QCOMPARE(play.size() + paused.size() + stoped.size() + done.size(), 4);
    QCOMPARE(error[0][0].toInt(), 4);
    QCOMPARE(error[0][1].toString(), QStringLiteral("Format not support."));
    QCOMPARE(tags[0][0].toString(), QStringLiteral("Title"));
    QCOMPARE(tags[0][1].toString(), QStringLiteral("Grüße"));
}

void LyraboxParts::eventAdapterRefusesMalformedArguments() {
    FakePoint player;
    PlayerEvents events;
    QCOMPARE(events.Connect(static_cast<IConnectionPointContainer*>(&player)), S_OK);
    QSignalSpy time(&events, &PlayerEvents::Time), error(&events, &PlayerEvents::Error);
    int32_t n = 3;
    BSTR text = BstrFromUtf8("x");
    // Missing, surplus and mistyped arguments, a null reference, an unknown event.
    QCOMPARE(player.Raise(DISPID_Time, {}), DISP_E_TYPEMISMATCH);
    QCOMPARE(player.Raise(DISPID_Time, {LongRef(&n), LongRef(&n)}), DISP_E_TYPEMISMATCH);
    QCOMPARE(player.Raise(DISPID_Time, {BstrRef(&text)}), DISP_E_TYPEMISMATCH);
    QCOMPARE(player.Raise(DISPID_Time, {LongRef(nullptr)}), DISP_E_TYPEMISMATCH);
    QCOMPARE(player.Raise(DISPID_Error, {BstrRef(&text), LongRef(&n)}), DISP_E_TYPEMISMATCH);
    // An unknown id, 99 here, gives DISP_E_MEMBERNOTFOUND rather than a type mismatch.
    QCOMPARE(player.Raise(99, {}), DISP_E_MEMBERNOTFOUND);
    SysFreeString(text);
    // No refused call sends any signal.
    QCOMPARE(time.size(), 0);
    QCOMPARE(error.size(), 0);
}

void LyraboxParts::eventAdapterStopsAtDisconnect() {
    FakePoint player;
    IDispatch* held = nullptr;
    {
        PlayerEvents events;
        QSignalSpy stoped(&events, &PlayerEvents::Stoped);
        QCOMPARE(events.Connect(static_cast<IConnectionPointContainer*>(&player)), S_OK);
        events.Disconnect();
        // Disconnect unadvises once with the stored cookie and drops the adapter's connection.
        QCOMPARE(player.unadvises, 1);
        QVERIFY(!player.sink);
        QVERIFY(!events.IsConnected());
        QCOMPARE(events.Connect(static_cast<IConnectionPointContainer*>(&player)), S_OK);
        // An engine that still holds the sink after the adapter is gone may
        // call it: nothing happens.
        held = player.sink;
        // An extra reference lets the sink outlive the Release in Unadvise, just as an engine that
        // still held it would.
        held->AddRef();
    }
    // Destroying the adapter unadvised a second time, and Unadvise cleared player.sink.
    QCOMPARE(player.unadvises, 2);
    // Putting the pointer back lets Raise reach the sink after its adapter is gone; the call still
    // has to return S_OK.
    player.sink = held;
    QCOMPARE(player.Raise(DISPID_Stoped, {}), S_OK);
    // Drops the extra reference taken inside the block.
    held->Release();
}

// The dialog text alternates description and pattern, separated by '|'; each pair becomes one Qt
// name filter, with the ';' inside the description's parentheses turned into spaces. A description
// with no parentheses, like "All", gets its pattern appended: "All (*)".
void LyraboxParts::dialogFiltersForQt() {
    const QString filter =
        QStringLiteral("Audio Files (*.ape;*.mp3)|*.ape;*.mp3|APE File (*.APE)|*.APE|MP3 File (*.MP3)|*.MP3");
    QCOMPARE(OpenDialog::QtNameFilters(filter),
             (QStringList{"Audio Files (*.ape *.mp3)", "APE File (*.APE)", "MP3 File (*.MP3)"}));
    QCOMPARE(OpenDialog::QtNameFilters(QStringLiteral("All|*")), QStringList{"All (*)"});
}

void LyraboxParts::secondInstanceIsRefused() {
    // The default key carries the user id, so different users on one machine get different names.
    QVERIFY(SingleInstance::DefaultKey().startsWith(QStringLiteral("lyrabox-%1-").arg(getuid())));
    // The process id keeps this test's key apart from other runs and from the default key.
    const QString key = QStringLiteral("lyrabox-test-%1").arg(getpid());
    auto first = std::make_unique<SingleInstance>(key);
    QVERIFY(first->Acquire());
    QVERIFY(first->Acquire());  // holding it already
    SingleInstance second(key);
    // Refused while first still holds the name.
    QVERIFY(!second.Acquire());
    first.reset();
    // The name is free as soon as its holder is gone, with nothing left behind.
    QVERIFY(second.Acquire());
}

void LyraboxParts::secondStartHandsItsFileOver() {
    const QString key = QStringLiteral("lyrabox-test-handover-%1").arg(getpid());
    // Nobody holds the name: nothing to hand to.
    QVERIFY(!SingleInstance(key).HandOver(QStringLiteral("/tmp/a.mp3"), 2000));

    SingleInstance first(key);
    QVERIFY(first.Acquire());
    // The spy counts each file the holder takes from a second start.
    QSignalSpy received(&first, &SingleInstance::FileReceived);
    for (const QString& file :
         {QStringLiteral("/music/a.mp3"), QStringLiteral("/music/Ünïcode dir/a b\nc;d.wav")}) {
        // The second start blocks on its answer, so it runs beside this
        // thread, which serves the channel.
        std::atomic<int> taken{-1};
        // HandOver runs on a temporary instance inside the worker and waits up to 10000 ms for the
        // holder's answer.
        std::thread second([&] { taken = SingleInstance(key).HandOver(file, 10000) ? 1 : 0; });
        // The wait keeps processing events, and that is what lets the holder in this thread accept
        // the connection and answer.
        QTRY_VERIFY_WITH_TIMEOUT(taken.load() != -1, 15000);
        second.join();
        QCOMPARE(taken.load(), 1);
        QCOMPARE(received.size(), 1);
        // takeFirst empties the spy, so each round expects a size of exactly 1 again.
        QCOMPARE(received.takeFirst().at(0).toString(), file);
    }
    // A path longer than any Linux path is not sent.
    QVERIFY(!SingleInstance(key).HandOver(QString(SingleInstance::kMaxPathBytes + 1, u'a'), 2000));
}

void LyraboxParts::handOverRefusesBadMessages_data() {
    QTest::addColumn<QByteArray>("message");
    // A message is a 4-byte big-endian signed length followed by that many path bytes; the lambda
    // builds a header for any length, including ones the body does not match.
    auto framed = [](qint32 length, const QByteArray& body) {
        char head[4];
        qToBigEndian<qint32>(length, head);
        return QByteArray(head, 4) + body;
    };
    QTest::newRow("empty path") << framed(0, {});
    QTest::newRow("negative length") << framed(-5, "abc");
    QTest::newRow("longer than any path") << framed(SingleInstance::kMaxPathBytes + 1, QByteArray(5000, 'a'));
    // 0x7fffffff is the largest qint32, yet only 3 bytes follow, so the holder has to turn the
    // message down from the header alone to hang up within the 5 s below.
    QTest::newRow("two gigabytes announced") << framed(0x7fffffff, "abc");
}

void LyraboxParts::handOverRefusesBadMessages() {
    QFETCH(QByteArray, message);
    const QString key = QStringLiteral("lyrabox-test-bad-%1").arg(getpid());
    SingleInstance first(key);
    QVERIFY(first.Acquire());
    QSignalSpy received(&first, &SingleInstance::FileReceived);
    QLocalSocket sender;
    // The holder listens in the abstract namespace, so the sender needs the same option to find
    // the name.
    sender.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    sender.connectToServer(key);
    QVERIFY(sender.waitForConnected(5000));
    sender.write(message);
    // The holder hangs up without an answer and takes nothing.
    QTRY_COMPARE_WITH_TIMEOUT(sender.state(), QLocalSocket::UnconnectedState, 5000);
    // Not one answer byte arrived before the hang-up.
    QCOMPARE(sender.bytesAvailable(), 0);
    QCOMPARE(received.size(), 0);
}

void LyraboxParts::handOverHearsOnlyTheSameUser() {
    if (getuid() != 0) QSKIP("needs root to send as another user");
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) QSKIP("no user nobody");
    const QString key = QStringLiteral("lyrabox-test-user-%1").arg(getpid());
    SingleInstance first(key);
    QVERIFY(first.Acquire());
    QSignalSpy received(&first, &SingleInstance::FileReceived);
    // Another user finds the abstract name (it has no file permissions) and
    // sends a well-formed message; it reports on a pipe what it got back.
    int report[2];
    // The child writes one letter to the pipe: u when it cannot change user, c when it cannot
    // connect, w for a short write, a for an answer byte and h for being hung up on.
    QCOMPARE(pipe(report), 0);
    // Everything the child needs is made before the fork: it may not
    // allocate (another thread of this process may hold the heap's lock).
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = key.toUtf8();
    // sun_path[0] stays zero from the brace initialisation, which marks an abstract address; the
    // name follows with no closing zero, so the length counts the leading zero plus the name
    // bytes.
    std::memcpy(address.sun_path + 1, name.constData(), static_cast<size_t>(name.size()));
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const pid_t child = fork();
    if (child == 0) {
        auto done = [&](char outcome) {
            if (write(report[1], &outcome, 1) != 1) _exit(1);
            _exit(0);
        };
        // The group is changed first, because once setuid drops root the process may no longer
        // change its group.
        if (setgid(gid) != 0 || setuid(uid) != 0) done('u');
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) done('c');
        // Framed like the messages above: a 4-byte big-endian length of 11, then 11 path bytes, 15
        // bytes written without the literal's closing zero; being well-formed, it can only be
        // refused because of who sent it.
        const char message[] = "\0\0\0\x0b/tmp/a.mp3x";
        if (write(fd, message, 15) != 15) done('w');
        char answer = 0;
        done(read(fd, &answer, 1) == 1 ? 'a' : 'h');  // an answer, or hung up on
    }
    QVERIFY(child > 0);
    // The parent closes its write end, so the child holds the only one.
    close(report[1]);
    // Non-blocking, so the read inside the wait never stalls the event loop that the holder needs
    // in order to drop the connection.
    fcntl(report[0], F_SETFL, O_NONBLOCK);
    char outcome = 0;
    // (The check is evaluated again once it holds: it must stay true.)
    QTRY_VERIFY_WITH_TIMEOUT(outcome != 0 || read(report[0], &outcome, 1) == 1, 10000);
    close(report[0]);
    waitpid(child, nullptr, 0);
    // 'h' means the child connected and sent its message, and the holder closed the connection
    // without answering: the name is reachable by another user, so the refusal has to come from
    // the holder itself.
    QCOMPARE(outcome, 'h');
    QCOMPARE(received.size(), 0);
}

// Relative names are made absolute against the current directory; file URLs are decoded, %20 to a
// space and %23 to '#'; a colon in a plain name does not make it a URL; after "--" a leading dash
// belongs to the file name.
void LyraboxParts::fileArgument_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");
    const QString here = QDir::currentPath();
    QTest::newRow("none") << QStringList{"lyrabox"} << QString();
    QTest::newRow("absolute path") << QStringList{"lyrabox", "/music/a b.mp3"} << "/music/a b.mp3";
    QTest::newRow("relative path") << QStringList{"lyrabox", "songs/a.wav"} << here + "/songs/a.wav";
    QTest::newRow("file URL") << QStringList{"lyrabox", "file:///music/a%20b%23c.mp3"} << "/music/a b#c.mp3";
    QTest::newRow("name with a colon")
        << QStringList{"lyrabox", "live: 1999.mp3"} << here + "/live: 1999.mp3";
    QTest::newRow("name that starts with a dash")
        << QStringList{"lyrabox", "--", "-intro.wav"} << here + "/-intro.wav";
}

void LyraboxParts::fileArgument() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    QCOMPARE(modMain::FileArgument(arguments), file);
}

void LyraboxParts::desktopEntryOpensTheEnginesFileTypes() {
    // MELLIX_SOURCE_DIR is a string literal defined at build time, so the entry is read from the
    // source tree rather than from an installed copy.
    QFile file(QStringLiteral(MELLIX_SOURCE_DIR "/player/window/lyrabox.desktop"));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QMap<QString, QString> entry;
    // Each line containing '=' is split at its first '=', so a value may itself contain '='; lines
    // without one, such as group headers, are skipped, and a repeated key keeps its last value.
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
        if (line.contains(QLatin1Char('='))) entry.insert(line.section('=', 0, 0), line.section('=', 1));
    // In a desktop entry %f stands for a single file, which reaches the program as its only
    // argument after the program name.
    QCOMPARE(entry.value("Exec"), QStringLiteral("lyrabox %f"));
    // A list in a desktop entry ends with ';'.
    const QString types = entry.value("MimeType");
    QVERIFY(types.endsWith(QLatin1Char(';')));
    // SkipEmptyParts drops the empty piece after the final ';', and the types must match
    // kMimeTypes in the same order.
    QCOMPARE(types.split(QLatin1Char(';'), Qt::SkipEmptyParts), kMimeTypes);
}

void LyraboxParts::sliderEvents() {
    Slider slider(Qt::Horizontal);
    slider.setRange(0, 100);
    slider.setValue(50);
    slider.resize(200, 24);
    slider.show();
    // The slider has to be exposed before key and mouse events can reach it.
    QVERIFY(QTest::qWaitForWindowExposed(&slider));
    QSignalSpy down(&slider, &Slider::MouseDown), up(&slider, &Slider::MouseUp),
        scroll(&slider, &Slider::Scroll);
    QList<int> seen;
    // seen records the position at the moment Scroll is sent, which shows the new position is set
    // before the signal.
    connect(&slider, &Slider::Scroll, this, [&] { seen << slider.sliderPosition(); });

    slider.setValue(10);  // the program moving it is no user scroll
    QCOMPARE(scroll.size(), 0);
    // One Right key moves by the single step, from 10 to 11.
    QTest::keyClick(&slider, Qt::Key_Right);
    QCOMPARE(scroll.size(), 1);
    QCOMPARE(seen.value(0), 11);
    QCOMPARE(slider.value(), 11);

    // A press at the middle of the 200 x 24 slider sends MouseDown only; MouseUp waits for the
    // release.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(100, 12));
    QCOMPARE(down.size(), 1);
    QCOMPARE(up.size(), 0);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(100, 12));
    QCOMPARE(up.size(), 1);
}

void LyraboxParts::aboutBox() {
    MsgBoxRecorder boxes;
    QWidget owner;
    owner.resize(510, 339);
    // The QPointer turns null when the box is deleted, and that is how the checks below see it
    // unloaded.
    QPointer<frmAbout> about = new frmAbout(&owner);
    QCOMPARE(about->windowTitle(), QStringLiteral("About Lyrabox"));
    QCOMPARE(about->size(), QSize(353, 211));
    // Equal minimum and maximum sizes keep the box from being resized.
    QCOMPARE(about->minimumSize(), about->maximumSize());
    QVERIFY(!(about->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(!about->isModal());
    QCOMPARE(Find<QLabel>(about, "lblTitle")->text(), QStringLiteral("Lyrabox"));
    QCOMPARE(Find<QLabel>(about, "lblTitle")->font().pointSizeF(), 15.75);
    QCOMPARE(Find<QLabel>(about, "lblVersion")->text(), QStringLiteral("Version: 1.2.1"));
    QCOMPARE(Find<QLabel>(about, "lblVersion")->pos(), QPoint(144, 40));
    QCOMPARE(Find<QLabel>(about, "Image1")->geometry(), QRect(8, 8, 48, 48));
    QVERIFY(!Find<QLabel>(about, "Image1")->pixmap().isNull());
    QCOMPARE(Find<QLabel>(about, "lblDescription")->text(), kDescription + "\n\n" + kWebSiteLine);
    QCOMPARE(Find<QLabel>(about, "lblDescription")->geometry(), QRect(86, 75, 251, 70));
    QCOMPARE(Find<QWidget>(about, "Line1_0")->palette().color(QPalette::Window), QColor(0x80, 0x80, 0x80));
    QCOMPARE(Find<QWidget>(about, "Line1_1")->palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(Find<QWidget>(about, "Line1_1")->height(), 2);
    QCOMPARE(Find<QLabel>(about, "lblDisclaimer")->text(), kRightsNotice);
    auto* ok = Find<QPushButton>(about, "cmdOK");
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QVERIFY(ok->isDefault());

    owner.show();
    about->show();
    QVERIFY(QTest::qWaitForWindowExposed(about));
    QTest::keyClick(about, Qt::Key_Escape);  // Esc presses OK: the box is unloaded
    QTRY_VERIFY(about.isNull());

    about = new frmAbout(&owner);
    about->show();
    QVERIFY(QTest::qWaitForWindowExposed(about));
    QTest::keyClick(about, Qt::Key_Return);  // and so does Enter
    QTRY_VERIFY(about.isNull());
    // Closing by either key shows no message box.
    QCOMPARE(boxes.calls.size(), 0);
}

void LyraboxParts::mainWindowLayoutAndTexts() {
    MsgBoxRecorder boxes;
    // The player cannot be created here; the window is complete all the same.
    PlayerObject::SetCallHook(
        [](const char* member) { return std::strcmp(member, "Create") == 0 ? REGDB_E_CLASSNOTREG : S_OK; });
    frmMain w;
    PlayerObject::SetCallHook(nullptr);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QCOMPARE(w.windowTitle(), QStringLiteral("Lyrabox"));
    QCOMPARE(w.frameGeometry().size(), QSize(510, 339));  // 7650 x 5085 twips
    // Equal minimum and maximum sizes fix the window's size; the twips above convert at 15 per
    // pixel, 7650 / 15 = 510 and 5085 / 15 = 339.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(w.font().pointSizeF(), 8.25);
    // QFontInfo reports the family actually resolved rather than the one requested, so this
    // depends on the installed fonts.
    QCOMPARE(QFontInfo(w.font()).family(), QStringLiteral("DejaVu Sans"));

    auto* toolbar = Find<QToolBar>(&w, "tbrMain");
    auto* client = Find<QWidget>(&w, "client");
    auto* picTime = Find<QWidget>(&w, "picTime");
    auto* lblTime = Find<QLabel>(&w, "lblTime");
    auto* sldTime = Find<QSlider>(&w, "sldTime");
    auto* sldVolume = Find<QSlider>(&w, "sldVolume");
    auto* lblInfo = Find<QLabel>(&w, "lblInfo");
    auto* picAD = Find<QWidget>(&w, "picAD");
    auto* banner = Find<QWidget>(&w, "ucAniGIF");
    auto* status = Find<QStatusBar>(&w, "stbMain");

    // Toolbar at the top, below the menu; the time panel directly below it.
    QCOMPARE(toolbar->geometry().top(), w.menuBar()->geometry().bottom() + 1);
    QCOMPARE(toolbar->height(), 38);
    QCOMPARE(picTime->mapTo(&w, QPoint(0, 0)), QPoint(0, toolbar->geometry().bottom() + 1));
    QCOMPARE(picTime->size(), QSize(249, 121));
    QCOMPARE(picTime->palette().color(QPalette::Window), QColor(Qt::black));
    QCOMPARE(client->palette().color(QPalette::Window), QColor(0x40, 0x40, 0x40));
    // Status bar at the bottom, the banner area between it and the time panel.
    QCOMPARE(status->geometry().bottom(), w.height() - 1);
    // The banner area starts right where the 121-pixel time panel ends.
    QCOMPARE(picAD->mapTo(&w, QPoint(0, 0)).y(), picTime->mapTo(&w, QPoint(0, 0)).y() + 121);
    QCOMPARE(picAD->width(), w.width());
    QCOMPARE(picAD->mapTo(&w, QPoint(0, picAD->height())).y(), status->geometry().top());
    QCOMPARE(banner->size(), QSize(500, 100));
    // The 500 x 100 banner is centred across the area's width; vertical centring is checked only
    // when the area is taller than the banner, e.g. a height of 140 gives y = (140 − 100) / 2 =
    // 20.
    QCOMPARE(banner->x(), (picAD->width() - 500) / 2);
    if (picAD->height() > 100) QCOMPARE(banner->y(), (picAD->height() - 100) / 2);
    // BitmapCursor means a custom cursor picture rather than one of the standard shapes.
    QCOMPARE(banner->cursor().shape(), Qt::BitmapCursor);

    QCOMPARE(lblTime->text(), QStringLiteral("00:00"));
    QCOMPARE(lblTime->pos(), QPoint(16, 8));
    // The label is sized to its text rather than given a fixed size.
    QCOMPARE(lblTime->size(), lblTime->sizeHint());
    QCOMPARE(lblTime->font().pointSizeF(), 48.0);
    QVERIFY(lblTime->font().bold());
    QCOMPARE(lblTime->palette().color(QPalette::WindowText), QColor(0x80, 0xff, 0x80));
    QCOMPARE(sldTime->geometry(), QRect(0, 98, 225, 23));
    QCOMPARE(sldTime->toolTip(), QStringLiteral("Seeker"));
    QCOMPARE(sldTime->tickPosition(), QSlider::NoTicks);
    QCOMPARE(sldTime->maximum(), 10);
    QCOMPARE(sldVolume->geometry(), QRect(224, 0, 23, 121));
    QCOMPARE(sldVolume->orientation(), Qt::Vertical);
    QCOMPARE(sldVolume->toolTip(), QStringLiteral("Volume"));
    QCOMPARE(sldVolume->maximum(), 100);
    QCOMPARE(sldVolume->value(), 50);
    QCOMPARE(lblInfo->geometry(), QRect(253, 4, 240, 117));
    QCOMPARE(lblInfo->text(), kDescription + "\n\n" + kWebSiteLine);
    QCOMPARE(QFontInfo(lblInfo->font()).family(), QStringLiteral("Liberation Sans"));
    QCOMPARE(lblInfo->palette().color(QPalette::WindowText), QColor(0x80, 0xff, 0x80));
    QVERIFY(Find<QLabel>(&w, "stbMain_Panel1")->text().contains(QStringLiteral("lyrabox.example.org")));

    // Menus: captions, access keys and shortcuts.
    const struct {
        const char* name;
        const char* caption;
        QKeySequence keys;
    } items[] = {{"mnuOpen", "&Open", QKeySequence("Ctrl+O")},
                 {"mnuExit", "E&xit", {}},
                 {"mnuPlay", "&Play", QKeySequence("Ctrl+P")},
                 {"mnuPause", "Pa&use", QKeySequence("Ctrl+U")},
                 {"mnuStop", "&Stop", QKeySequence("Ctrl+S")},
                 {"mnuWeb", "&Lyrabox Online", {}},
                 {"mnuAbout", "&About Lyrabox", {}}};
    for (const auto& item : items) {
        auto* a = Find<QAction>(&w, item.name);
        QVERIFY(a);
        QCOMPARE(a->text(), QString::fromLatin1(item.caption));
        QCOMPARE(a->shortcut(), item.keys);
    }
    QStringList menus;
    for (QAction* a : w.menuBar()->actions()) menus << a->text();
    QCOMPARE(menus, (QStringList{"&File", "&Play", "&Help"}));
    // Index 1 of the File and Help menus is a separator after each menu's first item.
    QCOMPARE(Find<QMenu>(&w, "mnuFile")->actions().at(1)->isSeparator(), true);
    QCOMPARE(Find<QMenu>(&w, "mnuHelp")->actions().at(1)->isSeparator(), true);

    // Toolbar: five buttons by key, pictures only, with their tooltips.
    QStringList keys, tips;
    // Buttons are matched by the key stored in data(), since their texts are empty.
    for (QAction* a : toolbar->actions()) {
        keys << a->data().toString();
        tips << a->toolTip();
        QVERIFY(!a->icon().isNull());
        QVERIFY(a->text().isEmpty());
    }
    QCOMPARE(keys, (QStringList{"Open", "Play", "Pause", "Stop", "Web"}));
    QCOMPARE(tips, (QStringList{"Open", "Play", "Pause", "Stop", "Lyrabox Online"}));

    // After start Play, Pause and Stop are off, menu item and button alike.
    for (const char* name :
         {"mnuPlay", "mnuPause", "mnuStop", "tbrMain_Play", "tbrMain_Pause", "tbrMain_Stop"})
        QVERIFY2(!Find<QAction>(&w, name)->isEnabled(), name);
    QVERIFY(Find<QAction>(&w, "mnuOpen")->isEnabled());
    // Creating the player failed, so starting the window reported at least one error.
    QVERIFY(!boxes.calls.isEmpty());
}

void LyraboxParts::mainWindowWithoutPlayerReportsEachStep() {
    MsgBoxRecorder boxes;
    PlayerObject::SetCallHook(
        [](const char* member) { return std::strcmp(member, "Create") == 0 ? REGDB_E_CLASSNOTREG : S_OK; });
    frmMain w;
    PlayerObject::SetCallHook(nullptr);
    // Form_Load: creating fails, Init then finds no object; the window lives on.
    QCOMPARE(boxes.calls.size(), 2);
    QVERIFY(boxes.calls[0].text.contains(QStringLiteral("Error: -2147221164, Class not registered")));
    QVERIFY(boxes.calls[0].text.endsWith(QStringLiteral("in Lyrabox.frmMain.Form_Load at line 100")));
    QVERIFY(boxes.calls[1].text.contains(QStringLiteral("Error: 91, Object variable not set")));
    QVERIFY(boxes.calls[1].text.endsWith(QStringLiteral("in Lyrabox.frmMain.Form_Load at line 102")));

    // DoPlay carries on after each failing step: 100, 104, 106, 108, 110 fail.
    boxes.calls.clear();
    w.DoPlay();
    QStringList lines;
    // section from index 4 keeps the fifth line onward, the "in ... at line" part of each report.
    for (const auto& c : boxes.calls) lines << c.text.section(QLatin1Char('\n'), 4);
    QCOMPARE(lines,
             (QStringList{"in Lyrabox.frmMain.DoPlay at line 100", "in Lyrabox.frmMain.DoPlay at line 104",
                          "in Lyrabox.frmMain.DoPlay at line 106", "in Lyrabox.frmMain.DoPlay at line 108",
                          "in Lyrabox.frmMain.DoPlay at line 110"}));
    // ...and its last step still ran.
    QVERIFY(Find<QAction>(&w, "mnuPause")->isEnabled());
    // The same last step turned the Play button off.
    QVERIFY(!Find<QAction>(&w, "tbrMain_Play")->isEnabled());
}

void LyraboxParts::linksOpenTheProgramsAddresses() {
    MsgBoxRecorder boxes;
    QStringList opened;
    // SetAddressOpener replaces how addresses are opened; the lambda records each address and
    // reports success.
    SetAddressOpener([&](const QString& url) {
        opened << url;
        return true;
    });
    PlayerObject::SetCallHook(
        [](const char* member) { return std::strcmp(member, "Create") == 0 ? REGDB_E_CLASSNOTREG : S_OK; });
    {
        frmMain w;
        PlayerObject::SetCallHook(nullptr);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        Find<QAction>(&w, "tbrMain_Web")->trigger();
        Find<QAction>(&w, "mnuWeb")->trigger();
        auto* banner = Find<QWidget>(&w, "ucAniGIF");
        // A click at the banner's centre, 250,50 of its 500 x 100, opens the product page, unlike
        // the two Web commands.
        QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(250, 50));
    }
    // The opener is restored only after the window is gone, so nothing the window does on closing
    // can reach the recording lambda.
    SetAddressOpener(nullptr);
    QCOMPARE(opened, (QStringList{kWebSiteUrl, kWebSiteUrl, kProductPageUrl}));
    // All three addresses share the program's site as their prefix.
    for (const QString& url : opened) QVERIFY(url.startsWith(QStringLiteral("https://lyrabox.example.org/")));
}

// QTEST_MAIN creates the application object and runs every test slot; the moc include supplies the
// meta-object code that Q_OBJECT needs for a class declared in a .cpp file.
QTEST_MAIN(LyraboxParts)
#include "tst_LyraboxParts.moc"
