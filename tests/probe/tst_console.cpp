// The console window on real widgets, bound to the real library, with its
// serial port on a pseudo-terminal whose far end the tests read and write.
#include "console_fixture.h"
#include "frameline.h"
#include "pty.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

using namespace probetest;

namespace {

// Turns a hex string into raw bytes, so each expected frame is written as the exact bytes that
// cross the line.
QByteArray Frame(const char* hex) {
    return QByteArray::fromHex(hex);
}

QString HexLine(const QByteArray& frame) {
    return probe::HexFrameLine(Span(frame));
}
QString TextLine(const QByteArray& frame) {
    return probe::TextFrameLine(Span(frame));
}

// Only the first Len bytes of a history slot count as the frame it holds.
QByteArray Recorded(const probe::FrameHistory& history, int index) {
    const auto& rec = history[static_cast<size_t>(index)];
    return QByteArray(reinterpret_cast<const char*>(rec.Bytes.data()),
                      static_cast<qsizetype>(rec.Len));
}

} // namespace

class TestConsole : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void controls_data();
    void controls();
    void lists();
    void loadDllFails();
    void sendFrames_data();
    void sendFrames();
    void sendRefused_data();
    void sendRefused();
    void notConnected();
    void openComFailsWithoutReasonExport();
    void sendWrapsAt101();
    void redrawOnToggle();
    void receiveFromLine();
    void receiveWrapsAt101();
    void everyByteValueStaysOnOneLine();
    void doubleClickClearsOneSide();
    void reportsFillFields();
    void readFile();
    void libraryMessageBoxFromAnotherThread();

  private:
    // Opens the port typed into edtCom and checks the connected state. initTestCase calls it once,
    // and tests that disconnect call it again so later tests find the form connected.
    void Connect();
    QString Connection() const { return form_->StatusConnection->text(); }
    QString Result() const { return form_->StatusResult->text(); }
    // Feeds bytes straight into the receive handler, as if they had come from the line, without
    // the pseudo-terminal or any waiting.
    void Receive(const QByteArray& frame) {
        form_->ProcessRecvData(reinterpret_cast<const uint8_t*>(frame.constData()),
                               static_cast<size_t>(frame.size()));
    }
    // Collects what the form wrote to the line until the far end stays quiet, so a test can see
    // both the frame and that nothing followed it.
    QByteArray Drain() { return ToBytes(pty_->ReadUntilQuiet(200, 2000)); }

    // One recorder and one form serve every test function. The connection lasts from initTestCase
    // to cleanupTestCase, so the slots run in declaration order on shared state.
    RecordedBoxes boxes_;
    std::unique_ptr<TfrmMain> form_;
    std::unique_ptr<velk::test::Pty> pty_;
};

void TestConsole::initTestCase() {
    // The real library is bound here; if creation fails, the recorded box texts become the failure
    // message.
    form_ = MakeForm(boxes_);
    QVERIFY2(form_->IsCreated(), qPrintable(boxes_.Texts().join("; ")));
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    QCOMPARE(Connection(), QStringLiteral("Not connected"));
    // Right after construction the status bar shows the session opened by OpenVelk and no
    // connection yet.
    QCOMPARE(Result(), QStringLiteral("OpenVelk: 1 ok"));
    pty_ = std::make_unique<velk::test::Pty>();
    Connect();
}

void TestConsole::cleanupTestCase() {
    // Closing while connected stops the port, then closes the session.
    if (form_) form_->close();
    // Resetting here destroys the form while pty_ still exists. Left to the destructor, pty_,
    // declared last, would go before the form closes its port.
    form_.reset();
}

// Runs before each test function. The two double-click handlers empty both displays and their
// histories, and the send options return to the defaults that the controls rows expect on a fresh
// form.
void TestConsole::init() {
    boxes_.boxes.clear();
    boxes_.onBox = nullptr;
    form_->meSendDataDblClick();
    form_->meRecvDataDblClick();
    form_->edtDeviceID->setCurrentIndex(0);
    form_->edtHandle->clear();
    form_->CheckAddEnd->setChecked(true);
    form_->checkSendHex->setChecked(false);
    form_->checkDisplayHex1->setChecked(true);
    form_->checkDisplayHex2->setChecked(true);
}

