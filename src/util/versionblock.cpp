/*
 * Reads a named section out of an ELF file, checking every offset against the file size, and
 * parses that section as a line-based version block into fixed version numbers, translations and
 * string values. ReadElfSection finds the section through the file header, the section table and
 * its name table. The wide-file functions use it to size and then fill a caller's buffer.
 * VersionResource::Parse turns that buffer into a case-folded key map, and FileVersionText chains
 * these steps into dotted version text.
 */
#include "util/versionblock.h"

#include "util/fileops.h"
#include "util/namecodec.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fardello {

namespace {

// A file opened for bounded reads: every read names its offset and must lie inside the file.
class BoundedFile {
public:
    // Any failure leaves m_fd at -1 and m_size at 0, so every later readAt fails at the isOpen
    // check.
    explicit BoundedFile(const QString& path)
    {
        // O_NONBLOCK: a FIFO under that name must not block us; only regular files count.
        m_fd = ::open(EncodeFileName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st {};
        // fstat is called on the open descriptor and not on the path, so the size belongs to the
        // file that is actually read.
        if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (m_fd >= 0)
            m_size = st.st_size;
    }
    ~BoundedFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    BoundedFile(const BoundedFile&) = delete;
    BoundedFile& operator=(const BoundedFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    qint64 size() const { return m_size; }

    bool contains(qint64 offset, qint64 length) const
    {
        // Written as length <= m_size - offset so that offset + length is never formed and cannot
        // overflow; a zero length at offset == m_size is accepted.
        return offset >= 0 && length >= 0 && offset <= m_size && length <= m_size - offset;
    }

    bool readAt(qint64 offset, char* buffer, qint64 length) const
    {
        if (!isOpen() || !contains(offset, length))
            return false;
        // A short read, for example from a file that shrank after fstat, counts as a failure.
        return FileReadAt(m_fd, offset, buffer, length) == length;
    }

    std::optional<QByteArray> readAt(qint64 offset, qint64 length) const
    {
        // The range is checked before allocating, so a huge length taken from a damaged header
        // never reaches the allocation.
        if (!contains(offset, length))
            return std::nullopt;
        QByteArray bytes(length, Qt::Uninitialized);
        if (!readAt(offset, bytes.data(), length))
            return std::nullopt;
        return bytes;
    }

private:
    int m_fd = -1;
    qint64 m_size = 0;
};

// Integer fields of an ELF file in its own byte order.
struct ElfFields {
    const QByteArray& bytes;
    bool bigEndian;

    quint64 get(qsizetype offset, int width) const
    {
        quint64 value = 0;
        for (int i = 0; i < width; ++i) {
            // Assembles the value with the most significant byte first: in a little-endian file
            // the bytes 34 12 at width 2 are taken from the end, giving 0x1234.
            const quint64 byte = quint8(bytes[offset + (bigEndian ? i : width - 1 - i)]);
            value = (value << 8) | byte;
        }
        return value;
    }
    quint16 u16(qsizetype offset) const { return quint16(get(offset, 2)); }
    quint32 u32(qsizetype offset) const { return quint32(get(offset, 4)); }
    // Address-sized fields take 8 bytes in 64-bit files and 4 in 32-bit ones.
    quint64 word(qsizetype offset, bool is64) const
    {
        return is64 ? get(offset, 8) : get(offset, 4);
    }
};

struct SectionHeader {
    quint32 name = 0;
    quint32 type = 0;
    quint64 offset = 0;
    quint64 size = 0;
    quint32 link = 0;
};

// Sections of this type occupy no bytes in the file, so their offset and size must not be read as
// a place in it.
constexpr quint32 SHT_NOBITS = 8;
// A name-table index equal to this value means the real index is kept in the link field of section
// 0.
constexpr quint16 SHN_XINDEX = 0xFFFF;
// Far beyond any program; extended numbering in a damaged file must not drive a long walk.
constexpr quint64 MaxSections = 1u << 20;
// Upper bound on the section-name table, which is read into memory whole.
constexpr qint64 MaxNameTableSize = 4 * 1024 * 1024;

std::optional<SectionHeader> ReadSectionHeader(const BoundedFile& file, qint64 tableOffset,
                                               qint64 entrySize, quint64 index, bool is64,
                                               bool bigEndian)
{
    // Only the fixed header size is read, not entrySize, so larger entries are allowed and their
    // extra bytes are ignored.
    const qint64 headerSize = is64 ? 64 : 40;
    const auto bytes = file.readAt(tableOffset + qint64(index) * entrySize, headerSize);
    if (!bytes)
        return std::nullopt;
    const ElfFields f{*bytes, bigEndian};
    SectionHeader h;
    h.name = f.u32(0);
    h.type = f.u32(4);
    // In 32-bit entries every field is 4 bytes wide, so offset sits at 16 and size at 20; 64-bit
    // entries widen offset and size to 8 bytes, which moves them to 24 and 32 and link to 40.
    h.offset = f.word(is64 ? 24 : 16, is64);
    h.size = f.word(is64 ? 32 : 20, is64);
    h.link = f.u32(is64 ? 40 : 24);
    return h;
}

// The section's place in the file, when it has bytes there and they lie inside it.
bool SectionInFile(const BoundedFile& file, const SectionHeader& h)
{
    // The two size checks come first, so that the casts to qint64 for contains stay in range.
    if (h.type == SHT_NOBITS || h.offset > quint64(file.size()) || h.size > quint64(file.size()))
        return false;
    return file.contains(qint64(h.offset), qint64(h.size));
}

} // namespace

std::optional<QByteArray> ReadElfSection(const QString& path, const QByteArray& sectionName,
                                         qint64 maxSize)
{
    const BoundedFile file(path);
    if (!file.isOpen() || sectionName.isEmpty())
        return std::nullopt;

    // Identification: magic, class (1 = 32-bit, 2 = 64-bit), data (1 = little, 2 = big endian).
    const auto ident = file.readAt(0, 16);
    if (!ident || !ident->startsWith("\x7f"
                                     "ELF"))
        return std::nullopt;
    const int elfClass = quint8((*ident)[4]);
    const int elfData = quint8((*ident)[5]);
    // Any other class or byte order is refused before the header offsets that depend on both are
    // used.
    if ((elfClass != 1 && elfClass != 2) || (elfData != 1 && elfData != 2))
        return std::nullopt;
    const bool is64 = elfClass == 2;
    const bool bigEndian = elfData == 2;

    // 52 and 64 bytes are the 32-bit and 64-bit ELF header sizes; reading the header whole lets
    // ElfFields index it with no further checks.
    const auto header = file.readAt(0, is64 ? 64 : 52);
    if (!header)
        return std::nullopt;
    const ElfFields f{*header, bigEndian};
    const quint64 tableOffset = f.word(is64 ? 0x28 : 0x20, is64);
    const quint16 entrySize = f.u16(is64 ? 0x3A : 0x2E);
    quint64 count = f.u16(is64 ? 0x3C : 0x30);
    quint32 namesIndex = f.u16(is64 ? 0x3E : 0x32);

    // An entrySize below the fixed header size would make entries overlap the bytes that
    // ReadSectionHeader reads.
    if (tableOffset == 0 || tableOffset > quint64(file.size()) || entrySize < (is64 ? 64 : 40))
        return std::nullopt;

    // Extended numbering keeps the real count and name-table index in section 0.
    if (count == 0 || namesIndex == SHN_XINDEX) {
        const auto first =
            ReadSectionHeader(file, qint64(tableOffset), entrySize, 0, is64, bigEndian);
        if (!first)
            return std::nullopt;
        // A count taken from section 0 is still checked below against MaxSections and against the
        // space left in the file. That space is divided by entrySize so that no product can
        // overflow: 6400 bytes from the table onward with entrySize 64 allow at most 100 entries.
        if (count == 0)
            count = first->size;
        if (namesIndex == SHN_XINDEX)
            namesIndex = first->link;
    }
    // The whole table must lie inside the file.
    if (count == 0 || count > MaxSections || namesIndex >= count ||
        count > quint64(file.size() - qint64(tableOffset)) / entrySize)
        return std::nullopt;

    const auto namesHeader =
        ReadSectionHeader(file, qint64(tableOffset), entrySize, namesIndex, is64, bigEndian);
    // The name table must have bytes inside the file and stay within MaxNameTableSize before it is
    // read whole.
    if (!namesHeader || !SectionInFile(file, *namesHeader) ||
        qint64(namesHeader->size) > MaxNameTableSize)
        return std::nullopt;
    const auto names = file.readAt(qint64(namesHeader->offset), qint64(namesHeader->size));
    if (!names)
        return std::nullopt;

    for (quint64 i = 0; i < count; ++i) {
        const auto h = ReadSectionHeader(file, qint64(tableOffset), entrySize, i, is64, bigEndian);
        if (!h)
            return std::nullopt;
        // The name must be complete, NUL included, inside the name table.
        const qsizetype start = qsizetype(h->name);
        // There must be room for the name and its terminating NUL: with a 10-byte table and a
        // 4-byte name, start may be at most 5, because byte 9 must hold the NUL.
        if (start < 0 || start + sectionName.size() >= names->size())
            continue;
        // The match is exact and case-sensitive; a section whose name only begins with sectionName
        // fails the NUL test.
        if (std::memcmp(names->constData() + start, sectionName.constData(),
                        size_t(sectionName.size())) != 0 ||
            (*names)[start + sectionName.size()] != '\0')
            continue;
        // The first section with a matching name decides the result. If it has no bytes, is empty
        // or exceeds maxSize, the search ends without trying later sections of the same name.
        if (!SectionInFile(file, *h) || h->size == 0 || qint64(h->size) > maxSize)
            return std::nullopt;
        return file.readAt(qint64(h->offset), qint64(h->size));
    }
    return std::nullopt;
}

namespace {

// Accepts decimal or 0x-prefixed hex after trimming; values above 32 bits, such as 0x100000000,
// are refused rather than truncated.
std::optional<quint32> ParseNumber(const QString& text)
{
    bool ok = false;
    const QString t = text.trimmed();
    const quint64 value = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                              ? t.mid(2).toULongLong(&ok, 16)
                              : t.toULongLong(&ok, 10);
    if (!ok || value > 0xFFFFFFFFu)
        return std::nullopt;
    return quint32(value);
}

// "a.b.c.d" as the most and least significant version words.
std::optional<std::pair<quint32, quint32>> ParseFourNumbers(const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    quint32 n[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint v = parts[i].toUInt(&ok, 10);
        if (!ok || v > 0xFFFF)
            return std::nullopt;
        n[i] = v;
    }
    return std::pair{(n[0] << 16) | n[1], (n[2] << 16) | n[3]};
}

std::optional<QList<quint32>> ParseTranslations(const QString& text)
{
    QList<quint32> list;
    for (const QString& entry : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList pair = entry.split(QLatin1Char(':'));
        if (pair.size() != 2 || pair[0].size() != 4 || pair[1].size() != 4)
            return std::nullopt;
        bool okLang = false;
        bool okPage = false;
        const uint lang = pair[0].toUInt(&okLang, 16);
        const uint page = pair[1].toUInt(&okPage, 16);
        if (!okLang || !okPage)
            return std::nullopt;
        // Each entry needs exactly four hex digits on each side of the colon, and the second half
        // goes high: 0001:0002 becomes 0x00020001. One bad entry rejects the whole list.
        list.append((page << 16) | lang);
    }
    return list;
}

// A leading backslash is dropped and the rest case-folded, so \StringFileInfo\X and
// stringfileinfo\x find the same entry.
QString KeyOf(QString path)
{
    if (path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    return path.toCaseFolded();
}

} // namespace

std::optional<VersionResource> VersionResource::Parse(const QByteArray& block)
{
    // The text stops at the size limit or at the first NUL, so zero padding after a shorter block
    // is never parsed as lines.
    QByteArray text = block.left(MaxVersionBlockSize);
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    const QList<QByteArray> lines = text.split('\n');
    // The first line must equal VersionBlockMagic exactly; any other block parses to nothing.
    if (lines.isEmpty() || lines.first() != VersionBlockMagic)
        return std::nullopt;

    VersionResource r;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines without '=' or with an empty key are skipped; the value keeps everything after the
        // first '=', including any further '=' signs.
        if (eq <= 0)
            continue;
        r.m_values.insert(KeyOf(line.left(eq)), line.mid(eq + 1));
    }

