#pragma once

#include <QString>
#include <optional>

// Names of note sets. A note without a set is in the shared set, shown on every computer; a named set
// only on the computers that load it, and each computer has its own set named after it.
namespace SetNameRule {
inline const QString reserved = QStringLiteral("공용"); // the shared set's display name
// 1 to 16 characters, each an ASCII letter or digit or a Hangul syllable, and not the reserved name.
bool isValid(const QString& name);
} // namespace SetNameRule

namespace HostSetName {
// This computer's set: its name (as the merge records' "device" reads it, without the stand-in for no
// name) with every character the rule refuses dropped, cut after 16; none when nothing valid is left.
std::optional<QString> current();
std::optional<QString> from(const QString& computerName);
} // namespace HostSetName