void TestConsole::Connect() {
    // A device path is typed over the COM list, which is editable, so the form opens the
    // pseudo-terminal's near end.
    form_->edtCom->setEditText(QString::fromStdString(pty_->DevicePath()));
    form_->btnConnect->click();
    // Any box here means the port did not open; its text becomes the failure message.
    QVERIFY2(boxes_.boxes.empty(), qPrintable(boxes_.Texts().join("; ")));
    QVERIFY(form_->bConnected != 0);
    QVERIFY(!form_->btnConnect->isEnabled());
    QVERIFY(form_->btnDisConnect->isEnabled());
    QCOMPARE(Connection(),
             QStringLiteral("Serial %1, %2 baud")
                 .arg(QString::fromStdString(pty_->DevicePath()), form_->edtBaud->currentText()));
    QCOMPARE(Result(), QStringLiteral("StartComm: 1 ok"));
}

// One row per control: its object name, its visible caption, whether it starts enabled and, for
// check boxes, whether it starts checked. Captions are compared exactly, doubled spaces included.
void TestConsole::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("checked"); // -1: not a check box
    QTest::newRow("GroupBox1") << "GroupBox1"
                               << "Comm Parameter" << true << -1;
    QTest::newRow("GroupBox2") << "GroupBox2"
                               << "Send   Data" << true << -1;
    QTest::newRow("GroupBox4") << "GroupBox4"
                               << "Send  Data" << true << -1;
    QTest::newRow("GroupBox3") << "GroupBox3"
                               << "Recv Data" << true << -1;
    QTest::newRow("Label1") << "Label1"
                            << "COM:" << true << -1;
    QTest::newRow("Label2") << "Label2"
                            << "Baud:" << true << -1;
    QTest::newRow("Label3") << "Label3"
                            << "AT Command:" << true << -1;
    QTest::newRow("Label4") << "Label4"
                            << "Data:" << true << -1;
    QTest::newRow("Label5") << "Label5"
                            << "Address:" << true << -1;
    QTest::newRow("Label6") << "Label6"
                            << "Name:" << true << -1;
    QTest::newRow("Label7") << "Label7"
                            << "Data:" << true << -1;
    QTest::newRow("Label8") << "Label8"
                            << "HeaderID" << true << -1;
    QTest::newRow("Label9") << "Label9"
                            << "DeviceID" << true << -1;
    QTest::newRow("Label10") << "Label10"
                             << "Length" << true << -1;
    QTest::newRow("Label11") << "Label11"
                             << "Data" << true << -1;
    QTest::newRow("Label12") << "Label12"
                             << "HeaderID" << true << -1;
    QTest::newRow("Label13") << "Label13"
                             << "DeviceID" << true << -1;
    QTest::newRow("Label14") << "Label14"
                             << "Length" << true << -1;
    QTest::newRow("Label15") << "Label15"
                             << "Data" << true << -1;
    QTest::newRow("Label16") << "Label16"
                             << "DeviceID:" << true << -1;
    QTest::newRow("Label17") << "Label17"
                             << "Handle:" << true << -1;
    QTest::newRow("btnReadFile") << "btnReadFile"
                                 << "Read File" << true << -1;
    QTest::newRow("btnSend") << "btnSend"
                             << "Send" << true << -1;
    QTest::newRow("CheckAddEnd") << "CheckAddEnd"
                                 << "Auto Add End Data" << true << 1;
    QTest::newRow("checkSendHex") << "checkSendHex"
                                  << "Send Hex Data" << true << 0;
    QTest::newRow("checkDisplayHex1") << "checkDisplayHex1"
                                      << "Display  Hex Data" << true << 1;
    QTest::newRow("checkDisplayHex2") << "checkDisplayHex2"
                                      << "Display  Hex Data" << true << 1;
}

