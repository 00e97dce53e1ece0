#include "forms/login_sticker.h"
#include "forms/form_sticker.h"

#include "account/lumora_session.h"
#include "account/note_sets.h"
#include "core/lumora_config.h"
#include "core/memo_token.h"
#include "core/user_notice.h"
#include "forms/form_clicks.h"
#include "forms/form_services.h"
#include "forms/form_tokens.h"
#include "net/lumora_feed_api.h"
#include "net/lumora_messenger_api.h"
#include "notes/note_host.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "platform/system_log.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <array>

namespace {

struct Channel {
    const char* key;
    QString label;
};
const std::array<Channel, 3> channels{{{ChannelPrefs::brandKey, QStringLiteral("브랜드")},
                                       {ChannelPrefs::eventKey, QStringLiteral("이벤트")},
                                       {ChannelPrefs::crewKey, QStringLiteral("크루소식")}}};

const QString idLabel = QStringLiteral("아이디:");
const QString loginTokens = QStringLiteral("<로그인>  <회원가입>  <로그인없이 사용>");

QString channelToken(const Channel& c) {
    return QStringLiteral("<") + c.label +
           (ChannelPrefs::get(c.key) ? QStringLiteral(" ✓>") : QStringLiteral(" ✗>"));
}

// Replies arrive on the network thread (or at once, for a request refused before sending): the
// note is touched on the main thread only, and only while it still exists.
void onMain(QPointer<StickyController> note, std::function<void(StickyController*)> fn) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [note, fn = std::move(fn)] {
            if (note) fn(note);
        },
        Qt::QueuedConnection);
}

void onMainAlways(std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

QString password(const StickyController* note) {
    return note->login.pwOverlay ? note->login.pwOverlay->text() : QString();
}

QString typedId(const StickyController* note) {
    return loginReadField(note, idLabel).value_or(QString());
}

void writeForm(StickyController* note, const QString& text) {
    note->setApplicationText(text);
    note->layoutLoginPasswordOverlay();
}

QString tailLinesNow(NoteHost* host) {
    const std::optional<QString> hostSet = host ? host->hostSetName() : HostSetName::current();
    return QStringLiteral("\n\n") + loginChannelLine() + QStringLiteral("\n") + loginExtraLine +
           QStringLiteral("\n") + loginSetsLineText(hostSet, LoadedSets::get(), SetRegistryCache::known());
}

bool channelClick(StickyController* note, QPointF point) {
    for (const Channel& c : channels) {
        if (!loginClickHits(note, channelToken(c), point)) continue;
        ChannelPrefs::set(c.key, !ChannelPrefs::get(c.key));
        note->setApplicationText(replacingFirstLineStartingWith(note->textView->text(),
                                                                QStringLiteral("채널:"), loginChannelLine()));
        pushChannelsIfPossible(note);
        return true;
    }
    return false;
}

bool setClick(StickyController* note, QPointF point) {
    const QStringList loaded = LoadedSets::get();
    const std::optional<QString> hostSet = note->app ? note->app->hostSetName() : HostSetName::current();
    for (const QString& name : loaded) {
        if (name == hostSet ||
            !loginClickHits(note, QStringLiteral("<") + name + QStringLiteral(" ✓>"), point))
            continue;
        LoadedSets::remove(name);
        if (note->app) note->app->unloadSetFromScreen(name);
        rewriteSetsLine(note);
        return true;
    }
    // The host set cannot be taken off this computer.
    if (hostSet && loginClickHits(note, QStringLiteral("<") + *hostSet + QStringLiteral(" ✓>"), point))
        return true;
    for (const QString& name : SetRegistryCache::known()) {
        if (name == hostSet || loaded.contains(name)) continue;
        if (!loginClickHits(note, QStringLiteral("<") + name + QStringLiteral(">"), point)) continue;
        LoadedSets::add(name);
        if (note->app) note->app->cloudSyncPullMerge();
        rewriteSetsLine(note);
        return true;
    }
    return false;
}

} // namespace

QString loginFormText(const QString& id) {
    return QStringLiteral("루모라 로그인\n\n아이디: ") + id + QStringLiteral("\n비밀번호: \n\n") +
           loginTokens;
}

QString loginPanelText(const QString& lumoraId) {
    return QStringLiteral("루모라 로그인\n\n로그인됨: ") + lumoraId +
           QStringLiteral("\n\n<로그아웃>  <닫기>");
}

