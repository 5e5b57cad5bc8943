#pragma once

// File names as this program holds them. Linux names are bytes; most are UTF-8, some are
// not (old Latin-1 archives, damaged media). Every byte that is not part of valid UTF-8
// becomes the lone surrogate U+DC00 + byte (U+DC80..U+DCFF), the escape other Unix tools
// use, and goes back to the same byte, so a name survives walk, project file and load.

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QStringList>

namespace fardello {

// Bytes of a name or path as the file system has them -> text, losslessly.
QString DecodeFileName(const QByteArray& bytes);
QString DecodeFileName(const char* bytes, qsizetype size);
// Text -> the bytes the file system knows it by. An escape gives back its byte; any other
// lone surrogate (which no decoded name holds) is written as U+FFFD.
QByteArray EncodeFileName(const QString& name);
QByteArray EncodeFileName(QStringView name);
// The same, appended to out.
void AppendEncodedFileName(QByteArray& out, QStringView name);
// The length of the valid UTF-8 sequence at p (1 to 4 bytes, at most end - p), or 0 when the
// bytes there are not valid UTF-8 (overlong forms, encoded surrogates and values past
// U+10FFFF included).
int Utf8SequenceLength(const char* p, const char* end);
// Whether the text holds an escaped byte, i.e. a name that is not valid UTF-8 on disk.
bool HasEscapedBytes(const QString& name);

// What ends a line of a project file: CR, LF, VT, FF, U+2028 and U+2029. The reader breaks
// lines at each of them, so no name may hold one.
bool IsProjectLineBreak(char16_t c);

// Whether a name can stand in a project line, where a tab separates the columns and a line
// break ends the line.
bool FitsProjectLine(QStringView name);
// The same for the bytes of a name as the file system has them (UTF-8 for U+2028 and U+2029).
bool FitsProjectLine(const char* bytes);

// The program's arguments (argv[0] first) decoded like names; Qt's own list loses the bytes
// that are not UTF-8.
QStringList DecodeArguments(int argc, const char* const* argv);

} // namespace fardello