void TestConsole::controls() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(bool, enabled);
    QFETCH(int, checked);
    // A fresh form, as the user first sees it.
    RecordedBoxes boxes;
    // An unbound form is enough here, because its controls exist even though the library failed to
    // load. Each row gets its own form and recorder.
    auto freshForm = MakeUnboundForm(boxes);
    TfrmMain& fresh = *freshForm;
    auto* widget = fresh.findChild<QWidget*>(name);
    QVERIFY(widget);
    // Only the text property that fits the widget's class is compared; a widget matching none of
    // the three casts is checked for enablement alone.
    if (auto* box = qobject_cast<QGroupBox*>(widget)) QCOMPARE(box->title(), caption);
    if (auto* label = qobject_cast<QLabel*>(widget)) QCOMPARE(label->text(), caption);
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) QCOMPARE(button->text(), caption);
    QCOMPARE(widget->isEnabled(), enabled);
    if (checked >= 0) QCOMPARE(qobject_cast<QCheckBox*>(widget)->isChecked(), checked == 1);
}

void TestConsole::lists() {
    RecordedBoxes boxes;
    auto freshForm = MakeUnboundForm(boxes);
    TfrmMain& fresh = *freshForm;
    // The fixed size of 664 by 709 is what the status-bar geometry below is measured against,
    // giving the bar a height of 709 - 677 = 32.
    QCOMPARE(fresh.size(), QSize(664, 709));
    QCOMPARE(fresh.btnConnect->text(), QStringLiteral("Connect"));
    QVERIFY(fresh.btnConnect->isEnabled());
    QCOMPARE(fresh.btnDisConnect->text(), QStringLiteral("DisConnect"));
    QVERIFY(!fresh.btnDisConnect->isEnabled());

    QStringList com;
    for (int i = 1; i <= 15; ++i)
        com << QStringLiteral("COM%1").arg(i);
    for (int i = 0; i < 15; ++i)
        QCOMPARE(fresh.edtCom->itemText(i), com.at(i));
    QCOMPARE(fresh.edtCom->currentText(), QStringLiteral("COM1"));
    QVERIFY(fresh.edtCom->isEditable()); // a device path may be typed

    QStringList baud;
    for (int i = 0; i < fresh.edtBaud->count(); ++i)
        baud << fresh.edtBaud->itemText(i);
    QCOMPARE(baud, QStringList({"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200",
                                "230400", "460800", "921600", "1382400"}));
    QCOMPARE(fresh.edtBaud->currentText(), QStringLiteral("115200"));
    QVERIFY(!fresh.edtBaud->isEditable());

    QStringList devices;
    for (int i = 0; i < fresh.edtDeviceID->count(); ++i)
        devices << fresh.edtDeviceID->itemText(i);
    // The send tests select DeviceID items by these indexes; index 2 (0x10) is the one whose
    // frames carry a handle.
    QCOMPARE(devices, QStringList({"0x00", "0x01", "0x10", "0x20"}));
    QCOMPARE(fresh.edtDeviceID->currentIndex(), 0);
    QVERIFY(!fresh.edtDeviceID->isEditable());

    for (QComboBox* combo : {fresh.edtAddress, fresh.edtName, fresh.edtSendData}) {
        QVERIFY(combo->isEditable());
        QCOMPARE(combo->count(), 0);
    }
    // The handle field takes at most four characters, the four hex digits that a +CONN report
    // fills in.
    QCOMPARE(fresh.edtHandle->maxLength(), 4);
    QVERIFY(Lines(fresh.meSendData).isEmpty());
    QVERIFY(Lines(fresh.meRecvData).isEmpty());

    // The status bar fills the strip below the last group box.
    QCOMPARE(fresh.StatusBar1->geometry(),
             QRect(0, fresh.GroupBox3->geometry().bottom() + 1, 664, 709 - 677));
    QCOMPARE(fresh.StatusConnection->text(), QStringLiteral("Not connected"));
    QCOMPARE(fresh.StatusResult->text(), QString());
}

void TestConsole::loadDllFails() {
    RecordedBoxes boxes;
    auto failedForm = MakeUnboundForm(boxes);
    TfrmMain& failed = *failedForm;
    // A failed load leaves the form not created, with exactly one Warning box raised by the
    // constructor.
    QVERIFY(!failed.IsCreated());
    QCOMPARE(boxes.boxes.size(), size_t{1});
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("Load Dll Fails!"));
    QCOMPARE(boxes.boxes[0].caption, QStringLiteral("Warning"));
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Warning);
    QVERIFY(failed.pPublic == nullptr); // the window has closed itself
    failed.close();
    QCOMPARE(boxes.boxes.size(), size_t{1});
}

