// The texts exchanged with the tools and the burner's command line, on lines captured from the
// real programs.

#include "app/core/media.h"
#include "burner/archiverecord.h"
#include "burner/burnargs.h"
#include "burner/cdaudio.h"
#include "burner/toolprocess.h"
#include "burner/xorrisoscript.h"
#include "burner/xorrisotext.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace fardello;

namespace {

TEST(XorrisoText, QuotedWordsComeBackAsTheSameBytes)
{
    struct Case {
        QByteArray name;
        QByteArray quoted; // empty: only the round trip is checked
    } cases[] = {
        {"plain.txt", "\"plain.txt\""},
        {"a \"b\" c", "\"a \\042b\\042 c\""},
        {"back\\slash", "\"back\\134slash\""},
        {"new\nline", "\"new\\012line\""},
        // Valid UTF-8 goes as it is: a path of CJK names keeps its length in bytes.
        {"caf\xc3\xa9 \xe6\xbc\xa2\xf0\x9f\x8e\xb5", "\"caf\xc3\xa9 \xe6\xbc\xa2\xf0\x9f\x8e\xb5\""},
        // Bytes that are not UTF-8 (a lone byte, a cut sequence, an encoded surrogate) do not.
        {"lat\xe9in", "\"lat\\351in\""},
        {"cut\xe6\xbc", "\"cut\\346\\274\""},
        {"sur\xed\xa0\x80", "\"sur\\355\\240\\200\""},
        {"it's", {}}, {"tab\there", {}}, {"eq=ual", {}}, {"--", {}}, {"\x01\x7f\xff", {}},
    };
    for (const Case& c : cases) {
        const QByteArray quoted = XorrisoQuote(c.name);
        if (!c.quoted.isEmpty())
            EXPECT_EQ(quoted, c.quoted) << c.name.constData();
        // xorriso prints names in single quotes with the same codes, a single quote as '"'"'.
        QByteArray printed = quoted.mid(1, quoted.size() - 2);
        printed.replace("'", "'\"'\"'");
        printed = '\'' + printed + '\'';
        EXPECT_EQ(DecodeXorrisoQuoted(printed), c.name) << quoted.constData();
    }
}

// xorriso reads command lines of at most 4094 bytes: whatever the length of a path, no line of
// a script is longer, and the working folders lead to each file.
TEST(XorrisoScriptTest, LongPathsGoInShortLines)
{
    const QByteArray cjk = "\xe6\xbc\xa2"; // one character, three bytes
    QByteArray folder;
    while (folder.size() < 3900)
        folder += '/' + cjk.repeated(85);
    XorrisoScript script;
    script.Map(folder + "/a.txt", "/Deep" + folder + "/a.txt");
    script.Map(folder + "/b.txt", "/Deep" + folder + "/b.txt");
    script.Map("/short/c.txt", "/c.txt");
    script.MakeFolder("/Empty/Too");
    script.CheckMd5({"/Deep" + folder + "/a.txt", "/Deep" + folder + "/b.txt", "/c.txt"});
    const QList<QByteArray> lines = script.Text().split('\n');
    for (const QByteArray& line : lines)
        EXPECT_LE(line.size(), XorrisoScript::MaxLine) << line.left(40).constData();
    // The second file of a folder changes no folder: one line.
    const qsizetype a = lines.indexOf("-map \"a.txt\" \"a.txt\"");
    ASSERT_GE(a, 0);
    EXPECT_EQ(lines[a + 1], "-map \"b.txt\" \"b.txt\"");
    EXPECT_EQ(lines[a + 2], "-cdx \"/short\"");
    EXPECT_EQ(lines[a + 3], "-cd \"/\"");
    EXPECT_EQ(lines[a + 4], "-map \"c.txt\" \"c.txt\"");
    EXPECT_EQ(lines[a + 5], "-cd \"/Empty\"");
    EXPECT_EQ(lines[a + 6], "-mkdir \"Too\"");
    // The files of one folder are checked in one command, from that folder.
    const qsizetype check = lines.indexOf("-check_md5 FAILURE \"a.txt\" \"b.txt\" --");
    ASSERT_GT(check, a + 6);
    EXPECT_TRUE(lines[check - 1].startsWith("-cd ")) << lines[check - 1].left(40).constData();
    EXPECT_EQ(lines[check + 1], "-cd \"/\"");
    EXPECT_EQ(lines[check + 2], "-check_md5 FAILURE \"c.txt\" --");
    // The long folders are entered from the top in steps that join back to the whole path.
    auto entered = [&](const char* command) {
        QByteArray path;
        for (qsizetype i = 0; i < a; ++i) {
            if (!lines[i].startsWith(QByteArray(command) + " "))
                continue;
            const QByteArray word = *DecodeXorrisoQuoted('\'' + lines[i].mid(qstrlen(command) + 2).chopped(1) + '\'');
            path = word.startsWith('/') ? word : (path == "/" ? "/" : path + '/') + word;
        }
        return path;
    };
    EXPECT_EQ(entered("-cdx"), folder);
    EXPECT_EQ(entered("-cd"), "/Deep" + folder);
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

    // The second extent of a file of 4 GiB, whose name holds a comma and a quote.
    const auto extent = ParseXorrisoLba(
        "File data lba:  1 ,  2099290 ,  2097151 ,  4294965248 , '/big, it'\"'\"'s.bin'");
    ASSERT_TRUE(extent);
    EXPECT_EQ(extent->index, 1);
    EXPECT_EQ(extent->lba, 2099290);
    EXPECT_EQ(extent->bytes, 4294965248);
    EXPECT_EQ(extent->path, "/big, it's.bin");
    EXPECT_FALSE(ParseXorrisoLba("Report layout: xt , Startlba ,   Blocks , Filesize , ISO image path"));
    EXPECT_FALSE(ParseXorrisoLba("File data lba:  0 ,  -5 ,  1 ,  3 , '/a'"));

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
    EXPECT_EQ(PlayingTime(4704), "1:02");
    // The BIN's name goes in with its bytes, whatever they are.
    EXPECT_EQ(CueSheet("caf\xe9.bin", {{248, {}, {}}, {204, {}, {}}, {75, {}, {}}}),
              "FILE \"caf\xe9.bin\" BINARY\r\n"
              "  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
              "  TRACK 02 AUDIO\r\n    INDEX 01 00:03:23\r\n"
              "  TRACK 03 AUDIO\r\n    INDEX 01 00:06:02\r\n");
    EXPECT_EQ(BinCueFor("/d/fdlout_0.iso").bin, "/d/fdlout_0.bin");
    EXPECT_EQ(BinCueFor("/d/fdlout_0.iso").cue, "/d/fdlout_0.cue");
    EXPECT_EQ(BinCueFor("/d/image").cue, "/d/image.cue");
}

TEST(CdAudioText, CdTextFromTheTags)
{
    // The disc's title and performer where every track agrees.
    struct Case {
        QStringList albums, artists;
        QString title, performer;
    } discs[] = {
        {{"Live", "Live"}, {"Band", "Band"}, "Live", "Band"},
        {{"Live", "Studio"}, {"Band", "Band"}, "", "Band"},
        {{"", ""}, {"Band", "Other"}, "", ""},
        {{}, {}, "", ""},
    };
    for (const Case& c : discs) {
        const CueDisc disc = DiscTextOf(c.albums, c.artists);
        EXPECT_EQ(disc.title, c.title) << c.albums.join('|').toStdString();
        EXPECT_EQ(disc.performer, c.performer) << c.artists.join('|').toStdString();
    }
    // ISO 8859-1 as CD-TEXT holds it; a quote the sheet cannot hold becomes an apostrophe,
    // what Latin-1 lacks a question mark; at most 80 characters.
    bool leftOut = true;
    const QByteArray sheet = CueSheet(
        "cd.bin",
        {{300, QStringLiteral("Premi\u00e8re \"chanson\""), QStringLiteral("\u6f22 Band")},
         {300, QString(100, 'x'), {}}},
        {QStringLiteral("Album"), {}}, &leftOut);
    EXPECT_FALSE(leftOut);
    EXPECT_EQ(sheet, "TITLE \"Album\"\r\n"
                     "FILE \"cd.bin\" BINARY\r\n"
                     "  TRACK 01 AUDIO\r\n    TITLE \"Premi\xe8re 'chanson'\"\r\n"
                     "    PERFORMER \"? Band\"\r\n    INDEX 01 00:00:00\r\n"
                     "  TRACK 02 AUDIO\r\n    TITLE \"" + QByteArray(80, 'x') + "\"\r\n"
                     "    INDEX 01 00:04:00\r\n");
    // Ninety-nine long titles are more than the lead-in holds: the text is left out whole.
    const std::vector<CueTrack> many(99, CueTrack{300, QString(60, 't'), QString(60, 'p')});
    EXPECT_FALSE(CueSheet("cd.bin", many, {}, &leftOut).contains("TITLE"));
    EXPECT_TRUE(leftOut);
}

TEST(CdAudioText, ToolArgumentsAndProgress)
{
    // Disc-at-once from the sheet with its CD-TEXT, on the chosen drive, no countdown.
    EXPECT_EQ(CdrskinBurnArguments("/dev/sr0", "/tmp/x/tracks.cue"),
              (QStringList{"-v", "dev=/dev/sr0", "gracetime=0", "-sao", "-text",
                           "cuefile=/tmp/x/tracks.cue"}));
    EXPECT_EQ(CdrskinAtipArguments("/dev/sr1"), (QStringList{"dev=/dev/sr1", "-atip"}));
    const QStringList stereo = FfmpegDecodeArguments("/m/-odd name.mp3", 2);
    EXPECT_TRUE(stereo.contains("file:/m/-odd name.mp3"));
    for (const char* required : {"s16le", "pcm_s16le", "44100", "pipe:1", "-nostdin"})
        EXPECT_TRUE(stereo.contains(required)) << required;
    EXPECT_FALSE(stereo.contains("-af"));
    // Mono goes to both channels at its own level.
    const QStringList mono = FfmpegDecodeArguments("/m/voice.wav", 1);
    EXPECT_EQ(mono.value(mono.indexOf("-af") + 1), "pan=stereo|c0=c0|c1=c0");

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
    // Paths given from a shell are taken where it stood, once: the burner depends on no
    // working folder afterwards.
    const auto relative = ParseBurnArguments(
        {"/datafl", "CD 0.pwp", "/isoonly=out/CD 0.iso", "/language=/p/FDL_0000040C.SPK",
         "/outcome=o.txt"},
        error, "/home/u");
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->project, "/home/u/CD 0.pwp");
    EXPECT_EQ(relative->isoOnly, "/home/u/out/CD 0.iso");
    EXPECT_EQ(relative->language, "/p/FDL_0000040C.SPK");
    EXPECT_EQ(relative->outcome, "/home/u/o.txt");
    EXPECT_FALSE(ParseBurnArguments({"/datafl", "/p.pwp", "/outcome="}, error));
    // The archive catalog: given in either form, taken where the shell stood; none given is
    // left for the program to decide.
    EXPECT_EQ(ParseBurnArguments({"/datafl", "/p.pwp", "--catalog", "c.sqlite"}, error, "/home/u")->catalog,
              "/home/u/c.sqlite");
    EXPECT_EQ(ParseBurnArguments({"--catalog=/a/c.sqlite", "/datafl", "/p.pwp"}, error)->catalog, "/a/c.sqlite");
    EXPECT_EQ(ParseBurnArguments({"/datafl", "/p.pwp"}, error)->catalog, QString());
    EXPECT_FALSE(ParseBurnArguments({"/datafl", "/p.pwp", "--catalog"}, error));
    EXPECT_FALSE(ParseBurnArguments({"/datafl", "/p.pwp", "--catalog="}, error));
}

