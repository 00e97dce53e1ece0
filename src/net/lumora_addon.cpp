#include "net/lumora_addon.h"

#include "core/error_log.h"
#include "net/json_transport.h"

namespace LumoraAddon {

namespace {
const QString needsLogin = QStringLiteral("먼저 로그인하세요(확장 업로드는 루모라 계정이 필요합니다)");
} // namespace

Result readAnswer(const HttpOutcome& out) {
    using namespace ServiceReply;
    if (out.error)
        return Result::failure(QStringLiteral("서버에 연결하지 못했습니다 — 인터넷 연결을 확인하세요"));
    const int status = out.status;
    if (status == 429 || status == 502 || status == 503 || status == 504)
        return Result::failure(QStringLiteral("서버가 혼잡합니다 — 잠시 후 다시 시도"));
    if (status == 401)
        return Result::failure(QStringLiteral("로그인이 필요합니다(세션이 만료됐으면 다시 로그인)"));

    const QJsonObject reply = jsonObjectBody(out.body).value_or(QJsonObject());
    const auto id = string(reply, "id");
    if (status == 200 && okTrue(reply) && id) {
        ErrorLog::record(QStringLiteral("확장 업로드 접수 ") + *id);
        return Result::success(*id);
    }
    auto reason = string(reply, "reason");
    if (!reason) reason = string(reply, "error");
    const QString why = reason.value_or(QStringLiteral("알 수 없는 사유(%1)").arg(status));
    const QString detail = stringOr(reply, "detail", {});
    ErrorLog::record(QStringLiteral("확장 업로드 반려: ") + why);
    return Result::failure(detail.isEmpty() ? why : why + QString::fromUtf8(" \u2014 ") + detail);
}

void upload(const ServiceEndpoint& at, const Account& account, const QString& filename, const QString& source,
            const QString& desc, Completion completion) {
    const QString token = account.token.value_or(QString());
    const QString id = account.lumoraId.value_or(QString());
    const QByteArray authorization = bearer(token), idHeader = id.toUtf8();
    // A value with a line break would add headers of its own: such a session is no usable one.
    if (token.isEmpty() || id.isEmpty() || !isSafeHeaderValue(authorization) || !isSafeHeaderValue(idHeader))
        return completion(Result::failure(needsLogin));
    const std::optional<QUrl> url = parseRequestUrl(at.base + "/api/contrib/upload");
    if (!url) return completion(Result::failure(QStringLiteral("주소 오류")));

    const QJsonObject body{{"source", source}, {"filename", filename}, {"desc", desc}, {"app", "sticker"}};
    HttpRequestSpec spec = postSpec(*url, body, 30);
    spec.headers.append(qMakePair(QByteArray("Authorization"), authorization));
    spec.headers.append(qMakePair(QByteArray("X-Lumora-Id"), idHeader));
    NetThread::send(std::move(spec), [completion = std::move(completion)](const HttpOutcome& out) {
        completion(readAnswer(out));
    });
}

} // namespace LumoraAddon
