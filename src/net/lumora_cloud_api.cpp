#include "net/lumora_cloud_api.h"

#include "core/lumora_config.h"
#include "core/regular_file.h"
#include "net/http_exchange.h"
#include "net/json_transport.h"

#include <QFileInfo>
#include <QJsonObject>

CloudEndpoint CloudEndpoint::standard() {
    return {LumoraConfig::cloudBase(), LumoraConfig::cloudPublicBase()};
}

QString sanitizedBlobOwner(const std::optional<QString>& owner) {
    const QString source = owner.value_or(QStringLiteral("anon"));
    QString out;
    for (const char32_t u : source.toUcs4()) {
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                          u == '_' || u == '-';
        out.append(keep ? QChar(char16_t(u)) : QLatin1Char('_'));
    }
    return out.isEmpty() ? QStringLiteral("anon") : out;
}

QString stickerShareURL(const QString& publicBase, const QString& token) {
    return publicBase + QStringLiteral("/api/share?t=") + token;
}

QString stickerShareURL(const QString& token) {
    return stickerShareURL(LumoraConfig::cloudPublicBase(), token);
}

namespace {

using AttachResult = Result<SharedAttachment, MsgErr>;

AttachResult fail(const QString& text) {
    return AttachResult::failure(MsgErr(text));
}

// The share call's failure as its text: the transport's case name, or the HTTP client's own words.
QString shareFailureText(const NetFailure& f) {
    if (const auto* t = std::get_if<TransportError>(&f)) return t->message;
    return describe(f);
}

QString attachReadFailureText(RegularFile::Refusal refusal) {
    switch (refusal) {
    case RegularFile::Refusal::tooLarge:
        return QStringLiteral("64MB 초과 첨부는 지원하지 않습니다");
    case RegularFile::Refusal::special:
    case RegularFile::Refusal::system:
        return RegularFile::refusalText(refusal);
    default:
        return QStringLiteral("파일을 읽을 수 없습니다");
    }
}

void share(const CloudEndpoint& at, const QString& blobId, const QString& name, const QString& memoToken,
           AttachCompletion completion) {
    const QJsonObject body{{QStringLiteral("kind"), QStringLiteral("blob")},
                           {QStringLiteral("id"), blobId},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("expireDays"), 0}};
    postJSONAuth(at.base + QStringLiteral("/api/share"), body, memoToken, 8,
                 [publicBase = at.publicBase, name, completion](const JsonObjectResult& r) {
                     if (!r.ok()) return completion(fail(shareFailureText(r.error())));
                     const QJsonObject o = r.value();
                     const QJsonValue ok = o.value(QStringLiteral("ok"));
                     const QJsonValue token = o.value(QStringLiteral("token"));
                     if (ok.isBool() && ok.toBool() && token.isString())
                         return completion(
                             AttachResult::success({stickerShareURL(publicBase, token.toString()), name}));
                     completion(fail(QStringLiteral("공유 링크 생성 실패")));
                 });
}

} // namespace

void AttachUploader::upload(const QString& filePath, const QString& memoToken,
                            const std::optional<QString>& memoOwner, AttachCompletion completion) {
    upload(CloudEndpoint::standard(), filePath, memoToken, memoOwner, std::move(completion));
}

void AttachUploader::upload(const CloudEndpoint& at, const QString& filePath, const QString& memoToken,
                            const std::optional<QString>& memoOwner, AttachCompletion completion) {
    // Only an ordinary file, its size checked before the read, so a huge file is never held in
    // memory for nothing.
    const Result<QByteArray, RegularFile::Refusal> read = RegularFile::read(filePath, sizeLimit);
    if (!read.ok()) return completion(fail(attachReadFailureText(read.error())));
    QByteArray bytes = read.value();
    const QString name = RegularFile::oneLineName(QFileInfo(filePath).fileName());

    const auto url =
        parseRequestUrl(at.base + QStringLiteral("/api/blob/upload/") + sanitizedBlobOwner(memoOwner));
    if (!url) return completion(fail(QStringLiteral("업로드 주소 오류")));

    // The bytes as they are, with no header of our own: the store takes whatever it is given.
    HttpRequestSpec spec;
    spec.url = *url;
    spec.method = "POST";
    spec.body = std::move(bytes);
    spec.timeoutSeconds = 30;
    NetThread::send(std::move(spec), [at, name, memoToken, completion](const HttpOutcome& out) {
        if (out.error) return completion(fail(out.error->message));
        // The status is not read: an error status whose body names a blob goes on to the share.
        const auto object = jsonObjectBody(out.body);
        const QJsonValue id = object ? object->value(QStringLiteral("id")) : QJsonValue();
        if (!id.isString()) return completion(fail(QStringLiteral("업로드 응답 파싱 실패")));
        share(at, id.toString(), name, memoToken, completion);
    });
}
