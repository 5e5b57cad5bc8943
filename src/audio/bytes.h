#pragma once

// Reading integers out of byte views. Every read checks its bounds: a read that would
// pass the end answers 0 instead of touching memory it does not own.

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <span>

namespace fardello::bytes {

using View = std::span<const std::uint8_t>;

inline bool Has(View v, std::size_t at, std::size_t count)
{
    return at <= v.size() && count <= v.size() - at;
}

inline quint32 BE32(View v, std::size_t at)
{
    if (!Has(v, at, 4))
        return 0;
    return (quint32(v[at]) << 24) | (quint32(v[at + 1]) << 16) | (quint32(v[at + 2]) << 8) | quint32(v[at + 3]);
}

inline quint32 BE24(View v, std::size_t at)
{
    if (!Has(v, at, 3))
        return 0;
    return (quint32(v[at]) << 16) | (quint32(v[at + 1]) << 8) | quint32(v[at + 2]);
}

inline quint32 LE32(View v, std::size_t at)
{
    if (!Has(v, at, 4))
        return 0;
    return quint32(v[at]) | (quint32(v[at + 1]) << 8) | (quint32(v[at + 2]) << 16) | (quint32(v[at + 3]) << 24);
}

inline quint16 LE16(View v, std::size_t at)
{
    if (!Has(v, at, 2))
        return 0;
    return quint16(v[at] | (v[at + 1] << 8));
}

inline bool Equals(View v, std::size_t at, const char* text, std::size_t count)
{
    if (!Has(v, at, count))
        return false;
    for (std::size_t i = 0; i < count; ++i)
        if (v[at + i] != std::uint8_t(text[i]))
            return false;
    return true;
}

} // namespace fardello::bytes