    const auto value = [&r](const char* key) {
        return r.m_values.value(KeyOf(QString::fromLatin1(key)));
    };

    const auto file = ParseFourNumbers(value("Fixed.FileVersion"));
    const auto product = ParseFourNumbers(value("Fixed.ProductVersion"));
    const auto mask = ParseNumber(value("Fixed.FileFlagsMask"));
    const auto flags = ParseNumber(value("Fixed.FileFlags"));
    const auto os = ParseNumber(value("Fixed.FileOS"));
    const auto type = ParseNumber(value("Fixed.FileType"));
    const auto subtype = ParseNumber(value("Fixed.FileSubtype"));
    const auto dateMS = ParseNumber(value("Fixed.FileDateMS"));
    const auto dateLS = ParseNumber(value("Fixed.FileDateLS"));
    // The fixed info is all or nothing: if any of the nine fields is missing or malformed, m_fixed
    // stays empty and QueryFixed returns false.
    if (file && product && mask && flags && os && type && subtype && dateMS && dateLS) {
        FixedFileInfo info;
        info.dwFileVersionMS = file->first;
        info.dwFileVersionLS = file->second;
        info.dwProductVersionMS = product->first;
        info.dwProductVersionLS = product->second;
        info.dwFileFlagsMask = *mask;
        info.dwFileFlags = *flags;
        info.dwFileOS = *os;
        info.dwFileType = *type;
        info.dwFileSubtype = *subtype;
        info.dwFileDateMS = *dateMS;
        info.dwFileDateLS = *dateLS;
        r.m_fixed = info;
    }

