#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

// What one request of the task-order service got back, whatever its status.
struct TaskReply {
    int status = 0;                    // 0: no HTTP answer (transport failure, time-out)
    std::optional<QJsonObject> object; // the body when it is a JSON object
    QString text;                      // the body as UTF-8, ill-formed bytes as U+FFFD
};

// Not sent (the base and path form no URL) when empty.
using TaskReplyCompletion = std::function<void(const std::optional<TaskReply>&)>;

inline constexpr double taskRequestTimeout = 8; // seconds

// Sends one request to base + path (no retry); a body goes out as JSON. `done` runs exactly once: on
// the network thread, or on the caller's thread before this returns when no URL forms.
void taskSend(const QString& base, const QByteArray& method, const QString& path,
              const std::optional<QJsonObject>& body, TaskReplyCompletion done);