// Each row's frame has the same layout: 55 AA, the chosen DeviceID item's value (index 1 gives 01,
// index 3 gives 20), a 00 byte, a one-byte length, then the payload. For example, AT with end data
// is 41 54 0D 0A, so its length is 04.
void TestConsole::sendFrames_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("device");
    QTest::addColumn<QString>("handle");
    QTest::addColumn<bool>("addEnd");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("AT with end data")
        << "AT" << 0 << "" << true << false << Frame("55AA00000441540D0A");
    QTest::newRow("escape, no end data")
        << "AT\\r" << 0 << "" << false << false << Frame("55AA00000341540D");
    // Escapes become single bytes before the length is counted, so this text gives four payload
    // bytes and a length of 04.
    QTest::newRow("escapes") << "\\\\rA\\N" << 1 << "" << false << false
                             << Frame("55AA0100045C0D410A");
    QTest::newRow("hex with end data")
        << "0102A0" << 3 << "" << true << true << Frame("55AA2000050102A00D0A");
    // With a handle, its four hex digits become the two bytes 00 40 ahead of the payload,
    // replacing the end data even though addEnd is on. The length of 04 counts both.
    QTest::newRow("handle instead of end data")
        << "OK" << 2 << "0040" << true << false << Frame("55AA10000400404F4B");
    // Surrounding spaces are trimmed before the hex is parsed.
    QTest::newRow("hex trimmed") << "  0102   " << 0 << "" << false << true
                                 << Frame("55AA0000020102");
}

void TestConsole::sendFrames() {
    QFETCH(QString, text);
    QFETCH(int, device);
    QFETCH(QString, handle);
    QFETCH(bool, addEnd);
    QFETCH(bool, hex);
    QFETCH(QByteArray, frame);
    form_->edtSendData->setEditText(text);
    form_->edtDeviceID->setCurrentIndex(device);
    form_->edtHandle->setText(handle);
    form_->CheckAddEnd->setChecked(addEnd);
    form_->checkSendHex->setChecked(hex);
    QTest::mouseClick(form_->btnSend, Qt::LeftButton);

    QVERIFY2(boxes_.boxes.empty(), qPrintable(boxes_.Texts().join("; ")));
    // Exactly the frame's length is read from the far end, and Drain then shows that nothing else
    // followed.
    QCOMPARE(ToBytes(pty_->Read(static_cast<size_t>(frame.size()), 3000)), frame);
    QCOMPARE(Drain(), QByteArray()); // nothing more
    QCOMPARE(form_->nSendCount, 1);
    QCOMPARE(Recorded(form_->SendHistory, 0), frame);
    // The display gets one line, in the same hex form that HexFrameLine makes from the frame's
    // bytes.
    QCOMPARE(Lines(form_->meSendData), QStringList{HexLine(frame)});
    QVERIFY(form_->btnSend->isEnabled());
    QCOMPARE(Result(), QStringLiteral("WriteCommData: 1 ok"));
}

void TestConsole::sendRefused_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("device");
    QTest::addColumn<QString>("handle");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("box"); // empty: no box at all
    // An empty box column means the send is dropped silently. In every row the refusal comes
    // before anything is written, recorded or shown.
    QTest::newRow("spaces only") << "   " << 0 << "" << false << "";
    QTest::newRow("odd hex") << "01 02" << 0 << "" << true << "Range check error";
    QTest::newRow("trailing backslash") << "AT\\" << 0 << "" << false << "Range check error";
    QTest::newRow("three-digit handle") << "OK" << 2 << "004" << false << "Range check error";
    QTest::newRow("no handle") << "OK" << 2 << " " << false << "Handle Is Not Empty!";
    // 494 characters, plus the 5 header bytes and the 2 end bytes that init turns on, make a
    // 501-byte frame, one over the 500 limit.
    QTest::newRow("frame over 500 bytes")
        << QString(494, 'x') << 0 << "" << false << "Send Data Too Long!";
}

