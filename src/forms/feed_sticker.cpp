#include "forms/feed_sticker.h"

#include "account/lumora_session.h"
#include "core/lumora_config.h"
#include "core/palette.h"
#include "core/user_notice.h"
#include "forms/form_clicks.h"
#include "forms/form_services.h"
#include "forms/form_tokens.h"
#include "net/lumora_feed_api.h"
#include "notes/note_host.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>
#include <cmath>

namespace {

QString stringAt(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    return v.isString() ? v.toString() : QString();
}

QString couponCount(const QJsonValue& v) {
    if (!v.isDouble()) return QStringLiteral("?");
    return QString::number(std::trunc(v.toDouble()), 'f', 0);
}

QString crewPosts(const QJsonArray& posts) {
    QStringList taken;
    for (qsizetype i = 0; i < std::min<qsizetype>(3, posts.size()); ++i) {
        const QJsonValue body = posts.at(i).toObject().value(QStringLiteral("본문"));
        if (body.isString()) taken << body.toString();
    }
    return taken.isEmpty() ? QStringLiteral("(아직 소식이 없습니다)") : taken.join(QStringLiteral("\n---\n"));
}

bool isArrayOfObjects(const QJsonValue& v) {
    if (!v.isArray()) return false;
    for (const QJsonValue& e : v.toArray())
        if (!e.isObject()) return false;
    return true;
}

QString owner() {
    return LumoraSession::shared().lumoraId.value_or(QString());
}

void onMain(QPointer<StickyController> note, std::function<void(StickyController*)> fn) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [note, fn = std::move(fn)] {
            if (note) fn(note); // a sticker closed meanwhile drops its reply
        },
        Qt::QueuedConnection);
}

void copyToClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

void feedBrandShare(StickyController* note) {
    if (note->feed.busy) return;
    note->feed.busy = true;
    LumoraFeedAPI::shareCreate(
        formServices().feed, owner(), note->feed.brandId,
        [weak = QPointer(note)](const LumoraFeedAPI::TextResult& r) {
            onMain(weak, [r](StickyController* n) {
                n->feed.busy = false;
                if (!r.ok()) {
                    loginAppendLine(n, QStringLiteral("공유링크 생성 실패: ") + r.error().text);
                    return;
                }
                const QString link =
                    LumoraConfig::feedPublicBase() + QStringLiteral("/api/share/landing?sid=") + r.value();
                copyToClipboard(link);
                loginAppendLine(n, QStringLiteral("공유링크(클립보드 복사됨): ") + link);
                UserNotice::alert(QStringLiteral("공유링크가 클립보드에 복사되었습니다"));
            });
        });
}

void feedBrandOpenLink(StickyController* note) {
    // The link is the feed's data: only a web page is ever opened from it.
    if (!isOpenableFeedLink(note->feed.brandLink)) {
        loginAppendLine(note, QStringLiteral("링크가 없습니다"));
        return;
    }
    formServices().openUrl(QUrl(note->feed.brandLink, QUrl::StrictMode));
}

void feedEventClaim(StickyController* note) {
    if (note->feed.busy) return;
    note->feed.busy = true;
    LumoraFeedAPI::claimCoupon(
        formServices().feed, owner(), note->feed.eventId,
        [weak = QPointer(note)](const LumoraFeedAPI::CouponResult& r) {
            onMain(weak, [r](StickyController* n) {
                n->feed.busy = false;
                if (r.ok()) {
                    copyToClipboard(r.value().coupon);
                    loginAppendLine(n,
                                    (r.value().already ? QStringLiteral("이미 발급된 쿠폰(클립보드 복사됨): ")
                                                       : QStringLiteral("쿠폰코드(클립보드 복사됨): ")) +
                                        r.value().coupon);
                } else if (r.error().text.contains(QStringLiteral("closed"), Qt::CaseSensitive)) {
                    loginAppendLine(n, QStringLiteral("마감되었습니다"));
                } else {
                    loginAppendLine(n, QStringLiteral("쿠폰 발급 실패: ") + r.error().text);
                }
            });
        });
}

void feedCrewSubmit(StickyController* note) {
    if (!note->feed.crewComposing || note->feed.busy) return;
    // The last "내용:" line: a second compose pair is written below the first.
    QString content;
    for (const QString& line : note->textView->text().split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("내용:")))
            content = readFormField(line, QStringLiteral("내용:")).value_or(QString());
    if (content.isEmpty()) {
        loginAppendLine(note, QStringLiteral("내용을 입력하세요"));
        return;
    }
    note->feed.busy = true;
    LumoraFeedAPI::crewPost(
        formServices().feed, owner(), content, [weak = QPointer(note)](const LumoraFeedAPI::DoneResult& r) {
            onMain(weak, [r](StickyController* n) {
                n->feed.busy = false;
                n->feed.crewComposing = false;
                loginAppendLine(n, r.ok() ? QStringLiteral("게시되었습니다") : r.error().text);
            });
        });
}

} // namespace

