// The texts exchanged with the tools and the burner's command line, on lines captured from the
// real programs.

#include "burner/burnargs.h"
#include "burner/cdaudio.h"
#include "burner/xorrisotext.h"

#include <gtest/gtest.h>

using namespace fardello;

namespace {

TEST(XorrisoText, QuotedWordsComeBackAsTheSameBytes)
{
    const QByteArray names[] = {
        "plain.txt", "a \"b\" c", "it's", "back\\slash",  "new\nline",    "tab\there",
        "eq=ual",    "lat\xe9in", "--",   "caf\xc3\xa9 ", "\x01\x7f\xff",
    };
    for (const QByteArray& name : names) {
        const QByteArray quoted = XorrisoQuote(name);
        // One word: printable ASCII only, no bare quote or backslash inside.
        EXPECT_TRUE(quoted.startsWith('"') && quoted.endsWith('"')) << quoted.constData();
        for (qsizetype i = 1; i + 1 < quoted.size(); ++i) {
            const auto c = static_cast<unsigned char>(quoted[i]);
            EXPECT_TRUE(c >= 0x20 && c < 0x7F && c != '"') << quoted.constData();
        }
        // xorriso prints names in single quotes with the same codes, a single quote as '"'"'.
        QByteArray printed = quoted.mid(1, quoted.size() - 2);
        printed.replace("'", "'\"'\"'");
        printed = '\'' + printed + '\'';
        EXPECT_EQ(DecodeXorrisoQuoted(printed), name) << quoted.constData();
    }
    EXPECT_EQ(XorrisoQuote("a\"\\b"), "\"a\\042\\134b\"");
}

TEST(XorrisoText, DecodesPathsAsXorrisoPrintsThem)
{
    struct Case {
        QByteArray printed;
        std::optional<QByteArray> path;
    } cases[] = {
        {"'/D a \"b\" c/a \"b\" c'", QByteArray("/D a \"b\" c/a \"b\" c")},
        {"'/D it'\"'\"'s/it'\"'\"'s'", QByteArray("/D it's/it's")},
        {"'/D back\\\\slash'", QByteArray("/D back\\slash")},
        {"'/D lat\\351in'", QByteArray("/D lat\xe9in")},
        {"'/D new\\nline'", QByteArray("/D new\nline")},
        {"'/D tab\\there'", QByteArray("/D tab\there")},
        {"'/x\\x41\\cA'", QByteArray("/xA\x01")},
        {"'open", std::nullopt},
        {"bare", std::nullopt},
        {"'bad\\q'", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeXorrisoQuoted(c.printed), c.path) << c.printed.constData();
}

TEST(XorrisoText, ReadsPacketsEventsAndProgress)
{
    EXPECT_FALSE(ParseXorrisoPacket("-map /a /b")); // the dialog's echo
    EXPECT_FALSE(ParseXorrisoPacket("xorriso 1.5.4 : RockRidge filesystem manipulator"));
    const auto mark = ParseXorrisoPacket("M:0: sized");
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->channel, 'M');
    EXPECT_EQ(mark->text, "sized");
    const auto info = ParseXorrisoPacket("I:1: xorriso : FAILURE : -indev differs from -outdev");
    ASSERT_TRUE(info);
    const auto event = ParseXorrisoEvent(info->text);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->severity, "FAILURE");
    EXPECT_EQ(event->message, "-indev differs from -outdev");
    EXPECT_TRUE(IsXorrisoProblem(event->severity));
    const auto warning = ParseXorrisoEvent("libisofs: WARNING : Cannot convert name to UCS-2");
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->severity, "WARNING");
    EXPECT_FALSE(IsXorrisoProblem(warning->severity));
    EXPECT_FALSE(ParseXorrisoEvent("Media status : is blank"));
    EXPECT_FALSE(ParseXorrisoEvent("Added to ISO image: file '/a:b'='/src/a:b'"));

    struct Writing {
        QByteArray line;
        std::optional<double> percent;
    } writing[] = {
        {"xorriso : UPDATE : Writing:         51s    0.0%   fifo   0%  buf  50%", 0.0},
        {"xorriso : UPDATE : Writing:     137449s   22.3%   fifo   0%  buf  50%   96.9xD ", 22.3},
        {"xorriso : UPDATE : Writing:        352s  100.0%   fifo   0%  buf  50%", 100.0},
        {"xorriso : UPDATE :    3003 files added in 1 seconds", std::nullopt},
        {"ISO image produced: 617715 sectors", std::nullopt},
    };
    for (const Writing& w : writing)
        EXPECT_EQ(XorrisoWritingPercent(w.line), w.percent) << w.line.constData();
    EXPECT_TRUE(IsXorrisoFileAdded("Added to ISO image: file '/A dir/a.txt'='/tmp/src/a.txt'"));
    EXPECT_FALSE(IsXorrisoFileAdded("Created directory in ISO image: '/empty'"));
    EXPECT_EQ(XorrisoSectors("Image size   : 384s", "Image size"), 384);
    EXPECT_EQ(XorrisoSectors("Media space  : 38362898s", "Media space"), 38362898);
    EXPECT_FALSE(XorrisoSectors("Image size   : 384s", "Media space"));
    EXPECT_FALSE(XorrisoSectors("Image size   : many", "Image size"));
}

