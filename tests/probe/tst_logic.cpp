// Pure logic of the console: hex conversions, send frames, frame lines,
// histories, device reports, send files, demo arguments and status texts.
#include "demoargs.h"
#include "framehistory.h"
#include "frameline.h"
#include "hexconv.h"
#include "reports.h"
#include "sendframe.h"
#include "statustext.h"
#include "textutil.h"

#include <QTest>
#include <array>

using namespace probe;

namespace {

QByteArray ToBytes(const std::vector<uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

// A non-owning view of the array's bytes. It stays valid only while the QByteArray lives and is
// not changed.
std::span<const uint8_t> Span(const QByteArray& b) {
    return std::span(reinterpret_cast<const uint8_t*>(b.constData()),
                     static_cast<size_t>(b.size()));
}

QString Sp(int n) {
    return QString(n, QLatin1Char(' '));
}

// The separator the text line puts between the length and the data: the character U+3000, five
// spaces, and the same character again.
const QString kSeparator = QString(QChar(0x3000)) + Sp(5) + QChar(0x3000);

} // namespace

class TestLogic : public QObject {
    Q_OBJECT
  private slots:
    void hexStrToBytes_data();
    void hexStrToBytes();
    void bytesToHexStr_data();
    void bytesToHexStr();
    void sendFrame_data();
    void sendFrame();
    void longSendFrames();
    void frameLines_data();
    void frameLines();
    void longFrameLine();
    void historyWrapsAt101();
    void reports_data();
    void reports();
    void sendFileText_data();
    void sendFileText();
    void demoArgs();
    void openComFailsText_data();
    void openComFailsText();
    void callResultText();
};

void TestLogic::hexStrToBytes_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::newRow("lower and upper") << QByteArray("0aFf") << QByteArray::fromHex("0AFF") << true;
    QTest::newRow("upper") << QByteArray("0AFF") << QByteArray::fromHex("0AFF") << true;
    QTest::newRow("letters past F fold in")
        << QByteArray("Gz") << QByteArray::fromHex("23") << true;
    // The second pair, " 3", reads as -16*16+3 = -253, which as a byte is 0x03.
    QTest::newRow("space counts -16")
        << QByteArray("12 345") << QByteArray::fromHex("120345") << true;
    QTest::newRow("empty") << QByteArray() << QByteArray() << true;
    // Complete pairs are written to out before false is returned, so partial output is part of
    // what is checked.
    QTest::newRow("odd: complete pairs, then the error")
        << QByteArray("ABC") << QByteArray::fromHex("AB") << false;
    QTest::newRow("bytes above 0x7F")
        << QByteArray("\xC3\xA9") << QByteArray::fromHex("A9") << true;
}

// out starts empty and is compared even when ok is false.
void TestLogic::hexStrToBytes() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    std::vector<uint8_t> out;
    QCOMPARE(HexStrToBytes(std::string_view(text.constData(), text.size()), out), ok);
    QCOMPARE(ToBytes(out), bytes);
}

void TestLogic::bytesToHexStr_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0A FF") << QByteArray::fromHex("0AFF") << "0AFF";
    QTest::newRow("00 7F") << QByteArray::fromHex("007F") << "007F";
    QTest::newRow("none") << QByteArray() << "";
}

void TestLogic::bytesToHexStr() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(BytesToHexStr(Span(bytes))), text);
}

