#include "core/wallet_codes.h"

#include <QHash>

QString featureWalletErrText(const QString& code) {
    static const QHash<QString, QString> texts{
        {QStringLiteral("auth"), QStringLiteral("세션이 만료됐습니다 — 다시 로그인하세요")},
        {QStringLiteral("id"), QStringLiteral("받는이 아이디를 확인하세요")},
        {QStringLiteral("canon_unreachable"),
         QStringLiteral("정본 지갑에 연결할 수 없습니다 — 잠시 후 다시")},
        {QStringLiteral("wallet_readonly"), QStringLiteral("보내기는 정본 지갑에서")},
        {QStringLiteral("insufficient"), QStringLiteral("잔액이 부족합니다")},
        {QStringLiteral("asset"), QStringLiteral("지원하지 않는 자산입니다")},
        {QStringLiteral("amount"), QStringLiteral("금액은 1 이상 정수")},
        {QStringLiteral("self"), QStringLiteral("자기 자신에게는 보낼 수 없습니다")},
    };
    return texts.value(code);
}
