/*
 * Checks the ID3v2, ID3v1 and APEv2 tag readers on byte layouts built by the fixture helpers, and
 * the writers that TMpegAudioFile drives through Tags, SaveTags and RemoveTags. Each case writes
 * bytes into a TestDir, loads them with LoadFromFile or LoadFromStream, and compares Found, Start,
 * Size and the items, strings of the form NAME=value. The writing tests save through the MPEG
 * reader and read every tag kind back with its own class, so the readers judge the writers.
 * LoadFromFile reports whether the file could be read and Found whether a tag was there; for an
 * untagged file the two differ.
 */
#include "audio/apev2tag.h"
#include "audio/id3v1tag.h"
#include "audio/id3v2tag.h"
#include "audio/mpegaudiofile.h"
#include "audio/wfilestream.h"

#include "audiofixtures.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace fardello;
using namespace fixtures;

// Size is the 10-byte header plus the four size bytes taken 7 bits each, plus 10 more when flag
// 0x10 marks a footer. For 00 00 0F 76: 15 × 128 + 118 = 2038, and 2038 + 10 = 2048.
TEST(Id3v2Tag, TotalSizeFromTheHeader)
{
    struct Case {
        QByteArray sizeBytes;
        quint8 flags;
        qint32 total;
    };
    // With all four size bytes FF the total is 255 × 2^21 + 255 × 2^14 + 255 × 2^7 + 255 + 10 =
    // 538984585, still inside the qint32 range, and the load succeeds although the file is far
    // shorter.
    const Case cases[] = {
        {QByteArray::fromHex("00000F76"), 0, 2048},
        {QByteArray::fromHex("00000F76"), 0x10, 2058}, // footer present
        {QByteArray::fromHex("00000000"), 0, 10},
        // The top bits are used as they stand.
        {QByteArray::fromHex("000000FF"), 0, 255 + 10},
        {QByteArray::fromHex("FFFFFFFF"), 0, 255 * (1 << 21) + 255 * (1 << 14) + 255 * (1 << 7) + 255 + 10},
    };
    TestDir dir;
    // Every case rewrites the same file and uses a fresh tag object, so nothing carries over
    // between cases.
    for (const Case& c : cases) {
        // The 40 zero bytes are all the tag holds, so it is found with no items.
        const QString path = dir.write("t.mp3", Id3v2(3, c.flags, c.sizeBytes, QByteArray(40, '\0')));
        TId3V2Tag tag;
        EXPECT_TRUE(tag.LoadFromFile(path));
        EXPECT_TRUE(tag.Found());
        EXPECT_EQ(tag.Size(), c.total) << c.sizeBytes.toHex().toStdString();
        EXPECT_TRUE(tag.Items().isEmpty());
    }
}

TEST(Id3v2Tag, LoadFromStreamRestoresThePosition)
{
    TestDir dir;
    // Five bytes of other data stand before the tag, so the tag starts at byte 5.
    const QString path = dir.write("t.mp3", QByteArray(5, 'z') + Id3v2Tag(3, Frame23("TIT2", Latin1Text("Song")), 100));
    TWFileStream s(path, kModeReadShareAll);
    s.Seek(5, soBeginning);
    TId3V2Tag tag;
    // LoadFromStream reads from the current position, records it as Start and puts the stream back
    // there afterwards.
    EXPECT_TRUE(tag.LoadFromStream(s));
    EXPECT_EQ(s.Position(), 5);
    EXPECT_EQ(tag.Start(), 5);
    EXPECT_EQ(tag.Items(), QStringList{QStringLiteral("TITLE=Song")});
    s.Seek(0, soBeginning);
    // At position 0 the bytes are z, not a tag header: false, and the position is still restored.
    EXPECT_FALSE(tag.LoadFromStream(s));
    EXPECT_EQ(s.Position(), 0);
}

