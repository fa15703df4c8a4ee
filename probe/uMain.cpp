/*
 * Builds the console's main window by hand at fixed places and runs the library session behind it.
 * The constructor lays out the controls, then FormCreate loads the library through TPublic,
 * registers the message-box handler, creates the HostLink window and opens the session on it.
 * Received blocks come back through WndProc to ProcessRecvData. Sending goes through
 * BuildSendFrame and WriteCommData. Both directions keep a frame history so that their display can
 * be redrawn when its hex box is toggled. FormClose undoes FormCreate in reverse order and runs at
 * most once, whether it is called by a failed start, closeEvent or the destructor.
 */
#include "uMain.h"

#include "frameline.h"
#include "hostlink.h"
#include "reports.h"
#include "sendframe.h"
#include "statustext.h"
#include "textutil.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>

namespace {

// Window size and group-box rows; places are those of a 96 dpi screen.
constexpr int kFormWidth = 664;
constexpr int kFormHeight = 709;
constexpr int kFontPixels = 14;
// Room the library may fill with its comma-separated list of serial ports.
constexpr size_t kPortListBytes = 64 * 1024;

// Sets the object name and geometry and hands back the same pointer with its own type, so the Make
// helpers can go on configuring the widget.
template <typename W>
W* Place(W* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, int left, int top,
                  int width, int height) {
    // The label is a child of the group box or window passed in, which owns and deletes it.
    auto* label = Place(new QLabel(QLatin1String(caption), parent), name, left, top, width, height);
    // Labels size themselves to their caption, as far as the font needs.
    const QSize hint = label->sizeHint();
    // The given size is only a minimum: the column labels pass 0 by 0 and so take exactly their
    // size hint.
    label->resize(std::max(width, hint.width()), std::max(height, hint.height()));
    return label;
}

QComboBox* MakeCombo(QWidget* parent, const char* name, int left, int top, int width, int height,
                     bool editable) {
    auto* combo = Place(new QComboBox(parent), name, left, top, width, height);
    combo->setEditable(editable);
    // NoInsert keeps typed text out of the item list, so it stays only as the edit text that
    // currentText returns.
    if (editable) combo->setInsertPolicy(QComboBox::NoInsert);
    return combo;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const char* caption, int left, int top,
                     int width, int height, bool checked) {
    auto* box =
        Place(new QCheckBox(QLatin1String(caption), parent), name, left, top, width, height);
    box->setChecked(checked);
    const QSize hint = box->sizeHint();
    box->resize(std::max(width, hint.width()), std::max(height, hint.height()));
    return box;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, int left, int top,
                        int width, int height) {
    return Place(new QPushButton(QLatin1String(caption), parent), name, left, top, width, height);
}

QPlainTextEdit* MakeDisplay(QWidget* parent, const char* name, int left, int top, int width,
                            int height) {
    auto* display = Place(new QPlainTextEdit(parent), name, left, top, width, height);
    display->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return display;
}

} // namespace

// resize comes before CreateControls, which reads width() and height() to lay out the group boxes
// and the status bar.
TfrmMain::TfrmMain(FormOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Probe"));
    // "MS Sans Serif" is rarely installed here; Qt picks its fallback family,
    // which runs wider, so captions get a smaller pixel size to fit their places.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(kFontPixels);
    setFont(font);
    resize(kFormWidth, kFormHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Centres the window in the primary screen's available area. Without a screen the window
        // stays where the window system puts it.
        move(area.center() - QPoint(kFormWidth / 2, kFormHeight / 2));
    }
    CreateControls();
    created_ = FormCreate();
    // A failed start at once releases whatever FormCreate acquired, so the caller only needs to
    // check IsCreated and delete the window.
    if (!created_) FormClose();
}

TfrmMain::~TfrmMain() {
    // FormClose returns at once if closeEvent or the failed start already ran it.
    FormClose();
}