void TestConsole::sendRefused() {
    QFETCH(QString, text);
    QFETCH(int, device);
    QFETCH(QString, handle);
    QFETCH(bool, hex);
    QFETCH(QString, box);
    // One frame already held, to see that nothing is added to it.
    form_->edtSendData->setEditText("AT");
    form_->btnSend->click();
    // init cleared the history, so this frame becomes the only entry. An nSendCount of 1 is the
    // baseline that the refusal must keep.
    QCOMPARE(Drain(), Frame("55AA00000441540D0A"));

    form_->edtSendData->setEditText(text);
    form_->edtDeviceID->setCurrentIndex(device);
    form_->edtHandle->setText(handle);
    form_->checkSendHex->setChecked(hex);
    form_->btnSend->click();

    QCOMPARE(boxes_.Texts(), box.isEmpty() ? QStringList() : QStringList{box});
    if (!box.isEmpty()) {
        // Range check errors come with the caption Error; the other refusals come with Warning.
        const bool rangeError = box == QLatin1String("Range check error");
        QCOMPARE(boxes_.boxes[0].caption,
                 rangeError ? QStringLiteral("Error") : QStringLiteral("Warning"));
    }
    QCOMPARE(Drain(), QByteArray());
    QCOMPARE(form_->nSendCount, 1);
    QCOMPARE(Lines(form_->meSendData).size(), 1);
    QVERIFY(form_->btnSend->isEnabled());
    // A refused send must also leave the send button enabled and no override cursor behind.
    QVERIFY(QApplication::overrideCursor() == nullptr);
}

void TestConsole::notConnected() {
    // From here on the port is closed. The test ends by reconnecting at 19200, and that baud
    // setting stays for the tests that follow.
    form_->btnDisConnect->click();
    QCOMPARE(form_->bConnected, 0);
    QVERIFY(form_->btnConnect->isEnabled());
    QVERIFY(!form_->btnDisConnect->isEnabled());
    QCOMPARE(Connection(), QStringLiteral("Not connected"));
    QCOMPARE(Result(), QStringLiteral("StopComm: 1 ok"));

    // Sending still goes to the library, which refuses: the frame is shown
    // and recorded, the send button is off and the cursor busy meanwhile.
    bool busyDuringBox = false;
    // The hook runs while the box is reported, so it sees the form in mid-send: button disabled
    // and wait cursor set.
    boxes_.onBox = [&](const MessageBoxRequest&) {
        busyDuringBox = !form_->btnSend->isEnabled() && QApplication::overrideCursor() &&
                        QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    };
    form_->edtSendData->setEditText("AT");
    form_->btnSend->click();
    QCOMPARE(boxes_.Texts(), QStringList{"Send Data Fails!"});
    QCOMPARE(boxes_.boxes[0].caption, QStringLiteral("Warning"));
    QVERIFY(busyDuringBox);
    QVERIFY(form_->btnSend->isEnabled());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    // A frame refused by the library is still counted and shown, unlike one refused before
    // sending.
    QCOMPARE(form_->nSendCount, 1);
    QCOMPARE(Lines(form_->meSendData), QStringList{HexLine(Frame("55AA00000441540D0A"))});
    QCOMPARE(Drain(), QByteArray());
    QCOMPARE(Result(), QStringLiteral("WriteCommData: 0 failed"));

    // A port that cannot be opened leaves the buttons as they are; the box
    // tells the library's reason on its second line.
    boxes_.boxes.clear();
    boxes_.onBox = nullptr;
    // An unopenable path makes the box carry the library's reason text, which names the path, on
    // its second line.
    form_->edtCom->setEditText("/nonexistent/ttyVelk");
    form_->btnConnect->click();
    QCOMPARE(boxes_.boxes.size(), size_t{1});
    const QStringList lines = boxes_.boxes[0].text.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("Open Com Fails!"));
    QVERIFY2(lines[1].contains(QStringLiteral("/nonexistent/ttyVelk")), qPrintable(lines[1]));
    QCOMPARE(boxes_.boxes[0].caption, QStringLiteral("Warning"));
    QCOMPARE(form_->bConnected, 0);
    QVERIFY(form_->btnConnect->isEnabled());
    QVERIFY(!form_->btnDisConnect->isEnabled());
    QCOMPARE(Connection(), QStringLiteral("Not connected"));
    QCOMPARE(Result(), QStringLiteral("StartComm: 0 failed"));

    // Another baud rate shows in the connection panel.
    boxes_.boxes.clear();
    form_->edtBaud->setCurrentText(QStringLiteral("19200"));
    // Connect also checks the status text, which now has to show 19200 rather than the default
    // 115200.
    Connect();
    QVERIFY(Connection().endsWith(QStringLiteral(", 19200 baud")));
}

