#include "core/app_paths.h"
#include "core/transfer_press.h"
#include "core/unsettled_transfers.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace {

using UnsettledTransfers::Reading;

unsigned modeOf(const QString& path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0xFFFF;
    return st.st_mode & 07777;
}

QString key(const WalletIntent& intent) {
    const auto k = UnsettledTransfers::newKey(intent);
    EXPECT_TRUE(k.ok());
    return k.ok() ? k.value() : QString();
}

QStringList keys() {
    QStringList out;
    for (const auto& e : UnsettledTransfers::read().entries)
        out << e.key;
    return out;
}

} // namespace

// Every transfer sent gets its own key, on disk before it is handed out, in the form earlier files
// have; it leaves only when its transfer settles or the user checked it, and every listener hears of a
// settlement while its owner lives.
TEST(UnsettledTransfers, EveryKeyStaysUntilItsTransferIsSettledOrChecked) {
    const WalletIntent ten{"me", "bob", 10, "ZEB", ""};
    const QString first = key(ten);
    EXPECT_TRUE(QRegularExpression("^[0-9A-F-]{36}$").match(first).hasMatch());
    EXPECT_EQ(modeOf(UnsettledTransfers::path()), 0600u);
    const QString again = key(ten);
    EXPECT_NE(again, first) << "a new transfer of the same intent is another transfer";
    const QString twenty = key({"me", "bob", 20, "ZEB", ""});
    EXPECT_EQ(UnsettledTransfers::latestFor(UnsettledTransfers::read(), ten)->key, again);
    WalletIntent other = ten;
    other.account = "other";
    EXPECT_FALSE(UnsettledTransfers::latestFor(UnsettledTransfers::read(), other));

    // What a restart (or the earlier code) reads: the file alone.
    const QJsonObject stored = QJsonDocument::fromJson(readFile(UnsettledTransfers::path()))
                                   .object()
                                   .value("transfers")
                                   .toArray()
                                   .at(0)
                                   .toObject();
    EXPECT_EQ(stored, (QJsonObject{{"account", "me"},
                                   {"to", "bob"},
                                   {"amount", "10"},
                                   {"asset", "ZEB"},
                                   {"memo", ""},
                                   {"idem", first}}));

    QList<UnsettledTransfers::Settlement> heard;
    auto owner = std::make_unique<QObject>();
    UnsettledTransfers::onSettled(owner.get(), [&](const UnsettledTransfers::Settlement& s) { heard << s; });
    UnsettledTransfers::settled({"not-this-one", QStringLiteral("tx-0"), {}, {}});
    EXPECT_EQ(keys(), (QStringList{first, again, twenty}));
    UnsettledTransfers::settled({first, QStringLiteral("tx-1"), {}, {}});
    EXPECT_EQ(keys(), (QStringList{again, twenty}));
    ASSERT_EQ(heard.size(), 2);
    EXPECT_EQ(heard[1].txid, "tx-1");
    UnsettledTransfers::forget({again});
    EXPECT_EQ(keys(), QStringList{twenty});
    owner.reset();
    UnsettledTransfers::settled({twenty, std::nullopt, "insufficient", {}});
    EXPECT_EQ(heard.size(), 2) << "a listener goes with its owner";
    EXPECT_TRUE(keys().isEmpty());
}

// A file that holds no store is set aside and said so; one that cannot be opened is never
// overwritten and gives no key (reading failed); a store that cannot be written gives no key
// (saving failed), and a settlement it cannot write still holds for the rest of the run.
TEST(UnsettledTransfers, AStoreThatCannotBeUsedNeverSendsBlind) {
    ASSERT_TRUE(AppPaths::makePrivateFolder(AppPaths::appDataDir()));
    const QString path = UnsettledTransfers::path();
    for (const char* bad : {"{", R"({"transfers":[{"to":"bob"}]})", R"({"transfers":{}})"}) {
        SCOPED_TRACE(bad);
        writeFile(path, bad);
        const Reading r = UnsettledTransfers::read();
        EXPECT_EQ(r.problem, Reading::Problem::setAside);
        EXPECT_EQ(readFile(r.aside), QByteArray(bad));
        EXPECT_FALSE(QFile::exists(path));
        QFile::remove(r.aside);
    }

    // In the way of the file, for root too: it cannot be opened.
    ASSERT_TRUE(QDir().mkpath(path + "/inside"));
    EXPECT_EQ(UnsettledTransfers::read().problem, Reading::Problem::unreadable);
    const auto refused = UnsettledTransfers::newKey({"me", "bob", 10, "ZEB", ""});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), UnsettledTransfers::notReadText);
    EXPECT_TRUE(QFileInfo(path + "/inside").isDir()) << "nothing replaced what could not be read";
    ASSERT_TRUE(QDir(path).removeRecursively());

    const QString kept = key({"me", "bob", 10, "ZEB", ""});
    const QByteArray before = readFile(path);
    {
        FileSizeLimit full(0);
        const auto unsaved = UnsettledTransfers::newKey({"me", "bob", 20, "ZEB", ""});
        ASSERT_FALSE(unsaved.ok());
        EXPECT_EQ(unsaved.error(), UnsettledTransfers::notSavedText);
        UnsettledTransfers::settled({kept, QStringLiteral("tx-1"), {}, {}});
        EXPECT_EQ(readFile(path), before);
        EXPECT_TRUE(keys().isEmpty()) << "settled for this run all the same";
    }
    key({"me", "kim", 5, "LMR", ""}); // the next write that lands leaves it out
    EXPECT_EQ(UnsettledTransfers::read().entries.size(), 1);
    EXPECT_FALSE(readFile(path).contains(kept.toLatin1()));
}