void TfrmMain::CreateControls() {
    // This is 664 after the resize, and every group box spans the full width.
    const int boxWidth = width();

    GroupBox1 = Place(new QGroupBox(QStringLiteral("Comm Parameter"), this), "GroupBox1", 0, 0,
                      boxWidth, 113);
    Label1 = MakeLabel(GroupBox1, "Label1", "COM:", 64, 24, 40, 20);
    // Editable so that a device path (a pseudo-terminal, for instance) can be typed.
    edtCom = MakeCombo(GroupBox1, "edtCom", 120, 24, 145, 28, true);
    // COM1 to COM15 come first, and FormCreate later appends the ports the library lists.
    for (int i = 1; i <= 15; ++i)
        edtCom->addItem(QStringLiteral("COM%1").arg(i));
    edtCom->setCurrentIndex(0);
    Label2 = MakeLabel(GroupBox1, "Label2", "Baud:", 64, 65, 42, 20);
    edtBaud = MakeCombo(GroupBox1, "edtBaud", 120, 65, 145, 28, false);
    edtBaud->addItems({"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200",
                       "230400", "460800", "921600", "1382400"});
    // Index 7 is "115200".
    edtBaud->setCurrentIndex(7);
    btnConnect = MakeButton(GroupBox1, "btnConnect", "Connect", 304, 21, 121, 25);
    btnDisConnect = MakeButton(GroupBox1, "btnDisConnect", "DisConnect", 304, 62, 121, 25);
    // Stays disabled until a connection succeeds, and disconnecting disables it again.
    btnDisConnect->setEnabled(false);

    GroupBox2 = Place(new QGroupBox(QStringLiteral("Send   Data"), this), "GroupBox2", 0, 113,
                      boxWidth, 176);
    Label5 = MakeLabel(GroupBox2, "Label5", "Address:", 16, 25, 63, 20);
    edtAddress = MakeCombo(GroupBox2, "edtAddress", 120, 26, 192, 28, true);
    Label6 = MakeLabel(GroupBox2, "Label6", "Name:", 349, 26, 46, 20);
    edtName = MakeCombo(GroupBox2, "edtName", 416, 26, 208, 28, true);
    Label16 = MakeLabel(GroupBox2, "Label16", "DeviceID:", 15, 64, 69, 20);
    edtDeviceID = MakeCombo(GroupBox2, "edtDeviceID", 120, 62, 193, 28, false);
    edtDeviceID->addItems({"0x00", "0x01", "0x10", "0x20"});
    edtDeviceID->setCurrentIndex(0);
    Label17 = MakeLabel(GroupBox2, "Label17", "Handle:", 349, 64, 55, 20);
    edtHandle = Place(new QLineEdit(GroupBox2), "edtHandle", 416, 61, 207, 28);
    // Four hex digits are the two handle bytes that BuildSendFrame accepts.
    edtHandle->setMaxLength(4);
    Label3 = MakeLabel(GroupBox2, "Label3", "AT Command:", 13, 99, 101, 20);
    edtSendData = MakeCombo(GroupBox2, "edtSendData", 120, 98, 506, 28, true);
    btnReadFile = MakeButton(GroupBox2, "btnReadFile", "Read File", 121, 138, 89, 25);
    CheckAddEnd = MakeCheck(GroupBox2, "CheckAddEnd", "Auto Add End Data", 224, 140, 185, 17, true);
    checkSendHex = MakeCheck(GroupBox2, "checkSendHex", "Send Hex Data", 400, 141, 137, 17, false);
    btnSend = MakeButton(GroupBox2, "btnSend", "Send", 549, 135, 75, 25);

    GroupBox4 = Place(new QGroupBox(QStringLiteral("Send  Data"), this), "GroupBox4", 0, 289,
                      boxWidth, 182);
    // These column headers pass 0 by 0, so they take exactly the size their caption needs.
    Label8 = MakeLabel(GroupBox4, "Label8", "HeaderID", 61, 32, 0, 0);
    Label9 = MakeLabel(GroupBox4, "Label9", "DeviceID", 144, 32, 0, 0);
    Label10 = MakeLabel(GroupBox4, "Label10", "Length", 219, 32, 0, 0);
    Label11 = MakeLabel(GroupBox4, "Label11", "Data", 283, 32, 0, 0);
    Label7 = MakeLabel(GroupBox4, "Label7", "Data:", 10, 58, 39, 20);
    meSendData = MakeDisplay(GroupBox4, "meSendData", 59, 56, 582, 114);
    checkDisplayHex1 =
        MakeCheck(GroupBox4, "checkDisplayHex1", "Display  Hex Data", 409, 33, 173, 17, true);

    GroupBox3 =
        Place(new QGroupBox(QStringLiteral("Recv Data"), this), "GroupBox3", 0, 471, boxWidth, 206);
    Label12 = MakeLabel(GroupBox3, "Label12", "HeaderID", 61, 23, 0, 0);
    Label13 = MakeLabel(GroupBox3, "Label13", "DeviceID", 144, 23, 0, 0);
    Label14 = MakeLabel(GroupBox3, "Label14", "Length", 219, 23, 0, 0);
    Label15 = MakeLabel(GroupBox3, "Label15", "Data", 283, 23, 0, 0);
    Label4 = MakeLabel(GroupBox3, "Label4", "Data:", 14, 43, 39, 20);
    meRecvData = MakeDisplay(GroupBox3, "meRecvData", 59, 44, 582, 156);
    checkDisplayHex2 =
        MakeCheck(GroupBox3, "checkDisplayHex2", "Display  Hex Data", 409, 23, 192, 17, true);

    // The strip below the last group box, to the window's bottom edge.
    const int statusTop = GroupBox3->geometry().bottom() + 1;
    StatusBar1 =
        Place(new QStatusBar(this), "StatusBar1", 0, statusTop, boxWidth, height() - statusTop);
    StatusBar1->setSizeGripEnabled(false);
    StatusConnection = new QLabel(probe::NotConnectedText(), StatusBar1);
    StatusConnection->setObjectName(QStringLiteral("StatusConnection"));
    StatusResult = new QLabel(StatusBar1);
    StatusResult->setObjectName(QStringLiteral("StatusResult"));
    // Stretch 1 gives the connection text the left side, while the result text stays on the right
    // as a permanent widget.
    StatusBar1->addWidget(StatusConnection, 1);
    StatusBar1->addPermanentWidget(StatusResult);

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setNameFilter(QStringLiteral("*.txt"));
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);

    connect(btnConnect, &QPushButton::clicked, this, &TfrmMain::btnConnectClick);
    connect(btnDisConnect, &QPushButton::clicked, this, &TfrmMain::btnDisConnectClick);
    connect(btnSend, &QPushButton::clicked, this, &TfrmMain::btnSendClick);
    connect(btnReadFile, &QPushButton::clicked, this, &TfrmMain::btnReadFileClick);
    // toggled fires on any change of state, including setChecked from a demo step, and each change
    // redraws the whole display from its history.
    connect(checkDisplayHex1, &QCheckBox::toggled, this, &TfrmMain::checkDisplayHex1Click);
    connect(checkDisplayHex2, &QCheckBox::toggled, this, &TfrmMain::checkDisplayHex2Click);
    // Double clicks reach the viewport rather than the text edit itself, so the filter watches the
    // viewports.
    meSendData->viewport()->installEventFilter(this);
    meRecvData->viewport()->installEventFilter(this);
}