// Frames are two start bytes, the device byte, a two-byte length with the high byte first, then
// the data. For example, "AT" with end data gives length 0004 and 41 54 0D 0A. The device column
// is an index: 0, 1, 2 and 3 give 0x00, 0x01, 0x10 and 0x20.
void TestLogic::sendFrame_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("device");
    QTest::addColumn<QString>("handle");
    QTest::addColumn<bool>("addEnd");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("frame");
    const int ok = static_cast<int>(SendStatus::Ok);
    const int range = static_cast<int>(SendStatus::RangeError);
    QTest::newRow("AT with end data")
        << "AT" << 0 << "" << true << false << ok << QByteArray::fromHex("55AA00000441540D0A");
    QTest::newRow("escape r, no end data")
        << "AT\\r" << 0 << "" << false << false << ok << QByteArray::fromHex("55AA00000341540D");
    // The text is \\rA\N. The first backslash is not an escape and stays as 0x5C, the second
    // starts \r (0x0D), and \N gives 0x0A. The escape letters are thus case-insensitive.
    QTest::newRow("escapes: lone backslash stays, capital N")
        << "\\\\rA\\N" << 0 << "" << false << false << ok
        << QByteArray::fromHex("55AA0000045C0D410A");
    QTest::newRow("backslash before other letters stays")
        << "a\\tb" << 1 << "" << false << false << ok << QByteArray::fromHex("55AA010004615C7462");
    QTest::newRow("hex with end data, device 0x20")
        << "0102A0" << 3 << "" << true << true << ok << QByteArray::fromHex("55AA2000050102A00D0A");
    // On device 0x10, end data is not added even with addEnd set. The handle 0040 becomes bytes 00
    // 40 in front of the data, and the length 4 counts both.
    QTest::newRow("handle, no end data on 0x10")
        << "OK" << 2 << "0040" << true << false << ok << QByteArray::fromHex("55AA10000400404F4B");
    // A two-digit handle fills the first byte, and the second byte is zero.
    QTest::newRow("two-digit handle: second byte 0")
        << "OK" << 2 << "12" << false << false << ok << QByteArray::fromHex("55AA10000412004F4B");
    // The handle is trimmed of spaces, and hex data may be lower case.
    QTest::newRow("handle and hex data") << "0aff" << 2 << " 0040 " << false << true << ok
                                         << QByteArray::fromHex("55AA10000400400AFF");
    QTest::newRow("trimmed of spaces and controls")
        << " \tAT\r\n " << 0 << "" << true << false << ok
        << QByteArray::fromHex("55AA00000441540D0A");
    QTest::newRow("hex followed by spaces")
        << "0102   " << 0 << "" << false << true << ok << QByteArray::fromHex("55AA0000020102");
    // Non-hex text is sent as its UTF-8 bytes, so é becomes C3 A9 and the length is 2.
    QTest::newRow("text as UTF-8") << QString::fromUtf8("\xC3\xA9") << 0 << "" << false << false
                                   << ok << QByteArray::fromHex("55AA000002C3A9");
    QTest::newRow("spaces only") << "   " << 0 << "" << true << false
                                 << static_cast<int>(SendStatus::Empty) << QByteArray();
    // A handle of spaces only counts as empty, not as a range error.
    QTest::newRow("empty handle") << "OK" << 2 << "  " << true << false
                                  << static_cast<int>(SendStatus::HandleEmpty) << QByteArray();
    // An inner space is a range error here, although HexStrToBytes accepts spaces (see "space
    // counts -16").
    QTest::newRow("hex with inner space is odd")
        << "01 02" << 0 << "" << true << true << range << QByteArray();
    QTest::newRow("trailing backslash")
        << "AT\\" << 0 << "" << true << false << range << QByteArray();
    // The text is A\\: the first backslash stays, and the second is then a trailing one, which
    // gives RangeError.
    QTest::newRow("escaped backslash then trailing one")
        << "A\\\\" << 0 << "" << true << false << range << QByteArray();
    QTest::newRow("three-digit handle")
        << "OK" << 2 << "004" << true << false << range << QByteArray();
    // With the empty-handle row, these rows show that only handles of two or four digits are
    // accepted.
    QTest::newRow("one-digit handle") << "OK" << 2 << "4" << true << false << range << QByteArray();
}

void TestLogic::sendFrame() {
    QFETCH(QString, text);
    QFETCH(int, device);
    QFETCH(QString, handle);
    QFETCH(bool, addEnd);
    QFETCH(bool, hex);
    QFETCH(int, status);
    QFETCH(QByteArray, frame);
    SendRequest request{text.toStdString(), device, handle.toStdString(), addEnd, hex};
    const SendResult result = BuildSendFrame(request);
    QCOMPARE(static_cast<int>(result.status), status);
    QCOMPARE(ToBytes(result.frame), frame);
}

