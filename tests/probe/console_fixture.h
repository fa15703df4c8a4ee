// Shared helpers of the console tests: a form whose message boxes are
// recorded instead of shown, and readers for its displays.
#pragma once

#include "uMain.h"

#include <QPlainTextEdit>
#include <QStringList>
#include <QTextBlock>
#include <memory>
#include <vector>

namespace probetest {

struct RecordedBoxes {
    std::vector<MessageBoxRequest> boxes;
    std::function<void(const MessageBoxRequest&)> onBox; // runs while the box is "open"

    MessageBoxHook Hook() {
        return [this](const MessageBoxRequest& box) {
            boxes.push_back(box);
            if (onBox) onBox(box);
        };
    }
    QStringList Texts() const {
        QStringList texts;
        for (const auto& b : boxes)
            texts << b.text;
        return texts;
    }
};

// A form bound to the library named by VELK100_LIBRARY (or the default search).
inline std::unique_ptr<TfrmMain> MakeForm(RecordedBoxes& boxes) {
    FormOptions options;
    options.libraryPath = qEnvironmentVariable("VELK100_LIBRARY").toStdString();
    options.messageBox = boxes.Hook();
    return std::make_unique<TfrmMain>(std::move(options));
}

// A form whose library cannot be loaded: its controls as created, nothing bound.
inline std::unique_ptr<TfrmMain> MakeUnboundForm(RecordedBoxes& boxes) {
    FormOptions options;
    options.libraryPath = "/nonexistent/libVelk100.so";
    options.messageBox = boxes.Hook();
    return std::make_unique<TfrmMain>(std::move(options));
}

// The display's lines, as stored (no line at all when it is empty).
inline QStringList Lines(const QPlainTextEdit* display) {
    QStringList lines;
    const QTextDocument* doc = display->document();
    if (doc->isEmpty()) return lines;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}

inline std::span<const uint8_t> Span(const QByteArray& b) {
    return std::span(reinterpret_cast<const uint8_t*>(b.constData()),
                     static_cast<size_t>(b.size()));
}

inline QByteArray ToBytes(const std::vector<uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

} // namespace probetest