bool TfrmMain::FormCreate() {
    // An empty library path uses TPublic's default constructor, and any other path is passed on as
    // given.
    pPublic = options_.libraryPath.empty() ? new TPublic() : new TPublic(options_.libraryPath);
    if (!pPublic->LoadDll()) {
        Warn(QStringLiteral("Load Dll Fails!"));
        return false;
    }
    // Set only after loading succeeds. FormClose calls CloseVelk and removes the handler only when
    // it is set.
    bound_ = true;
    // Registered before the session opens, so that boxes raised while opening reach this window.
    pPublic->VelkSetMessageBoxHandler(&TfrmMain::LibraryMessageBox, this);
    hostLink_ = new HostLink(
        *pPublic,
        [this](uint32_t msg, uintptr_t wParam, intptr_t lParam) { WndProc(msg, wParam, lParam); },
        this);
    // Without a host window the session would receive nothing for us.
    const int32_t opened = hostLink_->IsOpen() ? pPublic->OpenVelk(hostLink_->Handle(), 0) : 0;
    // The status bar shows the result of OpenVelk even when the call failed.
    ShowResult("OpenVelk", opened);
    if (!opened) {
        Warn(QStringLiteral("Open Velk Handle Fails!"));
        return false;
    }
    probe::ClearHistory(RecvHistory, nRecvCount);
    probe::ClearHistory(SendHistory, nSendCount);
    // Filled only once the session is open.
    AddListedPorts();
    return true;
}

