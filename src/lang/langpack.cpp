/*
 * Reads and writes language packs as record files. ReadLanguagePack opens the file read-only and
 * walks its records in order through RecordReader. The header record fixes the revision. The
 * header texts are held as raw bytes until the character-set record has been read, and only then
 * decoded. ReadGroups then reads the component groups. For writing, PackRecords encodes every
 * record into a RecordList first, so an unencodable character, an overlong text or an oversize
 * file stops WriteLanguagePack before any byte reaches the disk. The records then go into a
 * temporary file that is renamed onto the target.
 */
#include "lang/langpack.h"

#include "lang/codepage.h"
#include "lang/storefile.h"
#include "util/namecodec.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtEndian>
#include <cstdio>

namespace fardello {

namespace {

// The little-endian integer at the start of a payload; missing bytes count as zero.
qint32 Int32Of(const QByteArray& data)
{
    // Up to four bytes are copied over zeros, so a 2-byte payload 0x34 0x12 reads as 0x1234 and an
    // empty one as 0.
    char raw[4] = {0, 0, 0, 0};
    std::copy_n(data.constData(), qMin<qsizetype>(4, data.size()), raw);
    return qFromLittleEndian<qint32>(raw);
}

// Reads the records one after the other; a record that is missing or damaged ends the walk.
class RecordReader {
  public:
    explicit RecordReader(TStorefile& file) : m_file(file) {}

    bool AtEnd() const { return m_file.Eof(); }

    // Tag and data are cleared first, so a failed read leaves 0 and empty. Success means ReadData
    // moved the record index on by exactly one.
    bool Next(qint32& tag, QByteArray& data)
    {
        data.clear();
        tag = 0;
        if (m_file.Eof())
            return false;
        const qint32 index = m_file.RecordIndex();
        qint32 size = -1;
        tag = m_file.ReadData(data, size, true);
        return m_file.RecordIndex() == index + 1;
    }

    // A missing record reads as empty: short headers then mean default values.
    QByteArray Text()
    {
        qint32 tag = 0;
        QByteArray data;
        Next(tag, data);
        return data;
    }

    // A missing or empty record gives 0 here.
    qint32 Integer() { return Int32Of(Text()); }

