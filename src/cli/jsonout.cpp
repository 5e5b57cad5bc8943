/*
 * Writes JSON to a stdio file as it is produced. Every call that makes a value (Key, BeginObject,
 * BeginArray, String, Number, Bool) first calls Item. Item adds the comma and indent the container
 * needs, except straight after a key, where m_afterKey lets the value follow on the key's line.
 * m_hasItems holds one flag per open container, telling whether it has a member yet, and Close
 * reads it to place the line break before the bracket. Text gathers in m_text and is written as
 * UTF-8 once it passes 256 Ki characters, on Finish, and in the destructor.
 */
#include "cli/jsonout.h"

#include <algorithm>

namespace fardello {

void AppendJsonString(QString& out, QStringView s)
{
    out += QLatin1Char('"');
    // Runs of plain characters go in whole; only what needs an escape is looked at alone.
    qsizetype run = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c >= 0x20 && c != u'"' && c != u'\\' && !QChar::isSurrogate(c))
            continue;
        // A well-formed surrogate pair is passed over whole, so only an unpaired half reaches the
        // escapes below.
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
            ++i; // a pair stands for itself
            continue;
        }
        // The plain run before this character is copied, and the next run starts after it.
        out += s.sliced(run, i - run);
        run = i + 1;
        if (c == u'"' || c == u'\\') {
            out += QLatin1Char('\\');
            out += QChar(c);
        } else if (c == u'\n') {
            out += QLatin1String("\\n");
        } else if (c == u'\r') {
            out += QLatin1String("\\r");
        } else if (c == u'\t') {
            out += QLatin1String("\\t");
        } else {
            out += QStringLiteral("\\u%1").arg(unsigned(c), 4, 16, QLatin1Char('0'));
        }
    }
    out += s.sliced(run);
    out += QLatin1Char('"');
}

void JsonStream::Item()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    // The size check runs between values, so a flush writes only whole members.
    if (m_text.size() > 256 * 1024)
        Flush();
    // A value at the top level takes no separator or indent.
    if (m_hasItems.empty())
        return;
    if (m_hasItems.back())
        m_text += QLatin1String(",\n");
    m_hasItems.back() = true;
    Indent(m_hasItems.size());
}

void JsonStream::Indent(size_t levels)
{
    static const QLatin1String spaces("                                                                ");
    // Four spaces per level, appended in slices no longer than the spaces string.
    for (size_t n = levels * 4; n > 0;) {
        const size_t step = std::min<size_t>(n, size_t(spaces.size()));
        m_text += spaces.first(qsizetype(step));
        n -= step;
    }
}

JsonStream& JsonStream::Key(const char* key)
{
    Item();
    // Keys are this program's own names: nothing in them needs escaping.
    m_text += QLatin1Char('"');
    m_text += QLatin1String(key);
    m_text += QLatin1String("\": ");
    m_afterKey = true;
    return *this;
}

JsonStream& JsonStream::BeginObject()
{
    Item();
    m_text += QLatin1String("{\n");
    m_hasItems.push_back(false);
    return *this;
}

JsonStream& JsonStream::BeginArray()
{
    Item();
    m_text += QLatin1String("[\n");
    m_hasItems.push_back(false);
    return *this;
}

void JsonStream::Close(char bracket)
{
    // An empty container closes straight after its opening line, "{\n}". One with members gets the
    // line break its last member lacks.
    if (m_hasItems.back())
        m_text += QLatin1Char('\n');
    m_hasItems.pop_back();
    Indent(m_hasItems.size());
    m_text += QLatin1Char(bracket);
}

JsonStream& JsonStream::EndObject()
{
    Close('}');
    return *this;
}

JsonStream& JsonStream::EndArray()
{
    Close(']');
    return *this;
}

JsonStream& JsonStream::String(QStringView text)
{
    Item();
    AppendJsonString(m_text, text);
    return *this;
}

JsonStream& JsonStream::Number(qint64 value)
{
    Item();
    m_text += QString::number(value);
    return *this;
}

JsonStream& JsonStream::Bool(bool value)
{
    Item();
    m_text += value ? QLatin1String("true") : QLatin1String("false");
    return *this;
}

void JsonStream::Finish()
{
    m_text += QLatin1Char('\n');
    Flush();
}

void JsonStream::Flush()
{
    if (m_text.isEmpty())
        return;
    // Nothing but escapes is left that is not plain text: UTF-8 as it stands.
    const QByteArray bytes = m_text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_out);
    m_text.clear();
}

} // namespace fardello