void TfrmMain::FormClose() {
    if (closed_) return;
    closed_ = true;
    // The order matters. The serial port stops first and the session closes next. The host window
    // then pumps its last messages while pPublic still exists to free their blocks. Only after
    // that are the handler and the binding released.
    if (bConnected && pPublic) pPublic->StopComm();
    bConnected = 0;
    if (bound_) pPublic->CloseVelk();
    if (hostLink_) {
        hostLink_->Close();
        delete hostLink_;
        hostLink_ = nullptr;
    }
    // Cleared before pPublic is deleted, so the library keeps no pointer to this window.
    if (bound_) pPublic->VelkSetMessageBoxHandler(nullptr, nullptr);
    bound_ = false;
    delete pPublic;
    pPublic = nullptr;
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TfrmMain::AddListedPorts() {
    // The buffer is zero-filled and its last byte is forced to 0 after the call, so the text is
    // terminated even if the library fills all 64 KiB.
    std::vector<char> buffer(kPortListBytes, '\0');
    pPublic->ListComPorts(buffer.data());
    buffer.back() = '\0';
    const QString list = QString::fromLocal8Bit(buffer.data());
    // Example: "/dev/ttyS0, /dev/ttyUSB0,," gives the items "/dev/ttyS0" and "/dev/ttyUSB0", added
    // after COM15.
    for (const QString& port : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = port.trimmed();
        if (!name.isEmpty()) edtCom->addItem(name);
    }
}

void TfrmMain::ShowMessageBox(const QString& text, const QString& caption, QMessageBox::Icon icon) {
    // A handler in the options, such as the one main sets for scripted runs, takes the place of
    // the modal box.
    if (options_.messageBox) {
        options_.messageBox({text, caption, icon});
        return;
    }
    // Modal: exec returns only after the user closes the box.
    QMessageBox box(icon, caption, text, QMessageBox::Ok, this);
    box.exec();
}

void TfrmMain::LibraryMessageBox(const char* text, const char* caption, void* context) {
    // May run on one of the library's serial threads: hand the text over to
    // the window's thread and return at once.
    auto* self = static_cast<TfrmMain*>(context);
    // Both texts are copied into QStrings before this returns, so the queued call does not depend
    // on the library's buffers. Null pointers read as empty.
    const QString boxText = QString::fromLocal8Bit(text ? text : "");
    QString boxCaption = QString::fromLocal8Bit(caption ? caption : "");
    if (boxCaption.isEmpty()) boxCaption = QStringLiteral("Warning");
    // With self as context, the call runs on the window's thread and is dropped if the window no
    // longer exists.
    QMetaObject::invokeMethod(
        self,
        [self, boxText, boxCaption] {
            self->ShowMessageBox(boxText, boxCaption, QMessageBox::Warning);
        },
        Qt::QueuedConnection);
}

void TfrmMain::WndProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    // Only WM_HOST_DATA is handled. wParam is the byte count and lParam the block, which goes back
    // to the library through VelkLocalFree after processing.
    if (msg != WM_HOST_DATA) return;
    auto* block = reinterpret_cast<uint8_t*>(lParam);
    if (block) ProcessRecvData(block, wParam);
    if (pPublic) pPublic->VelkLocalFree(block);
}

