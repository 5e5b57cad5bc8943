#pragma once

// Operations on 8-bit texts; letter case is compared for A-Z only.

#include <QByteArray>

namespace fardello {

bool ContainsText(const QByteArray& part, const QByteArray& text);
bool StartsText(const QByteArray& text, const QByteArray& prefix);
QByteArray RemovePrefix(const QByteArray& text, const QByteArray& prefix);
int CountFields(const QByteArray& text, const QByteArray& separators);
QByteArray UrlEncode(const QByteArray& text);
QByteArray FileNameWithoutExt(const QByteArray& path);
QByteArray BoolToYesNo(bool value);

} // namespace fardello
