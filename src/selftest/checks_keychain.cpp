#include "selftest/checks_keychain.h"

#include "core/exchange_records.h"
#include "core/keychain_writer.h"
#include "features/wallet_sticker.h"
#include "selftest/self_test.h"

void selfTestGroup26(SelfTest& t) {
    bool onlySuccessIsNotAFailure = !KCWriter::failed(0);
    for (const qint32 status : {KCWriter::notConfirmed, qint32(-25293), qint32(-1), qint32(1)})
        onlySuccessIsNotAFailure = onlySuccessIsNotAFailure && KCWriter::failed(status);
    t.check(onlySuccessIsNotAFailure, QStringLiteral("KCWriter.failed: 성공만 false"));

    t.check(KCWriter::timeout == 8.0 &&
                KCWriter::failToast.contains(QStringLiteral("이번 실행만 로그인 유지")),
            QStringLiteral("KCWriter: 8초·토스트 문구"));

    const MsgErr plain(QStringLiteral("실패"));
    const MsgErr coded(QStringLiteral("실패"), QStringLiteral("auth"));
    t.check(plain.code.isEmpty() && coded.code == QStringLiteral("auth"),
            QStringLiteral("MsgErr.code 기본값·보존"));

    t.check(featureNeedCanonLink(QStringLiteral("wallet_readonly")) == 1 &&
                featureNeedCanonLink(QStringLiteral("auth")) == -1,
            QStringLiteral("wallet_readonly 만 정본 지갑 안내"));
}