QString signupFormText(const QString& id, const QString& groupLine) {
    return QStringLiteral("루모라 회원가입\n\n아이디: ") + id + QStringLiteral("\n비밀번호: \n이름: \n") +
           groupLine + QStringLiteral("\n소개자: \n\n<가입하기>  <로그인으로>");
}

QString signupGroupLine(const LoginFormState& state) {
    QStringList tokens;
    for (const auto& g : state.signupGroups)
        tokens << QStringLiteral("<") + g.first +
                      (g.first == state.signupGroup ? QStringLiteral(" ✓>") : QStringLiteral(">"));
    return QStringLiteral("그룹: ") + tokens.join(QLatin1Char(' '));
}

QString loginChannelLine() {
    QStringList tokens;
    for (const Channel& c : channels)
        tokens << channelToken(c);
    return QStringLiteral("채널: ") + tokens.join(QLatin1Char(' '));
}

QString loginSetsLineText(const std::optional<QString>& hostSet, const QStringList& loaded,
                          const QStringList& known) {
    QStringList parts{QStringLiteral("공용 ✓")};
    if (hostSet) parts << QStringLiteral("<") + *hostSet + QStringLiteral(" ✓>");
    QStringList shown;
    for (const QString& name : loaded) {
        if (name == hostSet || shown.contains(name)) continue;
        shown << name;
        parts << QStringLiteral("<") + name + QStringLiteral(" ✓>");
    }
    for (const QString& name : known)
        if (name != hostSet && !loaded.contains(name))
            parts << QStringLiteral("<") + name + QStringLiteral(">");
    return QStringLiteral("세트: ") + parts.join(QStringLiteral(" · "));
}

QString loginTailLines(const QString& text) {
    QStringList kept;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("채널:")) || line.startsWith(QStringLiteral("기능:")) ||
            line.startsWith(QStringLiteral("세트:")))
            kept << line;
    return kept.isEmpty() ? QString() : QStringLiteral("\n\n") + kept.join(QLatin1Char('\n'));
}

QString replacingFirstLineStartingWith(const QString& text, const QString& prefix, const QString& line) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& l : lines) {
        if (!l.startsWith(prefix)) continue;
        l = line;
        return lines.join(QLatin1Char('\n'));
    }
    return text;
}

bool memoTokenStale(const LumoraSession& session, double now) {
    if (!session.memoToken) return false;
    const std::optional<double> expiry = memoTokenExpiry(*session.memoToken);
    return !expiry || *expiry <= now;
}

bool showsLoggedInPanel(const LumoraSession& session, double now) {
    return session.token && session.lumoraId && !memoTokenStale(session, now);
}

StickyController* makeLoginSticker(NoteHost* host, const ScreenRect& frame, double now) {
    const LumoraSession& session = LumoraSession::shared();
    NoteInit init = formStickerInit(host, 0, frame);
    init.updatedAt = now;
    init.text =
        (showsLoggedInPanel(session, now) ? loginPanelText(*session.lumoraId) : loginFormText(QString())) +
        tailLinesNow(host);
    auto* note = new StickyController(init);
    note->login.mode = true;
    QPointer<StickyController> weak(note);
    QObject::connect(note->loginPasswordField(), &QLineEdit::returnPressed, note, [weak] {
        if (weak) loginModeSubmit(weak);
    });
    return note;
}

bool loginExtraHandleClick(StickyController* note, QPointF point) {
    if (!note || !note->login.mode) return false;
    NoteHost* host = note->app;
    if (loginClickHits(note, QStringLiteral("<로그인없이 사용>"), point) ||
        loginClickHits(note, QStringLiteral("<닫기>"), point)) {
        if (host) host->closeLoginNote(note);
        return true;
    }
    if (loginClickHits(note, QStringLiteral("<로그아웃>"), point)) {
        LumoraSession::shared().clear();
        if (host) {
            host->featureResetAllOnLogout();
            host->closeLoginNote(note);
            host->presentLoginWindow(); // the slot is empty now: a fresh log-in form
        }
        return true;
    }
    for (StickerFeatureKind kind : openableFeatureKinds) {
        if (!loginClickHits(note, QStringLiteral("<") + rawValue(kind) + QStringLiteral(">"), point))
            continue;
        if (host) host->presentFeature(kind);
        return true;
    }
    return false;
}

