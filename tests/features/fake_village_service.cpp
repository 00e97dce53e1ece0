#include "fake_village_service.h"

#include <QJsonArray>

FakeVillageService::FakeVillageService(FakeServiceServer& server) : server_(server) {}

void FakeVillageService::setBelongings(const QString& owner, const QStringList& items) {
    QMutexLocker g(&lock_);
    belongings_.insert(owner, items);
}

void FakeVillageService::delay(int ms) {
    QMutexLocker g(&lock_);
    delayMs_ = ms;
}

QList<QPair<QString, QString>> FakeVillageService::actions() const {
    QMutexLocker g(&lock_);
    return actions_;
}

FakeReply FakeVillageService::answer(const ReceivedRequest& req) {
    if (req.path != "/village/village/api/action" || req.method != "POST")
        return FakeReply::json(404, QJsonObject{{"error", "no route"}});
    QMutexLocker g(&lock_);
    const QJsonObject body = req.jsonBody();
    const QString owner = body.value("owner").toString(), text = body.value("text").toString();
    actions_.append({owner, text});
    QString& place = places_[owner];
    if (place.isEmpty()) place = QStringLiteral("광장");
    QJsonObject reply{{"위치", place}, {"소지품", QJsonArray::fromStringList(belongings_.value(owner))}};
    if (text == QStringLiteral("상태")) {
        reply.insert("ok", true);
        reply.insert("결과", QStringLiteral("둘러봤습니다"));
    } else if (text.endsWith(QStringLiteral("로 가기"))) {
        place = text.chopped(QStringLiteral("로 가기").size());
        reply.insert("ok", true);
        reply.insert("위치", place);
        reply.insert("결과", place + QStringLiteral("에 도착"));
        reply.insert("힌트", QStringLiteral("성공한 행동의 힌트는 보이지 않음"));
    } else {
        reply.insert("ok", false);
        reply.insert("error", QStringLiteral("알 수 없는 행동: ") + text);
        reply.insert("힌트", QStringLiteral("이동: <건물>로 가기"));
    }
    return FakeReply::json(200, reply).delayed(delayMs_);
}
