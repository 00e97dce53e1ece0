#include "forms/upload_sticker.h"
#include "forms/form_sticker.h"

#include "account/lumora_session.h"
#include "core/regular_file.h"
#include "forms/form_clicks.h"
#include "forms/form_services.h"
#include "forms/form_tokens.h"
#include "net/lumora_addon.h"
#include "notes/note_host.h"
#include "notes/note_title.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QTimer>

namespace {
constexpr qsizetype bom = 3; // a UTF-8 byte-order mark, not counted in the limit

QString uploadRefusalText(RegularFile::Refusal refusal, const QString& unreadable) {
    switch (refusal) {
    case RegularFile::Refusal::tooLarge:
        return uploadTooLargeText;
    case RegularFile::Refusal::missing:
    case RegularFile::Refusal::unreadable:
        return unreadable;
    default:
        return RegularFile::refusalText(refusal);
    }
}
} // namespace

QString uploadStickerText(const std::optional<QString>& uploader) {
    return uploadHeader + "\n\n파일: " + uploadPickToken +
           "\n설명: \n\n올린 사람: " + uploader.value_or(QStringLiteral("(로그인 필요)")) +
           QStringLiteral(
               "\n검사: 서버가 컴파일·위험호출·크기를 먼저 보고, 통과하면 메인 컴퓨터가 이중확인합니다\n\n") +
           uploadSendToken + "  " + uploadCancelToken;
}

QString uploadReadDesc(const QString& text) {
    const QStringList lines = text.split('\n');
    qsizetype at = -1;
    for (qsizetype i = 0; i < lines.size() && at < 0; ++i)
        if (lines[i].startsWith(QStringLiteral("설명:"))) at = i;
    if (at < 0) return {};
    QStringList pieces;
    if (const QString first = trimBlanks(lines[at].mid(3)); !first.isEmpty()) pieces << first;
    static const QStringList stops{QStringLiteral("<"), QStringLiteral("파일:"), QStringLiteral("올린 사람:"),
                                   QStringLiteral("검사:")};
    for (qsizetype i = at + 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (std::any_of(stops.begin(), stops.end(), [&](const QString& s) { return line.startsWith(s); }))
            break;
        if (const QString piece = trimBlanks(line); !piece.isEmpty()) pieces << piece;
    }
    return pieces.join(' ').trimmed();
}

std::optional<QString> uploadRewriteFileLine(const QString& text, const QString& path) {
    QStringList lines = text.split('\n');
    for (QString& line : lines) {
        if (!line.startsWith(QStringLiteral("파일:"))) continue;
        line = QStringLiteral("파일: ") + uploadPickToken + "  " +
               RegularFile::oneLineName(QFileInfo(path).fileName());
        return lines.join('\n');
    }
    return std::nullopt;
}

int userCharacterCount(const QString& s) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

Result<QString, QString> readUploadSource(const QString& path) {
    using R = Result<QString, QString>;
    const QString unreadable =
        QStringLiteral("파일을 읽지 못했습니다: ") + RegularFile::oneLineName(QFileInfo(path).fileName());
    // Only an ordinary file, read without blocking, and never more than a byte-order mark and the limit.
    const Result<QByteArray, RegularFile::Refusal> read = RegularFile::read(path, uploadMaxBytes + bom);
    if (!read.ok()) return R::failure(uploadRefusalText(read.error(), unreadable));
    const QByteArray& bytes = read.value();
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decode(bytes);
    if (decode.hasError() || text.isEmpty()) return R::failure(unreadable);
    const qsizetype textBytes = bytes.startsWith("\xEF\xBB\xBF") ? bytes.size() - bom : bytes.size();
    if (textBytes > uploadMaxBytes) return R::failure(uploadTooLargeText);
    return R::success(text);
}

StickyController* makeUploadSticker(NoteHost* app, const std::optional<ScreenRect>& visibleFrame,
                                    const std::optional<QString>& uploader) {
    auto* note =
        new StickyController(centredFormStickerInit(app, 10 /* 민트 */, visibleFrame, uploadStickerSize));
    note->uploadMode = true;
    note->setApplicationText(uploadStickerText(uploader));
    note->updateTitle();
    return note;
}

namespace {

void pickUploadFile(StickyController* note) {
    // On a later turn: the dialog's own event loop must not run inside the click that opened it.
    QPointer<StickyController> weak(note);
    QTimer::singleShot(0, note, [weak] {
        if (!weak || !formServices().pickOpenFile) return;
        const std::optional<QString> path =
            formServices().pickOpenFile(weak->window, uploadPickerCaption, uploadPickerFilter);
        // The note may have been closed while the dialog ran.
        if (!weak || !path || path->isEmpty() || weak->uploadBusy) return;
        // Told at once, not at "<업로드>": a pipe or a system file is never taken.
        const auto refusal = RegularFile::check(*path, uploadMaxBytes + bom);
        if (refusal == RegularFile::Refusal::special || refusal == RegularFile::Refusal::system)
            return loginAppendLine(weak, RegularFile::refusalText(*refusal));
        weak->uploadFilePath = *path;
        if (const auto text = uploadRewriteFileLine(weak->textView->text(), *path))
            weak->setApplicationText(*text);
    });
}

void startUpload(StickyController* note) {
    const QString path = note->uploadFilePath.value_or(QString());
    if (path.isEmpty()) return loginAppendLine(note, uploadNoFileText);
    const QString desc = uploadReadDesc(note->textView->text());
    if (userCharacterCount(desc) < uploadMinDescCharacters) return loginAppendLine(note, uploadShortDescText);
    const Result<QString, QString> source = readUploadSource(path);
    if (!source.ok()) return loginAppendLine(note, source.error());
    note->uploadBusy = true;
    loginAppendLine(note, QStringLiteral("올리는 중…"));
    const LumoraSession& session = LumoraSession::shared();
    QPointer<StickyController> weak(note);
    LumoraAddon::upload(
        formServices().appServer, {session.token, session.lumoraId},
        RegularFile::oneLineName(QFileInfo(path).fileName()), source.value(), desc,
        [weak](const LumoraAddon::Result& r) {
            // Always on a later turn, also for an answer given at once.
            QMetaObject::invokeMethod(
                qApp,
                [weak, r] {
                    if (!weak) return;
                    weak->uploadBusy = false;
                    if (r.ok()) {
                        loginAppendLine(weak, QStringLiteral("접수됐습니다 ✓ 번호 ") + r.value());
                        loginAppendLine(weak, QStringLiteral("메인 컴퓨터에서 확인 후 반영됩니다"));
                    } else {
                        loginAppendLine(weak, QStringLiteral("반려: ") + r.error());
                        loginAppendLine(weak, QStringLiteral("고친 뒤 다시 <업로드> 하세요"));
                    }
                },
                Qt::QueuedConnection);
        });
}

} // namespace

bool uploadModeHandleClick(StickyController* note, QPointF point) {
    if (!note || !note->uploadMode || note->uploadBusy) return false;
    if (loginClickHits(note, uploadCancelToken, point)) {
        if (note->app) note->app->closeUploadNote(note);
        return true;
    }
    if (loginClickHits(note, uploadPickToken, point)) {
        pickUploadFile(note);
        return true;
    }
    if (loginClickHits(note, uploadSendToken, point)) {
        startUpload(note);
        return true;
    }
    return false;
}
