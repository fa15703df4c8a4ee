// The device simulator: its frame reader, its answers, and its pacing on a
// real pseudo-terminal.
#include "protocol.h"
#include "simulator.h"

#include <QElapsedTimer>
#include <QTest>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace devsim;

namespace {

// Copies the bytes into a QByteArray so that QCOMPARE can check them against Qt byte literals and
// show both sides when they differ.
QByteArray ToBytes(const std::vector<uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

// Copies a QByteArray into the byte vector that the simulator's FrameReader and Device take.
std::vector<uint8_t> FromBytes(const QByteArray& b) {
    return std::vector<uint8_t>(b.begin(), b.end());
}

// Frames a payload with the simulator's own BuildFrame, so each expected answer is written as its
// bare data and framed the same way the device frames it.
QByteArray Wire(uint8_t device, const QByteArray& data) {
    return ToBytes(BuildFrame(device, std::span(reinterpret_cast<const uint8_t*>(data.constData()),
                                                static_cast<size_t>(data.size()))));
}

// The console's end of the line: the device path opened as a raw tty.
class LineEnd {
  public:
    // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
    // cfmakeraw turns off line editing and translation, so CR, LF and zero bytes inside frames
    // pass unchanged. If open fails, fd_ stays -1 and IsOpen reports false.
    explicit LineEnd(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        if (fd_ >= 0) {
            termios t{};
            tcgetattr(fd_, &t);
            cfmakeraw(&t);
            tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~LineEnd() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool IsOpen() const { return fd_ >= 0; }
    void Write(const QByteArray& bytes) {
        // QCOMPARE returns from Write on a mismatch, so a short or failed write fails the test
        // right there.
        QCOMPARE(::write(fd_, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
    }
    // Reads one chunk, waiting up to timeoutMs for it.
    QByteArray ReadChunk(int timeoutMs) {
        // Returns an empty array on timeout or error. One read takes whatever has arrived, up to
        // 4096 bytes, which may be part of a frame or several frames.
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return {};
        char buffer[4096];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        return n > 0 ? QByteArray(buffer, n) : QByteArray();
    }
    // Reads exactly the bytes of `count` frames.
    QByteArray ReadBytes(qsizetype count, int timeoutMs) {
        // Despite its comment, count is a number of bytes. Chunks are appended until at least
        // count bytes have arrived or the time is used up, so the result can be longer than count,
        // or shorter after a timeout.
        QByteArray all;
        QElapsedTimer timer;
        timer.start();
        // Each round waits only for the time that is left, so the whole call stays within
        // timeoutMs.
        while (all.size() < count && timer.elapsed() < timeoutMs)
            all += ReadChunk(static_cast<int>(timeoutMs - timer.elapsed()));
        return all;
    }

  private:
    int fd_ = -1;
};

} // namespace

class TestDevsim : public QObject {
    Q_OBJECT
  private slots:
    void readerSplitsFrames();
    void answers_data();
    void answers();
    void connectionsKeepTheirHandles();
    void answersOnTheLineSpacedApart();
};

void TestDevsim::readerSplitsFrames() {
    FrameReader reader;
    // Noise, a frame in two pieces, and a second frame in the same chunk.
    const QByteArray first = Wire(0x00, "AT\r\n");
    const QByteArray second = Wire(0x10, QByteArray("\x00\x40hi", 4));
    // The noise holds a lone 0x55 among other bytes, and the first feed stops three bytes into the
    // first frame's header. Next must therefore yield nothing until the rest of that frame
    // arrives.
    reader.Feed(FromBytes(QByteArray("\x01\x55\x02", 3) + first.left(3)));
    QVERIFY(!reader.Next());
    // This feed completes the first frame and carries the whole second one, so two calls to Next
    // in a row must return both, in order.
    reader.Feed(FromBytes(first.mid(3) + second));
    auto frame = reader.Next();
    QVERIFY(frame);
    QCOMPARE(frame->deviceId, uint8_t{0x00});
    QCOMPARE(ToBytes(frame->data), QByteArray("AT\r\n"));
    frame = reader.Next();
    QVERIFY(frame);
    QCOMPARE(frame->deviceId, uint8_t{0x10});
    QCOMPARE(ToBytes(frame->data), QByteArray("\x00\x40hi", 4));
    QVERIFY(!reader.Next());
    // Zero pending bytes shows that the leading noise was thrown away, not kept in front of the
    // next frame.
    QCOMPARE(reader.Pending(), size_t{0});
}

// Each row is one request frame and the data of each answer frame, in order. The rows on devices
// 0x01 and 0x20 show that answers come back on the device id of the request.
void TestDevsim::answers_data() {
    QTest::addColumn<int>("device");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<QByteArray>>("answers"); // data of each answer frame
    QTest::newRow("AT with end data")
        << 0x00 << QByteArray("AT\r\n") << QList<QByteArray>{"OK\r\n"};
    QTest::newRow("AT without end data, lower case")
        << 0x01 << QByteArray("at") << QList<QByteArray>{"OK\r\n"};
    QTest::newRow("inquiry") << 0x00 << QByteArray("AT+INQ\r\n")
                             << QList<QByteArray>{
                                    "OK\r\n", "\r\n+INQRESU:00:1A:7D:DA:71:13,Velk Terminal A\r\n",
                                    "\r\n+INQRESU:00:1A:7D:DA:71:2C,Velk Terminal B\r\n"};
    // The address is sent in lower case and answered in upper case. The length 29 is given
    // explicitly because the data holds a zero byte, which would otherwise end the literal.
    QTest::newRow("connect") << 0x00 << QByteArray("AT+CONN=00:1a:7d:da:71:2c\r\n")
                             << QList<QByteArray>{
                                    QByteArray("+CONN: \x00\x40,00:1A:7D:DA:71:2C\r\n", 29)};
    QTest::newRow("connect to an unknown peer")
        << 0x00 << QByteArray("AT+CONN=12") << QList<QByteArray>{"ERROR\r\n"};
    QTest::newRow("unknown command") << 0x20 << QByteArray("ATZ") << QList<QByteArray>{"ERROR\r\n"};
    // A fresh Device has no connection, so data for handle 0x0040 on device 0x10 is answered with
    // ERROR.
    QTest::newRow("data without a connection")
        << 0x10 << QByteArray("\x00\x40hi", 4) << QList<QByteArray>{"ERROR\r\n"};
}

void TestDevsim::answers() {
    QFETCH(int, device);
    QFETCH(QByteArray, data);
    QFETCH(QList<QByteArray>, answers);
    // A new Device for each row, so no connection or other state carries over between rows.
    Device module;
    const auto frames = module.Answer({static_cast<uint8_t>(device), FromBytes(data)});
    // The count is checked first, so indexing frames in the loop below stays in range.
    QCOMPARE(frames.size(), static_cast<size_t>(answers.size()));
    for (qsizetype i = 0; i < answers.size(); ++i)
        QCOMPARE(ToBytes(frames[static_cast<size_t>(i)]),
                 Wire(static_cast<uint8_t>(device), answers[i]));
}

void TestDevsim::connectionsKeepTheirHandles() {
    Device module;
    const auto connect = [&](const char* address) {
        const auto frames = module.Answer({0x00, FromBytes(QByteArray("AT+CONN=") + address)});
        // Skips the 5-byte frame header and the 7 characters of "+CONN: " to take the two handle
        // bytes.
        return ToBytes(frames.at(0)).mid(5 + 7, 2);
    };
    QCOMPARE(connect("00:1A:7D:DA:71:13"), QByteArray("\x00\x40", 2));
    QCOMPARE(connect("00:1A:7D:DA:71:2C"), QByteArray("\x00\x41", 2));
    // Connecting again to a known address returns its first handle, 0x0040, and does not hand out
    // a new one.
    QCOMPARE(connect("00:1A:7D:DA:71:13"), QByteArray("\x00\x40", 2));
    // value_or turns a missing handle into an empty string, so the comparison fails instead of
    // dereferencing an empty optional.
    QCOMPARE(module.Connected(0x0041).value_or(""), std::string("00:1A:7D:DA:71:2C"));

    // Data over a known handle comes back unchanged.
    const QByteArray data("\x00\x41hello", 7);
    // Device 0x10 carries data whose first two bytes are the handle, here 0x0041 from the second
    // connect.
    const auto echo = module.Answer({0x10, FromBytes(data)});
    QCOMPARE(echo.size(), size_t{1});
    QCOMPARE(ToBytes(echo[0]), Wire(0x10, data));
}

void TestDevsim::answersOnTheLineSpacedApart() {
    // The second argument is the gap between answers that the inquiry check below measures. The
    // test asks for at least 250, which leaves slack for timer and scheduling granularity.
    Simulator simulator(DefaultPeers(), 300);
    QVERIFY(simulator.Start());
    QVERIFY(QString::fromStdString(simulator.DevicePath()).startsWith("/dev/pts/"));
    LineEnd line(simulator.DevicePath());
    QVERIFY(line.IsOpen());

    line.Write(Wire(0x00, "AT"));
    // 9 bytes are the 5-byte header plus the four bytes of "OK\r\n".
    QCOMPARE(line.ReadBytes(9, 3000), Wire(0x00, "OK\r\n"));

    // Three answers to an inquiry, each alone and at least the gap apart.
    line.Write(Wire(0x00, "AT+INQ\r\n"));
    QList<QByteArray> chunks;
    QList<qint64> times;
    QElapsedTimer timer;
    timer.start();
    // An empty chunk after a one-second poll just retries until five seconds have passed. Because
    // each chunk is a single read, two answers arriving together would give fewer than three
    // chunks and fail the count.
    while (chunks.size() < 3 && timer.elapsed() < 5000) {
        const QByteArray chunk = line.ReadChunk(1000);
        if (chunk.isEmpty()) continue;
        chunks << chunk;
        times << timer.elapsed();
    }
    QCOMPARE(chunks.size(), 3);
    QCOMPARE(chunks[0], Wire(0x00, "OK\r\n"));
    QVERIFY(chunks[1].contains("+INQRESU:00:1A:7D:DA:71:13,Velk Terminal A"));
    QVERIFY(chunks[2].contains("+INQRESU:00:1A:7D:DA:71:2C,Velk Terminal B"));
    // Times are taken when each read returns, so the difference between two chunks is the spacing
    // with which the simulator wrote them.
    QVERIFY2(times[1] - times[0] >= 250, qPrintable(QString::number(times[1] - times[0])));
    QVERIFY2(times[2] - times[1] >= 250, qPrintable(QString::number(times[2] - times[1])));
    simulator.Stop();
}

QTEST_GUILESS_MAIN(TestDevsim)
#include "tst_devsim.moc"
