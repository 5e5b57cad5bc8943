#include "cli/jsonout.h"

namespace fardello {

void AppendJsonString(QString& out, QStringView s)
{
    out += QLatin1Char('"');
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
            out += s[i];
            out += s[++i];
        } else if (c == u'"' || c == u'\\') {
            out += QLatin1Char('\\');
            out += QChar(c);
        } else if (c == u'\n') {
            out += QLatin1String("\\n");
        } else if (c == u'\r') {
            out += QLatin1String("\\r");
        } else if (c == u'\t') {
            out += QLatin1String("\\t");
        } else if (c < 0x20 || QChar::isSurrogate(c)) {
            out += QStringLiteral("\\u%1").arg(unsigned(c), 4, 16, QLatin1Char('0'));
        } else {
            out += QChar(c);
        }
    }
    out += QLatin1Char('"');
}

void JsonStream::Item()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_text.size() > 256 * 1024)
        Flush();
    if (m_hasItems.empty())
        return;
    m_text += m_hasItems.back() ? QLatin1String(",\n") : QLatin1String("");
    m_hasItems.back() = true;
    m_text += QString(qsizetype(m_hasItems.size()) * 4, QLatin1Char(' '));
}

JsonStream& JsonStream::Key(const char* key)
{
    Item();
    AppendJsonString(m_text, QString::fromLatin1(key));
    m_text += QLatin1String(": ");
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
    if (m_hasItems.back())
        m_text += QLatin1Char('\n');
    m_hasItems.pop_back();
    m_text += QString(qsizetype(m_hasItems.size()) * 4, QLatin1Char(' '));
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
