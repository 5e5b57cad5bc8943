#pragma once

// The one entry point through which the program learns the playing time of an audio
// file: the format comes from the file's name, the matching reader reads the headers.

#include "audio/abstractaudiofile.h"

#include <QString>

#include <memory>

namespace fardello {

class TRsmpFilter;
class TCompressor;

// The format a file name announces (0 when none).
quint8 AudioFileTypeFromName(const QString& fileName);

// The reader of a format, built on a file; it raises what its constructor raises. Answers
// null for a format without a reader (AIFF, AAC, WavPack), so such a file is not opened.
std::unique_ptr<TAbstractAudioFile> CreateAudioReader(quint8 fileType, const QString& fileName);

class TAudioFile {
public:
    TAudioFile();
    ~TAudioFile();
    TAudioFile(const TAudioFile&) = delete;
    TAudioFile& operator=(const TAudioFile&) = delete;

    void SetFileName(const QString& fileName);
    bool HasFileType() const { return FFileType != 0; }
    // True when the façade is open afterwards; a reader's failure leaves as its exception.
    bool Open();
    // Days; 0 when the file cannot be opened without an error.
    TDateTime GetDuration();
    bool Close();
    // Nothing in the program starts a worker on the chain, so there is never one to wait for.
    bool WaitIdle();

    bool FOpened = false;
    bool FCompress = false;

    quint8 FileType() const { return FFileType; }
    const QString& FileName() const { return FFileName; }
    TAbstractAudioFile* Reader() const { return FReader.get(); }
    TRsmpFilter* Filter() const { return FFilter.get(); }
    TCompressor* Compressor() const { return FCompressor.get(); }

private:
    std::unique_ptr<TAbstractAudioFile> FReader;
    std::unique_ptr<TRsmpFilter> FFilter;
    std::unique_ptr<TCompressor> FCompressor;
    quint8 FFileType = 0;
    qint32 FBitsPerSample = 16;
    qint32 FChannels = 2;
    qint32 FSampleRate = 44100;
    QString FFileName;
    bool FBusy = false;
};

} // namespace fardello