void TestLogic::longSendFrames() {
    // 493 characters and the end data make a 500-byte frame whose length
    // (495) needs both length bytes.
    SendRequest request{std::string(493, 'x'), 0, "", true, false};
    SendResult result = BuildSendFrame(request);
    QCOMPARE(result.status, SendStatus::Ok);
    QCOMPARE(result.frame.size(), kMaxSendFrame);
    QCOMPARE(result.frame[3], uint8_t{0x01});
    // 495 is 0x01EF: high byte 0x01, low byte 0xEF.
    QCOMPARE(result.frame[4], uint8_t{0xEF});
    QCOMPARE(result.frame[498], uint8_t{0x0D});
    QCOMPARE(result.frame[499], uint8_t{0x0A});

    // One more character makes a 501-byte frame, one byte past kMaxSendFrame. BuildSendFrame
    // reports TooLong and returns no frame.
    request.text.push_back('x');
    result = BuildSendFrame(request);
    QCOMPARE(result.status, SendStatus::TooLong);
    QVERIFY(result.frame.empty());

    // Escapes shrink the data: 988 characters that decode to 494 bytes.
    std::string escaped;
    for (int i = 0; i < 247; ++i)
        escaped += "\\r\\n";
    result = BuildSendFrame({escaped, 0, "", false, false});
    QCOMPARE(result.status, SendStatus::Ok);
    // The limit applies to the decoded bytes: 5 header bytes plus 494 data bytes make 499, even
    // though the text is 988 characters.
    QCOMPARE(result.frame.size(), size_t{499});
}

// The hex line is three spaces, the two start bytes, 8 spaces, the device byte, 10 spaces, the two
// length bytes, 5 spaces, then the data bytes, all in spaced hex. The text line instead shows the
// length in decimal, then the separator and the data as text.
void TestLogic::frameLines_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("hexLine");
    QTest::addColumn<QString>("textLine");
    QTest::newRow("six bytes") << QByteArray::fromHex("55AA01000141")
                               << Sp(3) + "55 AA " + Sp(8) + "01 " + Sp(10) + "00 01 " + Sp(5) +
                                      "41"
                               << Sp(3) + "55 AA " + Sp(8) + "01 " + Sp(12) + "1" + kSeparator +
                                      "A";
    // CR, LF and zero bytes in the data are shown as the escapes \r, \n and \0.
    QTest::newRow("line ends escaped")
        << QByteArray::fromHex("55AA0000024F0D0A00")
        << Sp(3) + "55 AA " + Sp(8) + "00 " + Sp(10) + "00 02 " + Sp(5) + "4F 0D 0A 00"
        << Sp(3) + "55 AA " + Sp(8) + "00 " + Sp(12) + "2" + kSeparator + "O\\r\\n\\0";
    // The first two bytes are shown as they are, even though they are not 55 AA. The length 0x012C
    // is shown as 300, although only two data bytes follow. Each byte above 0x7F shows as the
    // character with the same code, so E9 and FF become é and ÿ.
    QTest::newRow("length in decimal, high byte first, bytes above 0x7F")
        << QByteArray::fromHex("12340A012CE9FF")
        << Sp(3) + "12 34 " + Sp(8) + "0A " + Sp(10) + "01 2C " + Sp(5) + "E9 FF"
        << Sp(3) + "12 34 " + Sp(8) + "0A " + Sp(12) + "300" + kSeparator +
               QString::fromUtf8("\xC3\xA9\xC3\xBF");
    // With no data, the hex line ends with the five spaces and the text line ends with the
    // separator.
    QTest::newRow("header only") << QByteArray::fromHex("55AA000000")
                                 << Sp(3) + "55 AA " + Sp(8) + "00 " + Sp(10) + "00 00 " + Sp(5)
                                 << Sp(3) + "55 AA " + Sp(8) + "00 " + Sp(12) + "0" + kSeparator;
}

void TestLogic::frameLines() {
    QFETCH(QByteArray, frame);
    QFETCH(QString, hexLine);
    QFETCH(QString, textLine);
    QCOMPARE(HexFrameLine(Span(frame)), hexLine);
    QCOMPARE(TextFrameLine(Span(frame)), textLine);
    // FrameLine with true or false must give exactly what HexFrameLine or TextFrameLine give.
    QCOMPARE(FrameLine(Span(frame), true), hexLine);
    QCOMPARE(FrameLine(Span(frame), false), textLine);
}

void TestLogic::longFrameLine() {
    // Longer frames are shown whole (the hex form of every data byte).
    QByteArray longFrame = QByteArray::fromHex("55AA00012C") + QByteArray(300, '\x7E');
    const QString line = HexFrameLine(Span(longFrame));
    // The length bytes 01 2C are 300, which matches the 300 data bytes. All 300 of them appear and
    // the line ends with them, so nothing is cut off.
    QCOMPARE(line.count(QStringLiteral("7E")), 300);
    QVERIFY(line.endsWith(QStringLiteral("7E 7E")));
}

