#pragma once

// What fardello-archive find and the window's search box look for in the paths on the media:
//  - text without wildcards: any path holding it ("holiday" finds "/Photos/Holiday 2019/a.jpg"
//    with -i);
//  - a shell pattern (*, ?, [...], \ quotes the next character) without a slash: a whole file
//    name ("*.jpg", "IMG_00[0-4]?.JPG");
//  - a shell pattern with a slash: the whole path, where * also crosses folders, and a pattern
//    that does not start with / or * may start at any folder ("2019/*.jpg").
// Case is ignored on request, for every script (folded as Unicode simple case folding does).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fardello::archive {

class SearchPattern {
public:
    SearchPattern(std::string_view pattern, bool ignoreCase);

    enum class Kind { Substring, Name, Path };
    Kind GetKind() const { return m_kind; }
    // Whether the path (bytes as stored; UTF-8 where the name was) matches.
    bool Matches(std::string_view path) const;
    // A query for the trigram index that every matching path satisfies (it may let through
    // more); empty when no part of the pattern is long enough for the index.
    const std::string& IndexQuery() const { return m_query; }

private:
    std::u32string Fold(std::string_view text) const;

    Kind m_kind = Kind::Substring;
    bool m_ignoreCase = false;
    std::u32string m_pattern; // decoded, folded when case is ignored
    std::u32string m_quoted; // per code point of m_pattern: 1 when a backslash quoted it
    std::string m_query;
};

// UTF-8 as code points; a byte that is not part of valid UTF-8 becomes U+DC00 + byte, as
// file names are read elsewhere in the program, so nothing is lost and nothing invalid is read.
std::u32string DecodeUtf8(std::string_view text);
// Case-folded code point.
char32_t FoldCase(char32_t c);

} // namespace fardello::archive
