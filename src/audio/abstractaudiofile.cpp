/*
 * Defaults and shared helpers for every audio reader. The base answers zero or "none" to every
 * query, so a reader overrides only what its format knows. GetDuration derives the playing time
 * from whatever those overrides return. Tags are held as "name=value" lines in FTags: ReadTags
 * fills them from the file's ID3v1, ID3v2 or APEv2 tag, GetTag and its typed forms read them, and
 * SaveTags and RemoveTags write them back through one tag object per kind.
 */
#include "audio/abstractaudiofile.h"

#include "audio/apev2tag.h"
#include "audio/exceptions.h"
#include "audio/id3v1tag.h"
#include "audio/id3v2tag.h"

#include <QDate>
#include <QLocale>

#include <limits>

namespace fardello {

TAbstractAudioFile::TAbstractAudioFile(const QString& fileName) : FFileName(fileName) {}

TAbstractAudioFile::~TAbstractAudioFile() = default;

// These defaults mean a reader that overrides nothing cannot answer GetDuration: zero channels
// give a byte rate of 0, which PcmDuration refuses.
qint32 TAbstractAudioFile::GetBitrate() { return 0; }
qint32 TAbstractAudioFile::GetChannels() { return 0; }
qint64 TAbstractAudioFile::GetFileSize() { return 0; }
qint64 TAbstractAudioFile::GetPosition() { return 0; }
qint64 TAbstractAudioFile::GetSize() { return 0; }
qint32 TAbstractAudioFile::GetSampleRate() { return 0; }
qint32 TAbstractAudioFile::GetBitsPerSample() { return 0; }
quint8 TAbstractAudioFile::GetFileType() { return aftNone; }
void TAbstractAudioFile::Seek(qint64) {}
bool TAbstractAudioFile::CanSeek() { return false; }

TDateTime TAbstractAudioFile::GetDuration()
{
    // The three queries are asked in this order.
    const qint32 channels = GetChannels();
    const qint32 rate = GetSampleRate();
    const qint32 bits = GetBitsPerSample();
    return PcmDuration(GetSize(), channels, rate, bits);
}

TDateTime PcmDuration(qint64 size, qint32 channels, qint32 sampleRate, qint32 bitsPerSample)
{
    // A 32-bit product that wraps like the original arithmetic, without undefined behaviour.
    const quint32 product = quint32(channels) * quint32(sampleRate) * quint32(bitsPerSample);
    // Example: 2 channels, 44100 Hz and 16 bits give 1411200 bits, so 176400 bytes per second. A
    // product past the signed 32-bit range turns negative and is refused below.
    const qint32 byteRate = qint32(product) / 8;
    if (byteRate <= 0)
        throw Exception(QStringLiteral("Bad audio format. Invalid byte rate"));
    // 176400 bytes at 176400 bytes per second is one second, which is 1/86400 of a day.
    const long double days = static_cast<long double>(size) / byteRate / 86400.0L;
    return static_cast<double>(days);
}

qint64 CheckedPcmSize(qint64 count, qint64 multiplier, qint64 divisor)
{
    if (count < 0 || multiplier < 0 || divisor <= 0)
        throw Exception(QStringLiteral("Invalid playing time"));
    // Both operands are non-negative and fit in 64 bits, so their 128-bit product cannot overflow;
    // only the quotient needs the range test.
    const __int128 result = static_cast<__int128>(count) * multiplier / divisor;
    if (result > std::numeric_limits<qint64>::max())
        throw Exception(QStringLiteral("Invalid playing time"));
    return static_cast<qint64>(result);
}

QString TagValue(const QStringList& tags, const QString& name)
{
    for (const QString& line : tags) {
        // A line without '=' is compared by its whole text and, when it matches, yields an empty
        // value.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QStringView key = eq < 0 ? QStringView(line) : QStringView(line).left(eq);
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return eq < 0 ? QString() : line.mid(eq + 1);
    }
    return QString();
}

qint32 TextToIntDef(const QString& text, qint32 fallback)
{
    // Leading blanks, a sign, then decimal digits, or hexadecimal after "$" or "0x".
    QString t = text;
    qsizetype i = 0;
    // Only spaces are skipped, not tabs.
    while (i < t.size() && t.at(i) == QLatin1Char(' '))
        ++i;
    t = t.mid(i);
    bool negative = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t = t.mid(1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t = t.mid(2);
    }
    // A bare sign or prefix, such as "-" or "0x", has no digits and yields the fallback.
    if (t.isEmpty())
        return fallback;
    // Checking every character first means toLongLong sees only digits of the chosen base.
    for (QChar c : t) {
        const bool ok = base == 10 ? (c >= QLatin1Char('0') && c <= QLatin1Char('9')) : QStringLiteral("0123456789abcdefABCDEF").contains(c);
        if (!ok)
            return fallback;
    }
    bool ok = false;
    // Example: "$1F" gives 31 and "-0x10" gives -16. More than 64 bits fails here, and more than
    // 32 bits fails the range test below.
    const qint64 value = t.toLongLong(&ok, base);
    if (!ok)
        return fallback;
    const qint64 signedValue = negative ? -value : value;
    if (signedValue < std::numeric_limits<qint32>::min() || signedValue > std::numeric_limits<qint32>::max())
        return fallback;
    return qint32(signedValue);
}

QString TAbstractAudioFile::GetTag(const QString& name) { return TagValue(FTags, name); }

// A missing or non-numeric tag reads as 0.
qint32 TAbstractAudioFile::GetTagInt(const QString& name) { return TextToIntDef(GetTag(name), 0); }

TDateTime TAbstractAudioFile::GetTagDate(const QString& name)
{
    const QString text = GetTag(name);
    const QLocale locale = QLocale::system();
    // The text must follow the system locale's short date format. The answer is the day count from
    // the fixed epoch below, as a TDateTime.
    const QDate date = locale.toDate(text, locale.dateFormat(QLocale::ShortFormat));
    if (!date.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
    return double(QDate(1899, 12, 30).daysTo(date));
}

qint32 TAbstractAudioFile::ReadTags(quint32 kinds)
{
    TId3V1Tag v1;
    TId3V2Tag v2;
    TAPEV2Tag ape;
    // && stops before loading when a kind's bit is clear, so only the kinds asked for are read
    // from the file.
    const bool hasV1 = (kinds & ttId3v1) && v1.LoadFromFile(FFileName) && v1.Found();
    const bool hasV2 = (kinds & ttId3v2) && v2.LoadFromFile(FFileName) && v2.Found();
    const bool hasApe = (kinds & ttApeV2) && ape.LoadFromFile(FFileName) && ape.Found();
    FTagsFound = (hasV1 ? ttId3v1 : 0) | (hasV2 ? ttId3v2 : 0) | (hasApe ? ttApeV2 : 0);
    // APEv2 wins over ID3v2, which wins over ID3v1. When none is found, FTags keeps the lines it
    // already held.
    if (hasApe)
        FTags = ape.Items();
    else if (hasV2)
        FTags = v2.Items();
    else if (hasV1)
        FTags = v1.Items();
    // Only the ID3v2 size is answered. It is 0 when ID3v2 was not asked for or not found.
    return hasV2 ? v2.Size() : 0;
}

namespace {

// Loads, then saves or removes, one tag object of each kind named in the set.
template <typename Action>
bool ForEachTagKind(quint32 kinds, Action&& action)
{
    // A set naming none of the three kinds succeeds without touching the file.
    if ((kinds & (ttId3v1 | ttId3v2 | ttApeV2)) == 0)
        return true;
    TId3V1Tag v1;
    TId3V2Tag v2;
    TAPEV2Tag ape;
    bool result = true;
    // action runs before &&, so every kind is tried even after an earlier one failed; the result
    // is false if any failed.
    if (kinds & ttId3v1)
        result = action(v1) && result;
    if (kinds & ttId3v2)
        result = action(v2) && result;
    if (kinds & ttApeV2)
        result = action(ape) && result;
    return result;
}

} // namespace

bool TAbstractAudioFile::RemoveTags(quint32 kinds)
{
    return ForEachTagKind(kinds, [this](auto& tag) {
        // Loading first gives the tag object the file name and the place of its current tag; the
        // load's own result is not checked.
        tag.LoadFromFile(FFileName);
        return tag.RemoveFromFile();
    });
}

bool TAbstractAudioFile::SaveTags(quint32 kinds)
{
    return ForEachTagKind(kinds, [this](auto& tag) {
        tag.LoadFromFile(FFileName);
        // Every kind receives the same lines from FTags.
        tag.SetItems(FTags);
        return tag.SaveToFile();
    });
}

} // namespace fardello