void TestLogic::historyWrapsAt101() {
    FrameHistory history;
    int32_t count = 0;
    ClearHistory(history, count);
    for (int i = 0; i < kHistoryFrames; ++i) {
        const uint8_t frame[] = {0x55, 0xAA, 0x00, 0x00, 0x01, static_cast<uint8_t>(i)};
        // The test expects RecordFrame to return false for each of the first kHistoryFrames
        // frames, filling the records from index 0 and raising count by one each time.
        QVERIFY(!RecordFrame(history, count, frame));
    }
    QCOMPARE(count, 100);
    // Record 99 holds the last frame, whose final byte is 99, so the records filled in order.
    QCOMPARE(history[99].Bytes.back(), uint8_t{99});

    // A long frame is kept whole in the record that takes it.
    std::vector<uint8_t> longFrame(300, 0x42);
    // The next frame after a full history returns true, starts again at record 0 with count 1, and
    // clears every other record.
    QVERIFY(RecordFrame(history, count, longFrame));
    QCOMPARE(count, 1);
    QCOMPARE(history[0].Len, 300u);
    QCOMPARE(history[0].Bytes, longFrame);
    for (int i = 1; i < kHistoryFrames; ++i) {
        QCOMPARE(history[static_cast<size_t>(i)].Len, 0u);
        QVERIFY(history[static_cast<size_t>(i)].Bytes.empty());
    }
}

// Rows show the rules: an inquiry report needs "\r\n+INQRESU:" at the very start of the data. The
// address is what lies before the first comma, and the name is the rest, including further commas;
// both are trimmed. A connection handle appears only when a comma follows "+CONN:", as four hex
// digits.
void TestLogic::reports_data() {
    QTest::addColumn<QByteArray>("data"); // everything after the 5-byte header
    QTest::addColumn<bool>("inquiry");
    QTest::addColumn<bool>("comma");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("handle"); // empty: no handle
    QTest::newRow("inquiry") << QByteArray("\r\n+INQRESU:00:1A:7D,Velk A\r\n") << true << true
                             << "00:1A:7D"
                             << "Velk A"
                             << "";
    QTest::newRow("inquiry trimmed")
        << QByteArray("\r\n+INQRESU: \t12 ,  name x \r\n") << true << true << "12"
        << "name x"
        << "";
    QTest::newRow("inquiry, name with comma")
        << QByteArray("\r\n+INQRESU:a,b,c") << true << true << "a"
        << "b,c"
        << "";
    QTest::newRow("inquiry without comma")
        << QByteArray("\r\n+INQRESU:abc\r\n") << true << false << ""
        << ""
        << "";
    QTest::newRow("inquiry needs the line end first")
        << QByteArray("+INQRESU:a,b") << false << false << ""
        << ""
        << "";
    QTest::newRow("connection") << QByteArray("+CONN: \x00\x40,addr\r\n", 15) << false << false
                                << ""
                                << ""
                                << "0040";
    // With nothing between the colon and the comma, the handle is still reported, as 0000.
    QTest::newRow("connection, comma right after the colon")
        << QByteArray("+CONN:,") << false << false << ""
        << ""
        << "0000";
    QTest::newRow("connection without comma")
        << QByteArray("+CONN: \x00\x40 addr", 14) << false << false << ""
        << ""
        << "";
    QTest::newRow("other data") << QByteArray("OK\r\n") << false << false << ""
                                << ""
                                << "";
}

void TestLogic::reports() {
    QFETCH(QByteArray, data);
    QFETCH(bool, inquiry);
    QFETCH(bool, comma);
    QFETCH(QString, address);
    QFETCH(QString, name);
    QFETCH(QString, handle);
    // The header's length field is zero while data follows, so the parser must read the data after
    // the five header bytes without relying on that field.
    const QByteArray frame = QByteArray::fromHex("55AA000000") + data;
    const RecvReports r = ParseRecvReports(Span(frame));
    QCOMPARE(r.inquiry.has_value(), inquiry);
    if (inquiry) {
        QCOMPARE(r.inquiry->hasComma, comma);
        QCOMPARE(r.inquiry->address, address);
        QCOMPARE(r.inquiry->name, name);
    }
    QCOMPARE(r.handle.has_value(), !handle.isEmpty());
    if (r.handle) QCOMPARE(*r.handle, handle);
}

