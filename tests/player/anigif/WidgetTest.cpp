// The control as a widget: its properties by name with their ranges, help
// texts and the control's error, the property record, loading from the web
// through a local HTTP server, and the animation reaching the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QMetaClassInfo>
#include <QMetaProperty>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "player/anigif/PropertyRecord.hpp"
#include "player/anigif/ucAniGIF.hpp"
#include "tests/player/anigif/GifWriter.hpp"

namespace anigif::test {
namespace {

// Fixture whose only job is to make sure one QApplication exists before a widget test runs; the
// PropertyRecordBytes test below uses plain TEST and needs none.
class Widget : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Set before the application is built so the offscreen platform is chosen and no display
        // is needed.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // argc and argv are static because QApplication keeps references to them for as long as it
        // lives.
        static int argc = 1;
        static char name[] = "player_anigif_widget_tests";
        static char* argv[] = {name, nullptr};
        // Only one application may exist per process, so a later suite reuses the one an earlier
        // suite made.
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
};

// Palette for every test GIF: index 0 is black and is never drawn by Animation, so frames show
// only red, green and blue.
const std::vector<uint32_t> kColors = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};

// Builds a GIF in memory of `frames` solid frames of w by h pixels and returns its bytes; a
// negative `loops` writes no loop count into the file.
QByteArray Animation(int w, int h, int frames, int loops = -1) {
    GifWriter writer(w, h, kColors);
    if (loops >= 0) writer.Loops(loops);
    for (int i = 0; i < frames; ++i) {
        TestFrame f;
        f.width = w;
        f.height = h;
        // Frame i is filled with palette index i % 3 + 1, so frames 0, 1, 2, 3 are red, green,
        // blue and then red again.
        f.pixels.assign(static_cast<size_t>(w) * h, static_cast<uint8_t>(i % 3 + 1));
        // A delay of 2 centiseconds, which is 20 ms per frame.
        f.delay_cs = 2;
        writer.Frame(f);
    }
    auto bytes = writer.Finish();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Collects the source of each Error signal the control emits, in order, while checking that each
// one carries the same number and text.
struct ErrorLog {
    QStringList sources;
    explicit ErrorLog(ucAniGIF& w) {
        QObject::connect(&w, &ucAniGIF::Error,
                         [this](int number, const QString& source, const QString& text) {
                             // Every error raised in these tests has this one number and text, so
                             // only the source tells them apart.
                             EXPECT_EQ(number, static_cast<int>(0x80040064));
                             EXPECT_EQ(text, QStringLiteral("ucAniGIF component failure"));
                             sources << source;
                         });
    }
};

// Reads each property by name through Qt's property system and its help text from class info
// stored under the key "help:" followed by the property name.
TEST_F(Widget, EveryPropertyHasItsDefaultAndHelpText) {
    ucAniGIF w;
    struct Case {
        const char* name;
        QVariant value;
        const char* help;
    };
    const Case cases[] = {
        {"Enabled", true,
         "Returns/sets a value that determines whether an object can respond to user-generated events"},
        {"FrameCount", 0, "Returns the number of frames within the GIF"},
        {"ActualWidth", 0, "Original width of the overall GIF image"},
        {"ActualHeight", 0, "Original height of the overall GIF image"},
        {"Stretch", 1,
         "Returns/sets a value that determines whether a graphic resizes to fit the size of an Image "
         "control"},
        {"MinFrameDelay", 50,
         "The minimum number of milliseconds a frame will remain before it is replaced."},
        {"Loops", 0, "The number of loops that will occur before animation stops. Zero will loop infintely"},
        {"LoopsRemaining", -1, "Returns remaining number of loops before animation terminates"},
        {"Mirrored", 0, "Mirrors images either horizontally or vertically"},
        {"Action", 0, "Start, Stop and Pause animation"},
        {"DelayAnimation", 1,
         "During runtime, animation is paused until the first frame is loaded and displayed"},
        {"MousePointer", 0, "Returns/sets the type of mouse pointer displayed when over part of an object"},
    };
    const QMetaObject* meta = w.metaObject();
    for (const Case& c : cases) {
        EXPECT_EQ(w.property(c.name), c.value) << c.name;
        // ASSERT rather than EXPECT, because classInfo with index -1 would not be a valid entry to
        // read.
        int info = meta->indexOfClassInfo(QByteArray("help:") + c.name);
        ASSERT_GE(info, 0) << c.name;
        EXPECT_STREQ(meta->classInfo(info).value(), c.help);
    }
    // AnimatedGIF and MouseIcon have no simple default to compare, so only their existence is
    // checked, and the GIF starts out empty.
    EXPECT_GE(meta->indexOfProperty("AnimatedGIF"), 0);
    EXPECT_GE(meta->indexOfProperty("MouseIcon"), 0);
    EXPECT_TRUE(w.property("AnimatedGIF").toByteArray().isEmpty());
}

// An out-of-range value for an enumerated property is refused: the old value stays and exactly one
// Error names the property.
TEST_F(Widget, OutOfRangeValuesRaiseTheErrorAndKeepTheOldValue) {
    ucAniGIF w;
    ErrorLog log(w);
    struct Case {
        const char* name;
        int bad;
        int kept;
    };
    for (Case c :
         {Case{"Stretch", 5, 1}, Case{"Stretch", -1, 1}, Case{"Mirrored", 4, 0}, Case{"Mirrored", -1, 0},
          Case{"Action", 5, 0}, Case{"DelayAnimation", 4, 1}, Case{"MousePointer", 16, 0}}) {
        // Cleared each round so each case is checked for exactly one error of its own.
        log.sources.clear();
        w.setProperty(c.name, c.bad);
        EXPECT_EQ(w.property(c.name).toInt(), c.kept) << c.name;
        EXPECT_EQ(log.sources, QStringList{QStringLiteral("Lyrabox.ucAniGIF.") + c.name}) << c.name;
    }
    // MinFrameDelay is held to its limits rather than refused: 5 becomes 10 and 40000 becomes
    // 32700.
    for (auto [set, want] : {std::pair{5, 10}, {40000, 32700}}) {
        w.setProperty("MinFrameDelay", set);
        EXPECT_EQ(w.property("MinFrameDelay").toInt(), want);
    }
}

TEST_F(Widget, EveryPropertyRoundTripsThroughTheRecord) {
    ucAniGIF w;
    w.SetUserMode(false);  // design mode keeps the GIF for storing
    // An 8 by 4 GIF of 3 frames whose file says 5 loops; FrameCount, ActualWidth and ActualHeight
    // can only come back if the GIF itself is stored in the record.
    ASSERT_TRUE(w.LoadAnimatedGIF_Array(Animation(8, 4, 3, 5)));
    w.setProperty("MinFrameDelay", 120);
    w.setProperty("Stretch", 2);
    w.setProperty("Loops", 7);
    w.setProperty("DelayAnimation", 3);
    w.setProperty("Mirrored", 2);
    w.setProperty("MousePointer", 11);
    QPixmap icon(16, 16);
    icon.fill(Qt::red);
    // A red 16 by 16 icon, compared below by one pixel because QPixmap has no equality operator.
    w.setProperty("MouseIcon", icon);
    w.setProperty("Enabled", false);
    const QByteArray record = w.WriteProperties();

    ucAniGIF back;
    back.SetUserMode(false);
    back.ReadProperties(record);
    for (const char* name : {"MinFrameDelay", "Stretch", "Loops", "DelayAnimation", "Mirrored",
                             "MousePointer", "Enabled", "FrameCount", "ActualWidth", "ActualHeight"}) {
        EXPECT_EQ(back.property(name), w.property(name)) << name;
    }
    EXPECT_EQ(back.MouseIcon().toImage().pixel(3, 3), icon.toImage().pixel(3, 3));

    // Loops set to 0 is the writing default, so the file's count comes back.
    w.setProperty("Loops", 0);
    ucAniGIF again;
    again.SetUserMode(false);
    again.ReadProperties(w.WriteProperties());
    // The 5 here is the loop count written into the GIF by Animation(8, 4, 3, 5).
    EXPECT_EQ(again.Loops(), 5);
}

// Reads every prefix of a valid record and then a record of a later version; each property must
// come back as either the written value or its default, never anything else.
TEST_F(Widget, DamagedAndNewerRecordsLoadWhatTheyCanAndDefaultTheRest) {
    ucAniGIF w;
    w.SetUserMode(false);
    ASSERT_TRUE(w.LoadAnimatedGIF_Array(Animation(6, 3, 2)));
    w.setProperty("Stretch", 3);
    w.setProperty("Mirrored", 1);
    const QByteArray record = w.WriteProperties();
    // Cuts run from 0 to size - 1, so each read gets a truncated record and never the whole one.
    for (qsizetype cut = 0; cut < record.size(); ++cut) {
        ucAniGIF damaged;
        damaged.ReadProperties(record.left(cut));
        const int stretch = damaged.Stretch(), mirrored = damaged.Mirrored();
        // 1 is the Stretch default and 3 is the written value; for Mirrored, 0 is the default and
        // 1 was written.
        EXPECT_TRUE(stretch == 1 || stretch == 3) << cut;
        EXPECT_TRUE(mirrored == 0 || mirrored == 1) << cut;
    }
    // A newer version with entries and types this one does not know.
    PropertyRecord newer;
    // An entry of a type the reader does not know, with a three-byte payload; it has to be passed
    // over for the Stretch entry after it to be read.
    newer.Write(QStringLiteral("Sparkle"), static_cast<PropertyRecord::Type>(42), QByteArray("xyz"));
    newer.Write(QStringLiteral("Stretch"), PropertyRecord::kInt32, 4);
    newer.Write(QStringLiteral("Mirror"), PropertyRecord::kInt32, 99);  // out of range: the default
    QByteArray bytes = newer.Serialize();
    // Only the version byte changes, so a reader has to accept a version above its own and still
    // read the entries it knows.
    bytes[4] = 9;  // version 9
    ucAniGIF reader;
    reader.ReadProperties(bytes);
    EXPECT_EQ(reader.Stretch(), 4);
    EXPECT_EQ(reader.Mirrored(), 0);
    ucAniGIF garbage;
    // Bytes with no valid header leave every property at its default, so Stretch stays 1.
    garbage.ReadProperties(QByteArray("not a record at all"));
    EXPECT_EQ(garbage.Stretch(), 1);
}

// A name read with damaged bytes grows when they become U+FFFD; written out
// again it must still fit its length byte, or every entry after it is lost.
TEST(PropertyRecordBytes, ANameWithDamagedBytesWritesOutAndReadsBackWithTheEntriesAfterIt) {
    // A hand-built record with two entries, as Count() confirms below.
    QByteArray bytes("LBXP\x01\x00\x02\x00", 8);
    // The first name has length 255 and consists of 255 bytes of 0xFD, which is never valid UTF-8;
    // each byte becomes U+FFFD, which takes 3 bytes in UTF-8, so the name would grow to 765 bytes,
    // more than one length byte can hold.
    bytes.append(char(255)).append(QByteArray(255, char(0xFD)));
    bytes.append(char(PropertyRecord::kInt32)).append(QByteArray("\x04\x00\x00\x00\x07\x00\x00\x00", 8));
    // The second entry: the length byte 7, then "Stretch", then its type. Its value reads back as
    // 3 below.
    bytes.append(char(7)).append("Stretch").append(char(PropertyRecord::kInt32));
    bytes.append(QByteArray("\x04\x00\x00\x00\x03\x00\x00\x00", 8));
    PropertyRecord record;
    ASSERT_TRUE(record.Parse(bytes));
    ASSERT_EQ(record.Count(), 2u);

    // Written out again, the record must still parse as two entries, with Stretch intact after the
    // damaged name.
    const QByteArray written = record.Serialize();
    PropertyRecord again;
    ASSERT_TRUE(again.Parse(written));
    EXPECT_EQ(again.Count(), 2u);
    EXPECT_EQ(again.Read(QStringLiteral("Stretch"), PropertyRecord::kInt32, 1).toInt(), 3);
    // A second write gives the same bytes, so the form written after the first pass is stable.
    EXPECT_EQ(again.Serialize(), written);
}

// Samples one pixel every 20 ms, up to 100 times, until all three frame colours have been seen;
// then one click must emit Click exactly once.
TEST_F(Widget, TheAnimationReachesTheScreen) {
    ucAniGIF w;
    w.resize(8, 4);
    // Keeps the frame minimum below the GIF's own 20 ms delay.
    w.setProperty("MinFrameDelay", 10);
    ASSERT_TRUE(w.LoadAnimatedGIF_Array(Animation(8, 4, 3)));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QSet<QRgb> seen;
    for (int i = 0; i < 100 && seen.size() < 3; ++i) {
        QTest::qWait(20);
        // The alpha byte is masked off so the set holds bare RGB values, as in kColors.
        seen.insert(w.grab().toImage().pixel(2, 2) & 0xFFFFFF);
    }
    EXPECT_EQ(seen, (QSet<QRgb>{0xFF0000, 0x00FF00, 0x0000FF}));
    QSignalSpy clicks(&w, &ucAniGIF::Click);
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(3, 2));
    EXPECT_EQ(clicks.count(), 1);
}