TEST(Id3v2Tag, FramesOfEachVersionBecomeItems)
{
    // A UTF-16 value with encoding byte 1 and a byte-order mark, ending in a two-byte terminator;
    // it must read as Art.
    const QByteArray utf16 = QByteArray::fromHex("01FFFE") + QByteArray("A\0r\0t\0\0\0", 8);
    // A comment frame: encoding, language, a description ended by NUL, then the text. Only the
    // text becomes the item.
    const QByteArray comment = QByteArray(1, '\0') + "eng" + "desc" + QByteArray(1, '\0') + "Nice";
    // Encoding 3 is UTF-8; the key before the NUL is dropped and the value is decoded, giving
    // USER=vé.
    const QByteArray userText = QByteArray(1, '\3') + "key" + QByteArray(1, '\0') + "v\xC3\xA9";
    const QByteArray url = "http://example.invalid/";
    TestDir dir;

    const QByteArray frames23 = Frame23("TIT2", Latin1Text("Title")) + Frame23("TPE1", utf16)
        + Frame23("COMM", comment) + Frame23("TXXX", userText) + Frame23("WOAR", url)
        + Frame23("APIC", QByteArray(50, '\1')) + Frame23("TALB", Latin1Text("")) + Frame23("TRCK", Latin1Text("7"));
    // Eight frames give six items in frame order: the picture frame gives none, and the empty
    // album is left out.
    const QStringList expected23 = {QStringLiteral("TITLE=Title"), QStringLiteral("ARTIST=Art"),
                                    QStringLiteral("COMMENTS=Nice"), QStringLiteral("USER=v\u00e9"),
                                    QStringLiteral("ARTISTWEB=http://example.invalid/"), QStringLiteral("TRACK=7")};
    TId3V2Tag v23;
    v23.LoadFromFile(dir.write("v23.mp3", Id3v2Tag(3, frames23, 600)));
    EXPECT_EQ(v23.Items(), expected23);

    // Version 2.4 goes through the same rules; with frames under 128 bytes its synchsafe
    // sizes read the same.
    const QByteArray frames24 = Frame24("TIT2", Latin1Text("Title")) + Frame24("TPE1", utf16)
        + Frame24("COMM", comment) + Frame24("TXXX", userText) + Frame24("WOAR", url)
        + Frame24("APIC", QByteArray(50, '\1')) + Frame24("TALB", Latin1Text("")) + Frame24("TRCK", Latin1Text("7"));
    TId3V2Tag v24;
    v24.LoadFromFile(dir.write("v24.mp3", Id3v2Tag(4, frames24, 600)));
    EXPECT_EQ(v24.Items(), expected23);

    // Version 2.2 keeps empty values.
    const QByteArray frames22 = Frame22("TT2", Latin1Text("Title")) + Frame22("TP1", utf16)
        + Frame22("COM", comment) + Frame22("PIC", QByteArray(30, '\1')) + Frame22("TAL", Latin1Text(""));
    TId3V2Tag v22;
    v22.LoadFromFile(dir.write("v22.mp3", Id3v2Tag(2, frames22, 300)));
    EXPECT_EQ(v22.Items(), (QStringList{QStringLiteral("TITLE=Title"), QStringLiteral("ARTIST=Art"),
                                        QStringLiteral("COMMENTS=Nice"), QStringLiteral("ALBUM=")}));
}

TEST(Id3v2Tag, FrameWalkStopsWhereTheRulesSay)
{
    TestDir dir;
    // A 2.4 frame of 200 bytes: its synchsafe size read as a plain number is wrong, and
    // the frames after it are lost.
    const QByteArray big = Latin1Text(QByteArray(199, 'b').constData());
    TId3V2Tag lost;
    lost.LoadFromFile(dir.write("a.mp3", Id3v2Tag(4, Frame24("TIT2", Latin1Text("T")) + Frame24("TCOM", big)
                                                         + Frame24("TPE1", Latin1Text("After")), 600)));
    ASSERT_EQ(lost.Items().size(), 2);
    EXPECT_EQ(lost.Items().at(0), QStringLiteral("TITLE=T"));
    // Only the start of the value is fixed, since it runs on over the bytes it swallowed.
    EXPECT_TRUE(lost.Items().at(1).startsWith(QStringLiteral("COMPOSER=bbb")));

    // A size that reaches past the tag, an "MP3" identifier and a lower-case identifier
    // each end the walk.
    const QByteArray stops[] = {
        QByteArray("TPE1") + BE32(0x7FFFFFF0) + QByteArray(2, '\0') + "xx",
        Frame23("MP3e", Latin1Text("x")) + Frame23("TPE1", Latin1Text("A")),
        QByteArray("tpe1") + BE32(2) + QByteArray(2, '\0') + "xx" + Frame23("TPE1", Latin1Text("A")),
    };
    // Each tail follows a good TIT2 frame in a 400-byte tag; any TPE1 after the stopping point is
    // never read, so only the title survives.
    for (const QByteArray& tail : stops) {
        TId3V2Tag tag;
        EXPECT_TRUE(tag.LoadFromFile(dir.write("b.mp3", Id3v2Tag(3, Frame23("TIT2", Latin1Text("T")) + tail, 400))));
        EXPECT_EQ(tag.Items(), QStringList{QStringLiteral("TITLE=T")});
    }

    // An extended header is not skipped: its first byte ends the walk.
    TId3V2Tag extended;
    // Flag 0x40 announces an extended header; its size field and six zero bytes stand before the
    // TIT2 frame.
    extended.LoadFromFile(dir.write("c.mp3", Id3v2(3, 0x40, Synchsafe(100), BE32(6) + QByteArray(6, '\0')
                                                                          + Frame23("TIT2", Latin1Text("T")) + QByteArray(70, '\0'))));
    EXPECT_TRUE(extended.Found());
    EXPECT_TRUE(extended.Items().isEmpty());

    // A tag that claims more than the file holds: read what there is.
    TId3V2Tag cut;
    // The header claims 100000 bytes but the file ends after one frame.
    EXPECT_TRUE(cut.LoadFromFile(dir.write("d.mp3", Id3v2(3, 0, Synchsafe(100000), Frame23("TIT2", Latin1Text("T"))))));
    // Size still reports the claimed 100000 plus the 10-byte header.
    EXPECT_EQ(cut.Size(), 100010);
    EXPECT_EQ(cut.Items(), QStringList{QStringLiteral("TITLE=T")});
}