void TestConsole::openComFailsWithoutReasonExport() {
    // As bound to a library that lacks VelkLastErrorText: the first line only.
    form_->btnDisConnect->click();
    // The pointer is restored before any check runs. A failing QCOMPARE returns at once, so
    // checking first could leave the shared form without it.
    const auto lastErrorText = form_->pPublic->VelkLastErrorText;
    form_->pPublic->VelkLastErrorText = nullptr;
    form_->edtCom->setEditText("/nonexistent/ttyVelk");
    form_->btnConnect->click();
    form_->pPublic->VelkLastErrorText = lastErrorText;
    QCOMPARE(boxes_.Texts(), QStringList{"Open Com Fails!"});
    QCOMPARE(Result(), QStringLiteral("StartComm: 0 failed"));

    boxes_.boxes.clear();
    // Reconnecting here keeps the shared form connected for the tests that follow.
    Connect();
}

void TestConsole::sendWrapsAt101() {
    form_->edtSendData->setEditText("AT");
    // 100 sends fill the history; each AT frame with end data is 9 bytes long.
    for (int i = 0; i < 100; ++i)
        form_->btnSend->click();
    QCOMPARE(form_->nSendCount, 100);
    QCOMPARE(Lines(form_->meSendData).size(), 100);
    form_->CheckAddEnd->setChecked(false);
    // The 101st send starts over: the count goes back to 1, the new 7-byte frame sits in slot 0,
    // slot 1 is emptied and the display keeps one line.
    form_->btnSend->click();
    QCOMPARE(form_->nSendCount, 1);
    QCOMPARE(Recorded(form_->SendHistory, 0), Frame("55AA0000024154"));
    QCOMPARE(form_->SendHistory[1].Len, 0u);
    QCOMPARE(Lines(form_->meSendData), QStringList{HexLine(Frame("55AA0000024154"))});
    QVERIFY(boxes_.boxes.empty());
    // Every send still reaches the line: 100 frames of 9 bytes and one of 7 give 907 bytes.
    QCOMPARE(Drain().size(), 100 * 9 + 7);
}

void TestConsole::redrawOnToggle() {
    const QByteArray first = Frame("55AA00000441540D0A");
    const QByteArray second = Frame("55AA0000024F4B");
    form_->edtSendData->setEditText("AT");
    form_->btnSend->click();
    form_->CheckAddEnd->setChecked(false);
    form_->edtSendData->setEditText("OK");
    form_->btnSend->click();
    Drain();

    // Unchecking redraws the whole display from SendHistory in text form, and the count stays the
    // same.
    form_->checkDisplayHex1->setChecked(false);
    QCOMPARE(Lines(form_->meSendData), QStringList({TextLine(first), TextLine(second)}));
    QCOMPARE(form_->nSendCount, 2);
    // New frames follow the box too.
    form_->edtSendData->setEditText("AT\\r\\n");
    form_->btnSend->click();
    Drain();
    // Header fields sit in padded columns, with U+3000 ideographic spaces as separators before the
    // payload.
    QCOMPARE(Lines(form_->meSendData).last(), QString("   55 AA         00             4") +
                                                  QChar(0x3000) + "     " + QChar(0x3000) +
                                                  "AT\\r\\n");
    form_->checkDisplayHex1->setChecked(true);
    QCOMPARE(Lines(form_->meSendData),
             QStringList({HexLine(first), HexLine(second), HexLine(Frame("55AA00000441540D0A"))}));

    // The receive display redraws on its own box, from its own history.
    Receive(Frame("55AA01000141"));
    form_->checkDisplayHex2->setChecked(false);
    QCOMPARE(Lines(form_->meRecvData), QStringList{TextLine(Frame("55AA01000141"))});
    // The send display keeps its three lines; toggling the receive box does not redraw it.
    QCOMPARE(Lines(form_->meSendData).size(), 3);
}