TEST(XorrisoText, ReadsListingsAndDrives)
{
    const auto file =
        ParseXorrisoLsdl("-rw-r--r--    1 0        0        419430400 Dec 16 16:12 '/f 1'");
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->directory);
    EXPECT_EQ(file->size, 419430400);
    EXPECT_EQ(file->path, "/f 1");
    const auto dir =
        ParseXorrisoLsdl("drwxr-xr-x    1 0        0               0 Jan  2  2020 '/D it'\"'\"'s'");
    ASSERT_TRUE(dir);
    EXPECT_TRUE(dir->directory);
    EXPECT_EQ(dir->path, "/D it's");
    EXPECT_FALSE(ParseXorrisoLsdl("File contents and their MD5 checksums match."));
    EXPECT_FALSE(ParseXorrisoLsdl("-rw-r--r--    1 0 0 x Dec 16 16:12 '/a'"));

    const auto drive =
        ParseXorrisoDevice("0  -dev '/dev/sr0' rwrw-- :  'HL-DT-ST' 'DVDRAM GH24NSB0'");
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->address, "/dev/sr0");
    EXPECT_EQ(drive->description, "HL-DT-ST DVDRAM GH24NSB0");
    EXPECT_FALSE(ParseXorrisoDevice(
        "-----------------------------------------------------------------------------"));

    EXPECT_EQ(VolumeIdFor("/home/u/.local/share/Tarnwell/Fardello/fdlout_0.pwp"), "FDLOUT_0");
    EXPECT_EQ(VolumeIdFor("/x/CD 2.pwp"), "CD_2");
    EXPECT_EQ(VolumeIdFor(QStringLiteral("/x/\u00e9t\u00e9 2024 and a very long name indeed.pwp")),
              "_T__2024_AND_A_VERY_LONG_NAME_IN");
    EXPECT_EQ(VolumeIdFor("/x/.pwp"), "CDROM");
}

TEST(CdAudioText, FramesCueSheetAndImageNames)
{
    EXPECT_EQ(FramesForBytes(0), 0);
    EXPECT_EQ(FramesForBytes(1), 1);
    EXPECT_EQ(FramesForBytes(2352), 1);
    EXPECT_EQ(FramesForBytes(2353), 2);
    EXPECT_EQ(CueTime(0), "00:00:00");
    EXPECT_EQ(CueTime(248), "00:03:23");
    EXPECT_EQ(CueTime(80 * 60 * 75 - 1), "79:59:74");
    EXPECT_EQ(CueSheet("cd.bin", {248, 204, 75}), "FILE \"cd.bin\" BINARY\r\n"
                                                  "  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                                                  "  TRACK 02 AUDIO\r\n    INDEX 01 00:03:23\r\n"
                                                  "  TRACK 03 AUDIO\r\n    INDEX 01 00:06:02\r\n");
    EXPECT_EQ(BinCueFor("/d/fdlout_0.iso").bin, "/d/fdlout_0.bin");
    EXPECT_EQ(BinCueFor("/d/fdlout_0.iso").cue, "/d/fdlout_0.cue");
    EXPECT_EQ(BinCueFor("/d/image").cue, "/d/image.cue");
}