TEST(Id3v1Tag, FieldsTrackAndGenre)
{
    TestDir dir;
    // 500 bytes of filler put the 128-byte block at the file's end, starting at byte 500. The
    // fixture fills album, year and comment itself, as the expected items show; the title's
    // trailing spaces are trimmed, 17 becomes Rock and track 7 is read.
    const QString path = dir.write("a.mp3", QByteArray(500, 'x') + Id3v1("Title  ", "Artist", 17, 7));
    TId3V1Tag tag;
    EXPECT_TRUE(tag.LoadFromFile(path));
    EXPECT_TRUE(tag.Found());
    // A track number makes this the 1.1 layout, which Version reports as 2.
    EXPECT_EQ(tag.Version(), 2);
    EXPECT_EQ(tag.Start(), 500);
    EXPECT_EQ(tag.Items(), (QStringList{QStringLiteral("TITLE=Title"), QStringLiteral("ARTIST=Artist"),
                                        QStringLiteral("ALBUM=Album"), QStringLiteral("YEAR=1999"),
                                        QStringLiteral("COMMENTS=A comment"), QStringLiteral("TRACK=7"),
                                        QStringLiteral("GENRE=Rock")}));

    TId3V1Tag v10;
    // No track here, so Version is 1; genre 255 has no name in the list and stays a number.
    v10.LoadFromFile(dir.write("b.mp3", Id3v1("T", "A", 255)));
    EXPECT_EQ(v10.Version(), 1);
    EXPECT_TRUE(v10.Items().contains(QStringLiteral("GENRE=255")));
    EXPECT_TRUE(v10.Items().contains(QStringLiteral("COMMENTS=A comment")));
    EXPECT_EQ(QString::fromLatin1(kId3Genres[147]), QStringLiteral("Synthpop"));
}

TEST(Id3v1Tag, ShortOrUntaggedFilesHaveNoTag)
{
    TestDir dir;
    TId3V1Tag shortFile;
    // 127 bytes cannot hold a 128-byte block: LoadFromFile itself fails.
    EXPECT_FALSE(shortFile.LoadFromFile(dir.write("s.mp3", QByteArray(127, 'T'))));
    EXPECT_FALSE(shortFile.Found());
    TId3V1Tag plain;
    // Long enough but without a block: the load succeeds and Found is false.
    EXPECT_TRUE(plain.LoadFromFile(dir.write("p.mp3", QByteArray(400, 'x'))));
    EXPECT_FALSE(plain.Found());
    TId3V1Tag missing;
    EXPECT_FALSE(missing.LoadFromFile(dir.file("missing.mp3")));
}

TEST(ApeV2Tag, FoundAtTheEndOrBeforeAnId3v1Block)
{
    // Keys keep their case as written and values are read as UTF-8.
    const auto items = std::vector<std::pair<QByteArray, QByteArray>>{{"Artist", "Some \xC3\xA9"}, {"Title", "Song"}};
    const QStringList expected = {QStringLiteral("Artist=Some \u00e9"), QStringLiteral("Title=Song")};
    struct Case {
        const char* name;
        bool header;
        bool id3v1;
    };
    TestDir dir;
    for (const Case& c : {Case{"plain", false, false}, Case{"header", true, false}, Case{"v1", false, true},
                          Case{"both", true, true}}) {
        // header decides whether the tag also starts with a header; with or without it, Start is
        // where the tag begins and Size covers all its bytes.
        const QByteArray tag = ApeTag(items, c.header);
        // With an ID3v1 block after it, the APE footer sits before the last 128 bytes rather than
        // at the file's end, and HasId3v1 reports the block.
        const QByteArray file = QByteArray(300, 'x') + tag + (c.id3v1 ? Id3v1("T", "A", 1) : QByteArray());
        TAPEV2Tag ape;
        EXPECT_TRUE(ape.LoadFromFile(dir.write("a.mp3", file))) << c.name;
        EXPECT_EQ(ape.Items(), expected) << c.name;
        EXPECT_EQ(ape.HasId3v1(), c.id3v1);
        EXPECT_EQ(ape.Start(), 300) << c.name;
        EXPECT_EQ(ape.Size(), tag.size()) << c.name;
    }
}

