#pragma once

// Processing stages that stack on a reader: a format converter to a target channel count
// and rate, and a dynamic-range compressor over it. The program only builds them and asks
// their queries; the PCM paths are not built, and Read answers "no data".

#include "audio/abstractaudiofile.h"

#include <array>
#include <memory>
#include <vector>

namespace fardello {

class TResampler {
public:
    TResampler(double ratio, int channels) : FRatio(ratio), FChannels(channels) {}
    double Ratio() const { return FRatio; }
    int Channels() const { return FChannels; }

private:
    double FRatio;
    int FChannels;
};

class TRsmpFilter : public TAbstractAudioFile {
public:
    // Raises Exception when the reader's sample rate is not positive (no ratio exists).
    TRsmpFilter(TAbstractAudioFile& reader, qint32 channels, qint32 sampleRate);
    ~TRsmpFilter() override;

    qint32 GetBitrate() override;
    qint32 GetChannels() override;
    qint64 GetFileSize() override;
    qint64 GetPosition() override;
    qint64 GetSize() override;
    qint32 GetSampleRate() override;
    qint32 GetBitsPerSample() override;
    quint8 GetFileType() override;
    void Seek(qint64 position) override;
    bool CanSeek() override;
    bool Read(void* buffer, qint32& count) override;

    const TResampler* Resampler() const { return FResampler.get(); }

private:
    // Source bytes (reader) to target bytes (this stage).
    double Scale() const;

    TAbstractAudioFile& FReader;
    qint32 FChannels;
    qint32 FSampleRate;
    qint32 FReaderChannels;
    qint32 FReaderRate;
    std::unique_ptr<TResampler> FResampler;
};

struct TKnot {
    double Input = 0;
    double Gain = 0;
};
using TKnotArray = std::array<TKnot, 20>;

class TCompressor : public TAbstractAudioFile {
public:
    explicit TCompressor(TRsmpFilter& filter);

    qint32 GetBitrate() override;
    qint32 GetChannels() override;
    qint64 GetFileSize() override;
    qint64 GetPosition() override;
    qint64 GetSize() override;
    qint32 GetSampleRate() override;
    qint32 GetBitsPerSample() override;
    quint8 GetFileType() override;
    void Seek(qint64 position) override;
    bool CanSeek() override;
    bool Read(void* buffer, qint32& count) override;

    bool Enabled = false;
    bool AutoLevel = false;
    const TKnotArray& Knots() const { return FKnots; }

private:
    TRsmpFilter& FFilter;
    TKnotArray FKnots;
};

} // namespace fardello