TEST(CdAudioText, ToolArgumentsAndProgress)
{
    // Disc-at-once from the sheet, on the chosen drive, no countdown.
    EXPECT_EQ(
        CdrskinBurnArguments("/dev/sr0", "/tmp/x/tracks.cue"),
        (QStringList{"-v", "dev=/dev/sr0", "gracetime=0", "-sao", "cuefile=/tmp/x/tracks.cue"}));
    EXPECT_EQ(CdrskinAtipArguments("/dev/sr1"), (QStringList{"dev=/dev/sr1", "-atip"}));
    const QStringList ffmpeg = FfmpegDecodeArguments("/m/-odd name.mp3");
    EXPECT_TRUE(ffmpeg.contains("file:/m/-odd name.mp3"));
    for (const char* required : {"s16le", "pcm_s16le", "44100", "pipe:1", "-nostdin"})
        EXPECT_TRUE(ffmpeg.contains(required)) << required;

    const auto p =
        ParseCdrskinProgress("Track 02:   12 of   45 MB written (fifo 100%) [buf  99%]   4.0x.");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->track, 2);
    EXPECT_EQ(p->writtenMB, 12);
    EXPECT_EQ(p->totalMB, 45);
    EXPECT_FALSE(ParseCdrskinProgress("cdrskin: fixating"));
    EXPECT_EQ(ParseAtipLeadOut("  ATIP start of lead out: 359849 (79:59/74)"), 359849);
    EXPECT_FALSE(ParseAtipLeadOut("  ATIP start of lead in:  -11634 (97:26/66)"));
}

TEST(BurnArguments, TheSwitchesFardelloPassesAndThisPlatformsOptions)
{
    struct Case {
        QStringList args;
        bool ok;
        BurnRequest::Kind kind = BurnRequest::Data;
        QString project;
        QString iso;
        std::optional<qint64> capacity;
    } cases[] = {
        {{"/datafl", "/d/fdlout_0.pwp"}, true, BurnRequest::Data, "/d/fdlout_0.pwp", "", {}},
        {{"/CDAUDIO", "/d/a b.pwp", "/isoonly=/d/a b.iso"},
         true,
         BurnRequest::Audio,
         "/d/a b.pwp",
         "/d/a b.iso",
         {}},
        {{"/datafl", "\"/d/q.pwp\"", "/IsoOnly=\"/d/q.iso\"", "/capacity=734003200"},
         true,
         BurnRequest::Data,
         "/d/q.pwp",
         "/d/q.iso",
         734003200},
        {{"/datafl"}, false, BurnRequest::Data, "", "", {}},
        {{"/datafl", "/a.pwp", "/cdaudio", "/b.pwp"}, false, BurnRequest::Data, "", "", {}},
        {{"/isoonly=/d/x.iso"}, false, BurnRequest::Data, "", "", {}},
        {{"/datafl", "/a.pwp", "/isoonly="}, false, BurnRequest::Data, "", "", {}},
        {{"/datafl", "/a.pwp", "/capacity=0"}, false, BurnRequest::Data, "", "", {}},
        {{"/datafl", "/a.pwp", "/capacity=7x"}, false, BurnRequest::Data, "", "", {}},
        {{"/datafl", "/a.pwp", "/burnfast"}, false, BurnRequest::Data, "", "", {}},
    };
    for (const Case& c : cases) {
        QString error;
        const std::optional<BurnRequest> r = ParseBurnArguments(c.args, error);
        ASSERT_EQ(r.has_value(), c.ok)
            << c.args.join(' ').toStdString() << ": " << error.toStdString();
        if (!r) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_EQ(r->kind, c.kind);
        EXPECT_EQ(r->project, c.project);
        EXPECT_EQ(r->isoOnly, c.iso);
        EXPECT_EQ(r->capacity, c.capacity);
    }
    QString error;
    const auto r =
        ParseBurnArguments({"--batch", "/datafl", "/p.pwp", "--drive", "stdio:/tmp/disc"}, error);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->batch);
    EXPECT_EQ(r->drive, "stdio:/tmp/disc");
    EXPECT_EQ(ParseBurnArguments({"/datafl", "/p.pwp", "--drive=/dev/sr1"}, error)->drive,
              "/dev/sr1");
    EXPECT_FALSE(ParseBurnArguments({"/datafl", "/p.pwp", "--drive"}, error));
}

} // namespace
