#pragma once

// The MPEG audio decoder as far as the program needs it: a layer decoder is set up for
// the first frame's layer and tells the size of one decoded frame. Nothing in the
// program reads PCM from MPEG files, so no frame is ever decoded: Decode answers
// "no data" rather than inventing samples.

#include <QtGlobal>

#include <memory>

namespace fardello {

class TFrameLoader;
class TMpegHeader;

// Synthesis filter bank of a layer decoder (its state is built when decoding is).
class TAudioSynth {
public:
    explicit TAudioSynth(int channels) : FChannels(channels) {}
    int Channels() const { return FChannels; }

private:
    int FChannels;
};

class TLayerDecoder {
public:
    TLayerDecoder(int samplesPerFrame, int channels) : FSamplesPerFrame(samplesPerFrame), FSynth(channels) {}
    virtual ~TLayerDecoder() = default;
    int SamplesPerFrame() const { return FSamplesPerFrame; }
    const TAudioSynth& Synth() const { return FSynth; }

private:
    int FSamplesPerFrame;
    TAudioSynth FSynth;
};

class TL1Dec : public TLayerDecoder {
public:
    explicit TL1Dec(const TMpegHeader& header);
};
class TL2Dec : public TLayerDecoder {
public:
    explicit TL2Dec(const TMpegHeader& header);
};
class TL3Dec : public TLayerDecoder {
public:
    explicit TL3Dec(const TMpegHeader& header);
};

class TMpDec {
public:
    // Sets up the layer decoder of the loader's first frame; false when that is impossible.
    bool Open(TFrameLoader& loader);
    // Bytes of one decoded frame: samples per frame x channels x 2.
    qint32 DecodedFrameSize() const { return FDecodedFrameSize; }
    int Layer() const { return FLayer; }
    // Decoding is not built: no data.
    bool Decode(void* out, qint32& count);

private:
    std::unique_ptr<TLayerDecoder> FLayerDecoder;
    qint32 FDecodedFrameSize = 0;
    int FLayer = -1;
};

} // namespace fardello
