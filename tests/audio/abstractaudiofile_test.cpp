/*
 * Tests the base-class rules of TAbstractAudioFile through FakeReader, whose format and size are
 * fixed by the test. GetDuration divides the size by the byte rate and returns days, and it throws
 * when the byte rate is not positive. Tag lookup takes KEY=value strings from FTags, ignoring case
 * in the key. Saving or removing tags with no kinds selected must not open the file.
 */
#include "audio/abstractaudiofile.h"
#include "audio/exceptions.h"

#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <QFile>

#include <tuple>

using namespace fardello;

namespace {

// A reader whose answers are set by the test.
class FakeReader : public TAbstractAudioFile {
public:
    // The path does not exist, so any attempt to open the file would fail, which the tag test
    // relies on.
    FakeReader(qint64 size, qint32 channels, qint32 rate, qint32 bits)
        : TAbstractAudioFile(QStringLiteral("/nonexistent/fake.wav")), m_size(size), m_channels(channels),
          m_rate(rate), m_bits(bits)
    {
    }
    qint64 GetSize() override { return m_size; }
    qint32 GetChannels() override { return m_channels; }
    qint32 GetSampleRate() override { return m_rate; }
    qint32 GetBitsPerSample() override { return m_bits; }
    // Read reports no data at all.
    bool Read(void*, qint32& count) override
    {
        count = 0;
        return false;
    }
    // FTags is the base class's tag list, holding KEY=value strings.
    void SetTags(const QStringList& tags) { FTags = tags; }

private:
    qint64 m_size;
    qint32 m_channels, m_rate, m_bits;
};

} // namespace

TEST(AudioDuration, BaseRuleDividesBySizeOfOneSecond)
{
    struct Case {
        qint64 size;
        qint32 channels, rate, bits;
        double seconds;
    };
    // Stereo 16-bit at 44100 Hz is 176400 bytes a second, so 31752000 bytes last 180 s. A size of
    // 2^31 must not overflow.
    const Case cases[] = {
        {31752000, 2, 44100, 16, 180.0},
        // 44100 / 8 truncates to a byte rate of 5512, not 5512.5.
        {5512 * 10, 1, 11025, 4, 10.0},
        {2147483648LL, 2, 44100, 16, 2147483648.0 / 176400.0},
        {0, 1, 8000, 8, 0.0},
    };
    for (const Case& c : cases) {
        FakeReader r(c.size, c.channels, c.rate, c.bits);
        // Durations are in days: 180 s is 180/86400.
        EXPECT_DOUBLE_EQ(r.GetDuration(), c.seconds / 86400.0) << c.size << " bytes";
    }
    FakeReader exact(31752000, 2, 44100, 16);
    // The canonical case must be exact, not merely close.
    EXPECT_EQ(exact.GetDuration(), 180.0 / 86400.0);
}

TEST(AudioDuration, NoByteRateIsAnErrorNotAnInfinity)
{
    // 0 channels, 0 Hz, fewer than 8 bits in total, and a product that wraps negative.
    const std::tuple<qint32, qint32, qint32> cases[] = {{0, 44100, 16}, {2, 0, 16}, {1, 1, 7}, {65535, 65535, 16}};
    for (const auto& [channels, rate, bits] : cases) {
        FakeReader r(1000, channels, rate, bits);
        EXPECT_THROW(r.GetDuration(), Exception) << channels << "x" << rate << "x" << bits;
    }
}

TEST(AudioTags, LookupIgnoresCaseAndIntegersDefaultToZero)
{
    FakeReader r(0, 2, 44100, 16);
    r.SetTags({QStringLiteral("ARTIST=Someone"), QStringLiteral("Track=12"), QStringLiteral("year=12a"),
               QStringLiteral("artist=Second"), QStringLiteral("Gain= -3")});
    // Of the two artist entries, the first one listed wins.
    EXPECT_EQ(r.GetTag(QStringLiteral("artist")), QStringLiteral("Someone"));
    EXPECT_EQ(r.GetTag(QStringLiteral("TITLE")), QString());
    EXPECT_EQ(r.GetTagInt(QStringLiteral("track")), 12);
    // "12a" is not a whole integer and gives 0, while " -3" with a leading space gives -3.
    EXPECT_EQ(r.GetTagInt(QStringLiteral("YEAR")), 0);
    EXPECT_EQ(r.GetTagInt(QStringLiteral("gain")), -3);
    EXPECT_EQ(r.GetTagInt(QStringLiteral("missing")), 0);
    // Text that is not a date throws EConvertError.
    EXPECT_THROW(r.GetTagDate(QStringLiteral("artist")), EConvertError);
}

TEST(AudioTags, SavingOrRemovingNoKindTouchesNothing)
{
    // The file does not exist: a kinds argument of 0 must not even try to open it.
    FakeReader r(0, 2, 44100, 16);
    // With a kinds argument of 0 the call returns true at once, since the file does not exist.
    EXPECT_TRUE(r.RemoveTags(0));
    EXPECT_TRUE(r.SaveTags(0));
    EXPECT_TRUE(r.SaveTags(16)); // bits the base class does not know are ignored
}
