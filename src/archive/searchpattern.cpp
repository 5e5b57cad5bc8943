/*
 * Turns a user's search text into one of three matchers plus an FTS5 query of trigrams. The text
 * is decoded to code points, with each byte that is not UTF-8 kept as 0xDC00 plus the byte, and
 * case-folded when asked. A backslash marks the next character as literal. Text without wildcards
 * or backslashes matches as a substring anywhere in the path. Otherwise it matches the last path
 * component, or the whole path when it holds a slash. The trigram query names required pieces for
 * narrowing, and Matches checks each path exactly after folding it the same way.
 */
#include "archive/searchpattern.h"

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <locale.h>

namespace fardello::archive {

namespace {

bool IsWildcard(char32_t c)
{
    return c == U'*' || c == U'?' || c == U'[';
}

// The end of a bracket expression starting at `open` ('['), or npos when it is not closed
// (then the '[' stands for itself, as in the shell).
size_t BracketEnd(const std::u32string& p, size_t open)
{
    // An optional '!' or '^' and a leading ']' are skipped first, so "[!]x]" opened at 0 closes at
    // 4, not at 2.
    size_t i = open + 1;
    if (i < p.size() && (p[i] == U'!' || p[i] == U'^'))
        ++i;
    if (i < p.size() && p[i] == U']') // a ']' first is a member
        ++i;
    for (; i < p.size(); ++i)
        if (p[i] == U']')
            return i;
    return std::u32string::npos;
}

bool InBracket(const std::u32string& p, size_t open, size_t close, char32_t c)
{
    size_t i = open + 1;
    bool negate = false;
    if (p[i] == U'!' || p[i] == U'^') {
        negate = true;
        ++i;
    }
    bool found = false;
    for (; i < close; ++i) {
        // A '-' between two members makes a range, e.g. "[a-c]" takes 'b'; a '-' first or last
        // stands for itself.
        if (i + 2 < close && p[i + 1] == U'-') {
            found = found || (p[i] <= c && c <= p[i + 2]);
            i += 2;
        } else {
            found = found || p[i] == c;
        }
    }
    // Negation flips the answer.
    return found != negate;
}

// Shell-pattern matching over code points; quoted[i] marks a character taken literally.
// The usual backtracking to the last star: time is at most pattern length x text length.
bool GlobMatch(const std::u32string& p, const std::u32string& quoted, const std::u32string& t)
{
    size_t pi = 0, ti = 0;
    size_t starP = std::u32string::npos, starT = 0;
    while (ti < t.size()) {
        // An unquoted star records where to resume: the pattern after it and the text position it
        // has absorbed up to.
        if (pi < p.size() && !quoted[pi] && p[pi] == U'*') {
            starP = ++pi;
            starT = ti;
            continue;
        }
        if (pi < p.size()) {
            bool one = false;
            size_t next = pi + 1;
            if (quoted[pi]) {
                one = p[pi] == t[ti];
            } else if (p[pi] == U'?') {
                one = true;
            } else if (p[pi] == U'[') {
                const size_t close = BracketEnd(p, pi);
                if (close == std::u32string::npos) {
                    // An unclosed '[' matches only a literal '['.
                    one = t[ti] == U'[';
                } else {
                    one = InBracket(p, pi, close, t[ti]);
                    next = close + 1;
                }
            } else {
                one = p[pi] == t[ti];
            }
            if (one) {
                pi = next;
                ++ti;
                continue;
            }
        }
        if (starP == std::u32string::npos)
            return false;
        // On a mismatch the last star absorbs one more character: "*b" against "ab" fails on 'a',
        // resumes with ti at 1, then matches 'b'.
        pi = starP;
        ti = ++starT;
    }
    // Stars left at the end match the empty rest of the text.
    while (pi < p.size() && !quoted[pi] && p[pi] == U'*')
        ++pi;
    return pi == p.size();
}

void AppendUtf8(std::string& out, char32_t c)
{
    // Code points from DecodeUtf8's 0xDC80 to 0xDCFF range turn back into their original byte;
    // everything else is encoded as UTF-8.
    if (c >= 0xDC80 && c <= 0xDCFF) { // a byte that was not UTF-8
        out += char(c - 0xDC00);
    } else if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The trigrams of the literal runs, as an FTS5 query: each one quoted, all of them required.
// A long run gives a few trigrams spread over it; the pattern checks the rest.
std::string TrigramQuery(const std::u32string& p, const std::u32string& quoted, bool glob)
{
    // Literal runs are split at each unquoted wildcard, skipping a whole bracket expression, so no
    // trigram spans a wildcard; without glob the whole text is one run.
    std::vector<std::u32string> runs(1);
    for (size_t i = 0; i < p.size(); ++i) {
        if (glob && !quoted[i] && IsWildcard(p[i])) {
            if (p[i] == U'[') {
                const size_t close = BracketEnd(p, i);
                if (close != std::u32string::npos)
                    i = close;
            }
            runs.emplace_back();
            continue;
        }
        runs.back() += p[i];
    }
    constexpr size_t MaxPerRun = 6;
    std::string query;
    for (const std::u32string& run : runs) {
        // A run of fewer than three characters has no trigram.
        if (run.size() < 3)
            continue;
        const size_t count = run.size() - 2;
        const size_t take = std::min(count, MaxPerRun);
        for (size_t k = 0; k < take; ++k) {
            // Up to six start positions are spread evenly: a 10-character run has 8 trigrams and
            // takes those starting at 0, 1, 2, 4, 5 and 7, the last reaching the run's end.
            const size_t at = take == 1 ? 0 : k * (count - 1) / (take - 1);
            std::string gram;
            for (size_t j = at; j < at + 3; ++j) {
                // A character FTS would not read (a stray byte, NUL) cannot narrow anything.
                if (run[j] == 0 || (run[j] >= 0xDC80 && run[j] <= 0xDCFF)) {
                    gram.clear();
                    break;
                }
                // A double quote is doubled, as FTS5 needs inside a quoted string.
                if (run[j] == U'"')
                    gram += '"';
                AppendUtf8(gram, run[j]);
            }
            if (gram.empty())
                continue;
            if (!query.empty())
                query += " AND ";
            query += '"' + gram + '"';
        }
    }
    return query;
}

} // namespace

std::u32string DecodeUtf8(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        // The lead byte gives the length; a continuation byte or a byte from 0xF8 up gives 0 and
        // is invalid.
        int length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
        bool valid = length > 0 && i + size_t(length) <= n;
        for (int k = 1; valid && k < length; ++k) {
            valid = (s[i + size_t(k)] & 0xC0) == 0x80;
            c = (c << 6) | (s[i + size_t(k)] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
        static const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        // E.g. "\xC0\x80" decodes to 0, below the 0x80 a two-byte form needs, so it is rejected.
        valid = valid && c >= least[length] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        if (!valid) {
            // Only the bad byte is consumed and the next byte is tried afresh: "\xC0\x80" becomes
            // U+DCC0, U+DC80.
            out += char32_t(0xDC00 + b);
            ++i;
            continue;
        }
        out += c;
        i += size_t(length);
    }
    return out;
}

char32_t FoldCase(char32_t c)
{
    // ASCII folds directly; other code points use towlower_l with a C.UTF-8 locale created once,
    // and pass unchanged when that locale is missing.
    if (c < 0x80)
        return c >= U'A' && c <= U'Z' ? c + 32 : c;
    // The C.UTF-8 locale's tables, whatever locale the program runs in.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    // The surrogate test also keeps the stray-byte code points unfolded, so they still map back to
    // their bytes.
    if (!utf8 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return c;
    return char32_t(towlower_l(wint_t(c), utf8));
}

SearchPattern::SearchPattern(std::string_view pattern, bool ignoreCase) : m_ignoreCase(ignoreCase)
{
    const std::u32string raw = DecodeUtf8(pattern);
    bool glob = false;
    bool slash = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        // A backslash makes the next character literal and the pattern a glob, so "a\*b" is a name
        // pattern with a literal star; a trailing backslash stands for itself.
        if (raw[i] == U'\\' && i + 1 < raw.size()) {
            m_pattern += ignoreCase ? FoldCase(raw[++i]) : raw[++i];
            m_quoted += char32_t(1);
            glob = true; // a backslash is a pattern's quoting
            continue;
        }
        glob = glob || IsWildcard(raw[i]);
        slash = slash || raw[i] == U'/';
        m_pattern += ignoreCase ? FoldCase(raw[i]) : raw[i];
        m_quoted += char32_t(0);
    }
    m_kind = !glob ? Kind::Substring : slash ? Kind::Path : Kind::Name;
    m_query = TrigramQuery(m_pattern, m_quoted, glob);
    if (m_kind == Kind::Path && !m_pattern.empty() && m_pattern[0] != U'/' && !(m_pattern[0] == U'*' && !m_quoted[0])) {
        // May start at any folder.
        m_pattern.insert(0, U"*/");
        m_quoted.insert(0, 2, char32_t(0));
    }
}

std::u32string SearchPattern::Fold(std::string_view text) const
{
    std::u32string t = DecodeUtf8(text);
    if (m_ignoreCase)
        std::transform(t.begin(), t.end(), t.begin(), FoldCase);
    return t;
}

bool SearchPattern::Matches(std::string_view path) const
{
    switch (m_kind) {
    case Kind::Substring:
        return Fold(path).find(m_pattern) != std::u32string::npos;
    case Kind::Name: {
        // The name is what follows the last '/' byte; a '/' byte never occurs inside a multi-byte
        // UTF-8 character.
        const size_t slash = path.rfind('/');
        return GlobMatch(m_pattern, m_quoted, Fold(slash == std::string_view::npos ? path : path.substr(slash + 1)));
    }
    case Kind::Path:
        return GlobMatch(m_pattern, m_quoted, Fold(path));
    }
    return false;
}

} // namespace fardello::archive
