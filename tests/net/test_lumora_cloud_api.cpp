#include "net/lumora_cloud_api.h"
#include "net_probe.h"
#include "support/fake_service_server.h"
#include "support/test_files.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using AttachResult = Result<SharedAttachment, MsgErr>;

CloudEndpoint endpoint(const FakeServiceServer& server) {
    return {server.serviceBase("cloud"), QStringLiteral("https://share.example")};
}

FakeReply object(int status, const char* json) {
    return FakeReply::json(status, QByteArray(json));
}

QString fileWith(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    writeFile(path, bytes);
    return path;
}

} // namespace

TEST(AttachUploader, OwnerSegmentAndShareLink) {
    struct Case {
        const char* name;
        std::optional<QString> owner;
        QString segment;
    } cases[] = {
        {"absent", std::nullopt, "anon"},
        {"empty", QString(), "anon"},
        {"dot and plus", QStringLiteral("a.b+c"), "a_b_c"},
        {"specials keep the length", QStringLiteral("kps.owner!@#"), "kps_owner___"},
        {"three syllables", QStringLiteral("김수민"), "___"},
        {"two scalars, one character", QString::fromUtf16(u"e\u0301"), "e_"},
        {"emoji is one scalar", QString::fromUcs4(U"\U0001F600x"), "_x"},
        {"allowed only", QStringLiteral("Az09_-"), "Az09_-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sanitizedBlobOwner(c.owner), c.segment);
    }
    EXPECT_EQ(stickerShareURL("https://p", ""), "https://p/api/share?t=");
    EXPECT_EQ(stickerShareURL("https://p", "a b&c"), "https://p/api/share?t=a b&c");
}

TEST(AttachUploader, BlobThenShareAsTheServerReceivesThem) {
    FakeServiceServer server;
    server.route("cloud", "POST", "/api/blob/upload/kps_owner", {object(200, R"({"id":"blob-7"})")});
    server.route("cloud", "POST", "/api/share", {object(200, R"({"ok":true,"token":"kxv482PQD"})")});
    QTemporaryDir dir;
    const QByteArray bytes("\x00\x01binary\r\n\xff", 11);
    const QString path = fileWith(dir, QStringLiteral("회의 메모 1.pdf"), bytes);

    Probe<AttachResult> probe;
    AttachUploader::upload(endpoint(server), path, "tok.9999999999.sig", QStringLiteral("kps.owner"),
                           probe.completion());
    ASSERT_TRUE(probe.wait());
    ASSERT_TRUE(probe.first().ok()) << probe.first().error().text.toStdString();
    EXPECT_EQ(probe.first().value().url, "https://share.example/api/share?t=kxv482PQD");
    EXPECT_EQ(probe.first().value().name, "회의 메모 1.pdf");
    EXPECT_NE(probe.firstThread(), QThread::currentThread());

    const auto blob = server.requests("cloud", "/api/blob/upload/kps_owner");
    ASSERT_EQ(blob.size(), 1);
    EXPECT_EQ(blob[0].method, "POST");
    EXPECT_EQ(blob[0].body, bytes);
    EXPECT_FALSE(blob[0].hasHeader("Content-Type")) << blob[0].header("Content-Type").toStdString();
    EXPECT_FALSE(blob[0].hasHeader("Authorization"));

    const auto share = server.requests("cloud", "/api/share");
    ASSERT_EQ(share.size(), 1);
    EXPECT_EQ(share[0].header("Content-Type"), "application/json");
    EXPECT_EQ(share[0].header("Authorization"), "Bearer tok.9999999999.sig");
    EXPECT_EQ(
        share[0].jsonBody(),
        (QJsonObject{{"kind", "blob"}, {"id", "blob-7"}, {"name", "회의 메모 1.pdf"}, {"expireDays", 0}}));
    EXPECT_TRUE(share[0].body.contains("\"expireDays\":0")) << "a JSON integer, not 0.0";
}

TEST(AttachUploader, RepliesThatDoNotShare) {
    struct Case {
        const char* name;
        FakeReply blob;
        FakeReply share; // not asked when the blob step fails
        QString expected;
        int shareRequests;
    } cases[] = {
        {"blob id is a number", object(200, R"({"id":42})"), object(200, "{}"), "업로드 응답 파싱 실패", 0},
        {"blob body is not JSON", FakeReply::html(200, "<html>"), object(200, "{}"), "업로드 응답 파싱 실패",
         0},
        {"share without token", object(200, R"({"id":"b"})"), object(200, R"({"ok":true})"),
         "공유 링크 생성 실패", 1},
        {"share ok false", object(200, R"({"id":"b"})"), object(403, R"({"ok":false,"token":"t"})"),
         "공유 링크 생성 실패", 1},
        {"share body unreadable", object(200, R"({"id":"b"})"), FakeReply::html(502, "bad gateway"), "decode",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServiceServer server;
        server.route("cloud", "POST", "/api/blob/upload/anon", {c.blob});
        server.route("cloud", "POST", "/api/share", {c.share});
        QTemporaryDir dir;
        Probe<AttachResult> probe;
        AttachUploader::upload(endpoint(server), fileWith(dir, "a.txt", "x"), "tok", std::nullopt,
                               probe.completion());
        ASSERT_TRUE(probe.wait());
        ASSERT_FALSE(probe.first().ok());
        EXPECT_EQ(probe.first().error().text, c.expected);
        EXPECT_EQ(probe.first().error().code, "");
        EXPECT_EQ(server.requests("cloud", "/api/share").size(), c.shareRequests);
    }
}

TEST(AttachUploader, ErrorStatusWithABlobIdStillShares) {
    FakeServiceServer server;
    server.route("cloud", "POST", "/api/blob/upload/anon", {object(500, R"({"id":"b1"})")});
    server.route("cloud", "POST", "/api/share", {object(200, R"({"ok":true,"token":"T"})")});
    QTemporaryDir dir;
    Probe<AttachResult> probe;
    AttachUploader::upload(endpoint(server), fileWith(dir, "empty", ""), "tok", std::nullopt,
                           probe.completion());
    ASSERT_TRUE(probe.wait());
    ASSERT_TRUE(probe.first().ok());
    EXPECT_EQ(probe.first().value().url, "https://share.example/api/share?t=T");
    const auto blob = server.requests("cloud", "/api/blob/upload/anon");
    ASSERT_EQ(blob.size(), 1);
    EXPECT_TRUE(blob[0].body.isEmpty()); // an empty file goes out with an empty body
}

TEST(AttachUploader, FailuresBeforeSendingCompleteAtOnce) {
    FakeServiceServer server;
    QTemporaryDir dir;
    const QString big = dir.filePath("big.bin");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(AttachUploader::sizeLimit + 1)); // sparse: costs no disk
    }
    struct Case {
        const char* name;
        CloudEndpoint at;
        QString path;
        QString expected;
    } cases[] = {
        {"missing file", endpoint(server), dir.filePath("nope"), "파일을 읽을 수 없습니다"},
        {"a folder", endpoint(server), dir.path(), "파일을 읽을 수 없습니다"},
        {"one byte over 64 MiB", endpoint(server), big, "64MB 초과 첨부는 지원하지 않습니다"},
        {"base that forms no URL", {"not a url", "p"}, fileWith(dir, "a", "x"), "업로드 주소 오류"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Probe<AttachResult> probe;
        AttachUploader::upload(c.at, c.path, "tok", std::nullopt, probe.completion());
        ASSERT_EQ(probe.count(), 1u) << "completed before upload() returned";
        EXPECT_EQ(probe.first().error().text, c.expected);
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(AttachUploader, BlobTransportFailureGivesTheClientsOwnWords) {
    QTemporaryDir dir;
    Probe<AttachResult> probe;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    AttachUploader::upload({base, "p"}, fileWith(dir, "a", "x"), "tok", std::nullopt, probe.completion());
    ASSERT_TRUE(probe.wait());
    ASSERT_FALSE(probe.first().ok());
    EXPECT_FALSE(probe.first().error().text.isEmpty());
    EXPECT_NE(probe.first().error().text, "업로드 응답 파싱 실패");
}
