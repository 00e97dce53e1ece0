#include "support/fake_service_server.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

// The fake server itself: two requests on one kept-alive connection, one with a chunked body and
// one with Content-Length, both read whole and both answered in order.
TEST(FakeServiceServer, ChunkedAndSizedBodiesOnOneConnection) {
    FakeServiceServer server;
    server.route("memo", "POST", "/api/merge", {FakeReply::json(200, QByteArray(R"({"ok":true})"))});
    server.route("feed", "POST", "/api/merge", {FakeReply::html(500, "<p>feed</p>")});

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write("POST /memo/api/merge?key=a%20b HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                 "5\r\n{\"a\":\r\n3;ext=1\r\n12}\r\n0\r\n\r\n");
    socket.write("POST /feed/api/merge HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nbody");
    socket.flush();

    QByteArray received;
    ASSERT_TRUE(waitUntil(
        [&] {
            socket.waitForReadyRead(10);
            received += socket.readAll();
            return received.count("HTTP/1.1 ") == 2 && received.endsWith("<p>feed</p>");
        },
        3000))
        << received.toStdString();
    EXPECT_TRUE(received.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(received.contains("HTTP/1.1 500 "));

    const auto memo = server.requests("memo", "/api/merge");
    ASSERT_EQ(memo.size(), 1);
    EXPECT_EQ(memo[0].query, "key=a%20b");
    EXPECT_EQ(memo[0].body, R"({"a":12})");
    EXPECT_EQ(memo[0].header("transfer-encoding"), "chunked");
    const auto feed = server.requests("feed", "/api/merge");
    ASSERT_EQ(feed.size(), 1);
    EXPECT_EQ(feed[0].body, "body");
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_LE(memo[0].receivedAtMs, feed[0].receivedAtMs);
}