TEST(ApeV2Tag, LargeOrBrokenTagsCountAsAbsent)
{
    TestDir dir;
    const auto items = std::vector<std::pair<QByteArray, QByteArray>>{{"Artist", "A"}};
    TAPEV2Tag small;
    // The third ApeTag argument sets the size of the items: 900 is accepted and reported by
    // ItemsSize, 1200 is refused and the tag counts as not found.
    EXPECT_TRUE(small.LoadFromFile(dir.write("s.mp3", QByteArray(100, 'x') + ApeTag(items, false, 900))));
    EXPECT_EQ(small.ItemsSize(), 900);
    TAPEV2Tag large;
    EXPECT_FALSE(large.LoadFromFile(dir.write("l.mp3", QByteArray(100, 'x') + ApeTag(items, false, 1200))));
    EXPECT_FALSE(large.Found());

    // A size below the footer's own, a size reaching before the file, a wrong version.
    QByteArray tiny = ApeTag(items);
    tiny.replace(tiny.size() - 20, 4, LE32(8));
    QByteArray before = ApeTag(items);
    // The file is the tag alone, so a size of 900 reaches before byte 0.
    before.replace(before.size() - 20, 4, LE32(900));
    QByteArray version = ApeTag(items);
    version.replace(version.size() - 24, 4, LE32(1000));
    for (const QByteArray& file : {tiny, before, version}) {
        TAPEV2Tag ape;
        EXPECT_FALSE(ape.LoadFromFile(dir.write("b.mp3", file)));
        EXPECT_TRUE(ape.Items().isEmpty());
    }

    // An item whose value length passes the end ends the list.
    QByteArray overlong = ApeTag({{"Artist", "A"}, {"Title", "B"}});
    // 16 bytes: the first item's 4-byte value length and 4-byte flags, the key Artist, its NUL and
    // the value A, which lands on the second item's length field.
    const int second = 4 + 4 + 6 + 1 + 1;
    overlong.replace(second, 4, LE32(5000));
    TAPEV2Tag cut;
    EXPECT_TRUE(cut.LoadFromFile(dir.write("c.mp3", overlong)));
    // The first item is kept; the Title item whose length claims 5000 bytes is dropped.
    EXPECT_EQ(cut.Items(), QStringList{QStringLiteral("Artist=A")});
}

