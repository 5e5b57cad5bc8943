#pragma once

// Language packs carry 8-bit texts in the Windows code page of their character-set code; here
// they are turned into Unicode and back with iconv.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace fardello {

// Windows character-set codes that packs name.
inline constexpr quint8 ANSI_CHARSET = 0;
inline constexpr quint8 DEFAULT_CHARSET = 1;

// The iconv name of the code page of a character-set code: CP1252 for ANSI (0) and DEFAULT (1),
// CP1250 for EASTEUROPE (238), CP1251 for RUSSIAN (204), CP1253 Greek (161), CP1254 Turkish
// (162), CP1255 Hebrew (177), CP1256 Arabic (178), CP1257 Baltic (186), CP1258 Vietnamese
// (163), CP874 Thai (222), CP932 SHIFTJIS (128), CP949 HANGEUL (129), CP1361 JOHAB (130),
// CP936 GB2312 (134), CP950 CHINESEBIG5 (136); CP1252 for every other code.
const char* CodePageOfCharset(quint8 charset);

// Bytes that have no meaning in the code page become U+FFFD; nothing is lost beyond them.
QString DecodeCharsetText(const QByteArray& bytes, quint8 charset);

// False when a character has no place in the code page; it is then written as '?'.
bool EncodeCharsetText(const QString& text, quint8 charset, QByteArray& bytes);

} // namespace fardello