// What the burner records of a medium it knows only from its project and arguments.
TEST(ArchiveRecord, NamesTheMediumAndItsTypeFromWhatTheBurnerIsGiven)
{
    const struct {
        QString project;
        QString name;
    } names[] = {
        {"/home/u/.local/share/Tarnwell/Fardello/fdlout_0.pwp", "CD 1"},
        {"/home/u/.local/share/Tarnwell/Fardello/fdlout_2.pwp", "CD 3"},
        {"/x/CD 3.pwp", "CD 3"}, // fardello-pack names its projects after their media
        {"/x/Holiday - CD 1.pwp", "Holiday - CD 1"},
        {"/x/fdlout_x.pwp", "fdlout_x"},
    };
    for (const auto& c : names)
        EXPECT_EQ(MediumNameFor(c.project), c.name) << c.project.toStdString();
    const struct {
        int mode;
        qint64 capacity;
        QString type;
    } types[] = {
        {DataMode, 734003200, "700Mb (80mins)"},
        {DataMode, 4692251770, "DVD"},
        {DataMode, 307200, ""}, // a custom size
        {AudioMode, 4800, "700Mb (80mins)"},
        {AudioMode, 734003200, ""},
        {DataMode, 0, ""},
    };
    for (const auto& c : types)
        EXPECT_EQ(MediaTypeFor(c.mode, c.capacity), c.type) << c.capacity;
    EXPECT_EQ(DriveDevice("stdio:/tmp/disc.img"), "/tmp/disc.img");
    EXPECT_EQ(DriveDevice("/dev/sr0"), "/dev/sr0");
    // The volume's creation time: the 16 digits of a volume time.
    const QByteArray first = FreshVolumeTime();
    EXPECT_TRUE(QRegularExpression("^\\d{16}$").match(QString::fromLatin1(first)).hasMatch()) << first.constData();
}

// A tool's failure in words: its last problems, or how it ended; never "exit code 0", which
// would call a failure a success.
TEST(ToolFailure, SaysWhatWentWrong)
{
    struct Case {
        QStringList problems;
        bool normalExit;
        int exitCode;
        bool failedToStart;
        QString text;
    } cases[] = {
        {{}, false, -1, true, "xorriso could not be started. Is it installed?"},
        {{"a", "b", "c", "d"}, true, 5, false, "b\nc\nd"},
        {{}, false, 9, false, "xorriso stopped unexpectedly."},
        {{}, true, 0, false, "xorriso ended without finishing its work."},
        {{}, true, 32, false, "xorriso failed (exit code 32)."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToolFailureText("xorriso", c.problems, c.normalExit, c.exitCode, c.failedToStart),
                  c.text);
}

} // namespace