QList<FeedStickerSpec> feedStickersFrom(const QJsonObject& reply, const std::function<QString()>& newId) {
    QList<FeedStickerSpec> out;
    int slot = 0;
    const QJsonValue brand = reply.value(QStringLiteral("brand"));
    if (brand.isObject()) {
        const QJsonObject b = brand.toObject();
        if (b.value(QStringLiteral("id")).isString()) {
            FeedStickerSpec s;
            s.kind = QStringLiteral("brand");
            s.brandId = b.value(QStringLiteral("id")).toString();
            s.brandLink = stringAt(b, QStringLiteral("링크"));
            s.noteId = QStringLiteral("feed-brand-") + s.brandId;
            s.paletteIndex = 1;
            s.text = QStringLiteral("브랜드 소식\n\n") + stringAt(b, QStringLiteral("제목")) +
                     QStringLiteral("\n\n") + stringAt(b, QStringLiteral("본문")) + QStringLiteral("\n\n") +
                     stringAt(b, QStringLiteral("보상설명")) +
                     QStringLiteral("\n\n<공유링크 만들기>  <자세히>  <닫기>");
            s.slot = 0;
            out << s;
        }
        slot = 1;
    }
    const QJsonValue event = reply.value(QStringLiteral("event"));
    if (event.isObject()) {
        const QJsonObject e = event.toObject();
        if (e.value(QStringLiteral("id")).isString()) {
            FeedStickerSpec s;
            s.kind = QStringLiteral("event");
            s.eventId = e.value(QStringLiteral("id")).toString();
            s.noteId = QStringLiteral("feed-event-") + s.eventId;
            s.paletteIndex = 2;
            s.text = QStringLiteral("이벤트\n\n") + stringAt(e, QStringLiteral("제목")) +
                     QStringLiteral("\n\n") + stringAt(e, QStringLiteral("본문")) +
                     QStringLiteral("\n\n남은 쿠폰 ") + couponCount(e.value(QStringLiteral("남은쿠폰수"))) +
                     QStringLiteral("장\n\n<쿠폰 받기>  <닫기>");
            s.slot = slot;
            out << s;
        }
        ++slot;
    }
    const QJsonValue crew = reply.value(QStringLiteral("crew"));
    if (isArrayOfObjects(crew)) {
        FeedStickerSpec s;
        s.kind = QStringLiteral("crew");
        s.noteId = QStringLiteral("feed-crew-") + newId().left(8);
        s.paletteIndex = 8;
        s.text = QStringLiteral("크루소식\n\n") + crewPosts(crew.toArray()) +
                 QStringLiteral("\n\n<소식 올리기>  <닫기>");
        s.slot = slot;
        out << s;
    }
    return out;
}

ScreenRect feedStickerFrame(const ScreenRect& vf, int slot) {
    return {vf.midX() - 120 - 260 + 260.0 * slot, vf.midY() - 110 - 260, 240, 220};
}

StickyController* makeFeedSticker(NoteHost* host, const FeedStickerSpec& spec, const ScreenRect& frame,
                                  double now) {
    NoteInit init;
    init.id = spec.noteId;
    init.fields.color = PALETTE[spec.paletteIndex].color;
    init.frame = frame;
    init.text = spec.text;
    init.fields.fontSize = 12;
    init.app = host;
    init.updatedAt = now;
    auto* note = new StickyController(init);
    note->feed.mode = true;
    note->feed.kind = spec.kind;
    note->feed.brandId = spec.brandId;
    note->feed.brandLink = spec.brandLink;
    note->feed.eventId = spec.eventId;
    return note;
}

bool isOpenableFeedLink(const QString& link) {
    if (link.isEmpty()) return false;
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) &&
           !url.host().isEmpty();
}

bool feedModeHandleClick(StickyController* note, QPointF point) {
    if (!note || !note->feed.mode || note->feed.busy) return false;
    if (loginClickHits(note, QStringLiteral("<닫기>"), point)) {
        if (note->app) note->app->closeFeedNote(note);
        return true;
    }
    FeedState& f = note->feed;
    if (f.kind == QStringLiteral("brand")) {
        if (loginClickHits(note, QStringLiteral("<공유링크 만들기>"), point)) {
            feedBrandShare(note);
            return true;
        }
        if (loginClickHits(note, QStringLiteral("<자세히>"), point)) {
            feedBrandOpenLink(note);
            return true;
        }
    } else if (f.kind == QStringLiteral("event")) {
        if (loginClickHits(note, QStringLiteral("<쿠폰 받기>"), point)) {
            feedEventClaim(note);
            return true;
        }
    } else if (f.kind == QStringLiteral("crew")) {
        if (!f.crewComposing && loginClickHits(note, QStringLiteral("<소식 올리기>"), point)) {
            f.crewComposing = true;
            loginAppendLine(note, QStringLiteral("내용: "));
            loginAppendLine(note, QStringLiteral("<보내기>"));
            return true;
        }
        if (f.crewComposing && loginClickHits(note, QStringLiteral("<보내기>"), point)) {
            feedCrewSubmit(note);
            return true;
        }
    }
    return false;
}
