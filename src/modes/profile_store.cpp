#include "modes/profile_store.h"

#include "core/app_paths.h"
#include "core/user_notice.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace ProfileStore {

namespace {

bool fail(const QString& reason) {
    UserNotice::alert(failurePrefix + reason);
    return false;
}

// Whether a file holds bytes and its last byte is not a line feed: a line cut short by a crash or a
// full disk, which the next line must not join.
bool endsTorn(const QString& path) {
    QFile f(path);
    if (f.size() == 0 || !f.open(QIODevice::ReadOnly)) return false;
    char last = '\n';
    return f.seek(f.size() - 1) && f.getChar(&last) && last != '\n';
}

} // namespace

bool append(const QString& path, const ProfileRecord& record) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!AppPaths::makePrivateFolder(folder))
        return fail(QStringLiteral("폴더를 만들 수 없습니다 (%1)").arg(folder));
    QByteArray data = record.toPSVLine().toUtf8() + '\n';
    if (endsTorn(path)) data.prepend('\n');
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return fail(f.errorString());
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner); // private answers
    if (f.write(data) != data.size()) return fail(f.errorString());
    f.close();
    return true;
}

QList<ProfileRecord> load(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = f.readAll();
    QList<ProfileRecord> out;
    for (const QByteArray& bytes : all.split('\n')) {
        if (bytes.isEmpty()) continue;
        // Line by line: one undecodable byte costs its own line, not every answer. A leading U+FEFF
        // belongs to the answer, so it is kept.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
        const QString line = utf8(bytes);
        if (utf8.hasError()) continue;
        if (auto r = ProfileRecord::fromPSVLine(line)) out.append(*r);
    }
    return out;
}

} // namespace ProfileStore