// A local web server: files of a folder, a missing page, a 20 MiB body, a
// redirect loop, a redirect to ftp and a slow answer.
class Server {
public:
    explicit Server(const QString& root) {
        // Listening without a port lets the system pick a free one; the probe is then closed so
        // the Python server can bind that port.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        port_ = probe.serverPort();
        probe.close();
        // The script serves files from the folder given as its second argument, on the port given
        // as its first. /big announces 20 << 20 bytes and sends 320 blocks of 64 KiB, which is the
        // same amount, and ignores write errors if the client hangs up; /slow sleeps 5 s before
        // answering.
        const QString script = QStringLiteral(R"(
import http.server, sys, time, os
os.chdir(sys.argv[2])
class H(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        if self.path == '/big':
            self.send_response(200); self.send_header('Content-Length', str(20 << 20)); self.end_headers()
            try:
                for _ in range(20 * 16): self.wfile.write(b'G' * 65536)
            except Exception: pass
            return
        if self.path == '/loop':
            self.send_response(302); self.send_header('Location', '/loop'); self.end_headers(); return
        if self.path == '/toftp':
            self.send_response(302); self.send_header('Location', 'ftp://127.0.0.1/x.gif'); self.end_headers(); return
        if self.path == '/slow':
            time.sleep(5); return super().do_GET()
        return super().do_GET()
http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
)");
        // With -c, sys.argv[0] is "-c", so the port and the root arrive as sys.argv[1] and
        // sys.argv[2].
        process_.start(QStringLiteral("python3"),
                       {QStringLiteral("-c"), script, QString::number(port_), root});
        process_.waitForStarted();
        // Ready once it accepts connections.
        for (int i = 0; i < 100; ++i) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port_);
            if (s.waitForConnected(100)) break;
            QTest::qWait(50);
        }
    }
    ~Server() {
        // Kill and then wait, so that no server process outlives the test.
        process_.kill();
        process_.waitForFinished();
    }
    QString Url(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
    }
    bool Running() const { return process_.state() == QProcess::Running; }

