#pragma once

#include "core/exchange_records.h"
#include "core/lumora_config.h"
#include "net/net_error.h"
#include "net/service_reply.h"

#include <QJsonObject>
#include <QString>
#include <functional>

// The sticker feed's calls: the feed itself, the channels the user takes, a coupon claim, a crew post
// and a brand's share link. One request each through the plain JSON transport (8 s, no retry); the
// completion runs once, on the network thread or, for a URL that does not form, on the caller's
// thread before the call returns. Failures are MsgErr with an empty code; a text taken from the reply
// is the service's own, so a caller may compare it with a code it knows ("closed").
namespace LumoraFeedAPI {

struct Coupon {
    QString coupon;
    bool already = false; // the user had been given this coupon before
    friend bool operator==(const Coupon&, const Coupon&) = default;
};

using FeedResult = Result<QJsonObject, MsgErr>;
using DoneResult = Result<Done, MsgErr>;
using CouponResult = Result<Coupon, MsgErr>;
using TextResult = Result<QString, MsgErr>;

using FeedCompletion = std::function<void(const FeedResult&)>;
using DoneCompletion = std::function<void(const DoneResult&)>;
using CouponCompletion = std::function<void(const CouponResult&)>;
using TextCompletion = std::function<void(const TextResult&)>;

inline ServiceEndpoint standardEndpoint() {
    return {LumoraConfig::feedBase()};
}

// The whole reply: the caller reads "brand", "event" and "crew" from it.
void feed(const ServiceEndpoint& at, const QString& owner, FeedCompletion completion);
// 1 for a channel the user takes, -1 for one the user leaves.
void setChannels(const ServiceEndpoint& at, const QString& owner, int brand, int event, int crew,
                 DoneCompletion completion);
void claimCoupon(const ServiceEndpoint& at, const QString& owner, const QString& eventId,
                 CouponCompletion completion);
void crewPost(const ServiceEndpoint& at, const QString& owner, const QString& text,
              DoneCompletion completion);
// Success carries the share id.
void shareCreate(const ServiceEndpoint& at, const QString& owner, const QString& brandId,
                 TextCompletion completion);

inline void feed(const QString& owner, FeedCompletion c) {
    feed(standardEndpoint(), owner, std::move(c));
}
inline void setChannels(const QString& owner, int brand, int event, int crew, DoneCompletion c) {
    setChannels(standardEndpoint(), owner, brand, event, crew, std::move(c));
}
inline void claimCoupon(const QString& owner, const QString& eventId, CouponCompletion c) {
    claimCoupon(standardEndpoint(), owner, eventId, std::move(c));
}
inline void crewPost(const QString& owner, const QString& text, DoneCompletion c) {
    crewPost(standardEndpoint(), owner, text, std::move(c));
}
inline void shareCreate(const QString& owner, const QString& brandId, TextCompletion c) {
    shareCreate(standardEndpoint(), owner, brandId, std::move(c));
}

// The reading rules, over what the transport handed over.
FeedResult readFeed(const JsonObjectResult& r);
DoneResult readSetChannels(const JsonObjectResult& r);
CouponResult readClaimCoupon(const JsonObjectResult& r);
DoneResult readCrewPost(const JsonObjectResult& r);
TextResult readShareCreate(const JsonObjectResult& r);

} // namespace LumoraFeedAPI
