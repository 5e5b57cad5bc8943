#pragma once

// The version resource of a program file.
//
// A program built here carries its version block in the ELF section ".fardello_version"
// (made by cmake/VersionBlock.cmake). A file without that section has no version resource.
//
// Layout of the block: UTF-8 text, ended by a NUL byte or by the end of the section, at most
// MaxVersionBlockSize bytes. The first line is "FARDELLO-VERSION-BLOCK 1"; every further line
// is "Key=Value" ended by "\n" (the first "=" splits; a value is one line; keys ignore letter
// case; unknown keys and lines without "=" are skipped, so later versions may add keys).
//
//   Fixed.FileVersion=a.b.c.d      four numbers 0..65535: FileVersionMS = a<<16 | b, LS = c<<16 | d
//   Fixed.ProductVersion=a.b.c.d   the same for the product version
//   Fixed.FileFlagsMask=n  Fixed.FileFlags=n  Fixed.FileOS=n  Fixed.FileType=n
//   Fixed.FileSubtype=n  Fixed.FileDateMS=n  Fixed.FileDateLS=n
//                                  32-bit numbers, decimal or "0x" hexadecimal
//   VarFileInfo\Translation=LLLL:CCCC[ LLLL:CCCC ...]
//                                  translations: LANGID and code page, four hex digits each
//   StringFileInfo\LLLLCCCC\Name=text
//                                  the string values of one translation (CompanyName, ...)
//
// The fixed block exists only when all nine "Fixed." keys are present and valid.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace fardello {

inline constexpr char VersionSectionName[] = ".fardello_version";
inline constexpr char VersionBlockMagic[] = "FARDELLO-VERSION-BLOCK 1";
// A Windows version resource cannot exceed 64 KiB either; anything larger is not ours.
inline constexpr qint64 MaxVersionBlockSize = 64 * 1024;

// The bytes of the named section of an ELF file (32- or 64-bit, either byte order), or
// nothing when the file is not a readable ELF file, lacks the section, the section lies
// outside the file or is empty or larger than maxSize.
std::optional<QByteArray> ReadElfSection(const QString& path, const QByteArray& sectionName,
                                         qint64 maxSize);

// The fixed file information, field for field as a Windows version resource holds it.
struct FixedFileInfo {
    quint32 dwSignature = 0xFEEF04BDu;
    quint32 dwStrucVersion = 0x00010000u;
    quint32 dwFileVersionMS = 0;
    quint32 dwFileVersionLS = 0;
    quint32 dwProductVersionMS = 0;
    quint32 dwProductVersionLS = 0;
    quint32 dwFileFlagsMask = 0;
    quint32 dwFileFlags = 0;
    quint32 dwFileOS = 0;
    quint32 dwFileType = 0;
    quint32 dwFileSubtype = 0;
    quint32 dwFileDateMS = 0;
    quint32 dwFileDateLS = 0;
};

// A version block taken apart, answering queries by the sub-block paths of the system's
// version query: "\" (fixed block), "\VarFileInfo\Translation" and
// "\StringFileInfo\040904e4\CompanyName" (leading "\" optional, letter case ignored).
class VersionResource {
public:
    // Nothing when the block does not start with the magic line.
    static std::optional<VersionResource> Parse(const QByteArray& block);

    bool QueryFixed(FixedFileInfo& info) const;
    // Each entry: LANGID in the low 16 bits, code page in the high 16 bits.
    bool QueryTranslations(QList<quint32>& translations) const;
    bool QueryString(const QString& subBlock, QString& value) const;

private:
    std::optional<FixedFileInfo> m_fixed;
    std::optional<QList<quint32>> m_translations;
    QHash<QString, QString> m_values; // case-folded key -> value
};

// Size of the file's version block, 0 when it has none. handle is set to 0 (unused here).
quint32 WideFileVersionInfoSize(const QString& path, quint32& handle);
// Copies up to size bytes of the file's version block into buffer; false when it has none.
bool WideFileVersionInfo(const QString& path, quint32 handle, quint32 size, char* buffer);

// The file version of the fixed block as "major.minor.release.build"; "File not found" when
// the file does not exist; empty when it has no version block or no fixed block.
QString FileVersionText(const QString& path);

} // namespace fardello
