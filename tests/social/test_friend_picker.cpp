/*
 * Drives the friend picker against the fixture's fake messenger and counts the callbacks it makes.
 * The fixture's factory wires the picker's three callbacks to shared counters, and the tests reach
 * into the controller behind the returned interface to tap rows, type a filter or close the
 * window. The list arrives asynchronously after show(), so a test has to wait for it before it
 * taps a row. From then on the full list and the filtered one are separate, and taps count in the
 * filtered one.
 */
#include "social/friend_picker_window.h"
#include "social_fixture.h"

#include <QLineEdit>
#include <QPushButton>

class FriendPickerTest : public SocialTest {
protected:
    int picks = 0, auths = 0, closes = 0;
    QString picked;
    // The user's id goes in with blanks around it, so the picker has to trim before it can leave
    // the user out of the list. The callbacks capture the fixture, so a picker must not outlive
    // the test that made it.
    std::unique_ptr<FriendPicker> make(const QString& filter = {}) {
        return FriendPicker::make({FakeSocialMessenger::tokenOf("me"), " me ", filter,
                                   [this](const LumoraUser& u) {
                                       ++picks;
                                       picked = u.id;
                                   },
                                   [this] { ++auths; }, [this] { ++closes; }});
    }
    int calls() const { return picks + auths + closes; }
};

TEST_F(FriendPickerTest, EveryWayOutCallsAtMostOneCallbackOnce) {
    // Of the four entries two survive: " me\t" trims to the user's own id and "  " trims to
    // nothing, which leaves kcs and bob.
    vesk.setFriendListReply("me", {QJsonObject{{"id", " me\t"}, {"name", "나"}}, QJsonObject{{"id", "  "}, {"name", "빈"}},
                                   QJsonObject{{"id", "kcs"}, {"name", "김철수"}},
                                   QJsonObject{{"id", "bob"}, {"name", "밥"}}});
    struct Case {
        const char* name;
        std::function<void(FriendPickerController*)> end;
        int picks, closes;
    } cases[] = {
        {"a pick, then the window closed", [](FriendPickerController* p) { p->pickTapped(0); p->window->close(); }, 1, 0},
        {"a pick twice", [](FriendPickerController* p) { p->pickTapped(0); p->pickTapped(1); }, 1, 0},
        {"a row outside the list", [](FriendPickerController* p) { p->pickTapped(5); p->pickTapped(-1); }, 0, 0},
        {"the user's close, twice", [](FriendPickerController* p) { p->window->close(); p->window->close(); }, 0, 1},
        {"the log-out reset, then a close", [](FriendPickerController* p) { p->close(); p->window->close(); p->pickTapped(0); }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        picks = auths = closes = 0;
        // "ㄱ" is the initial consonant of 김철수 and not of 밥, so the filter keeps kcs alone out of
        // the two friends.
        auto picker = make("ㄱ");
        auto* p = dynamic_cast<FriendPickerController*>(picker.get());
        ASSERT_TRUE(p);
        EXPECT_EQ(p->filterField->text(), "ㄱ");
        p->show();
        ASSERT_TRUE(waitFor([&] { return p->friends.size() == 2; })) << "neither the user nor a blank id";
        EXPECT_EQ(p->statusLabel->text(), "친구 2명");
        ASSERT_EQ(p->shown.size(), 1) << "the initial filter applies at once";
        EXPECT_EQ(p->shown.first().id, "kcs");
        c.end(p);
        EXPECT_EQ(picks, c.picks);
        EXPECT_EQ(closes, c.closes);
        EXPECT_EQ(auths, 0);
        // The case with rows outside the list expects no callback and so does the log-out case;
        // this line tells them apart, since the window stays up exactly as long as the picker is
        // unfinished.
        EXPECT_EQ(p->window->isVisible(), !p->finished());
        // The loop resets the counters but not the picked id, so the id means something only in a
        // case that picks.
        if (c.picks) {
            EXPECT_EQ(picked, "kcs");
        }
    }
}

TEST_F(FriendPickerTest, NoFriendsAndAFailedList) {
    vesk.setFriendListReply("me", {});
    auto picker = make();
    auto* p = static_cast<FriendPickerController*>(picker.get());
    p->show();
    ASSERT_TRUE(waitFor([&] { return p->statusLabel->text() == "친구가 없습니다 — 벡에서 친구를 추가하세요"; }));
    EXPECT_EQ(SocialUi::rowCount(p->listBox), 0);
    // The twist hits the next list request, so a second picker is needed to meet it. A refused
    // list leaves that picker open and calls nothing, not even the auth callback.
    vesk.twistNext("/api/friend/list", FakeSocialMessenger::Twist::refuse);
    auto again = make();
    auto* q = static_cast<FriendPickerController*>(again.get());
    q->show();
    ASSERT_TRUE(waitFor([&] { return q->statusLabel->text() == "친구목록 조회 실패"; }));
    EXPECT_EQ(calls(), 0);
    EXPECT_FALSE(q->finished());
}

TEST_F(FriendPickerTest, RowsFollowEveryKeystroke) {
    auto picker = make();
    auto* p = static_cast<FriendPickerController*>(picker.get());
    p->show();
    ASSERT_TRUE(waitFor([&] { return p->shown.size() == 2; }));
    QTest::keyClicks(p->filterField, "b");
    ASSERT_EQ(p->shown.size(), 1);
    p->pickTapped(0);
    EXPECT_EQ(picked, "bob") << "row tags index the filtered list";
}

// A name from elsewhere labels a button as it is: "&Mallory" shows its "&" and gives the window no
// Alt shortcut.
TEST_F(FriendPickerTest, ANameWithAnAmpersandIsNoShortcut) {
    vesk.addUser("mallory", "&Mallory");
    vesk.befriend("me", "mallory");
    auto picker = make();
    auto* p = static_cast<FriendPickerController*>(picker.get());
    p->show();
    ASSERT_TRUE(waitFor([&] { return p->shown.size() == 3; }));
    // Undoes Qt's mnemonic marking: "&&Mallory" gives "&Mallory", while "&Mallory" would give
    // "Mallory". An "&" at the very end stops the loop before it reads past the text.
    const auto shownText = [](const QString& label) { // as the button draws it
        QString out;
        for (qsizetype i = 0; i < label.size(); ++i) {
            if (label[i] == '&' && ++i >= label.size()) break;
            out += label[i];
        }
        return out;
    };
    QPushButton* mallory = nullptr;
    // The lower-case search matches the id part "@mallory", not the name, so the button is found
    // however the name's "&" was written.
    for (QPushButton* b : p->window->findChildren<QPushButton*>())
        if (b->text().contains("mallory")) mallory = b;
    ASSERT_TRUE(mallory);
    EXPECT_EQ(shownText(mallory->text()), "&Mallory  @mallory");
    EXPECT_TRUE(mallory->shortcut().isEmpty());
    QTest::keyClick(p->window, Qt::Key_M, Qt::AltModifier);
    EXPECT_EQ(picks, 0);
}