bool loginModeHandleClick(StickyController* note, QPointF point) {
    if (!note || !note->login.mode) return false;
    if (channelClick(note, point) || setClick(note, point)) return true;
    LoginFormState& s = note->login;
    if (s.busy || s.done) return false;
    if (loginClickHits(note, QStringLiteral("<로그인>"), point)) {
        loginModeSubmit(note);
        return true;
    }
    if (loginClickHits(note, QStringLiteral("<회원가입>"), point)) {
        switchToSignupForm(note);
        return true;
    }
    if (!s.signupMode) return false;
    for (const auto& g : s.signupGroups) {
        const QString open = QStringLiteral("<") + g.first;
        if (!loginClickHits(note, open + QStringLiteral(" ✓>"), point) &&
            !loginClickHits(note, open + QStringLiteral(">"), point))
            continue;
        s.signupGroup = g.first;
        rewriteGroupLine(note);
        return true;
    }
    if (loginClickHits(note, QStringLiteral("<가입하기>"), point)) {
        signupSubmit(note);
        return true;
    }
    if (loginClickHits(note, QStringLiteral("<로그인으로>"), point)) {
        switchToLoginForm(note);
        return true;
    }
    return false;
}

void loginModeSubmit(StickyController* note) {
    if (!note) return;
    if (note->login.signupMode) {
        signupSubmit(note);
        return;
    }
    if (!note->login.mode || note->login.busy) return;
    const QString id = typedId(note), pw = password(note);
    if (id.isEmpty() || pw.isEmpty()) {
        loginAppendLine(note, QStringLiteral("아이디와 비밀번호를 입력하세요"));
        return;
    }
    note->login.busy = true;
    loginAppendLine(note, QStringLiteral("로그인 중…"));
    QPointer<StickyController> weak(note);
    LumoraIdentity::login(formServices().identity, id, pw, [weak, pw](const LumoraIdentity::LoginOutcome& o) {
        onMain(weak, [o, pw](StickyController* n) {
            if (!o.isOk()) {
                n->login.busy = false;
                loginAppendLine(n, QStringLiteral("로그인 실패: ") + *o.failure);
                return;
            }
            if (o.via == LumoraIdentity::viaMemoAccount)
                loginAppendLine(n, QStringLiteral("(기존 메모 계정 — 통합계정 전환은 ") +
                                       formServices().identitySiteHost + QStringLiteral(")"));
            loginModeFinish(n, o.owner, pw, o.memoToken);
        });
    });
}

void loginModeFinish(StickyController* note, const QString& id, const QString& pw, const QString& token) {
    // Another account's messenger session goes with it.
    const quint64 logIn = LumoraSession::shared().logIn(id, token);
    note->login.done = true;
    note->loginPasswordField()->hide();
    note->loginPasswordField()->clear();
    loginAppendLine(note, QStringLiteral("로그인 완료 ✓"));
    QPointer<NoteHost> host = note->app;
    if (host) host->cloudSyncPullMerge();

    const FormServices& services = formServices();
    QPointer<StickyController> weak(note);
    LumoraSetsAPI::list(services.memo, token, [weak](const Result<QStringList, MsgErr>& r) {
        if (!r.ok()) return;
        const QStringList names = r.value();
        onMainAlways([weak, names] {
            SetRegistryCache::known() = names;
            if (weak) rewriteSetsLine(weak);
        });
    });
    LumoraAPI::login(services.vesk, id, pw, [logIn](const LumoraAPI::LoginResult& r) {
        onMainAlways([r, logIn] {
            if (!r.ok()) {
                systemLog(QStringLiteral("루모라벡 로그인 실패(베스트에포트, 메시지·송금만 비활성): ") +
                          r.error().text);
                return;
            }
            // A log-in or log-out made while this one was out is what the user did last.
            if (!LumoraSession::shared().isCurrentLogIn(logIn)) return;
            const LumoraAPI::LoginRecord& v = r.value();
            LumoraSession::shared().save(v.id, v.token, v.name, v.role);
            UserNotice::toast(QStringLiteral("루모라벡 연결됨 — 메시지·송금 사용 가능"));
        });
    });
    sendChannels(id);
    if (host) host->presentFeedStickers(id);
    services.clock->after(1.5, note, [weak, host] {
        if (weak && host) host->closeLoginNote(weak);
    });
}

