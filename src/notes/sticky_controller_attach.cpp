// Attachments: a file becomes a shared link line in the note.
#include "core/memo_token.h"
#include "core/regular_file.h"
#include "core/user_notice.h"
#include "net/lumora_cloud_api.h"
#include "notes/attachment_rules.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "platform/system_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>

namespace {
// app is a QPointer and reads null once the host is destroyed; the message then goes to a plain
// alert.
void tell(StickyController* note, const QString& message) {
    if (note->app)
        note->app->notifyUser(message, note);
    else
        UserNotice::alert(message);
}
} // namespace

// Returns as soon as the dialog is shown. The upload starts later from fileSelected, and the
// dialog deletes itself on closing.
void StickyController::attachFile() {
    if (isFormNote()) return; // a form's text is the form: no file goes into it
    auto* panel = new QFileDialog(window);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::ExistingFile);
    // Not the folder the program was started from.
    panel->setDirectory(QDir::homePath());
    panel->setWindowModality(Qt::NonModal);
    QPointer<StickyController> self(this);
    QObject::connect(panel, &QFileDialog::fileSelected, this, [self](const QString& path) {
        if (self && !path.isEmpty()) self->uploadAndInsertAttachment(path);
    });
    panel->show();
}

void StickyController::uploadAndInsertAttachment(const QString& filePath) {
    uploadAndInsertAttachment(filePath, nullptr);
}

void StickyController::uploadAndInsertAttachment(const QString& filePath,
                                                 std::shared_ptr<QTemporaryDir> madeIn) {
    // Asked again although attachFile did: its dialog does not block, so the note may have become
    // a form since, and other callers come straight here.
    if (isFormNote()) return;
    // The file is checked before the log-in, so nobody is sent to log in for a file that would be
    // refused anyway. Up to here the note's text is unchanged.
    if (const auto refusal = RegularFile::check(filePath, attachmentSizeLimit)) {
        tell(this, attachmentRefusalText(*refusal));
        return;
    }
    // A note without a host counts as logged out.
    const std::optional<MemoCredentials> credentials = app ? app->usableMemoCredentials() : std::nullopt;
    if (!credentials) {
        // Whole, where the header would cut it, and kept in the log.
        const QString message =
            QStringLiteral("첨부 업로드는 로그인이 필요합니다 — 로그인한 뒤 파일을 다시 첨부하세요");
        systemLog(message);
        UserNotice::toast(message, 6);
        if (app) app->presentLoginWindow();
        return;
    }
    startAttachmentUpload(filePath, *credentials, std::move(madeIn));
}

// The placeholder text is what ties the running upload to its place in the note. The result looks
// for it again, so the user can go on typing around it.
void StickyController::startAttachmentUpload(const QString& filePath, const MemoCredentials& credentials,
                                             std::shared_ptr<QTemporaryDir> madeIn) {
    const QString placeholder = attachmentPlaceholder(QFileInfo(filePath).fileName());
    // The placeholder goes on a new last line, wherever the caret is; it is not saved by itself.
    setApplicationText(withPlaceholder(textView->text(), placeholder));
    QPointer<StickyController> self(this);
    AttachUploader::upload(
        filePath, credentials.token, credentials.owner,
        [self, placeholder, madeIn](const Result<SharedAttachment, MsgErr>& r) {
            // Queued to the application object, so the note and its views are touched on the main
            // thread only, whichever thread reports the result. The note is not the context, since
            // it may be gone by then.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, placeholder, r, madeIn] {
                    if (!self) return; // the note was closed meanwhile: the result is dropped
                    // Read now, not when the upload began: edits made in between must survive the
                    // rewrite.
                    const QString text = self->textView->text();
                    if (r.ok()) {
                        self->setApplicationText(replacingFirstPlaceholder(
                            text, placeholder, attachmentLine(r.value().name, r.value().url)));
                        // setApplicationText neither stamps nor saves, so the finished link does
                        // both here.
                        self->updatedAt = nowSeconds();
                        if (self->app) {
                            self->app->scheduleSave();
                            self->app->scheduleCloudSave();
                        }
                        return;
                    }
                    const QString message = QStringLiteral("첨부 업로드 실패: ") + r.error().text;
                    systemLog(message);
                    tell(self, message);
                    // The text is read afresh after the notice, so a change made while it ran is
                    // not overwritten.
                    self->setApplicationText(removingFirstPlaceholder(self->textView->text(), placeholder));
                },
                Qt::QueuedConnection);
        });
}
