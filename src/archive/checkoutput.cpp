/*
 * Reads the packet output of xorriso when it checks a medium and gathers it into a CheckOutput.
 * Lines of the form channel, flag and text are joined into packets by CheckOutputReader::Line,
 * which keeps an unfinished packet until its channel sends the ending line or another channel
 * interrupts it; Finish hands over whatever is left. Packet sorts the packets: info lines set
 * flags and keep failure messages, result lines give mismatched and unreadable paths, the file
 * list and MD5 lines. UnquoteXorrisoWord, DecodeBackslashes and UnescapeOctal turn the quoted and
 * escaped paths back into plain bytes.
 */
#include "archive/checkoutput.h"

#include <cstring>

namespace fardello::archive {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool IsOctal(char c)
{
    return c >= '0' && c <= '7';
}

int HexValue(char c)
{
    // Answers -1 for anything that is not a hex digit, in either case.
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Backslash codes as xorriso encodes its output: \\ \n \t \r \a \b \e \f \v, \ooo octal.
std::string DecodeBackslashes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash as the last character is kept as it is.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        // Three octal digits give one byte: "\101" is 1*64 + 0*8 + 1 = 65, the letter A.
        if (IsOctal(c) && i + 2 < text.size() && IsOctal(text[i + 1]) && IsOctal(text[i + 2])) {
            out += char(((c - '0') << 6) | ((text[i + 1] - '0') << 3) | (text[i + 2] - '0'));
            i += 2;
            continue;
        }
        // Letters and their decoded characters alternate, letters at even positions; requiring an
        // even position keeps a decoded character from being taken for a letter, and the zero
        // check keeps strchr from matching the string's terminator. "\n" is found at position 0
        // and gives a newline; an unknown code such as "\q" is kept with its backslash.
        static const char codes[] = "n\nt\tr\ra\ab\be\033f\fv\v\\\\";
        const char* found = std::strchr(codes, c);
        if (c != '\0' && found && (found - codes) % 2 == 0)
            out += found[1];
        else
            out.append({'\\', c});
    }
    return out;
}

// "MD5 MISMATCH: '/a'": the word after the prefix.
std::optional<std::string> PathAfter(std::string_view text, std::string_view prefix)
{
    return StartsWith(text, prefix) ? UnquoteXorrisoWord(text.substr(prefix.size())) : std::nullopt;
}

} // namespace

// A word is a row of quoted pieces with nothing between them: 'a'"'"'b' has the pieces a, ' and b
// and gives a'b. An empty word, any character outside quotes or an unclosed quote answers nullopt.
std::optional<std::string> UnquoteXorrisoWord(std::string_view word)
{
    std::string out;
    size_t i = 0;
    if (word.empty())
        return std::nullopt;
    while (i < word.size()) {
        const char quote = word[i];
        if (quote != '\'' && quote != '"')
            return std::nullopt;
        const size_t end = word.find(quote, i + 1);
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view piece = word.substr(i + 1, end - i - 1);
        // Only the single-quoted pieces carry backslash codes; "'" stands alone in double quotes.
        out += quote == '\'' ? DecodeBackslashes(piece) : std::string(piece);
        i = end + 1;
    }
    return out;
}