void TestConsole::receiveFromLine() {
    // Bytes written at the far end of the line arrive as WM_HOST_DATA.
    const QByteArray frame = Frame("55AA0100024F4B");
    // Bytes written at the far end pass through the form's serial reading, so the count is polled
    // for up to 5 seconds rather than checked at once.
    pty_->Write(std::vector<uint8_t>(frame.begin(), frame.end()));
    QTRY_COMPARE_WITH_TIMEOUT(form_->nRecvCount, 1, 5000);
    QCOMPARE(Recorded(form_->RecvHistory, 0), frame);
    QCOMPARE(Lines(form_->meRecvData), QStringList{HexLine(frame)});

    // Five bytes or fewer are neither shown nor recorded.
    const QByteArray header = Frame("55AA000000");
    pty_->Write(std::vector<uint8_t>(header.begin(), header.end()));
    // A fixed wait gives the 5-byte header time to arrive, since no count change is expected that
    // could be polled for.
    QTest::qWait(600);
    QCOMPARE(form_->nRecvCount, 1);
    QCOMPARE(Lines(form_->meRecvData).size(), 1);
    // The same rule holds for bytes handed straight to the receive handler.
    Receive(Frame("55AA01000141").left(5));
    QCOMPARE(form_->nRecvCount, 1);

    form_->checkDisplayHex2->setChecked(false);
    QCOMPARE(Lines(form_->meRecvData), QStringList{TextLine(frame)});
}

void TestConsole::receiveWrapsAt101() {
    for (int i = 0; i < 100; ++i)
        Receive(Frame("55AA01000141"));
    QCOMPARE(form_->nRecvCount, 100);
    QCOMPARE(Lines(form_->meRecvData).size(), 100);
    const QByteArray last = Frame("55AA0200024F4B");
    // The 101st frame restarts the count at 1, lands in slot 0, empties slot 1 and leaves one
    // display line.
    Receive(last);
    QCOMPARE(form_->nRecvCount, 1);
    QCOMPARE(Recorded(form_->RecvHistory, 0), last);
    QCOMPARE(form_->RecvHistory[1].Len, 0u);
    QCOMPARE(Lines(form_->meRecvData), QStringList{HexLine(last)});
}

void TestConsole::everyByteValueStaysOnOneLine() {
    // After a 5-byte header the frame carries all 256 byte values, the line-break bytes 0A and 0D
    // among them. Its text form must still stay on a single display line.
    QByteArray frame = Frame("55AA000100");
    for (int b = 0; b < 256; ++b)
        frame.append(static_cast<char>(b));
    form_->checkDisplayHex2->setChecked(false);
    Receive(frame);
    Receive(Frame("55AA01000141"));
    QCOMPARE(Lines(form_->meRecvData),
             QStringList({TextLine(frame), TextLine(Frame("55AA01000141"))}));
    form_->checkDisplayHex2->setChecked(true);
    QCOMPARE(Lines(form_->meRecvData),
             QStringList({HexLine(frame), HexLine(Frame("55AA01000141"))}));
}

void TestConsole::doubleClickClearsOneSide() {
    form_->edtSendData->setEditText("AT");
    form_->btnSend->click();
    Drain();
    Receive(Frame("55AA01000141"));
    Receive(Frame("55AA01000142"));

    // A double-click on the viewport clears only the receive side: its display, its count and its
    // first history slot. The send side keeps its frame and its line.
    QTest::mouseDClick(form_->meRecvData->viewport(), Qt::LeftButton);
    QVERIFY(Lines(form_->meRecvData).isEmpty());
    QCOMPARE(form_->nRecvCount, 0);
    QCOMPARE(form_->RecvHistory[0].Len, 0u);
    QCOMPARE(form_->nSendCount, 1);
    QCOMPARE(Lines(form_->meSendData).size(), 1);
    // A redraw shows nothing of the cleared side.
    form_->checkDisplayHex2->setChecked(false);
    QVERIFY(Lines(form_->meRecvData).isEmpty());

    // The send side clears the same way.
    QTest::mouseDClick(form_->meSendData->viewport(), Qt::LeftButton);
    QVERIFY(Lines(form_->meSendData).isEmpty());
    QCOMPARE(form_->nSendCount, 0);
}