  private:
    TStorefile& m_file;
};

enum class PartRead { Ok, Missing, TooLong };

PartRead ReadPart(RecordReader& reader, PackPart& part, quint8 charset)
{
    QByteArray data;
    if (!reader.Next(part.tag, data))
        return PartRead::Missing;
    // The length is checked on the raw bytes before any decoding.
    if (data.size() > MaxPackTextSize)
        return PartRead::TooLong;
    part.text = DecodeCharsetText(data, charset);
    return PartRead::Ok;
}

// The number of text records after a revision-0 name record of that kind.
int Revision0TextCount(qint32 kind)
{
    // Kind 11, for example, is followed by three text records: caption, hint and items.
    if (kind >= 6 && kind <= 10)
        return 2;
    if (kind == 11)
        return 3;
    if (kind == 12)
        return 1;
    if (kind == 13)
        return 2;
    return 0;
}

// False when a text is longer than any caption can be: such a pack is refused whole.
bool ReadGroups(RecordReader& reader, LanguagePack& pack)
{
    // Revision-0 packs have no character-set record, so their texts are always decoded with
    // DEFAULT_CHARSET.
    const quint8 charset = pack.revision == 0 ? DEFAULT_CHARSET : pack.charset;
    while (!reader.AtEnd()) {
        PackGroup group;
        QByteArray name;
        qint32 nameTag = 0;
        // Running out while reading a name ends the groups without an error.
        if (!reader.Next(nameTag, name))
            return true;
        if (name.size() > MaxPackTextSize)
            return false;
        group.name = DecodeCharsetText(name, charset);
        PartRead read = PartRead::Ok;
        if (pack.revision == 0) {
            group.kind = nameTag;
            const int count = Revision0TextCount(nameTag);
            PackPart* parts[3] = {&group.caption, &group.hint, &group.items};
            // Kind 12 holds item lines alone.
            const int first = nameTag == 12 ? 2 : 0;
            for (int i = first; read == PartRead::Ok && i < first + count; ++i) {
                read = ReadPart(reader, *parts[i], charset);
                // The stored tag is replaced by the part's position (1, 2 or 3), so a part that
                // was read always counts as present.
                parts[i]->tag = i + 1;
            }
        } else {
            if (pack.revision >= 3) {
                QByteArray layout;
                qint32 tag = 0;
                // A missing layout record marks the group cut short, so the group is dropped even
                // though layout became 0.
                if (!reader.Next(tag, layout))
                    read = PartRead::Missing;
                group.layout = Int32Of(layout);
            }
            // Each part is read only while the ones before it succeeded, keeping the reader on
            // record boundaries.
            for (PackPart* part : {&group.caption, &group.hint, &group.items})
                if (read == PartRead::Ok)
                    read = ReadPart(reader, *part, charset);
        }
        if (read == PartRead::TooLong)
            return false;
        // A group cut short is not kept; the groups read before it stay.
        if (read == PartRead::Missing)
            return true; // cut short: the file is damaged from here on
        pack.groups.push_back(std::move(group));
    }
    return true;
}

QString JoinLines(const QStringList& lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

// Collects the records of a pack before anything is written, so that a text that does not fit
// the code page stops the writing before it starts.
class RecordList {
  public:
    explicit RecordList(quint8 charset) : m_charset(charset) {}

    // Only the first unencodable text and the first overlong text are remembered. The record is
    // stored anyway so FileSize still counts every record.
    void Text(qint32 tag, const QString& text)
    {
        QByteArray bytes;
        if (!EncodeCharsetText(text, m_charset, bytes) && m_unencodable.isEmpty())
            m_unencodable = text;
        if (bytes.size() > MaxPackTextSize && m_longText.isEmpty())
            m_longText = text;
        m_records.push_back({tag, bytes});
    }
    void Bytes(qint32 tag, const QByteArray& bytes) { m_records.push_back({tag, bytes}); }
    void Integer(qint32 tag, qint32 value)
    {
        char raw[4];
        qToLittleEndian<qint32>(value, raw);
        m_records.push_back({tag, QByteArray(raw, 4)});
    }

    const QString& Unencodable() const { return m_unencodable; }
    const QString& LongText() const { return m_longText; }
    // The size of the record file: signature, count, then each record with its framing.
    qint64 FileSize(qint64 signatureSize) const
    {
        // With the 17-byte signature and one 4-byte record, the size is 17 + 4 + (4 + 12) = 37.
        qint64 size = signatureSize + 4;
        for (const auto& record : m_records)
            size += record.second.size() + 12;
        return size;
    }

    // Writing stops at the first record that WriteData reports as 0 bytes.
    bool WriteTo(TStorefile& file) const
    {
        for (const auto& [tag, bytes] : m_records)
            if (file.WriteData(tag, bytes.constData(), qint32(bytes.size())) == 0)
                return false;
        return true;
    }

  private:
    quint8 m_charset;
    std::vector<std::pair<qint32, QByteArray>> m_records;
    QString m_unencodable;
    QString m_longText;
};

// An absent part still takes an empty record with tag 0. The reader takes records by position, and
// reads it back as a part that is not present.
void AddPart(RecordList& records, const PackPart& part)
{
    if (part.Present())
        records.Text(part.tag, part.text);
    else
        records.Bytes(0, {});
}

RecordList PackRecords(const LanguagePack& pack)
{
    const quint16 revision = pack.revision;
    RecordList records(revision == 0 ? DEFAULT_CHARSET : pack.charset);
    if (revision == 0) {
        // Revision 0 stores a bare 2-byte LANGID. Later revisions pack the revision above it, so
        // LANGID 0x040C in revision 4 becomes 0x0004040C.
        char raw[2];
        qToLittleEndian<quint16>(pack.langId, raw);
        records.Bytes(0, QByteArray(raw, 2));
    } else {
        records.Integer(0, qint32(quint32(pack.langId) | quint32(revision) << 16));
    }
    records.Text(1, pack.listName);
    records.Text(2, pack.title);
    records.Text(3, pack.suffix);
    records.Text(4, JoinLines(pack.notes));
    records.Bytes(5, pack.flag);
    // The order must match what ReadLanguagePack reads by position: version, then flag byte and
    // two texts from revision 2, input method, font, character set, and the minimum font size in
    // revision 4.
    if (revision >= 1) {
        records.Integer(512, pack.version);
        if (revision >= 2) {
            records.Integer(516, pack.flagByte);
            records.Text(517, pack.extraText1);
            records.Text(518, pack.extraText2);
        }
        records.Text(513, pack.inputMethod);
        records.Text(514, pack.fontName);
        records.Integer(515, pack.charset);
        if (revision >= 4)
            records.Integer(516, pack.minFontSize);
    }
    for (const PackGroup& group : pack.groups) {
        // A revision-0 group is written as its kind-tagged name, then exactly the texts its kind
        // implies, with no placeholders. The reader derives that count again from the kind.
        if (revision == 0) {
            records.Text(group.kind, group.name);
            const int count = Revision0TextCount(group.kind);
            const PackPart* parts[3] = {&group.caption, &group.hint, &group.items};
            const int first = group.kind == 12 ? 2 : 0;
            for (int i = first; i < first + count; ++i)
                records.Text(i + 1, parts[i]->text);
            continue;
        }
        // The name tag carries the number of present parts: with caption and hint present it is
        // 528 + 2 = 530. The reader ignores it for revisions above 0.
        const int present =
            int(group.caption.Present()) + int(group.hint.Present()) + int(group.items.Present());
        records.Text(GroupNameTag + present, group.name);
        if (revision >= 3)
            records.Integer(LayoutTag, group.layout);
        AddPart(records, group.caption);
        AddPart(records, group.hint);
        AddPart(records, group.items);
    }
    return records;
}

} // namespace

PackStatus ReadLanguagePack(const QString& path, LanguagePack& pack, PackScope scope)
{
    // The pack is reset first, so after an early return it holds the defaults plus whatever had
    // been read.
    pack = LanguagePack{};
    const QFileInfo info(path);
    if (!info.exists())
        return PackStatus::Missing;
    if (!info.isFile() || info.size() > MaxPackFileSize)
        return PackStatus::NotAPack;
    TStorefile file;
    file.setSignature(QByteArray(LanguagePackSignature));
    file.setFilename(info.absoluteFilePath());
    file.setReadOnly(true);
    file.Open();
    if (!file.IsOpen() || file.RecordCount() < 6)
        return PackStatus::NotAPack;
    file.First();
    RecordReader reader(file);

    QByteArray header;
    qint32 tag = 0;
    if (!reader.Next(tag, header))
        return PackStatus::NotAPack;
    // A 2-byte header means revision 0, and 4 or more bytes hold LANGID and revision. Any other
    // size is NotAPack.
    if (header.size() == 2) {
        pack.langId = qFromLittleEndian<quint16>(header.constData());
        pack.revision = 0;
    } else if (header.size() >= 4) {
        const quint32 value = qFromLittleEndian<quint32>(header.constData());
        pack.langId = quint16(value & 0xFFFF);
        pack.revision = quint16(value >> 16);
    } else {
        return PackStatus::NotAPack;
    }
    const QByteArray listName = reader.Text();
    const QByteArray title = reader.Text();
    const QByteArray suffix = reader.Text();
    const QByteArray notes = reader.Text();
    pack.flag = reader.Text();

    // These stay raw because the character-set record comes after them.
    QByteArray extra1, extra2, inputMethod, fontName;
    const quint16 revision = pack.revision;
    if (revision >= 1 && revision <= LatestPackRevision) {
        pack.version = reader.Integer();
        if (revision >= 2) {
            pack.flagByte = quint8(reader.Integer() & 0xFF);
            extra1 = reader.Text();
            extra2 = reader.Text();
        }
        inputMethod = reader.Text();
        fontName = reader.Text();
        pack.charset = quint8(reader.Integer() & 0xFF);
        if (revision == 4)
            pack.minFontSize = reader.Integer();
    } else {
        // Revision 0, and any revision newer than this program knows, leave the charset at
        // DEFAULT_CHARSET.
        pack.charset = DEFAULT_CHARSET;
    }
    const quint8 charset = pack.charset;
    pack.listName = DecodeCharsetText(listName, charset);
    pack.title = DecodeCharsetText(title, charset);
    pack.suffix = DecodeCharsetText(suffix, charset);
    pack.notes = SplitPackLines(DecodeCharsetText(notes, charset));
    pack.extraText1 = DecodeCharsetText(extra1, charset);
    pack.extraText2 = DecodeCharsetText(extra2, charset);
    pack.inputMethod = DecodeCharsetText(inputMethod, charset);
    pack.fontName = DecodeCharsetText(fontName, charset);
    // A newer revision still returns its decoded records 0 to 5, without the text-length check or
    // the groups.
    if (revision > LatestPackRevision)
        return PackStatus::NewerRevision;
    for (const QByteArray* text : std::initializer_list<const QByteArray*>{
             &listName, &title, &suffix, &notes, &extra1, &extra2, &inputMethod, &fontName})
        if (text->size() > MaxPackTextSize)
            return PackStatus::NotAPack;
    // With PackScope::Header the groups are never read.
    if (scope == PackScope::Whole && !ReadGroups(reader, pack))
        return PackStatus::NotAPack;
    return PackStatus::Ok;
}

bool WriteLanguagePack(const QString& path, const LanguagePack& pack, QString* error)
{
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    // The checks run in order: revision, code page, text length, then file size. The first to fail
    // sets the message.
    if (pack.revision > LatestPackRevision)
        return fail(QStringLiteral("Revision %1 cannot be written").arg(pack.revision));
    const RecordList records = PackRecords(pack);
    if (!records.Unencodable().isEmpty())
        return fail(QStringLiteral("\"%1\" has characters that code page %2 lacks")
                        .arg(records.Unencodable(),
                             QLatin1String(CodePageOfCharset(pack.revision == 0 ? DEFAULT_CHARSET
                                                                                : pack.charset))));
    // Nothing the program would refuse to read is written.
    if (!records.LongText().isEmpty())
        return fail(QStringLiteral("\"%1...\" is longer than the %2 bytes a text of a pack may have")
                        .arg(records.LongText().left(40))
                        .arg(MaxPackTextSize));
    // The terminating NUL of the signature literal is not part of the file, leaving 17 bytes.
    const qint64 size = records.FileSize(sizeof LanguagePackSignature - 1);
    if (size > MaxPackFileSize)
        return fail(QStringLiteral("The pack would take %1 bytes, more than the %2 the program reads")
                        .arg(size)
                        .arg(MaxPackFileSize));
    const QString target = QFileInfo(path).absoluteFilePath();
    // Written whole under a name of its own first, then put in the place of the old pack.
    const QString temporary =
        target + QStringLiteral(".new-%1").arg(QRandomGenerator::global()->generate(), 8, 16,
                                               QLatin1Char('0'));
    bool written = false;
    {
        TStorefile file;
        file.setSignature(QByteArray(LanguagePackSignature));
        file.setFilename(temporary);
        file.Open();
        // A temporary that already holds records is not written into.
        written = file.IsOpen() && file.RecordCount() == 0 && records.WriteTo(file);
        file.Close();
    }
    // On a failed write or a failed rename, the temporary is removed.
    if (!written || std::rename(EncodeFileName(temporary).constData(),
                                EncodeFileName(target).constData()) != 0) {
        std::remove(EncodeFileName(temporary).constData());
        return fail(QStringLiteral("%1 cannot be written").arg(target));
    }
    return true;
}

QString LanguagePackFileName(const QString& prefix, quint32 code)
{
    // Code 0x1040C with prefix "FDL_" gives "FDL_0001040C.SPK".
    return prefix + QStringLiteral("%1").arg(code, 8, 16, QLatin1Char('0')).toUpper() +
           QStringLiteral(".SPK");
}

QString VersionNumberText(qint32 packed)
{
    // The fields take 8, 8, 6 and 10 bits from the top, so the last two reach at most 63 and 1023.
    const quint32 v = quint32(packed);
    return QStringLiteral("%1.%2.%3.%4")
        .arg((v >> 24) & 0xFF)
        .arg((v >> 16) & 0xFF)
        .arg((v >> 10) & 0x3F)
        .arg(v & 0x3FF);
}

QString LanguageDisplayName(const LanguagePack& pack)
{
    // The version is shown only for the revisions whose version record is read, since it stays 0
    // otherwise.
    if (pack.revision >= 1 && pack.revision <= LatestPackRevision)
        return pack.listName + QStringLiteral(" [") + VersionNumberText(pack.version) +
               QStringLiteral("] - ") + pack.suffix;
    return pack.listName + QStringLiteral(" - ") + pack.suffix;
}

QStringList SplitPackLines(const QString& text)
{
    if (text.isEmpty())
        return {};
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    // "a\r\nb\r\n" splits to "a", "b", "" and ends as "a", "b". A lone "\n" splits to two empty
    // strings and keeps one.
    QStringList lines = text.split(breaks);
    // A break at the very end closes the last line; it does not open another.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace fardello