TEST(UnsettledTransfers, LaunchNoticeIsTheAccountsAndTellsAStoreThatCouldNotBeUsed) {
    using E = UnsettledTransfers::Entry;
    const char withNul[] = "a\nb\u2028c\0d";
    const QString hostile = QString::fromUtf8(withNul, sizeof withNul - 1);
    const auto entries = [](QList<E> list) {
        Reading r;
        r.entries = std::move(list);
        return r;
    };
    Reading unreadable;
    unreadable.problem = Reading::Problem::unreadable;
    Reading aside;
    aside.problem = Reading::Problem::setAside;
    aside.aside = "/x/unsettled-transfers.json.unusable-17";
    struct Case {
        const char* name;
        Reading reading;
        std::optional<QString> account;
        const char* text;
        QStringList keys;
    } cases[] = {
        {"none", {}, "me", "", {}},
        {"one",
         entries({E{{"me", "bob", 10, "LMR", ""}, "K"}}),
         "me",
         "확인되지 않은 송금이 있습니다: bob 10 LMR — 잔액을 확인하세요",
         {"K"}},
        {"another account's only", entries({E{{"kim", "bob", 10, "LMR", ""}, "K"}}), "me", "", {}},
        {"nobody logged in", entries({E{{"me", "bob", 10, "LMR", ""}, "K"}}), std::nullopt, "", {}},
        {"a recipient that breaks the line",
         entries({E{{"me", hostile, 1, "ZEB", ""}, "K"}}),
         "me",
         "확인되지 않은 송금이 있습니다: a b c\uFFFDd 1 ZEB — 잔액을 확인하세요",
         {"K"}},
        {"more than three of mine among others",
         entries({E{{"me", "a", 1, "ZEB", ""}, "1"}, E{{"kim", "x", 9, "ZEB", ""}, "9"},
                  E{{"me", "b", 2, "ZEB", ""}, "2"}, E{{"me", "c", 3, "ZEB", ""}, "3"},
                  E{{"me", "d", 4, "ZEB", ""}, "4"}}),
         "me",
         "확인되지 않은 송금이 있습니다: a 1 ZEB, b 2 ZEB, c 3 ZEB, 외 1건 — 잔액을 확인하세요",
         {"1", "2", "3", "4"}},
        {"unreadable",
         unreadable,
         std::nullopt,
         "확인되지 않은 송금 기록을 읽지 못했습니다 — 잔액을 확인하세요",
         {}},
        {"set aside",
         aside,
         "me",
         "확인되지 않은 송금 기록이 손상되어 옆에 두었습니다(unsettled-transfers.json.unusable-17) — 잔액을 "
         "확인하세요",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnsettledTransfers::launchNotice(c.reading, c.account), QString::fromUtf8(c.text));
        EXPECT_EQ(UnsettledTransfers::launchKeys(c.reading, c.account), c.keys);
    }
}

// Which key a press sends: the window's own unconfirmed transfer again whatever the store says, a
// match from elsewhere asked about, and nothing when the store cannot be used or the form was paid.
TEST(TransferPress, WhichKeyAPressUses) {
    using K = PressStep::Kind;
    using E = UnsettledTransfers::Entry;
    const WalletIntent ten{"me", "bob", 10, "ZEB", ""};
    WalletIntent elsewhere = ten;
    elsewhere.account = "kim";
    const auto store = [](QList<E> list, Reading::Problem problem = Reading::Problem::none) {
        Reading r;
        r.entries = std::move(list);
        r.problem = problem;
        return r;
    };
    struct Case {
        const char* name;
        std::optional<SentTransfer> sent;
        Reading store;
        PressStep step;
    } cases[] = {
        {"nothing before", std::nullopt, store({}), {K::sendNew, {}, {}}},
        {"its own unconfirmed, still in the store",
         SentTransfer{ten, "A", false},
         store({E{ten, "A"}}),
         {K::resend, "A", {}}},
        {"its own unconfirmed, settled elsewhere",
         SentTransfer{ten, "A", false},
         store({}),
         {K::resend, "A", {}}},
        {"its own unconfirmed, a newer one of the intent",
         SentTransfer{ten, "A", false},
         store({E{ten, "A"}, E{ten, "B"}}),
         {K::resend, "A", {}}},
        {"its own unconfirmed, the store unreadable",
         SentTransfer{ten, "A", false},
         store({}, Reading::Problem::unreadable),
         {K::resend, "A", {}}},
        {"its own paid", SentTransfer{ten, "A", true}, store({}), {K::alreadyPaid, {}, alreadyPaidText}},
        {"from elsewhere (after a change, another window, an earlier run)",
         std::nullopt,
         store({E{ten, "A"}, E{ten, "B"}}),
         {K::ask, "B", {}}},
        {"its own was another intent",
         SentTransfer{{"me", "bob", 20, "ZEB", ""}, "C", false},
         store({E{ten, "A"}}),
         {K::ask, "A", {}}},
        {"another account's", std::nullopt, store({E{elsewhere, "A"}}), {K::sendNew, {}, {}}},
        {"unreadable",
         std::nullopt,
         store({}, Reading::Problem::unreadable),
         {K::notSent, {}, UnsettledTransfers::notReadText}},
        {"set aside",
         std::nullopt,
         store({}, Reading::Problem::setAside),
         {K::notSent, {}, UnsettledTransfers::setAsideText}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pressStep(ten, c.sent, c.store), c.step);
    }
}