void switchToSignupForm(StickyController* note) {
    if (!note || !note->login.mode || note->login.busy) return;
    const QString id = typedId(note), tail = loginTailLines(note->textView->text());
    note->login.signupMode = true;
    note->loginPasswordField()->clear();
    writeForm(note, signupFormText(id, signupGroupLine(note->login)) + tail);
    QPointer<StickyController> weak(note);
    LumoraIdentity::groups(formServices().identity, [weak](const QList<LumoraIdentity::Group>& groups) {
        onMain(weak, [groups](StickyController* n) {
            if (!n->login.signupMode) return; // back on the log-in form meanwhile
            QList<QPair<QString, QString>> offered;
            for (const auto& g : groups)
                if (g.first != QStringLiteral("운영자")) offered << g;
            if (offered.isEmpty()) return;
            n->login.signupGroups = offered;
            bool known = false;
            for (const auto& g : offered)
                known = known || g.first == n->login.signupGroup;
            if (!known) n->login.signupGroup = offered.first().first;
            rewriteGroupLine(n);
        });
    });
}

void switchToLoginForm(StickyController* note) {
    if (!note || !note->login.mode || note->login.busy) return;
    const QString id = typedId(note), tail = loginTailLines(note->textView->text());
    note->login.signupMode = false;
    note->loginPasswordField()->clear();
    writeForm(note, loginFormText(id) + tail);
}

void loginStickerFollowSession(StickyController* note) {
    if (!note || !note->login.mode || note->login.busy || note->login.signupMode) return;
    const QString text = note->textView->text();
    const LumoraSession& session = LumoraSession::shared();
    const double now = formServices().clock->now();
    // A form nobody typed into gives way to a session that appeared under it; one being filled in
    // stays the user's.
    const bool untouchedForm = text.startsWith(loginFormText(QString())) && password(note).isEmpty();
    if (!text.contains(QStringLiteral("\n로그인됨: ")) &&
        !(untouchedForm && showsLoggedInPanel(session, now)))
        return;
    const QString form =
        showsLoggedInPanel(session, now) ? loginPanelText(*session.lumoraId) : loginFormText(QString());
    writeForm(note, form + loginTailLines(text));
}

void rewriteGroupLine(StickyController* note) {
    const QString text = note->textView->text();
    const QString changed =
        replacingFirstLineStartingWith(text, QStringLiteral("그룹:"), signupGroupLine(note->login));
    if (changed != text) writeForm(note, changed);
}

void rewriteSetsLine(StickyController* note) {
    if (!note || !note->app) return;
    const QString line =
        loginSetsLineText(note->app->hostSetName(), LoadedSets::get(), SetRegistryCache::known());
    note->setApplicationText(
        replacingFirstLineStartingWith(note->textView->text(), QStringLiteral("세트:"), line));
}

void signupSubmit(StickyController* note) {
    if (!note || !note->login.mode || !note->login.signupMode || note->login.busy) return;
    const QString id = typedId(note), pw = password(note);
    const QString name = loginReadField(note, QStringLiteral("이름:")).value_or(QString());
    const QString referrer = loginReadField(note, QStringLiteral("소개자:")).value_or(QString());
    note->login.busy = true;
    loginAppendLine(note, QStringLiteral("가입 중…"));
    QPointer<StickyController> weak(note);
    LumoraIdentity::signupAndLogin(formServices().identity, id, pw, name, note->login.signupGroup, referrer,
                                   [weak, pw, name](const LumoraIdentity::LoginOutcome& o) {
                                       onMain(weak, [o, pw, name](StickyController* n) {
                                           if (!o.isOk()) {
                                               n->login.busy = false;
                                               loginAppendLine(n, QStringLiteral("가입 실패: ") + *o.failure);
                                               return;
                                           }
                                           loginAppendLine(n, QStringLiteral("가입 완료 ✓ 환영합니다, ") +
                                                                  (name.isEmpty() ? o.owner : name) +
                                                                  QStringLiteral("님"));
                                           loginModeFinish(n, o.owner, pw, o.memoToken);
                                       });
                                   });
}

void pushChannelsIfPossible(StickyController* note) {
    const QString owner = typedId(note);
    if (owner.isEmpty() || !isValidMemoOwner(owner)) return;
    sendChannels(owner);
}

void sendChannels(const QString& owner) {
    const auto value = [](const char* key) { return ChannelPrefs::get(key) ? 1 : -1; };
    LumoraFeedAPI::setChannels(formServices().feed, owner, value(ChannelPrefs::brandKey),
                               value(ChannelPrefs::eventKey), value(ChannelPrefs::crewKey),
                               [](const LumoraFeedAPI::DoneResult& r) {
                                   if (!r.ok())
                                       systemLog(QStringLiteral("채널 설정 실패(조용히): ") + r.error().text);
                               });
}