// Lines split at LF or CRLF and are trimmed. Empty lines stay as items, a final line end adds no
// empty item, an empty file gives no items, and longer lines are cut into pieces of 199
// characters.
void TestLogic::sendFileText_data() {
    QTest::addColumn<QString>("contents");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("second line empty") << "AT\n\nAT+INQ\n" << QStringList{"AT", "", "AT+INQ"};
    QTest::newRow("CRLF, no final line end")
        << "AT\r\n\r\n AT+INQ " << QStringList{"AT", "", "AT+INQ"};
    QTest::newRow("empty file") << "" << QStringList{};
    QTest::newRow("one empty line") << "\n" << QStringList{""};
    QTest::newRow("long line in 199-character pieces")
        << QString(199, 'a') + QString(51, 'b') + "\n"
        << QStringList{QString(199, 'a'), QString(51, 'b')};
    // A line of exactly 199 characters stays one item; the CRLF ends it and "x" is the next.
    QTest::newRow("exactly 199 characters")
        << QString(199, 'c') + "\r\nx" << QStringList{QString(199, 'c'), "x"};
}

void TestLogic::sendFileText() {
    QFETCH(QString, contents);
    QFETCH(QStringList, items);
    QCOMPARE(SplitSendFileText(contents), items);
}

// --step-delay and --quit-after set plan values and add no step. The six steps are port, send,
// device, hex, send and wait, in the order given, which puts Hex at index 3 and Wait at index 5.
void TestLogic::demoArgs() {
    const DemoPlan plan =
        ParseDemoArgs({"--step-delay", "500", "--port", "/dev/pts/7", "--send", "AT", "--device",
                       "0x10", "--hex", "--send", "0102", "--wait", "900", "--quit-after", "2000"});
    QVERIFY(plan.error.isEmpty());
    QCOMPARE(plan.stepDelayMs, 500);
    QCOMPARE(plan.quitAfterMs, 2000);
    QCOMPARE(plan.steps.size(), size_t{6});
    QCOMPARE(plan.steps[0].kind, DemoStep::Kind::Port);
    QCOMPARE(plan.steps[0].value, QStringLiteral("/dev/pts/7"));
    QCOMPARE(plan.steps[3].kind, DemoStep::Kind::Hex);
    QCOMPARE(plan.steps[5].kind, DemoStep::Kind::Wait);
    // A missing value, a wait that is not a number, and an unknown option each set a non-empty
    // error.
    QVERIFY(!ParseDemoArgs({"--send"}).error.isEmpty());
    QVERIFY(!ParseDemoArgs({"--wait", "soon"}).error.isEmpty());
    QVERIFY(!ParseDemoArgs({"--bogus"}).error.isEmpty());
}

// A null reason, an empty one and one of whitespace only all give the bare text. Otherwise the
// trimmed reason follows on a new line.
void TestLogic::openComFailsText_data() {
    QTest::addColumn<QByteArray>("reason"); // null: the library gave none
    QTest::addColumn<QString>("text");
    QTest::newRow("no reason") << QByteArray() << "Open Com Fails!";
    QTest::newRow("empty reason") << QByteArray("") << "Open Com Fails!";
    QTest::newRow("blank reason") << QByteArray(" \r\n") << "Open Com Fails!";
    QTest::newRow("reason, trimmed") << QByteArray("/dev/ttyS9: no such file or directory\n")
                                     << "Open Com Fails!\n/dev/ttyS9: no such file or directory";
}

void TestLogic::openComFailsText() {
    QFETCH(QByteArray, reason);
    QFETCH(QString, text);
    // A null QByteArray is passed as nullptr, so the null-pointer case is tested apart from the
    // empty string.
    QCOMPARE(OpenComFailsText(reason.isNull() ? nullptr : reason.constData()), text);
}

void TestLogic::callResultText() {
    // A result of 1 is reported as ok and 0 as failed, after the call's name.
    QCOMPARE(CallResultText("StartComm", 1), QStringLiteral("StartComm: 1 ok"));
    QCOMPARE(CallResultText("WriteCommData", 0), QStringLiteral("WriteCommData: 0 failed"));

    // A reason without a terminator within the limit is read no further.
    std::array<char, kReasonChars> unterminated;
    // The array is filled with 'x' and has no terminating zero. The expected text holds exactly
    // kReasonChars characters of it, so reading stops at the limit.
    unterminated.fill('x');
    QCOMPARE(OpenComFailsText(unterminated.data()),
             QStringLiteral("Open Com Fails!\n") +
                 QString(static_cast<qsizetype>(kReasonChars), QLatin1Char('x')));
}

QTEST_GUILESS_MAIN(TestLogic)
#include "tst_logic.moc"