void TestConsole::reportsFillFields() {
    form_->edtAddress->clear();
    form_->edtName->clear();
    // The address is taken between the colon after INQRESU and the comma, with surrounding spaces
    // trimmed; the name runs to the line end.
    const QByteArray inquiryA = Frame("55AA00001C") + "\r\n+INQRESU: 00:1A:7D ,Velk A\r\n";
    const QByteArray inquiryB = Frame("55AA00001C") + "\r\n+INQRESU:00:1A:7E,Velk B\r\n";
    Receive(inquiryA);
    Receive(inquiryB);
    Receive(inquiryA); // the same report again adds it again
    QCOMPARE(form_->edtAddress->count(), 3);
    QCOMPARE(form_->edtAddress->itemText(1), QStringLiteral("00:1A:7E"));
    QCOMPARE(form_->edtName->itemText(1), QStringLiteral("Velk B"));
    // Each report selects the item it added, in both lists, so the third report leaves index 2
    // current.
    QCOMPARE(form_->edtAddress->currentIndex(), 2);
    QCOMPARE(form_->edtAddress->currentText(), QStringLiteral("00:1A:7D"));
    QCOMPARE(form_->edtName->currentText(), QStringLiteral("Velk A"));

    // Without a comma nothing is added, the last items are selected again.
    form_->edtAddress->setCurrentIndex(0);
    Receive(Frame("55AA00000E") + "\r\n+INQRESU:none");
    QCOMPARE(form_->edtAddress->count(), 3);
    QCOMPARE(form_->edtAddress->currentIndex(), 2);

    // The two raw bytes after +CONN: are shown as four hex digits, so 00 40 gives 0040.
    Receive(Frame("55AA000011") + QByteArray("+CONN: \x00\x40,00:1A:7D\r\n", 19));
    QCOMPARE(form_->edtHandle->text(), QStringLiteral("0040"));
    // A report whose two bytes are not followed by a comma leaves the handle as it was.
    Receive(Frame("55AA00000A") + QByteArray("+CONN: \x01\x02 x", 11));
    QCOMPARE(form_->edtHandle->text(), QStringLiteral("0040"));
    // All six frames are over five bytes, so each is counted, whether or not it filled a field.
    QCOMPARE(form_->nRecvCount, 6);
}

void TestConsole::readFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("commands.txt");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Lines are split at CR LF and trimmed. AT+INQ loses its trailing space, the blank line stays
    // as an empty item and the tab before AT is removed.
    file.write("AT+INQ \r\n\r\n\tAT\r\n");
    file.close();

    form_->LoadSendFile(path);
    QCOMPARE(form_->edtSendData->count(), 3);
    QCOMPARE(form_->edtSendData->itemText(0), QStringLiteral("AT+INQ"));
    QCOMPARE(form_->edtSendData->itemText(1), QString());
    QCOMPARE(form_->edtSendData->itemText(2), QStringLiteral("AT"));
    QCOMPARE(form_->edtSendData->currentIndex(), 0);
    QCOMPARE(form_->edtSendData->currentText(), QStringLiteral("AT+INQ"));

    // A file that cannot be opened leaves the list empty.
    form_->LoadSendFile(dir.filePath("missing.txt"));
    // The earlier items are removed even though the file could not be read, and no box is raised.
    QCOMPARE(form_->edtSendData->count(), 0);
    QVERIFY(boxes_.boxes.empty());
}

void TestConsole::libraryMessageBoxFromAnotherThread() {
    // The box is requested from a thread other than the form's.
    std::thread worker(
        [this] { TfrmMain::LibraryMessageBox("Line failed", "Velk100", form_.get()); });
    worker.join();
    QVERIFY(boxes_.boxes.empty()); // shown from the window's own thread, later
    // QTRY_COMPARE spins the event loop, which delivers the deferred box to the hook on the test
    // thread.
    QTRY_COMPARE(boxes_.Texts(), QStringList{"Line failed"});
    QCOMPARE(boxes_.boxes[0].caption, QStringLiteral("Velk100"));
}

QTEST_MAIN(TestConsole)
#include "tst_console.moc"
