#pragma once

// JSON written as it is produced, for documents too large to hold: objects and arrays opened
// and closed in turn, four spaces of indent per level, members in the order given (callers give
// them sorted by key, as the earlier whole-document writer had them).

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <cstdio>
#include <vector>

namespace fardello {

class JsonStream {
public:
    explicit JsonStream(std::FILE* out) : m_out(out) {}
    ~JsonStream() { Flush(); }
    JsonStream(const JsonStream&) = delete;
    JsonStream& operator=(const JsonStream&) = delete;

    // A member of the open object: its key; the value follows.
    JsonStream& Key(const char* key);
    JsonStream& BeginObject();
    JsonStream& EndObject();
    JsonStream& BeginArray();
    JsonStream& EndArray();
    JsonStream& String(QStringView text);
    JsonStream& Number(qint64 value);
    JsonStream& Bool(bool value);
    // Ends the document with a line break and writes what is left.
    void Finish();

private:
    void Item(); // before a value: the separator and indent its container needs
    void Close(char bracket);
    void Indent(size_t levels);
    void Flush();

    std::FILE* m_out;
    QString m_text; // written out in pieces of a few hundred kilobytes
    std::vector<bool> m_hasItems; // per open container
    bool m_afterKey = false;
};

// A JSON string: a name that is not UTF-8 on disk holds escapes (lone surrogates), which are
// written as "\udcXX" so that the bytes can be told; Qt's writer would replace them.
void AppendJsonString(QString& out, QStringView s);

} // namespace fardello
