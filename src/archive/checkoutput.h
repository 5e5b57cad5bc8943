#pragma once

// What xorriso says while checking a medium, read from its packet output (-pkt_output on,
// -backslash_codes encode_output): each line "R:1: text" (a result) or "I:1: text" (a
// message), the flag 0 when the text goes on in the next packet. Three commands' results are
// read: -check_md5_r (mismatches, unreadable files, the verdict), -find -exec get_md5 (each
// file's recorded MD5) and -find (every file).

#include "archive/catalog.h"

#include <map>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

namespace fardello::archive {

struct CheckOutput {
    bool loaded = false; // the image tree was read ("Volume id" seen)
    bool treeDamaged = false; // the tree's own checksum did not match
    bool noChecksums = false; // the medium carries no MD5s at all
    bool otherErrors = false; // read errors beyond the files named
    std::vector<std::string> mismatched; // contents differ from their MD5
    std::vector<std::string> unreadable;
    std::map<std::string, Md5> md5s; // path on the medium -> recorded MD5
    std::vector<std::string> files; // every file of the medium
    std::vector<std::string> messages; // xorriso's FAILURE and SORRY messages, for the user
};

// Feeds a stream of packets line by line.
class CheckOutputReader {
public:
    void Line(std::string_view line);
    // The stream ended: a packet still waiting for more is taken as it is.
    void Finish();
    const CheckOutput& Result() const { return m_out; }

private:
    void Packet(char channel, std::string_view text);
    CheckOutput m_out;
    std::string m_pending; // a packet's text that goes on in the next one
    char m_pendingChannel = 0;
};

CheckOutput ParseCheckOutput(std::string_view stream);

// A path as xorriso quotes it with encoded output: '...' pieces (backslash codes inside) and
// "..." pieces, side by side. No value when the text is not such a word.
std::optional<std::string> UnquoteXorrisoWord(std::string_view word);
// One result line of -exec get_md5: the file's path on the medium and the MD5 the medium
// records for it; no value for any other line.
std::optional<std::pair<std::string, Md5>> ParseMd5Line(std::string_view text);
// The octal-escaped form of get_md5's paths (\040 for a blank, \134 for a backslash).
std::string UnescapeOctal(std::string_view text);

} // namespace fardello::archive
