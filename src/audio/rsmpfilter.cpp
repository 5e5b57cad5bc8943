#include "audio/rsmpfilter.h"

#include "audio/exceptions.h"

#include <cmath>

namespace fardello {

TRsmpFilter::TRsmpFilter(TAbstractAudioFile& reader, qint32 channels, qint32 sampleRate)
    : TAbstractAudioFile(reader.FileName()), FReader(reader), FChannels(channels), FSampleRate(sampleRate)
{
    FReaderRate = reader.GetSampleRate();
    FReaderChannels = reader.GetChannels();
    if (FReaderRate <= 0)
        throw Exception(QStringLiteral("Invalid sample rate %1").arg(FReaderRate));
    if (FReaderRate != FSampleRate)
        FResampler = std::make_unique<TResampler>(double(FSampleRate) / FReaderRate, FReaderChannels);
}

TRsmpFilter::~TRsmpFilter() = default;

double TRsmpFilter::Scale() const
{
    const qint32 readerBits = FReader.GetBitsPerSample();
    if (FReaderChannels <= 0 || readerBits <= 0)
        return 0;
    return (double(FSampleRate) / FReaderRate) * (double(FChannels) / FReaderChannels) * (16.0 / readerBits);
}

qint32 TRsmpFilter::GetBitrate() { return FReader.GetBitrate(); }
qint32 TRsmpFilter::GetChannels() { return FChannels; }
qint64 TRsmpFilter::GetFileSize() { return FReader.GetFileSize(); }
qint64 TRsmpFilter::GetPosition() { return qint64(std::llround(double(FReader.GetPosition()) * Scale())); }
qint64 TRsmpFilter::GetSize() { return qint64(std::llround(double(FReader.GetSize()) * Scale())); }
qint32 TRsmpFilter::GetSampleRate() { return FSampleRate; }
qint32 TRsmpFilter::GetBitsPerSample() { return 16; }
quint8 TRsmpFilter::GetFileType() { return FReader.GetFileType(); }
bool TRsmpFilter::CanSeek() { return true; }

void TRsmpFilter::Seek(qint64 position)
{
    const double scale = Scale();
    if (scale > 0)
        FReader.Seek(qint64(double(position) / scale));
}

bool TRsmpFilter::Read(void*, qint32& count)
{
    count = 0;
    return false;
}

TCompressor::TCompressor(TRsmpFilter& filter) : TAbstractAudioFile(filter.FileName()), FFilter(filter)
{
    // A soft-knee curve: unity gain up to -20 dB, then a 4:1 slope.
    for (int i = 0; i < int(FKnots.size()); ++i) {
        const double inputDb = -60.0 + 3.0 * i;
        FKnots[size_t(i)].Input = inputDb;
        FKnots[size_t(i)].Gain = inputDb <= -20.0 ? 0.0 : -(inputDb + 20.0) * 0.75;
    }
}

qint32 TCompressor::GetBitrate() { return FFilter.GetBitrate(); }
qint32 TCompressor::GetChannels() { return FFilter.GetChannels(); }
qint64 TCompressor::GetFileSize() { return FFilter.GetFileSize(); }
qint64 TCompressor::GetPosition() { return FFilter.GetPosition(); }
qint64 TCompressor::GetSize() { return FFilter.GetSize(); }
qint32 TCompressor::GetSampleRate() { return FFilter.GetSampleRate(); }
qint32 TCompressor::GetBitsPerSample() { return FFilter.GetBitsPerSample(); }
quint8 TCompressor::GetFileType() { return FFilter.GetFileType(); }
void TCompressor::Seek(qint64 position) { FFilter.Seek(position); }
bool TCompressor::CanSeek() { return true; }

bool TCompressor::Read(void*, qint32& count)
{
    count = 0;
    return false;
}

} // namespace fardello