void TfrmMain::btnConnectClick() {
    // The port text goes to the library in the local 8-bit encoding.
    const QByteArray port = edtCom->currentText().toLocal8Bit();
    // Example: baud 115200 gives the settings "115200,n,8,0".
    const QByteArray settings = (edtBaud->currentText() + QStringLiteral(",n,8,0")).toLatin1();
    bConnected = pPublic ? pPublic->StartComm(port.constData(), settings.constData()) : 0;
    QString failure;
    if (bConnected) {
        // Kept so that the status bar names the port that actually opened, even if the fields are
        // edited afterwards.
        openPort_ = edtCom->currentText();
        openBaud_ = edtBaud->currentText();
    } else {
        // Read at once, before any other library call: the reason is this
        // thread's last failure, and its text lives in the library.
        const bool hasReason = pPublic && pPublic->VelkLastErrorText;
        failure = probe::OpenComFailsText(hasReason ? pPublic->VelkLastErrorText() : nullptr);
    }
    // The status panels are updated before the warning box, so they are current while it is shown.
    ShowConnection();
    ShowResult("StartComm", bConnected);
    if (bConnected) {
        btnConnect->setEnabled(false);
        btnDisConnect->setEnabled(true);
    } else {
        Warn(failure);
    }
}

void TfrmMain::btnDisConnectClick() {
    const int32_t stopped = pPublic ? pPublic->StopComm() : 0;
    // The buttons and the state are reset whatever StopComm returns.
    btnConnect->setEnabled(true);
    btnDisConnect->setEnabled(false);
    bConnected = 0;
    ShowConnection();
    ShowResult("StopComm", stopped);
}

void TfrmMain::ShowConnection() {
    StatusConnection->setText(bConnected ? probe::SerialStateText(openPort_, openBaud_)
                                         : probe::NotConnectedText());
}

void TfrmMain::ShowResult(const char* entry, int32_t result) {
    StatusResult->setText(probe::CallResultText(entry, result));
}

void TfrmMain::AddFrame(QPlainTextEdit* display, probe::FrameHistory& history, int32_t& count,
                        std::span<const uint8_t> frame, bool hex) {
    // When RecordFrame empties a full history it also clears the display, so the display's lines
    // and the history's records stay one to one.
    if (probe::RecordFrame(history, count, frame)) display->clear();
    display->appendPlainText(probe::FrameLine(frame, hex));
}

void TfrmMain::Redraw(QPlainTextEdit* display, const probe::FrameHistory& history, int32_t count,
                      bool hex) {
    display->clear();
    for (int32_t i = 0; i < count && i < probe::kHistoryFrames; ++i) {
        const probe::TFrameRec& rec = history[static_cast<size_t>(i)];
        // The shorter of Len and the stored bytes bounds the span.
        const size_t len = std::min<size_t>(rec.Len, rec.Bytes.size());
        display->appendPlainText(probe::FrameLine(std::span(rec.Bytes.data(), len), hex));
    }
}

void TfrmMain::btnSendClick() {
    probe::SendRequest request;
    // toStdString gives UTF-8, the encoding that SendRequest expects.
    request.text = edtSendData->currentText().toStdString();
    request.deviceIndex = edtDeviceID->currentIndex();
    request.handle = edtHandle->text().toStdString();
    request.addEnd = CheckAddEnd->isChecked();
    request.sendHex = checkSendHex->isChecked();
    const probe::SendResult result = probe::BuildSendFrame(request);
    // Each failing status returns before anything is shown or written, and Empty returns without a
    // message.
    switch (result.status) {
    case probe::SendStatus::Ok:
        break;
    case probe::SendStatus::Empty:
        return;
    case probe::SendStatus::HandleEmpty:
        Warn(QStringLiteral("Handle Is Not Empty!"));
        return;
    case probe::SendStatus::RangeError:
        // The range error shows a critical box with its own caption, while the other failures go
        // through Warn.
        ShowMessageBox(QStringLiteral("Range check error"), QStringLiteral("Error"),
                       QMessageBox::Critical);
        return;
    case probe::SendStatus::TooLong:
        Warn(QStringLiteral("Send Data Too Long!"));
        return;
    }

    const std::vector<uint8_t>& frame = result.frame;
    // The button stays disabled and the wait cursor stays shown for the whole write, including the
    // warning box when the write fails.
    btnSend->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Shown and recorded whether or not the library takes the bytes.
    AddFrame(meSendData, SendHistory, nSendCount, frame, checkDisplayHex1->isChecked());
    const int32_t queued =
        pPublic && pPublic->WriteCommData
            ? pPublic->WriteCommData(frame.data(), static_cast<int32_t>(frame.size()))
            : 0;
    ShowResult("WriteCommData", queued);
    if (!queued) Warn(QStringLiteral("Send Data Fails!"));
    btnSend->setEnabled(true);
    QApplication::restoreOverrideCursor();
}