std::string UnescapeOctal(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a backslash followed by three octal digits is decoded; every other backslash is
        // copied as it is.
        if (text[i] == '\\' && i + 3 < text.size() && IsOctal(text[i + 1]) && IsOctal(text[i + 2]) && IsOctal(text[i + 3])) {
            out += char(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) | (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

void CheckOutputReader::Line(std::string_view line)
{
    // "R:1: text": channel, flag, text.
    if (line.size() < 4 || line[1] != ':' || line[3] != ':')
        return;
    const char channel = line[0];
    // A flag of 1 marks the last line of a packet; any other flag means more lines of the same
    // channel follow.
    const bool ends = line[2] == '1';
    std::string_view text = line.substr(4);
    if (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    if (m_pendingChannel) {
        if (channel == m_pendingChannel) {
            // A continued packet's lines are joined as they come, with no separator between them.
            m_pending += text;
            if (!ends)
                return;
            const std::string whole = std::move(m_pending);
            m_pending.clear();
            m_pendingChannel = 0;
            Packet(channel, whole);
            return;
        }
        // A packet of another channel ends the pending one.
        Finish();
    }
    if (!ends) {
        m_pending.assign(text);
        m_pendingChannel = channel;
        return;
    }
    Packet(channel, text);
}

void CheckOutputReader::Finish()
{
    if (!m_pendingChannel)
        return;
    const std::string whole = std::move(m_pending);
    const char channel = m_pendingChannel;
    m_pending.clear();
    m_pendingChannel = 0;
    Packet(channel, whole);
}

void CheckOutputReader::Packet(char channel, std::string_view text)
{
    // The info channel sets the loaded and treeDamaged flags and keeps every FAILURE or SORRY
    // message, whatever else the line matched.
    if (channel == 'I') {
        if (StartsWith(text, "Volume id"))
            m_out.loaded = true;
        else if (text.find("MD5 mismatch of image tree data") != std::string_view::npos ||
                 text.find("Checksum mismatch in System Area") != std::string_view::npos)
            m_out.treeDamaged = true;
        if (text.find(": FAILURE : ") != std::string_view::npos || text.find(": SORRY : ") != std::string_view::npos)
            m_out.messages.emplace_back(text);
        return;
    }
    if (channel != 'R')
        return;
    // The order matters: a line is tested against the mismatch and unreadable prefixes and the two
    // summary sentences before a quoted line is taken as a file of the list, and only a line
    // matching none of them is tried as an MD5 line.
    if (std::optional<std::string> p = PathAfter(text, "MD5 MISMATCH: ")) {
        m_out.mismatched.push_back(std::move(*p));
    } else if (std::optional<std::string> q = PathAfter(text, "NOT READABLE: ")) {
        m_out.unreadable.push_back(std::move(*q));
    } else if (StartsWith(text, "Not a single file with MD5 checksum was found")) {
        m_out.noChecksums = true;
    } else if (StartsWith(text, "Encountered errors other than non-match")) {
        m_out.otherErrors = true;
    } else if (!text.empty() && (text[0] == '\'' || text[0] == '"')) {
        if (std::optional<std::string> f = UnquoteXorrisoWord(text))
            m_out.files.push_back(std::move(*f));
    } else if (std::optional<std::pair<std::string, Md5>> m = ParseMd5Line(text)) {
        // A path listed twice keeps the checksum of its later line.
        m_out.md5s[std::move(m->first)] = m->second;
    }
}

std::optional<std::pair<std::string, Md5>> ParseMd5Line(std::string_view text)
{
    // "0123...cdef  /path": 32 hex digits, two blanks, the escaped path.
    if (text.size() <= 34 || text.substr(32, 2) != "  ")
        return std::nullopt;
    Md5 md5{};
    for (size_t i = 0; i < 16; ++i) {
        const int hi = HexValue(text[2 * i]);
        const int lo = HexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        md5[i] = uint8_t(hi << 4 | lo);
    }
    // The path after the two blanks carries only octal escapes, so it is decoded with
    // UnescapeOctal rather than as a quoted word.
    return std::pair{UnescapeOctal(text.substr(34)), md5};
}

CheckOutput ParseCheckOutput(std::string_view stream)
{
    CheckOutputReader reader;
    while (!stream.empty()) {
        // A last line without a newline is still read, and Finish then hands over a packet left
        // unfinished at the end of the stream.
        const size_t end = stream.find('\n');
        reader.Line(stream.substr(0, end));
        if (end == std::string_view::npos)
            break;
        stream.remove_prefix(end + 1);
    }
    reader.Finish();
    return reader.Result();
}

} // namespace fardello::archive
