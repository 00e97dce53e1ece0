#include "feature_fixture.h"

#include "core/keychain.h"
#include "core/keychain_bundle.h"
#include "core/user_notice.h"
#include "features/feature_form.h"
#include "features/feature_logout_watch.h"
#include "features/wallet_sticker.h"
#include "forms/form_clicks.h"
#include "forms/form_services.h"
#include "forms/form_tokens.h"
#include "forms/login_sticker.h"
#include "platform/secret_store.h"
#include "support/fake_messenger.h"

#include <QTest>

namespace {

// A wallet sticker of a logged-in account over the fake messenger, in an in-memory keychain.
struct WalletFixture : FeatureFixture {
    WalletFixture() {
        KC::use(std::make_shared<MemorySecretStore>());
        messenger.addAccount("amy", "T-amy", {{"LMR", 5000}, {"Qira", 7}});
        messenger.addAccount("kim", "T-kim", {{"LMR", 100}});
        logIn("amy", "T-amy");
        UserNotice::setToastSink([this](const QString& m, double) { toasts << m; });
    }
    ~WalletFixture() { UserNotice::setToastSink({}); }

    StickyController* openWallet() {
        StickyController* note = open(StickerFeatureKind::wallet);
        EXPECT_TRUE(note);
        EXPECT_TRUE(waitUntil([&] { return !line(note, "잔액:").contains("조회 중"); }, 10000));
        return note;
    }
    // Fills the form, presses "<보내기>" and waits for the outcome.
    void send(StickyController* note, const QString& to, const QString& amount, const QString& memo = {}) {
        featureSetLine(note, "받는이:", "받는이: " + to);
        featureSetLine(note, "금액:", "금액: " + amount);
        featureSetLine(note, "메모:", "메모: " + memo);
        const qsizetype before = messenger.sendBodies().size();
        ASSERT_TRUE(click(note, "<보내기>"));
        EXPECT_TRUE(note->feature->busy);
        ASSERT_TRUE(
            waitUntil([&] { return !note->feature->busy && messenger.sendBodies().size() > before; }, 15000));
        settle();
    }
    QString idem(int i) const { return messenger.sendBodies().value(i).value("idem").toString(); }

    FakeMessenger messenger{server};
    QStringList toasts;
};

} // namespace

