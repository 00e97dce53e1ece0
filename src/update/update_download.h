#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class StreamControl;

// One download of an update into a temporary file, digested as it arrives. Callbacks reach the
// owner's thread and are dropped when the owner is gone. A failed, cut or cancelled download leaves
// no file behind; a cancelled one reports nothing.
class UpdateDownload {
public:
    struct Result {
        bool ok = false;
        QString file;    // the whole body, in the temporary folder
        QString digest;  // its SHA-256, lower-case hexadecimal
        QString problem; // what went wrong, in words
    };
    struct Limits {
        qint64 maxBytes;
        double idleSeconds;     // with nothing received
        double deadlineSeconds; // for the whole download
    };

    UpdateDownload(QObject* owner, const QString& tempDir, Limits limits,
                   std::function<void(qint64 received, qint64 total)> progress,
                   std::function<void(const Result&)> done);
    ~UpdateDownload();
    void start(const QUrl& url);
    void cancel();

    struct State;

private:
    std::shared_ptr<State> state_;
    std::shared_ptr<StreamControl> control_;
};
