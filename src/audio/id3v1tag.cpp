/*
 * Reads and writes the fixed 128-byte block that may end a file. LoadFromFile checks the last 128
 * bytes for the TAG marker, cuts the fields out at fixed offsets and turns them into NAME=value
 * items; Block packs items back into the same layout. SaveToFile and RemoveFromFile first load the
 * file's current block into a separate object, so the file, not this object, decides where an old
 * block starts, and then rebuild the file with RewriteFile. Field texts pass through AnsiToWide
 * when read and through UTF-8 when written.
 */
#include "audio/id3v1tag.h"

#include "audio/abstractaudiofile.h"
#include "audio/filerewrite.h"
#include "audio/wfilestream.h"

#include <QStringDecoder>

#include <array>
#include <exception>

namespace fardello {

// Indexed by the genre byte: entry i is genre number i, so reading indexes the table directly and
// writing searches it for the position of a name.
const char* const kId3Genres[148] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop",
    "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game",
    "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative",
    "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial",
    "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta",
    "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave",
    "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka",
    "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk", "Folk-Rock", "National Folk", "Swing",
    "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock",
    "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus",
    "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata",
    "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba",
    "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo",
    "A capella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror",
    "Indie", "BritPop", "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa",
    "Trash Metal", "Anime", "JPop", "Synthpop",
};

// Any std::exception from opening or sizing becomes -1, which both tag writers treat as failure.
qint64 FileSize(const QString& fileName)
{
    try {
        TWFileStream stream(fileName, kModeReadShareAll);
        return stream.Size();
    } catch (const std::exception&) {
        return -1;
    }
}

QString AnsiToWide(const QByteArray& text)
{
    // UTF-8 is tried first. A text with any invalid sequence is read as Latin-1 instead, so every
    // byte still gives one character; a lone 0xE9 byte becomes é.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString wide = decoder.decode(text);
    if (decoder.hasError())
        return QString::fromLatin1(text);
    return wide;
}

namespace {

// A field: up to its first zero byte, without trailing blanks and control characters.
QString Field(const char* data, int length)
{
    // Example: "Abc  " followed by zeros gives n = 5 after the first loop and 3 after the second,
    // so the field is "Abc".
    int n = 0;
    while (n < length && data[n] != 0)
        ++n;
    while (n > 0 && static_cast<unsigned char>(data[n - 1]) <= ' ')
        --n;
    return AnsiToWide(QByteArray(data, n));
}

} // namespace

bool TId3V1Tag::LoadFromFile(const QString& fileName)
{
    // State is reset before anything can fail, so a failed or tagless read keeps no items from an
    // earlier call.
    FItems.clear();
    FFound = false;
    FFileName = fileName;
    try {
        TWFileStream stream(fileName, kModeReadShareAll);
        const qint64 size = stream.Size();
        if (size < 128)
            return false;
        std::array<char, 128> block {};
        FSize = 128;
        FStart = size - 128;
        stream.Seek(FStart, soBeginning);
        if (stream.Read(block.data(), 128) != 128)
            return false;
        // The marker alone decides FFound; a readable file without it still answers true, with no
        // items.
        FFound = block[0] == 'T' && block[1] == 'A' && block[2] == 'G';
        if (!FFound)
            return true;
        const char* comment = block.data() + 97;
        const auto b28 = static_cast<unsigned char>(comment[28]);
        const auto b29 = static_cast<unsigned char>(comment[29]);
        // Block offsets are title 3, artist 33, album 63, year 93, comment 97 and genre 127.
        // Comment bytes 28 and 29 of 0 and 7 give version 2 and TRACK=7; two zeros give version 1
        // and a 30-byte comment.
        FVersion = ((b28 == 0 && b29 != 0) || (b28 == ' ' && b29 != ' ')) ? 2 : 1;
        FItems << QStringLiteral("TITLE=") + Field(block.data() + 3, 30)
               << QStringLiteral("ARTIST=") + Field(block.data() + 33, 30)
               << QStringLiteral("ALBUM=") + Field(block.data() + 63, 30)
               << QStringLiteral("YEAR=") + Field(block.data() + 93, 4);
        if (FVersion == 1) {
            FItems << QStringLiteral("COMMENTS=") + Field(comment, 30);
        } else {
            FItems << QStringLiteral("COMMENTS=") + Field(comment, 28)
                   << QStringLiteral("TRACK=") + QString::number(b29);
        }
        const auto genre = static_cast<unsigned char>(block[127]);
        // Numbers 0 to 147 are shown by name; a higher byte such as 255 is shown as its number.
        FItems << QStringLiteral("GENRE=") + (genre <= 147 ? QString::fromLatin1(kId3Genres[genre]) : QString::number(genre));
        return true;
    } catch (const std::exception&) {
        FFound = false;
        FItems.clear();
        return false;
    }
}