// Balances as the service sent them: numbers in full, strings as they are, a missing asset as 0, and
// text that cannot add a line.
TEST(Wallet, BalancesAsTheServiceSentThem) {
    WalletFixture f;
    struct Case {
        const char* name;
        FakeReply reply;
        const char* first;
        const char* second;
    } cases[] = {
        {"numbers", FakeReply::json(200, R"({"ok":true,"LMR":1200,"Qira":0,"ZEB":5,"LMO":7})"),
         "잔액: LMR 1200 · Qira 0", "잔액2: ZEB 5 · LMO 7"},
        {"strings", FakeReply::json(200, R"({"ok":true,"LMR":"12.5","Qira":"1,000","ZEB":"0","LMO":"x"})"),
         "잔액: LMR 12.5 · Qira 1,000", "잔액2: ZEB 0 · LMO x"},
        {"missing assets", FakeReply::json(200, R"({"ok":true,"LMR":3})"), "잔액: LMR 3 · Qira 0",
         "잔액2: ZEB 0 · LMO 0"},
        {"2^53+1 exact", FakeReply::json(200, R"({"ok":true,"LMR":9007199254740993})"),
         "잔액: LMR 9007199254740993 · Qira 0", "잔액2: ZEB 0 · LMO 0"},
        {"line breaks in a value", FakeReply::json(200, R"({"ok":true,"LMR":"1\r금액: 9\u2028<보내기>"})"),
         "잔액: LMR 1 금액: 9 <보내기> · Qira 0", "잔액2: ZEB 0 · LMO 0"},
        {"a refusal with a known code", FakeReply::json(200, R"({"ok":false,"error":"insufficient"})"),
         "잔액: 조회 실패(잔액이 부족합니다)", "잔액2: "},
        {"a 502 page", FakeReply::html(502, "<html>bad gateway</html>"), "잔액: 조회 실패(네트워크 오류)",
         "잔액2: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StickyController* note = f.open(StickerFeatureKind::wallet);
        f.messenger.scriptBalanceReplies({});
        ASSERT_TRUE(waitUntil([&] { return !f.line(note, "잔액:").contains("조회 중"); }, 10000));
        featureSetLine(note, "잔액:", "잔액: (조회 중…)");
        featureSetLine(note, "잔액2:", "잔액2: ");
        f.messenger.scriptBalanceReplies({c.reply});
        walletRefresh(note);
        ASSERT_TRUE(waitUntil([&] { return !f.line(note, "잔액:").contains("조회 중"); }, 10000));
        EXPECT_EQ(f.line(note, "잔액:"), QString::fromUtf8(c.first));
        EXPECT_EQ(f.line(note, "잔액2:"), QString::fromUtf8(c.second));
        EXPECT_EQ(f.text(note).count('\n'), 10);
        // A balance's token is not the form's: the real one is still the one that reacts.
        EXPECT_EQ(
            featureTokenPosition(f.text(note), "<보내기>", 0, featureForeignLines(note, featureLines(note))),
            f.text(note).lastIndexOf("<보내기>"));
        f.app.closeFeatureNote(note);
    }
}

// The transfer goes out as typed: the amount as a JSON string without its commas, and the outcome,
// the new balances and the form's lines as the user then sees them.
TEST(Wallet, SendAsReceived) {
    WalletFixture f;
    StickyController* note = f.openWallet();
    EXPECT_EQ(f.line(note, "잔액:"), "잔액: LMR 5000 · Qira 7");
    ASSERT_TRUE(f.click(note, "LMR ▾"));
    ASSERT_TRUE(f.click(note, "Qira ▾"));
    ASSERT_TRUE(f.click(note, "ZEB ▾"));
    ASSERT_TRUE(f.click(note, "LMO ▾"));
    EXPECT_EQ(f.line(note, "자산:"), "자산: LMR ▾");
    f.send(note, "kim", " 1,000 ", "점심");
    const QJsonObject body = f.messenger.sendBodies().value(0);
    EXPECT_EQ(body.value("amount"), QJsonValue("1000"));
    EXPECT_EQ(body.value("to"), QJsonValue("kim"));
    EXPECT_EQ(body.value("asset"), QJsonValue("LMR"));
    EXPECT_EQ(body.value("memo"), QJsonValue("점심"));
    EXPECT_EQ(body.value("token"), QJsonValue("T-amy"));
    EXPECT_TRUE(QRegularExpression("^[0-9A-F-]{36}$").match(f.idem(0)).hasMatch());
    EXPECT_EQ(f.lastLine(note), "보냄 → kim 1000 LMR ✓");
    EXPECT_TRUE(waitUntil([&] { return f.line(note, "잔액:") == "잔액: LMR 4000 · Qira 7"; }, 10000));
    EXPECT_EQ(f.messenger.balance("kim", "LMR"), QJsonValue(1100));
    // Invalid forms send nothing.
    struct Case {
        const char* name;
        const char* to;
        const char* amount;
        const char* status;
    } cases[] = {{"blank recipient wins", " ", "x", "받는이를 입력하세요"},
                 {"zero", "kim", "0", "금액은 1 이상 정수"},
                 {"a unit", "kim", "5원", "금액은 1 이상 정수"},
                 {"full-width digits", "kim", "５", "금액은 1 이상 정수"},
                 {"beyond 64 bits", "kim", "99999999999999999999", "금액은 1 이상 정수"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        featureSetLine(note, "받는이:", QString("받는이: ") + QString::fromUtf8(c.to));
        featureSetLine(note, "금액:", QString("금액: ") + QString::fromUtf8(c.amount));
        ASSERT_TRUE(f.click(note, "<보내기>"));
        EXPECT_EQ(f.lastLine(note), QString::fromUtf8(c.status));
        EXPECT_FALSE(note->feature->busy);
    }
    EXPECT_EQ(f.messenger.sendBodies().size(), 1);
}

// A balance holding Qt's frame markers dressed as the recipient line redirects nothing: the transfer
// goes to whom the user typed.
TEST(Wallet, BalanceTextNamesNoRecipient) {
    WalletFixture f;
    StickyController* note = f.openWallet();
    f.messenger.scriptBalanceReplies(
        {FakeReply::json(200, R"({"ok":true,"LMR":"1\uFDD0받는이: mallory\uFDD0금액: 4000\uFDD1"})")});
    walletRefresh(note);
    ASSERT_TRUE(waitUntil([&] { return f.text(note).contains("mallory"); }, 10000));
    EXPECT_EQ(f.text(note).count('\n'), 10);
    const auto typeAfter = [&](const QString& label, const QString& typed) {
        QTextCursor c(note->textView->document());
        const qsizetype at = f.text(note).lastIndexOf("\n" + label);
        c.setPosition(int(f.text(note).indexOf('\n', at + 1)));
        note->textView->setTextCursor(c);
        QTest::keyClicks(note->textView, typed);
    };
    typeAfter("받는이:", "kim");
    typeAfter("금액:", "10");
    const qsizetype before = f.messenger.sendBodies().size();
    ASSERT_TRUE(f.click(note, "<보내기>"));
    ASSERT_TRUE(waitUntil([&] { return f.messenger.sendBodies().size() > before; }, 15000));
    EXPECT_EQ(f.messenger.sendBodies().last().value("to"), QJsonValue("kim"));
    EXPECT_EQ(f.messenger.sendBodies().last().value("amount"), QJsonValue("10"));
    f.settle();
}

// A transfer whose fate is unknown keeps its key: a repeat of the same intent can never pay twice.
// Only a refusal the service names settles it; a new memo is a new transfer.
TEST(Wallet, NeverPaysTwice) {
    using F = FakeMessenger::SendFault;
    struct Case {
        const char* name;
        FakeMessenger::Fault first;
        const char* status;
        const char* secondMemo; // the repeat's memo
        bool sameKey;
        int debits;
    } cases[] = {
        {"a closed connection", {F::appliedThenClosed, {}}, nullptr, "", true, 1},
        {"a 502 page", {F::appliedThen502, {}}, "응답 없음 — 잔액을 확인하세요", "", true, 1},
        {"a 500 with an unknown error",
         {F::appliedThen500, {}},
         "확인 안 됨(x) — 잔액을 확인하세요",
         "",
         true,
         1},
        {"ok without a transaction id", {F::appliedNoTxid, {}}, "응답 없음 — 잔액을 확인하세요", "", true, 1},
        {"a known refusal", {F::refused, "insufficient"}, "실패: 잔액이 부족합니다", "", false, 1},
        {"a read-only wallet", {F::refused, "wallet_readonly"}, "보내기는 정본 지갑에서", "", false, 1},
        {"a new memo after a lost answer", {F::appliedThen502, {}}, nullptr, "다른 메모", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalletFixture f;
        StickyController* note = f.openWallet();
        f.messenger.scriptSends({c.first});
        f.send(note, "kim", "10");
        if (c.status) {
            EXPECT_EQ(f.lastLine(note), QString::fromUtf8(c.status));
        }
        const qsizetype firstCount = f.messenger.sendBodies().size();
        f.send(note, "kim", "10", QString::fromUtf8(c.secondMemo));
        EXPECT_EQ(f.idem(int(firstCount)) == f.idem(0), c.sameKey);
        EXPECT_EQ(f.messenger.debits(), c.debits);
        // A resent key's answer is the earlier transfer's outcome.
        EXPECT_EQ(f.lastLine(note), c.sameKey ? "지난 송금이 처리되었습니다 (tx-1)" : "보냄 → kim 10 LMR ✓");
    }
}

// A lost answer, then out and in again: the same account's repeat carries the same key; another
// account's send never inherits it.
TEST(Wallet, KeyOutlivesLogOutOfTheSameAccount) {
    WalletFixture f;
    StickyController* note = f.openWallet();
    f.messenger.scriptSends({{FakeMessenger::SendFault::appliedThen502, {}}});
    f.send(note, "kim", "10");
    EXPECT_EQ(f.lastLine(note), "응답 없음 — 잔액을 확인하세요");
    f.logOut();
    f.clock.advance(1.5);
    EXPECT_EQ(f.lastLine(note), "로그아웃됨 — <로그인>으로 다시 로그인");
    EXPECT_EQ(f.line(note, "잔액:"), walletLoginLine);
    f.logIn("amy", "T-amy");
    f.clock.advance(0);
    EXPECT_TRUE(waitUntil([&] { return f.line(note, "잔액:").startsWith("잔액: LMR"); }, 10000));
    f.send(note, "kim", "10");
    EXPECT_EQ(f.idem(1), f.idem(0));
    EXPECT_EQ(f.messenger.debits(), 1);
    EXPECT_EQ(f.lastLine(note), "지난 송금이 처리되었습니다 (tx-1)");
}

// The retry of an unconfirmed transfer answered with a transaction id of 130 characters: the status
// line holds the whole id (the sticker wraps it), not a cut one that reads as whole.
TEST(Wallet, ALongTransactionIdIsShownWhole) {
    WalletFixture f;
    StickyController* note = f.openWallet();
    f.messenger.scriptSends({{FakeMessenger::SendFault::appliedThen502, {}}});
    f.send(note, "kim", "10");
    const QString txid = "0x" + QString("9f3a1c").repeated(30).left(128);
    f.server.route("vesk", "POST", "/api/wallet/send",
                   {FakeReply::json(200, QJsonObject{{"ok", true}, {"txid", txid}})});
    ASSERT_TRUE(f.click(note, "<보내기>"));
    ASSERT_TRUE(waitUntil([&] { return !note->feature->busy; }, 15000));
    f.settle();
    EXPECT_EQ(f.lastLine(note), "지난 송금이 처리되었습니다 (" + txid + ")");
}

// Out, and in as another account: the sticker shows that account's wallet before any press pays
// from it, whether the press comes before the session's change was looked at or after.
TEST(Wallet, APressPaysOnlyFromTheAccountTheStickerShows) {
    for (const bool pressFirst : {true, false}) {
        SCOPED_TRACE(pressFirst ? "pressed at once" : "pressed after the change was seen");
        WalletFixture f;
        StickyController* note = f.openWallet();
        f.logOut();
        f.clock.advance(0);
        EXPECT_EQ(f.line(note, "잔액:"), walletLoginLine);
        f.logIn("kim", "T-kim");
        if (pressFirst) {
            featureSetLine(note, "받는이:", "받는이: amy");
            featureSetLine(note, "금액:", "금액: 10");
            ASSERT_TRUE(f.click(note, "<보내기>"));
            EXPECT_EQ(f.lastLine(note), "계정이 바뀌어 잔액을 새로 불러옵니다 — 확인한 뒤 다시 누르세요");
        }
        f.clock.advance(0);
        EXPECT_TRUE(waitUntil([&] { return f.line(note, "잔액:") == "잔액: LMR 100 · Qira 0"; }, 10000));
        EXPECT_EQ(f.line(note, "계정:"), "계정: kim");
        if (!pressFirst) {
            // The form was typed for amy: the first press says whose money it is now, and pays nothing.
            featureSetLine(note, "받는이:", "받는이: amy");
            featureSetLine(note, "금액:", "금액: 10");
            ASSERT_TRUE(f.click(note, "<보내기>"));
            EXPECT_EQ(f.lastLine(note),
                      "계정이 kim(으)로 바뀌어 보내지 않았습니다 — 받는이와 금액을 확인한 뒤 다시 누르세요");
        }
        EXPECT_TRUE(f.messenger.sendBodies().isEmpty());
        f.send(note, "amy", "10");
        EXPECT_EQ(f.messenger.sendBodies().value(0).value("token"), QJsonValue("T-kim"));
        EXPECT_EQ(f.lastLine(note), "보냄 → amy 10 LMR ✓");
    }
}

// After a log-in no press pays until the sticker shows that account's balances: a slow balance
// service, then one that fails, keeps every press refused with the reason; only the shown balances
// let it pay. "계정이 바뀌어" is said only when the account is another than the one shown before.
TEST(Wallet, NoPressPaysUntilTheAccountsBalancesAreShown) {
    const FakeReply failing = FakeReply::html(502, "<html>bad gateway</html>").delayed(300);
    const QString changed = QStringLiteral("계정이 바뀌어 잔액을 새로 불러옵니다 — 확인한 뒤 다시 누르세요");
    const QString loading = QStringLiteral("잔액을 불러오는 중입니다 — 잔액이 보인 뒤 다시 누르세요");
    const QString failed =
        QStringLiteral("잔액을 불러오지 못해 보내지 않았습니다 — 다시 불러옵니다, 확인한 뒤 다시 누르세요");
    struct Case {
        const char* name;
        const char* id;
        const char* token;
        const char* balance; // the line once the account's balances are shown
        QString whileLoading;
    } cases[] = {
        {"another account", "kim", "T-kim", "잔액: LMR 100 · Qira 0", changed},
        {"the same account again", "amy", "T-amy", "잔액: LMR 5000 · Qira 7", loading},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalletFixture f;
        StickyController* note = f.openWallet();
        f.logOut();
        f.clock.advance(0);
        f.messenger.scriptBalanceReplies({failing, failing});
        f.logIn(c.id, c.token);
        f.clock.advance(0);
        featureSetLine(note, "받는이:", "받는이: bob");
        featureSetLine(note, "금액:", "금액: 10");
        const auto press = [&] {
            EXPECT_TRUE(f.click(note, "<보내기>"));
            return f.lastLine(note);
        };
        const auto failedAnswer = [&] {
            EXPECT_TRUE(waitUntil([&] { return f.line(note, "잔액:").startsWith("잔액: 조회 실패"); }, 5000));
        };
        EXPECT_EQ(press(), c.whileLoading) << "before the balances came";
        EXPECT_EQ(press(), c.whileLoading) << "again, while they are on their way";
        failedAnswer();
        EXPECT_EQ(press(), failed) << "after a failed answer";
        featureSetLine(note, "잔액:", "잔액: (조회 중…)");
        failedAnswer();
        EXPECT_EQ(press(), failed) << "after the second failure";
        EXPECT_TRUE(waitUntil([&] { return f.line(note, "잔액:") == QString::fromUtf8(c.balance); }, 5000));
        EXPECT_EQ(f.server.requests("vesk", "/api/wallet").size(), 4)
            << "one request per refusal, none piled up";
        EXPECT_TRUE(f.messenger.sendBodies().isEmpty());
        f.send(note, "bob", "10");
        EXPECT_EQ(f.messenger.sendBodies().value(0).value("token"), QJsonValue(QString::fromUtf8(c.token)));
        EXPECT_EQ(f.lastLine(note), "보냄 → bob 10 LMR ✓");
    }
}

// A log-in through the log-in sticker: the id comes first and the messenger token a turn later. The
// wallet shows the account's balances once the token is there and pays from it, for another account
// and for the same one after a log-out.
TEST(Wallet, ALogInThroughTheLogInStickerReloadsTheWallet) {
    struct Case {
        const char* name;
        const char* id;
        const char* balance;
    } cases[] = {
        {"another account", "kim", "잔액: LMR 100 · Qira 0"},
        {"the same account after a log-out", "amy", "잔액: LMR 5000 · Qira 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalletFixture f;
        const FormServices savedForms = formServices();
        FormServices forms;
        forms.identity = {
            f.server.serviceBase("idp"), f.server.serviceBase("memo"), f.server.serviceBase("vesk"), {}};
        forms.memo = {f.server.serviceBase("memo"), {}};
        forms.vesk = {f.server.serviceBase("vesk")};
        forms.feed = {f.server.serviceBase("feed")};
        forms.clock = &f.clock;
        formServices() = forms;
        f.messenger.extend([](const ReceivedRequest& r,
                              const std::optional<QString>&) -> std::optional<FakeReply> {
            if (!r.path.endsWith("/api/auth/login")) return std::nullopt;
            const QString id = r.jsonBody().value("id").toString();
            return FakeReply::json(
                       200,
                       QJsonObject{
                           {"ok", true}, {"id", id}, {"token", "T-" + id}, {"name", id}, {"role", "member"}})
                .delayed(200);
        });
        StickyController* note = f.openWallet();
        StickyController* login = makeLoginSticker(&f.app, {0, 0, 240, 220}, nowSeconds());
        f.app.notes.append(login);
        f.logOut();
        f.clock.advance(0);
        featureSetLine(note, "잔액:", "잔액: (조회 중…)");
        loginModeFinish(login, QString::fromUtf8(c.id), "pw", "memo-token");
        f.clock.advance(0);
        EXPECT_TRUE(
            waitUntil([&] { return LumoraSession::shared().token == "T-" + QString::fromUtf8(c.id); }, 5000));
        f.clock.advance(0);
        EXPECT_TRUE(waitUntil([&] { return f.line(note, "잔액:") == QString::fromUtf8(c.balance); }, 5000))
            << f.line(note, "잔액:").toStdString();
        EXPECT_EQ(f.line(note, "계정:"), "계정: " + QString::fromUtf8(c.id));
        if (QByteArray(c.id) != "amy") {
            featureSetLine(note, "받는이:", "받는이: bob");
            featureSetLine(note, "금액:", "금액: 10");
            ASSERT_TRUE(f.click(note, "<보내기>"));
            EXPECT_TRUE(f.lastLine(note).startsWith("계정이 kim(으)로 바뀌어 보내지 않았습니다"));
        }
        f.send(note, "bob", "10");
        EXPECT_EQ(f.lastLine(note), "보냄 → bob 10 LMR ✓");
        formServices() = savedForms;
    }
}

// "auth": the messenger token goes (memory and keychain), each refusal rewrites the status and the
// balance line, the toast and the log-in window come once; a late refusal after a new log-in
// changes nothing.
TEST(Wallet, ExpiredSession) {
    WalletFixture f;
    KCBundle::set("token", "T-amy");
    KCBundle::set("lumoraId", "amy");
    StickyController* note = f.openWallet();
    f.messenger.expireToken("T-amy");
    f.send(note, "kim", "10");
    EXPECT_EQ(f.lastLine(note), veskExpiredStatus);
    EXPECT_EQ(f.line(note, "잔액:"), walletLoginLine);
    EXPECT_FALSE(LumoraSession::shared().token);
    EXPECT_EQ(LumoraSession::shared().lumoraId, "amy");
    EXPECT_FALSE(KCBundle::get("token"));
    EXPECT_EQ(KCBundle::get("lumoraId"), "amy");
    // The second refusal of the same token: the lines again, no second toast or window.
    featureSetStatus(note, "대기");
    featureSetLine(note, "잔액:", "잔액: LMR 1");
    veskSessionExpired(note, "T-amy");
    EXPECT_EQ(f.lastLine(note), veskExpiredStatus);
    EXPECT_EQ(f.line(note, "잔액:"), walletLoginLine);
    EXPECT_EQ(f.toasts, QStringList{veskExpiredToast});
    EXPECT_EQ(f.app.loginShown, 1);
    // A new log-in, then a late refusal of the old token.
    f.logIn("amy", "T-amy-2");
    KCBundle::set("token", "T-amy-2");
    featureSetStatus(note, "대기");
    veskSessionExpired(note, "T-amy");
    EXPECT_EQ(LumoraSession::shared().token, "T-amy-2");
    EXPECT_EQ(KCBundle::get("token"), "T-amy-2");
    EXPECT_EQ(f.lastLine(note), "대기");
    // An ordinary note (a send from the social windows) keeps its text.
    StickyController* plain = f.app.add("p", "내 메모\n둘째 줄");
    veskSessionExpired(plain, "T-amy-2");
    EXPECT_EQ(f.text(plain), "내 메모\n둘째 줄");
    EXPECT_FALSE(LumoraSession::shared().token);
}

// The sticker names the account whose balances it shows and whose money a press sends, and its status
// line follows the session. Out and in as another account with an amount typed for the first: the
// account line and the status say so, and the press pays nothing until the user has been told; typing
// after the change makes the form the new account's. Out and in as the same account: no stale log-out
// line, and the form stays its own.
TEST(Wallet, TheStickerNamesItsAccountAndFollowsTheSession) {
    const QString changedShown =
        QStringLiteral("계정이 바뀌었습니다 — 이제 이 계정의 잔액입니다, 보낼 내용을 확인하세요");
    const QString refused =
        QStringLiteral("계정이 kim(으)로 바뀌어 보내지 않았습니다 — 받는이와 금액을 확인한 뒤 다시 누르세요");
    struct Case {
        const char* name;
        const char* id;
        const char* token;
        bool typedAfter;    // the user edits the amount after the change showed
        const char* status; // once the new balances show
        const char* afterPress;
    } cases[] = {
        {"another account, the amount typed before", "kim", "T-kim", false, "", ""},
        {"another account, the amount typed again after", "kim", "T-kim", true, "", "보냄 → bob 10 LMR ✓"},
        {"the same account", "amy", "T-amy", false, "대기 중 — 받는이와 금액을 입력하세요",
         "보냄 → bob 10 LMR ✓"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalletFixture f;
        StickyController* note = f.openWallet();
        EXPECT_EQ(f.line(note, "계정:"), "계정: amy");
        featureSetLine(note, "받는이:", "받는이: bob");
        featureSetLine(note, "금액:", "금액: 10");
        f.logOut();
        f.clock.advance(0);
        EXPECT_EQ(f.line(note, "계정:"), "계정: 로그인 필요");
        EXPECT_EQ(f.lastLine(note), "로그아웃됨 — <로그인>으로 다시 로그인");
        f.messenger.scriptBalanceReplies({FakeReply::json(200, R"({"ok":true,"LMR":100})").delayed(300)});
        f.logIn(c.id, c.token);
        f.clock.advance(0);
        EXPECT_EQ(f.lastLine(note), "로그인됨 — 잔액을 불러오는 중…") << "no log-out line while logged in";
        EXPECT_TRUE(waitUntil([&] { return f.line(note, "잔액:").startsWith("잔액: LMR 100"); }, 5000));
        EXPECT_EQ(f.line(note, "계정:"), "계정: " + QString::fromUtf8(c.id));
        const QString status = *c.status ? QString::fromUtf8(c.status) : changedShown;
        EXPECT_EQ(f.lastLine(note), status);
        if (c.typedAfter) {
            // An edit as the user makes one, in the text view.
            QTextCursor cursor(note->textView->document());
            const int at = int(f.text(note).indexOf("금액: 10") + QStringLiteral("금액: 10").size());
            cursor.setPosition(at);
            note->textView->setTextCursor(cursor);
            QTest::keyClick(note->textView, Qt::Key_Backspace);
            QTest::keyClicks(note->textView, "0");
            ASSERT_EQ(f.line(note, "금액:"), "금액: 10");
        }
        const qsizetype sends = f.messenger.sendBodies().size();
        ASSERT_TRUE(f.click(note, "<보내기>"));
        if (!*c.afterPress) {
            EXPECT_EQ(f.lastLine(note), refused);
            EXPECT_EQ(f.messenger.sendBodies().size(), sends) << "nothing paid from the new account unseen";
            f.send(note, "bob", "10"); // pressed again, now told
            EXPECT_EQ(f.lastLine(note), "보냄 → bob 10 LMR ✓");
        } else {
            EXPECT_TRUE(waitUntil([&] { return !note->feature->busy; }, 10000));
            f.settle();
            EXPECT_EQ(f.lastLine(note), QString::fromUtf8(c.afterPress));
        }
        EXPECT_EQ(f.messenger.sendBodies().value(0).value("token"), QJsonValue(QString::fromUtf8(c.token)));
    }
}

// The watch in virtual time: out and in within a tick is no change; out, or another account, resets
// once; a reply to a request made before the reset changes nothing.
TEST(Wallet, LogOutWatch) {
    WalletFixture f;
    StickyController* note = f.openWallet();
    const QString shown = f.text(note);
    f.logOut();
    f.logIn("amy", "T-amy");
    f.clock.advance(1.5);
    EXPECT_EQ(f.text(note), shown);
    // The same id again: nothing.
    f.logIn("amy", "T-amy-2");
    f.clock.advance(3);
    EXPECT_EQ(f.text(note), shown);
    // Another account: amy's balances go, and the status line names no log-out while kim is logged in.
    f.logIn("kim", "T-kim");
    f.clock.advance(1.5);
    EXPECT_FALSE(f.text(note).contains("5000"));
    EXPECT_NE(f.lastLine(note), "로그아웃됨 — <로그인>으로 다시 로그인");
    // A balance asked before a reset arrives after it.
    featureSetStatus(note, "대기");
    f.messenger.scriptBalanceReplies({FakeReply::json(200, R"({"ok":true,"LMR":777})").delayed(300)});
    walletRefresh(note);
    QTest::qWait(50);
    f.logOut();
    f.clock.advance(1.5);
    const QString reset = f.text(note);
    EXPECT_TRUE(f.server.waitForRequests(f.server.requestCount(), 100));
    QTest::qWait(600);
    EXPECT_EQ(f.text(note), reset);
    EXPECT_FALSE(f.text(note).contains("777"));
    // Opening a second kind installs no second watch: still one reset per change.
    f.logIn("amy", "T-amy");
    f.clock.advance(1.5);
    f.open(StickerFeatureKind::village);
    featureSetStatus(note, "대기");
    f.logOut();
    f.clock.advance(1.5);
    EXPECT_EQ(f.lastLine(note), "로그아웃됨 — <로그인>으로 다시 로그인");
}

// The watch wakes the process only when the session changes: no timer with a sticker open or after
// the last one closed, and the session's own log-out or change of account reaches the stickers at the
// next turn of the event loop.
TEST(Wallet, TheWatchHearsTheSessionInsteadOfPolling) {
    WalletFixture f;
    LumoraSession& session = LumoraSession::shared();
    session.save("amy", "T-amy", "에이미", "user");
    const qsizetype idle = f.clock.pending();
    StickyController* note = f.openWallet();
    EXPECT_TRUE(f.app.featureWatch.running());
    EXPECT_EQ(f.clock.pending(), idle) << "no timer while a sticker is open";

    struct Case {
        const char* name;
        std::function<void()> change;
        bool reset;
    } cases[] = {
        {"log-out", [&] { session.clear(); }, true},
        {"log-in from logged out", [&] { session.save("amy", "T-amy", "에이미", "user"); }, false},
        {"the same account again", [&] { session.save("amy", "T-amy-2", "에이미", "user"); }, false},
        {"another account", [&] { session.adoptId("kim"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        featureSetStatus(note, "대기");
        c.change();
        EXPECT_EQ(f.lastLine(note), "대기") << "the caller's own step ends first";
        f.clock.advance(0);
        EXPECT_EQ(f.lastLine(note), c.reset ? "로그아웃됨 — <로그인>으로 다시 로그인" : "대기");
    }

    f.app.closeFeatureNote(note);
    EXPECT_FALSE(f.app.featureWatch.running());
    EXPECT_EQ(f.clock.pending(), idle);
    session.clear();
    f.clock.advance(0);
    EXPECT_EQ(f.clock.pending(), idle);
    // The next sticker starts it again, from the session as it is then.
    session.save("kim", "T-kim", "김", "user");
    StickyController* again = f.open(StickerFeatureKind::wallet);
    EXPECT_TRUE(f.app.featureWatch.running());
    session.clear();
    f.clock.advance(0);
    EXPECT_EQ(f.lastLine(again), "로그아웃됨 — <로그인>으로 다시 로그인");
}

// A log-out while a transfer is in flight: the sticker is free at once, and the transfer's outcome
// still shows when it comes.
TEST(Wallet, TransferOutcomeShowsAfterAReset) {
    WalletFixture f;
    StickyController* note = f.openWallet();
    f.messenger.scriptSends({{FakeMessenger::SendFault::none, {}, 400}});
    featureSetLine(note, "받는이:", "받는이: kim");
    featureSetLine(note, "금액:", "금액: 10");
    ASSERT_TRUE(f.click(note, "<보내기>"));
    ASSERT_TRUE(note->feature->busy);
    f.logOut();
    f.app.featureResetAllOnLogout();
    EXPECT_FALSE(note->feature->busy);
    EXPECT_EQ(f.lastLine(note), "로그아웃됨 — <로그인>으로 다시 로그인");
    ASSERT_TRUE(waitUntil([&] { return f.lastLine(note).endsWith("✓"); }, 10000));
    EXPECT_EQ(f.lastLine(note), "보냄 → kim 10 LMR ✓");
    EXPECT_EQ(f.line(note, "잔액:"), walletLoginLine);
    EXPECT_EQ(f.messenger.debits(), 1);
}

// "<로그아웃>" of the log-in sticker resets every sticker at once, without waiting for the watch; the
// menu's items open their kinds.
TEST(Wallet, LogInStickerLogOutResetsAtOnce) {
    WalletFixture f;
    StickyController* note = f.openWallet();
    StickyController* login = makeLoginSticker(&f.app, {0, 0, 240, 220}, nowSeconds());
    f.app.notes.append(login);
    const auto rect = featureTokenRect(note, "<보내기>"); // the wallet's form is intact
    ASSERT_TRUE(rect);
    ASSERT_TRUE(formTokenRect(login->textView, "<로그아웃>"));
    EXPECT_TRUE(loginExtraHandleClick(login, formTokenRect(login->textView, "<로그아웃>")->center()));
    EXPECT_FALSE(LumoraSession::shared().lumoraId);
    EXPECT_EQ(f.lastLine(note), "로그아웃됨 — <로그인>으로 다시 로그인");
    EXPECT_EQ(f.line(note, "잔액:"), walletLoginLine);
    ASSERT_TRUE(f.click(note, "<로그인>"));
    EXPECT_EQ(f.app.loginShown, 2); // the log-in sticker's own fresh form, then the wallet's token
    f.app.performMenuCommand(MenuCommand::openChatSticker, 0, Qt::NoModifier);
    EXPECT_TRUE(findFeatureSticker(f.app.notes, StickerFeatureKind::chat));
}

TEST(Wallet, RemoteKeysRule) {
    EXPECT_EQ(featureKeysValid("a", "b", "c"), 1);
    EXPECT_EQ(featureKeysValid("a", " \t ", "c"), -1);
    EXPECT_EQ(featureKeysValid("", "b", "c"), -1);
}
