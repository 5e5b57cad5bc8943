#pragma once

// The interface every audio reader offers. A reader is built on one file: its
// constructor reads headers and tags, or throws; afterwards it answers the queries.

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace fardello {

// Format codes answered by GetFileType.
enum TAudioFileType : quint8 {
    aftNone = 0,
    aftWav = 1,
    aftAiff = 2,
    aftMpeg = 3,
    aftWma = 4,
    aftOgg = 5,
    aftApe = 6,
    aftAc3 = 7,
    aftMpc = 8,
    aftFlac = 9,
    aftAac = 10,
    aftWavPack = 11,
    aftOpus = 12,
};

// Tag kinds (bit set).
inline constexpr quint32 ttId3v1 = 1;
inline constexpr quint32 ttId3v2 = 2;
inline constexpr quint32 ttApeV2 = 4;
inline constexpr quint32 ttVorbis = 8;

// A playing time in days (1.0 = 24 hours).
using TDateTime = double;

class TAbstractAudioFile {
public:
    explicit TAbstractAudioFile(const QString& fileName);
    virtual ~TAbstractAudioFile();
    TAbstractAudioFile(const TAbstractAudioFile&) = delete;
    TAbstractAudioFile& operator=(const TAbstractAudioFile&) = delete;

    virtual qint32 GetBitrate();
    virtual qint32 GetChannels();
    virtual qint64 GetFileSize();
    virtual qint64 GetPosition();
    virtual qint64 GetSize();
    virtual qint32 GetSampleRate();
    virtual qint32 GetBitsPerSample();
    virtual quint8 GetFileType();
    virtual void Seek(qint64 position);
    virtual TDateTime GetDuration();
    virtual bool CanSeek();
    // Fills the buffer with up to count PCM bytes; count becomes the number delivered.
    virtual bool Read(void* buffer, qint32& count) = 0;
    virtual QString GetTag(const QString& name);
    virtual qint32 GetTagInt(const QString& name);
    virtual TDateTime GetTagDate(const QString& name);
    virtual bool RemoveTags(quint32 kinds);
    virtual bool SaveTags(quint32 kinds);

    const QString& FileName() const { return FFileName; }
    QStringList& Tags() { return FTags; }
    const QStringList& Messages() const { return FMessages; }
    qint64 AudioOffset() const { return FAudioOffset; }
    quint32 TagsFound() const { return FTagsFound; }

protected:
    // Reads the tags of the given kinds (ID3v1, ID3v2, APEv2), notes in FTagsFound which were
    // there and fills FTags from the first found of APEv2, ID3v2, ID3v1. Answers the total
    // size of an ID3v2 tag at the start of the file (0 when there is none).
    qint32 ReadTags(quint32 kinds);

    QString FFileName;
    QStringList FTags;
    qint64 FAudioOffset = 0;
    QStringList FMessages;
    quint32 FTagsFound = 0;
};

// The playing time of PCM of a given size: size / byte rate, in days. A byte rate
// that is not positive has no playing time; that raises Exception rather than
// answering an infinity or a negative time.
TDateTime PcmDuration(qint64 size, qint32 channels, qint32 sampleRate, qint32 bitsPerSample);

// count × multiplier ÷ divisor (truncated) for sizes that come from a header. A damaged
// header can name counts no file holds: a result that does not fit in 64 bits, or a negative
// operand, raises Exception "Invalid playing time" instead of wrapping.
qint64 CheckedPcmSize(qint64 count, qint64 multiplier, qint64 divisor = 1);

// Value of the first "name=value" line whose name matches without regard to case.
QString TagValue(const QStringList& tags, const QString& name);

// Integer value of a text as the platform's conversion reads it; 0 when it is none.
qint32 TextToIntDef(const QString& text, qint32 fallback);

} // namespace fardello