private:
    QProcess process_;
    quint16 port_ = 0;
};

TEST_F(Widget, RemoteLoadsAndRefusalsKeepTheShownGif) {
    if (QProcess::execute(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral("pass")}) != 0) {
        GTEST_SKIP() << "python3 missing";
    }
    QTemporaryDir dir;
    {
        QFile f(dir.filePath(QStringLiteral("remote.gif")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Animation(12, 5, 4));
    }
    Server server(dir.path());
    ASSERT_TRUE(server.Running());

    ucAniGIF w;
    // 1.5 s is shorter than the 5 s sleep of /slow, so that request fails by timing out.
    w.SetDownloadTimeout(1500);
    ErrorLog log(w);
    // The 6 by 3 GIF of 2 frames that every refused load must leave in place.
    ASSERT_TRUE(w.LoadAnimatedGIF_Array(Animation(6, 3, 2)));
    QSignalSpy failures(&w, &ucAniGIF::RemoteLoadFailure);
    QSignalSpy completes(&w, &ucAniGIF::RemoteLoadComplete);

    for (const QString& refused :
         {server.Url("/missing.gif"), server.Url("/big"), server.Url("/loop"), server.Url("/toftp"),
          server.Url("/slow"), QStringLiteral("ftp://127.0.0.1/remote.gif")}) {
        const int before = failures.count();
        w.LoadAnimatedGIF_Remote(refused);
        // A failure can be signalled before LoadAnimatedGIF_Remote returns, so the test waits only
        // when the count has not grown yet.
        if (failures.count() == before) {
            ASSERT_TRUE(failures.wait(15000)) << refused.toStdString();
        }
        EXPECT_EQ(failures.count(), before + 1) << refused.toStdString();
        EXPECT_EQ(w.FrameCount(), 2) << refused.toStdString();
        EXPECT_EQ(w.ActualWidth(), 6) << refused.toStdString();
    }
    // Six refused addresses give six Error signals.
    EXPECT_EQ(log.sources.size(), 6);
    EXPECT_EQ(completes.count(), 0);

    w.LoadAnimatedGIF_Remote(server.Url("/remote.gif"));
    ASSERT_TRUE(completes.wait(15000));
    EXPECT_EQ(completes.front().at(0).toFloat(), 12.0f);
    EXPECT_EQ(w.FrameCount(), 4);
    EXPECT_EQ(w.ActualWidth(), 12);

    // From a file address as well.
    ASSERT_TRUE(w.LoadAnimatedGIF_Array(Animation(6, 3, 2)));
    // A file URL to the same GIF loads, although the ftp address above was refused.
    w.LoadAnimatedGIF_Remote(QUrl::fromLocalFile(dir.filePath(QStringLiteral("remote.gif"))).toString());
    ASSERT_TRUE(completes.wait(15000));
    EXPECT_EQ(w.FrameCount(), 4);
}

