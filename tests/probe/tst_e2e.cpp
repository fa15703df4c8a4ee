// The console against the device simulator over a pseudo-terminal, through
// the real library: connect, AT, inquiry, connect to a peer, data over the
// connection.
#include "console_fixture.h"
#include "simulator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace probetest;

class TestEndToEnd : public QObject {
    Q_OBJECT
  private slots:
    void consoleDrivesTheSimulator();
};

void TestEndToEnd::consoleDrivesTheSimulator() {
    // A wide gap keeps every answer its own delivery even on a busy machine.
    devsim::Simulator simulator(devsim::DefaultPeers(), 500);
    QVERIFY(simulator.Start());

    RecordedBoxes boxes;
    auto form = MakeForm(boxes);
    QVERIFY2(form->IsCreated(), qPrintable(boxes.Texts().join("; ")));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));

    form->edtCom->setEditText(QString::fromStdString(simulator.DevicePath()));
    QTest::mouseClick(form->btnConnect, Qt::LeftButton);
    QVERIFY2(form->bConnected, qPrintable(boxes.Texts().join("; ")));
    QCOMPARE(form->StatusConnection->text(),
             QStringLiteral("Serial %1, 115200 baud")
                 .arg(QString::fromStdString(simulator.DevicePath())));

    form->checkDisplayHex2->setChecked(false); // read the answers as text
    const auto send = [&](const QString& text) {
        form->edtSendData->setEditText(text);
        QTest::mouseClick(form->btnSend, Qt::LeftButton);
    };

    send("AT");
    QTRY_COMPARE_WITH_TIMEOUT(form->nRecvCount, 1, 5000);
    QVERIFY2(Lines(form->meRecvData).at(0).endsWith("OK\\r\\n"),
             qPrintable(Lines(form->meRecvData).at(0)));

    send("AT+INQ");
    QTRY_COMPARE_WITH_TIMEOUT(form->edtAddress->count(), 2, 5000);
    QTRY_COMPARE(form->nRecvCount, 4); // OK and one delivery per report
    QCOMPARE(form->edtAddress->itemText(0), QStringLiteral("00:1A:7D:DA:71:13"));
    QCOMPARE(form->edtName->itemText(0), QStringLiteral("Velk Terminal A"));
    QCOMPARE(form->edtAddress->currentText(), QStringLiteral("00:1A:7D:DA:71:2C"));
    QCOMPARE(form->edtName->currentText(), QStringLiteral("Velk Terminal B"));

    send("AT+CONN=" + form->edtAddress->currentText());
    QTRY_COMPARE_WITH_TIMEOUT(form->edtHandle->text(), QStringLiteral("0040"), 5000);

    // Device 0x10 with the handle just received: the peer echoes the data.
    form->edtDeviceID->setCurrentIndex(2);
    send("hello");
    QTRY_COMPARE_WITH_TIMEOUT(form->nRecvCount, 6, 5000);
    const QByteArray echo = QByteArray::fromHex("55AA100007") + QByteArray("\x00\x40hello", 7);
    const auto& rec = form->RecvHistory[5];
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(rec.Bytes.data()), rec.Len), echo);

    QCOMPARE(form->nSendCount, 4);
    QCOMPARE(form->StatusResult->text(), QStringLiteral("WriteCommData: 1 ok"));
    QVERIFY2(boxes.boxes.empty(), qPrintable(boxes.Texts().join("; ")));

    QTest::mouseClick(form->btnDisConnect, Qt::LeftButton);
    QCOMPARE(form->StatusConnection->text(), QStringLiteral("Not connected"));
    QCOMPARE(form->StatusResult->text(), QStringLiteral("StopComm: 1 ok"));
    form->close();
    simulator.Stop();
}

QTEST_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
