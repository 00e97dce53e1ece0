// Loading and saving the notes, and the debounced save requests.
#include "account/cloud_sync.h"
#include "account/lumora_session.h"
#include "app/app_delegate.h"
#include "core/error_log.h"
#include "core/note_codec.h"
#include "core/note_file.h"
#include "core/user_notice.h"
#include "notes/note_views.h"
#include "notes/space_bridge.h"
#include "notes/sticky_controller.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

void AppDelegate::load() {
    // Listening to the window manager before any note is shown: the desktop it gives each window is
    // then known without asking it again at every save and sync check.
    CGSSpaceBridge::available();
    const NoteFile::LoadResult file = NoteFile::load(storeURL, qint64(nowSeconds()));
    // An unusable file that could be neither copied nor moved aside must not be saved over.
    storeLocked_ = file.outcome == NoteFile::LoadOutcome::notKept;
    tellAboutUnusableFile(file);
    if (file.notes.isEmpty()) {
        newNote(QString());
        return;
    }
    for (const NoteData& d : file.notes) {
        auto* c = new StickyController(noteInitFromRecord(d));
        c->isFallbackPlacement = !screen(d.displayUUID).has_value();
        notes.append(c);
        attachShortcuts(c->window);
        // In front of the notes before it, without taking focus. Set before the desktop below makes
        // the native window: Qt hands the attribute to the window when it makes it, not later.
        c->window->setAttribute(Qt::WA_ShowWithoutActivating);
        // The window manager reads a window's desktop when it maps the window, so it goes first.
        if (d.spaceID) restoreSpaceIfNeeded(c, d.spaceID, d.spaceOrderIndex, false, std::nullopt);
        c->window->show();
        c->window->raise();
        c->window->setAttribute(Qt::WA_ShowWithoutActivating, false);
        // Qt merges a widget's repeated layout and update requests by walking every event posted and
        // not yet delivered; built in one go, each note would walk all the notes' before it. The
        // windows are not on screen yet, so delivering each note's events now changes nothing else.
        QCoreApplication::sendPostedEvents();
    }
    for (StickyController* c : notes)
        c->updateTitle();
    // The file holds these records already: a quit before anything changed writes nothing.
    if (file.outcome == NoteFile::LoadOutcome::loaded) {
        const QFileInfo onDisk(storeURL);
        lastSavedRecords_ = file.notes;
        lastSavedSize_ = onDisk.size();
        lastSavedTime_ = onDisk.lastModified();
    }
}

void AppDelegate::saveNow() {
    QList<NoteData> records;
    records.reserve(notes.size());
    for (StickyController* c : notes) {
        if (c->login.mode || c->feed.mode || c->reportMode || c->uploadMode || c->isFeatureNote()) continue;
        NoteData d = c->data();
        const QStringList mended = NoteCodec::replaceNonFinite(d, nowSeconds());
        if (!mended.isEmpty())
            recordOnce(QStringLiteral("노트 %1의 잘못된 숫자를 기본값으로 바꿔 저장했습니다: %2")
                           .arg(d.id, mended.join(QStringLiteral(", "))));
        records.append(d);
    }
    if (storeLocked_) {
        recordOnce(QStringLiteral("노트 파일을 옮겨 둘 수 없어 이번 실행에서는 저장하지 않습니다: ") +
                   storeURL);
        lastSaveOK_ = false;
        cloudSync().noteFileSaved(false);
        return;
    }
    // The same notes as the last good save, and the file still as that save left it: nothing to write
    // (a quit with nothing changed skips the backup copy and the fsyncs).
    const QFileInfo onDisk(storeURL);
    if (lastSaveOK_ && records == lastSavedRecords_ && onDisk.isFile() && onDisk.size() == lastSavedSize_ &&
        onDisk.lastModified() == lastSavedTime_)
        return;
    const NoteFile::SaveResult saved = NoteFile::save(storeURL, records);
    if (saved.ok) {
        const QFileInfo written(storeURL);
        lastSavedRecords_ = records;
        lastSavedSize_ = written.size();
        lastSavedTime_ = written.lastModified();
    } else {
        lastSavedRecords_.clear();
    }
    // The first failure after a good save is told; the ones after it would only repeat it. With the
    // data folder unwritable the error log cannot keep it either, so the notice stands on its own.
    if (!saved && lastSaveOK_)
        UserNotice::alert(saveFailureNotice(saved.problem, QFileInfo(storeURL).absolutePath()));
    lastSaveOK_ = saved.ok;
    // The sync ledger never says the cloud holds what the note file lacks: after a crash the older
    // file's text would look like a new edit and go out over the cloud's copy.
    cloudSync().noteFileSaved(saved.ok);
    // Space may come back without any change of a note: the file is written then, not at the next edit.
    if (!saved.ok && !saveRetryArmed_) {
        saveRetryArmed_ = true;
        QTimer::singleShot(saveRetryMs, this, [this] {
            saveRetryArmed_ = false;
            if (!lastSaveOK_) saveNow();
        });
    }
}

QString saveFailureNotice(const QString& problem, const QString& folder) {
    return QStringLiteral("메모를 저장하지 못했습니다. 지금까지 저장된 메모 파일은 그대로 있습니다.\n"
                          "이유: %1\n폴더: %2\n"
                          "공간이나 권한 문제가 풀리면 다음 저장 때 다시 씁니다.")
        .arg(problem, folder);
}

void AppDelegate::tellAboutUnusableFile(const NoteFile::LoadResult& file) {
    const QString folder = QFileInfo(storeURL).absolutePath();
    if (file.outcome == NoteFile::LoadOutcome::setAside) {
        UserNotice::alert(QStringLiteral("메모 파일을 사용할 수 없어 \"%1\"(으)로 따로 보관하고 빈 메모로 "
                                         "시작합니다. 보관한 파일은 지우지 않습니다.\n이유: %2\n폴더: %3")
                              .arg(QFileInfo(file.asidePath).fileName(), file.problem, folder));
    } else if (file.outcome == NoteFile::LoadOutcome::notKept) {
        UserNotice::alert(
            QStringLiteral("메모 파일을 사용할 수 없고 따로 보관하지도 못했습니다. 파일을 덮어쓰지 "
                           "않도록 이번 실행에서는 메모를 저장하지 않습니다.\n이유: %1\n폴더: %2")
                .arg(file.problem, folder));
    }
}

// Every save meets the same problem again; the error log keeps only its last lines, so one line per
// run leaves room for the line that explains the cause.
void AppDelegate::recordOnce(const QString& message) {
    if (!recorded_.contains(message)) {
        recorded_.insert(message);
        ErrorLog::record(message);
    }
}

void AppDelegate::scheduleSave() {
    cloudSync().notesChanged();
    const int t = ++saveToken;
    QTimer::singleShot(400, this, [this, t] {
        if (saveToken == t) saveNow();
    });
}

NoteInit AppDelegate::noteInitFromRecord(const NoteData& d) {
    NoteInit init;
    init.id = d.id;
    init.fields = NoteFields::of(d);
    init.linkOrder = d.links.value_or(QStringList());
    init.frame = resolvePlacement(d);
    init.text = d.text;
    init.app = this;
    init.updatedAt = d.updatedAt.value_or(nowSeconds());
    init.homeDisplayUUID = d.displayUUID;
    init.homeOffsetX = d.offsetX;
    init.homeOffsetY = d.offsetY;
    return init;
}