    const QString translationKey = KeyOf(QStringLiteral("VarFileInfo\\Translation"));
    // A translation entry that is present but malformed leaves m_translations empty, the same as
    // one that is absent.
    if (r.m_values.contains(translationKey))
        r.m_translations = ParseTranslations(r.m_values.value(translationKey));
    return r;
}

bool VersionResource::QueryFixed(FixedFileInfo& info) const
{
    if (!m_fixed)
        return false;
    info = *m_fixed;
    return true;
}

bool VersionResource::QueryTranslations(QList<quint32>& translations) const
{
    if (!m_translations)
        return false;
    translations = *m_translations;
    return true;
}

bool VersionResource::QueryString(const QString& subBlock, QString& value) const
{
    const QString key = KeyOf(subBlock);
    // Only keys below StringFileInfo can be queried here; the Fixed and VarFileInfo values are
    // reached only through their own accessors.
    if (!key.startsWith(QLatin1String("stringfileinfo\\")))
        return false;
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return false;
    value = *it;
    return true;
}

quint32 WideFileVersionInfoSize(const QString& path, quint32& handle)
{
    // handle is always 0. The size is that of the section as read now, so a later read may differ
    // from it.
    handle = 0;
    const auto block = ReadElfSection(path, VersionSectionName, MaxVersionBlockSize);
    return block ? quint32(block->size()) : 0;
}

bool WideFileVersionInfo(const QString& path, quint32 /*handle*/, quint32 size, char* buffer)
{
    if (size == 0 || buffer == nullptr)
        return false;
    const auto block = ReadElfSection(path, VersionSectionName, MaxVersionBlockSize);
    if (!block)
        return false;
    // The file may have changed since its size was asked: never copy more than the caller has.
    const qsizetype n = qMin<qsizetype>(block->size(), qsizetype(size));
    std::memcpy(buffer, block->constData(), size_t(n));
    // When the block is shorter than the buffer, the rest is zero-filled, and Parse stops at the
    // first zero byte.
    if (n < qsizetype(size))
        std::memset(buffer + n, 0, size_t(qsizetype(size) - n));
    return true;
}

QString FileVersionText(const QString& path)
{
    // A missing file gives readable text, while any failure after that point gives an empty
    // string.
    if (!WideFileExists(path))
        return QStringLiteral("File not found");
    quint32 handle = 0;
    const quint32 size = WideFileVersionInfoSize(path, handle);
    if (size == 0)
        return {};
    QByteArray buffer(qsizetype(size), '\0');
    if (!WideFileVersionInfo(path, handle, size, buffer.data()))
        return {};
    const auto resource = VersionResource::Parse(buffer);
    FixedFileInfo info;
    if (!resource || !resource->QueryFixed(info))
        return {};
    // The high and low 16 bits of each word give the four parts: MS 0x00010002 and LS 0x00030004
    // give 1.2.3.4.
    return QStringLiteral("%1.%2.%3.%4")
        .arg(info.dwFileVersionMS >> 16)
        .arg(info.dwFileVersionMS & 0xFFFF)
        .arg(info.dwFileVersionLS >> 16)
        .arg(info.dwFileVersionLS & 0xFFFF);
}

} // namespace fardello
