#pragma once

// Reader for Windows Media Audio and other ASF files, over the Windows Media reader of
// audio/platform. The playing time is the "Duration" attribute; the file-level attributes
// become the tag lines.

#include "audio/abstractaudiofile.h"
#include "audio/platform/asfreader.h"

#include <vector>

namespace fardello {

// An attribute name and the tag name it is filed under.
struct TWMAAttrRec {
    const char* WMName;
    const char* TagName;
};
extern const TWMAAttrRec kWMAAttributes[42];

class TWMAAudioFile : public TAbstractAudioFile {
public:
    explicit TWMAAudioFile(const QString& fileName);
    ~TWMAAudioFile() override;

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
    // Tags are never written into these files.
    bool RemoveTags(quint32 kinds) override;
    bool SaveTags(quint32 kinds) override;

    qint64 Duration() const { return FDuration; }
    bool NotSeekable() const { return FNotSeekable; }

private:
    [[noreturn]] void Fail(const QString& message);
    void ReadAttribute(quint16 index);

    wm::TSyncReader FSyncReader;
    quint32 FOutputCount = 0;
    quint16 FStreamNumber = 0;
    std::vector<char> FSampleBuffer;
    qint32 FSampleLength = 0;
    qint32 FSampleOffset = 0;
    wm::TMediaType FMediaType;
    qint32 FBitrate = 0;
    qint64 FFileSize = 0;
    qint64 FDuration = 0; // 100 ns
    bool FNotSeekable = false;
    quint32 FAvgBytesPerSec = 0;
    qint64 FPosition = 0;
    qint64 FTotalBytes = 0;
};

} // namespace fardello