TEST_F(Widget, AStillPictureLoadsAsOneFrame) {
    QImage picture(9, 5, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    // Only row 1 is opaque: x 0 to 3 is red and x 4 to 8 is blue; every other pixel stays fully
    // transparent.
    for (int x = 0; x < 9; ++x) picture.setPixel(x, 1, x < 4 ? 0xFFFF0000 : 0xFF0000FF);
    ucAniGIF w;
    w.resize(9, 5);
    ASSERT_TRUE(w.LoadAnimatedGIF_Picture(picture));
    EXPECT_EQ(w.FrameCount(), 1);
    EXPECT_EQ(w.ActualWidth(), 9);
    // A known background is set before grabbing, so transparent pixels show something other than
    // the picture.
    w.setStyleSheet(QStringLiteral("background: #123456"));
    w.setAutoFillBackground(true);
    const QImage shown = w.grab().toImage();
    EXPECT_EQ(shown.pixel(0, 1) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(shown.pixel(8, 1) & 0xFFFFFF, 0x0000FFu);
    EXPECT_NE(shown.pixel(0, 3) & 0xFFFFFF, 0xFF0000u);  // see-through: the background shows
    ErrorLog log(w);
    // A null QImage is refused, returning false and raising an error whose source names
    // AnimatedGIF.
    EXPECT_FALSE(w.LoadAnimatedGIF_Picture(QImage()));
    EXPECT_EQ(log.sources, QStringList{QStringLiteral("Lyrabox.ucAniGIF.AnimatedGIF")});
}

TEST_F(Widget, TheBannerRecordLoadsTheBanner) {
    // A record file from the source tree; loading it must give a 500 by 100 GIF of 2 to 64 frames
    // that loops forever.
    QFile banner(QStringLiteral(MELLIX_SOURCE_DIR "/player/window/resources/banner.lbxp"));
    ASSERT_TRUE(banner.open(QIODevice::ReadOnly));
    ucAniGIF w;
    w.resize(500, 100);
    w.ReadProperties(banner.readAll());
    EXPECT_EQ(w.ActualWidth(), 500);
    EXPECT_EQ(w.ActualHeight(), 100);
    EXPECT_GT(w.FrameCount(), 1);
    EXPECT_LE(w.FrameCount(), 64);
    EXPECT_EQ(w.Loops(), 0);
}

}  // namespace
}  // namespace anigif::test