TEST(TagWriting, SaveAllThreeKindsThenRemoveThem)
{
    TestDir dir;
    const QByteArray audio = MpegFrames(kMp3Word, 417, 30);
    const QString path = dir.write("w.mp3", audio);
    TMpegAudioFile reader(path);
    // The items probe what each tag kind can hold: an album over 30 characters, a lower-case genre
    // name, a non-ASCII artist and a web address.
    reader.Tags() = QStringList{QStringLiteral("TITLE=A title"), QStringLiteral("ARTIST=Ärtist"),
                                QStringLiteral("ALBUM=An album that is longer than thirty characters"),
                                QStringLiteral("YEAR=2001"), QStringLiteral("TRACK=5"), QStringLiteral("GENRE=jazz"),
                                QStringLiteral("COMMENTS=Hello"), QStringLiteral("ARTISTWEB=http://a.invalid/")};
    ASSERT_TRUE(reader.SaveTags(ttId3v1 | ttId3v2 | ttApeV2));

    const QByteArray written = ReadAll(path);
    TId3V1Tag v1;
    ASSERT_TRUE(v1.LoadFromFile(path));
    EXPECT_TRUE(v1.Found());
    // The track makes the written block the 1.1 layout.
    EXPECT_EQ(v1.Version(), 2);
    EXPECT_EQ(TagValue(v1.Items(), QStringLiteral("track")), QStringLiteral("5"));
    // The lower-case genre is matched to the list and read back in the list's spelling.
    EXPECT_EQ(TagValue(v1.Items(), QStringLiteral("genre")), QStringLiteral("Jazz"));
    // ID3v1 fields hold 30 characters, so the album is cut.
    EXPECT_EQ(TagValue(v1.Items(), QStringLiteral("album")), QStringLiteral("An album that is longer than t"));
    TId3V2Tag v2;
    ASSERT_TRUE(v2.LoadFromFile(path));
    EXPECT_EQ(v2.Version(), 3);
    EXPECT_EQ(TagValue(v2.Items(), QStringLiteral("artist")), QStringLiteral("Ärtist"));
    EXPECT_EQ(TagValue(v2.Items(), QStringLiteral("comments")), QStringLiteral("Hello"));
    EXPECT_EQ(TagValue(v2.Items(), QStringLiteral("artistweb")), QStringLiteral("http://a.invalid/"));
    // An item several identifiers share is written to each: ARTIST goes to TOPE and TPE1.
    EXPECT_EQ(v2.Items().count(QStringLiteral("ARTIST=Ärtist")), 2);
    TAPEV2Tag ape;
    ASSERT_TRUE(ape.LoadFromFile(path));
    EXPECT_TRUE(ape.HasId3v1());
    // All eight items go into the APE tag, the web address included.
    EXPECT_EQ(ape.Items().size(), 8);
    // The ID3v2 tag is written at the front and the audio follows it unchanged, right after the
    // tag's full size.
    EXPECT_EQ(written.mid(v2.Size(), audio.size()), audio);

    // Saving again replaces the tags rather than adding more.
    TMpegAudioFile again(path);
    again.Tags() = QStringList{QStringLiteral("TITLE=Second")};
    ASSERT_TRUE(again.SaveTags(ttId3v1 | ttId3v2 | ttApeV2));
    TMpegAudioFile check(path);
    EXPECT_EQ(check.TagsFound(), ttId3v1 | ttId3v2 | ttApeV2);
    EXPECT_EQ(check.GetTag(QStringLiteral("title")), QStringLiteral("Second"));
    const QByteArray rewritten = ReadAll(path);
    // One APE marker and one ID3 header: the ID3v1 block does not start with ID3, so it does not
    // count here.
    EXPECT_EQ(rewritten.count("APETAGEX"), 1);
    EXPECT_EQ(rewritten.count("ID3"), 1);

    ASSERT_TRUE(check.RemoveTags(ttId3v1 | ttId3v2 | ttApeV2));
    // Removing all three gives back exactly the bytes the file started with.
    EXPECT_EQ(ReadAll(path), audio);
    // Nothing left to remove.
    EXPECT_FALSE(check.RemoveTags(ttId3v1));
}

TEST(TagWriting, FailuresLeaveNoFileBehind)
{
    TestDir dir;
    // Each writer is loaded from a file that does not exist, given something to write and asked to
    // save; each save fails.
    TId3V1Tag v1;
    EXPECT_FALSE(v1.LoadFromFile(dir.file("missing.mp3")));
    v1.SetItems({QStringLiteral("TITLE=x")});
    EXPECT_FALSE(v1.SaveToFile());
    TId3V2Tag v2;
    v2.LoadFromFile(dir.file("missing.mp3"));
    EXPECT_FALSE(v2.SaveToFile());
    TAPEV2Tag ape;
    ape.LoadFromFile(dir.file("missing.mp3"));
    EXPECT_FALSE(ape.SaveToFile());
    // No save created the missing file, nor anything else in the directory.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST(TagWriting, Id3v1BlockLayout)
{
    TId3V1Tag tag;
    tag.SetItems({QStringLiteral("TITLE=T"), QStringLiteral("GENRE=No such genre"), QStringLiteral("COMMENTS=C")});
    const QByteArray block = tag.Block();
    ASSERT_EQ(block.size(), 128);
    // The block starts with a 3-byte marker; the title field follows at byte 3, 30 bytes padded
    // with spaces.
    EXPECT_EQ(block.mid(3, 30), QByteArray("T") + QByteArray(29, ' '));
    EXPECT_EQ(block.mid(97, 30), QByteArray("C") + QByteArray(29, ' ')); // no track: the v1.0 layout
    // A genre name not in the list is written as 255.
    EXPECT_EQ(quint8(block[127]), 255);
    tag.SetItems({QStringLiteral("GENRE=17"), QStringLiteral("TRACK=9")});
    EXPECT_EQ(quint8(tag.Block()[127]), 17);
    // With a track, byte 125 is zero and byte 126 holds the track, the 1.1 layout; a numeric genre
    // is written as that number.
    EXPECT_EQ(tag.Block()[125], '\0');
    EXPECT_EQ(tag.Block()[126], char(9));
}
