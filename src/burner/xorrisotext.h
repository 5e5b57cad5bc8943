#pragma once

// The texts exchanged with xorriso, as pure functions: quoting words for its command reader,
// and reading its packet output (-pkt_output on), progress lines, sizes, listings and drives.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace fardello {

// One word of xorriso's quoted input: the bytes in double quotes; quotes, backslashes, control
// characters and bytes that are not UTF-8 as octal backslash codes (the command reader runs
// with "-backslash_codes in_double_quotes"), valid UTF-8 as it is. So names with blanks,
// quotes, '=', backslashes, line breaks or bytes that are not UTF-8 reach it unchanged, and a
// name in another script costs its bytes, not four times as many.
QByteArray XorrisoQuote(const QByteArray& bytes);

// A path as xorriso prints it under "-backslash_codes encode_output": shell-style quoted
// segments ('...' with backslash codes inside, "'" for a single quote). No value for text that
// is not of that form.
std::optional<QByteArray> DecodeXorrisoQuoted(const QByteArray& text);

// One line of packet output: "R:1: text" (result), "I:1: text" (info), "M:0: text" (mark).
struct XorrisoPacket {
    char channel = 0; // 'R', 'I' or 'M'
    QByteArray text;
};
// No value for lines that are not packets (xorriso echoes its dialog input unprefixed).
std::optional<XorrisoPacket> ParseXorrisoPacket(const QByteArray& line);

// A problem report such as "xorriso : FAILURE : ..." or "libburn : SORRY : ...".
struct XorrisoEvent {
    QByteArray severity; // UPDATE, NOTE, WARNING, MISHAP, SORRY, FAILURE, FATAL, ABORT, ...
    QByteArray message;
};
std::optional<XorrisoEvent> ParseXorrisoEvent(const QByteArray& text);
// Severities at which the job cannot be trusted.
bool IsXorrisoProblem(const QByteArray& severity);

// "xorriso : UPDATE : Writing:   5984s    1.0%   fifo ..." -> 1.0
std::optional<double> XorrisoWritingPercent(const QByteArray& text);
// "Added to ISO image: file '/a'='/src/a'" counts one file handed over.
bool IsXorrisoFileAdded(const QByteArray& text);
// "Image size   : 36s" / "Media space  : 38362898s" -> sectors of 2048 bytes.
std::optional<qint64> XorrisoSectors(const QByteArray& text, const char* caption);

// One line of "-find / -exec lsdl": "-rw-r--r--    1 0   0   9 Dec 16 16:14 '/D/a'".
struct XorrisoListedEntry {
    bool directory = false;
    qint64 size = 0;
    QByteArray path;
    bool link = false;
    QByteArray linkTarget; // what a link points to
};
std::optional<XorrisoListedEntry> ParseXorrisoLsdl(const QByteArray& text);

// One line of "-exec report_lba", one extent of a file's data:
// "File data lba:  0 ,     2138 ,        1 ,     1863 , '/d/f'".
struct XorrisoExtent {
    int index = 0; // of the file's extents, from 0
    qint64 lba = 0;
    qint64 bytes = 0;
    QByteArray path;
};
std::optional<XorrisoExtent> ParseXorrisoLba(const QByteArray& text);

// One drive of "-devices": "0  -dev '/dev/sr0' rwrw-- :  'HL-DT-ST' 'DVDRAM GH24NSB0'".
struct XorrisoDrive {
    QString address;
    QString description;
};
std::optional<XorrisoDrive> ParseXorrisoDevice(const QByteArray& text);

// The volume id of an image, from the project's file name: ISO 9660 d-characters (A-Z, 0-9,
// '_'), at most 32; "fdlout_0.pwp" -> "FDLOUT_0".
QByteArray VolumeIdFor(const QString& projectPath);

} // namespace fardello
