// What the push scan and the pull leave out when nothing changed still happens once something did.
#include "account/cloud_sync.h"
#include "notes/note_views.h"
#include "notes/space_bridge.h"
#include "notes/sticky_controller.h"
#include "platform/desktops_fake.h"
#include "support/fake_memo_cloud.h"
#include "support/fake_service_server.h"
#include "support/manual_clock.h"
#include "support/sync_device.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTextCursor>
#include <gtest/gtest.h>

namespace {

class SkippedWork : public testing::Test {
protected:
    void SetUp() override {
        cloud.setClock([this] { return clock.now(); });
        dev = std::make_unique<SyncDevice>(cloud, clock, dirA.path());
        dev->logIn("u1");
    }
    void TearDown() override {
        waitUntil([] { return false; }, 30); // fire-and-forget registry calls land before the cloud goes
    }
    SyncDevice& other() {
        if (!devB) {
            devB = std::make_unique<SyncDevice>(cloud, clock, dirB.path());
            devB->session = dev->session;
        }
        return *devB;
    }
    static void pull(SyncDevice& d) {
        d.sync->pullMerge();
        ASSERT_TRUE(d.settle());
    }
    static void push(SyncDevice& d) {
        d.sync->pushAll();
        ASSERT_TRUE(d.settle());
    }
    // Push requests that carried the note, under any key.
    int pushesOf(const QString& id) const {
        int n = 0;
        for (const ReceivedRequest& r : server.requests("memo", "/api/merge")) {
            if (r.method != "POST") continue;
            for (const QJsonValue& item : r.jsonBody().value("items").toArray())
                if (item.toObject().value("id").toString() == id) ++n;
        }
        return n;
    }

    FakeServiceServer server;
    FakeMemoCloud cloud{server};
    ManualClock clock{nowSeconds()};
    QTemporaryDir dirA, dirB;
    std::unique_ptr<SyncDevice> dev, devB;
};

// Every way a signed note changes what it sends is still pushed, however it was made.
TEST_F(SkippedWork, EveryChangeOfASignedNoteIsPushed) {
    // Desktops only where a case needs them: a fake cannot tell when they change, so with it every
    // scan signs every note again.
    std::optional<FakeDesktops> desktops;
    struct Case {
        const char* name;
        std::function<void(SyncDevice&, StickyController*)> change;
        const char* field; // what the cloud then holds differently
        bool onDesktops = false;
    };
    const Case cases[] = {
        {"typed", [](SyncDevice& d, StickyController* c) { d.type(c, "a\nb"); }, "text"},
        {"edited at the caret",
         [](SyncDevice&, StickyController* c) {
             QTextCursor at(c->textView->document());
             at.movePosition(QTextCursor::End);
             at.insertText(QStringLiteral("!"));
         },
         "text"},
        {"written by the application", [](SyncDevice&, StickyController* c) { c->setApplicationText("앱"); },
         "text"},
        {"colour", [](SyncDevice&, StickyController* c) { c->applyColor({0.2, 0.4, 0.6, 1}); }, "r"},
        {"font size", [](SyncDevice&, StickyController* c) { c->setFontSize(30); }, "fontSize"},
        {"link", [](SyncDevice&, StickyController* c) { c->links.insert(QStringLiteral("OTHER")); }, "links"},
        {"moved", [](SyncDevice&, StickyController* c) { c->setFrameProgrammatically({160, 100, 240, 200}); },
         "offsetX"},
        {"resized", [](SyncDevice&, StickyController* c) { c->setFrameProgrammatically({100, 100, 300, 200}); },
         "width"},
        {"rolled up", [](SyncDevice&, StickyController* c) { c->toggleCollapse(); }, "collapsed"},
        {"desktop from the menu",
         [](SyncDevice&, StickyController* c) {
             ASSERT_TRUE(CGSSpaceBridge::moveWindow(c->windowNumber(), 3));
             c->spaceID = 3;
             c->spaceOrderIndex = 2;
         },
         "spaceID", true},
        {"desktop moved by the window manager",
         [&desktops](SyncDevice&, StickyController* c) { desktops->windows.insert(quint64(c->window->winId()), 1); },
         "spaceID", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("C%1").arg(n++);
        StickyController* note = dev->add(id, "a");
        if (c.onDesktops && !desktops) desktops.emplace();
        if (desktops) desktops->windows.insert(quint64(note->window->winId()), 0);
        pull(*dev);
        push(*dev);
        push(*dev);
        ASSERT_EQ(pushesOf(id), 1) << "signed and unchanged: sent once";
        const QJsonObject before = cloud.item("u1", "sticky", id);

        c.change(*dev, note);
        push(*dev);
        EXPECT_EQ(pushesOf(id), 2);
        EXPECT_NE(cloud.item("u1", "sticky", id).value(c.field), before.value(c.field));
        push(*dev);
        EXPECT_EQ(pushesOf(id), 2) << "and not again";
    }
}

// A reply the same as the last one of its set is merged again when what it met here changed.
TEST_F(SkippedWork, TheSameReplyIsMergedAgainOnceSomethingHereChanged) {
    StickyController* mine = dev->add("N", "a");
    pull(*dev);
    push(*dev);
    SyncDevice& b = other();
    pull(b);
    b.type(b.note("N"), "a\nb");
    push(b);

    // Typed in while the other computer's line came: left alone, and the same reply later brings it.
    dev->focus(mine);
    pull(*dev);
    pull(*dev);
    EXPECT_EQ(mine->textView->text(), "a");
    dev->blur();
    pull(*dev);
    EXPECT_EQ(mine->textView->text(), "a\nb");

    // A set taken off the screen and shown again: its notes come back from a reply like the last.
    dev->loadedSets = {"Work"};
    b.loadedSets = {"Work"};
    b.add("W", "work", QStringLiteral("Work"));
    pull(b);
    push(b);
    pull(*dev);
    ASSERT_TRUE(dev->note("W"));
    dev->sync->unloadSetFromScreen("Work");
    dev->loadedSets = {};
    ASSERT_TRUE(dev->settle());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dev->note("W"));
    dev->add("M", "new here");
    dev->loadedSets = {"Work"};
    pull(*dev);
    ASSERT_TRUE(dev->note("W"));
    EXPECT_EQ(dev->note("W")->textView->text(), "work");
}

} // namespace