void TfrmMain::btnReadFileClick() {
    if (OpenDialog1->exec() != QDialog::Accepted) return;
    const QStringList chosen = OpenDialog1->selectedFiles();
    // Only the first selected file is loaded.
    if (chosen.isEmpty()) return;
    LoadSendFile(chosen.first());
}

void TfrmMain::LoadSendFile(const QString& path) {
    if (probe::TrimControl(path).isEmpty()) return;
    // The list is emptied before the file is opened, so a file that cannot be opened leaves the
    // list empty.
    edtSendData->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray contents = file.readAll();
    file.close();
    // The file is read as UTF-8 and split into items as SplitSendFileText describes.
    edtSendData->addItems(probe::SplitSendFileText(QString::fromUtf8(contents)));
    edtSendData->setCurrentIndex(0);
}

void TfrmMain::ProcessRecvData(const uint8_t* bytes, size_t count) {
    // Blocks of five bytes or fewer carry no data, so they are neither recorded nor shown.
    if (!bytes || count <= 5) return;
    const std::span<const uint8_t> frame(bytes, count);
    // Recorded before the line is appended, so a history that was just emptied and its cleared
    // display both restart with this frame.
    if (probe::RecordFrame(RecvHistory, nRecvCount, frame)) meRecvData->clear();

    const probe::RecvReports reports = probe::ParseRecvReports(frame);
    if (reports.inquiry) {
        if (reports.inquiry->hasComma) {
            edtAddress->addItem(reports.inquiry->address);
            edtName->addItem(reports.inquiry->name);
        }
        // Also runs for an inquiry without a comma, and then selects the last item already in each
        // list.
        edtAddress->setCurrentIndex(edtAddress->count() - 1);
        edtName->setCurrentIndex(edtName->count() - 1);
    }
    // A new handle overwrites the field, so the next send to device 0x10 uses it.
    if (reports.handle) edtHandle->setText(*reports.handle);

    meRecvData->appendPlainText(probe::FrameLine(frame, checkDisplayHex2->isChecked()));
}

void TfrmMain::checkDisplayHex1Click() {
    // Redraws every recorded frame in the form just chosen.
    Redraw(meSendData, SendHistory, nSendCount, checkDisplayHex1->isChecked());
}

void TfrmMain::checkDisplayHex2Click() {
    Redraw(meRecvData, RecvHistory, nRecvCount, checkDisplayHex2->isChecked());
}

void TfrmMain::meSendDataDblClick() {
    meSendData->clear();
    // The display and the history are emptied together, so a later redraw does not bring the lines
    // back.
    probe::ClearHistory(SendHistory, nSendCount);
}

void TfrmMain::meRecvDataDblClick() {
    meRecvData->clear();
    probe::ClearHistory(RecvHistory, nRecvCount);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == meSendData->viewport()) {
            meSendDataDblClick();
            // Returning true consumes the double click, so the edit does not also act on it.
            return true;
        }
        if (watched == meRecvData->viewport()) {
            meRecvDataDblClick();
            return true;
        }
    }
    // All other events, and double clicks elsewhere, go on to the base class.
    return QWidget::eventFilter(watched, event);
}
