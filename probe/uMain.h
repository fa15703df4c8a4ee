// TfrmMain: the console's one window. It binds the library, opens a serial
// session bound to its own host window, connects and disconnects a port,
// builds and sends console frames from the send panel, and shows every sent
// and received frame in its two displays with their histories.
#pragma once

#include "framehistory.h"
#include "uPublic.h"

#include <QMessageBox>
#include <QWidget>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class HostLink;

struct MessageBoxRequest {
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::Warning;
};
// Receives the window's message boxes instead of showing them (tests).
using MessageBoxHook = std::function<void(const MessageBoxRequest&)>;

struct FormOptions {
    std::string libraryPath;   // empty: the library beside the program, then the system search
    MessageBoxHook messageBox; // empty: boxes are shown modally over the window
};

class TfrmMain : public QWidget {
    Q_OBJECT
  public:
    explicit TfrmMain(FormOptions options = {}, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // False when the library could not be bound or the session not opened:
    // the window has then closed itself and the program ends.
    bool IsCreated() const { return created_; }

    // Takes one delivery of received bytes as one frame (WM_HOST_DATA).
    void ProcessRecvData(const uint8_t* bytes, size_t count);
    // Fills the send list from a text file (what "Read File" does after its dialog).
    void LoadSendFile(const QString& path);
    // Messages the library posts to the console's host window.
    void WndProc(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    // The library's message boxes; safe to call from any thread (the box is
    // shown later from the window's own thread).
    static void LibraryMessageBox(const char* text, const char* caption, void* context);

    // "Comm Parameter"
    QGroupBox* GroupBox1;
    QLabel* Label1;
    QComboBox* edtCom;
    QLabel* Label2;
    QComboBox* edtBaud;
    QPushButton* btnConnect;
    QPushButton* btnDisConnect;
    // "Send   Data" (the send panel)
    QGroupBox* GroupBox2;
    QLabel* Label5;
    QComboBox* edtAddress;
    QLabel* Label6;
    QComboBox* edtName;
    QLabel* Label16;
    QComboBox* edtDeviceID;
    QLabel* Label17;
    QLineEdit* edtHandle;
    QLabel* Label3;
    QComboBox* edtSendData;
    QPushButton* btnReadFile;
    QCheckBox* CheckAddEnd;
    QCheckBox* checkSendHex;
    QPushButton* btnSend;
    // "Send  Data" (the send display)
    QGroupBox* GroupBox4;
    QLabel* Label8;
    QLabel* Label9;
    QLabel* Label10;
    QLabel* Label11;
    QLabel* Label7;
    QPlainTextEdit* meSendData;
    QCheckBox* checkDisplayHex1;
    // "Recv Data" (the receive display)
    QGroupBox* GroupBox3;
    QLabel* Label12;
    QLabel* Label13;
    QLabel* Label14;
    QLabel* Label15;
    QLabel* Label4;
    QPlainTextEdit* meRecvData;
    QCheckBox* checkDisplayHex2;
    // Below the group boxes: the connection, and the last library call's result.
    QStatusBar* StatusBar1;
    QLabel* StatusConnection;
    QLabel* StatusResult;
    QFileDialog* OpenDialog1;

    TPublic* pPublic = nullptr;
    int32_t bConnected = 0;
    int32_t nSendCount = 0;
    int32_t nRecvCount = 0;
    probe::FrameHistory SendHistory;
    probe::FrameHistory RecvHistory;

  public slots:
    void btnConnectClick();
    void btnDisConnectClick();
    void btnSendClick();
    void btnReadFileClick();
    void checkDisplayHex1Click();
    void checkDisplayHex2Click();
    void meSendDataDblClick();
    void meRecvDataDblClick();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CreateControls();
    bool FormCreate();
    void FormClose();
    void AddListedPorts();
    void ShowMessageBox(const QString& text, const QString& caption, QMessageBox::Icon icon);
    // The connection panel, from bConnected and the port it was opened with.
    void ShowConnection();
    void ShowResult(const char* entry, int32_t result);
    void Warn(const QString& text) {
        ShowMessageBox(text, QStringLiteral("Warning"), QMessageBox::Warning);
    }
    void AddFrame(QPlainTextEdit* display, probe::FrameHistory& history, int32_t& count,
                  std::span<const uint8_t> frame, bool hex);
    void Redraw(QPlainTextEdit* display, const probe::FrameHistory& history, int32_t count,
                bool hex);

    FormOptions options_;
    HostLink* hostLink_ = nullptr;
    QString openPort_; // the port and baud text of the open connection
    QString openBaud_;
    bool bound_ = false;
    bool created_ = false;
    bool closed_ = false;
};