namespace {

// A field cut to its length and filled up with spaces.
QByteArray FixedField(const QString& value, int length)
{
    // The UTF-8 bytes, not the characters, are cut, and spaces fill the rest, so each field fills
    // exactly its slot; "Rock" at length 30 becomes 4 bytes plus 26 spaces.
    QByteArray bytes = value.toUtf8().left(length);
    return bytes + QByteArray(length - bytes.size(), ' ');
}

quint8 GenreNumber(const QString& genre)
{
    bool isNumber = false;
    // A numeric text is taken modulo 256, so 300 gives 44. Otherwise the name is looked up
    // case-insensitively, and an empty or unknown name gives 255.
    const int number = genre.trimmed().toInt(&isNumber);
    if (isNumber)
        return quint8(number & 0xFF);
    for (int i = 0; i < 148; ++i)
        if (genre.compare(QLatin1String(kId3Genres[i]), Qt::CaseInsensitive) == 0)
            return quint8(i);
    return 255;
}

} // namespace

QByteArray TId3V1Tag::Block() const
{
    QByteArray block("TAG");
    block += FixedField(TagValue(FItems, QStringLiteral("title")), 30);
    block += FixedField(TagValue(FItems, QStringLiteral("artist")), 30);
    block += FixedField(TagValue(FItems, QStringLiteral("album")), 30);
    block += FixedField(TagValue(FItems, QStringLiteral("year")), 4);
    const int track = TextToIntDef(TagValue(FItems, QStringLiteral("track")), 0);
    // A positive track shortens the comment to 28 bytes and adds a zero and the track's low byte,
    // the pattern LoadFromFile reads as version 2. A missing or non-numeric track gives 0 and a
    // 30-byte comment.
    if (track > 0) {
        block += FixedField(TagValue(FItems, QStringLiteral("comments")), 28);
        block.append('\0').append(char(track & 0xFF));
    } else {
        block += FixedField(TagValue(FItems, QStringLiteral("comments")), 30);
    }
    block.append(char(GenreNumber(TagValue(FItems, QStringLiteral("genre")))));
    return block;
}

bool TId3V1Tag::SaveToFile()
{
    if (FFileName.isEmpty())
        return false;
    TId3V1Tag current;
    current.LoadFromFile(FFileName);
    const qint64 size = FileSize(FFileName);
    if (size < 0)
        return false;
    // When the file already ends in a block, only the bytes before it are kept, so the new block
    // replaces the old one instead of following it.
    const qint64 keep = current.Found() ? current.Start() : size;
    return RewriteFile(FFileName, {TFileRange {0, keep}, Block()});
}

bool TId3V1Tag::RemoveFromFile()
{
    TId3V1Tag current;
    // Fails without a file name, when the file's end cannot be read, or when no block is present.
    if (FFileName.isEmpty() || !current.LoadFromFile(FFileName) || !current.Found())
        return false;
    return RewriteFile(FFileName, {TFileRange {0, current.Start()}});
}

} // namespace fardello
