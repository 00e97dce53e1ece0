#pragma once

#include <QString>

// The fixed addresses of the feature stickers. The two service bases come from LUMORA_REMOTE_BASE
// and LUMORA_VILLAGE_BASE when set (read once, fixed for the run); the pages are opened in the
// user's browser only by the user's own click.
namespace FeatureConfig {
QString remoteBase();
QString villageBase();
QString veskWeb();        // the messenger's web application (chat and task stickers)
QString villageWeb();     // the village page
QString canonWalletURL(); // the canonical wallet page
inline const QString logMarker = QStringLiteral("--- 결과 ---");
} // namespace FeatureConfig
