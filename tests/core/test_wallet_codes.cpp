#include "core/wallet_codes.h"

#include <gtest/gtest.h>

TEST(FeatureWalletErrText, Table) {
    struct Case {
        const char* name;
        QString code;
        QString text;
    } cases[] = {
        {"auth", "auth", "세션이 만료됐습니다 — 다시 로그인하세요"},
        {"id", "id", "받는이 아이디를 확인하세요"},
        {"canon_unreachable", "canon_unreachable", "정본 지갑에 연결할 수 없습니다 — 잠시 후 다시"},
        {"wallet_readonly", "wallet_readonly", "보내기는 정본 지갑에서"},
        {"insufficient", "insufficient", "잔액이 부족합니다"},
        {"asset", "asset", "지원하지 않는 자산입니다"},
        {"amount", "amount", "금액은 1 이상 정수"},
        {"self", "self", "자기 자신에게는 보낼 수 없습니다"},
        {"unknown", "zzz", ""},
        {"case matters", "AUTH", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(featureWalletErrText(c.code), c.text);
    }
}
