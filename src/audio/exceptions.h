#pragma once

// The errors the audio readers raise. A reader that cannot make sense of a file throws
// `Exception` carrying the format's message; the file stream throws its own two kinds.

#include <QByteArray>
#include <QString>

#include <exception>

namespace fardello {

class Exception : public std::exception {
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString& Message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Stream errors.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
// Operating-system failure (setting a file's size).
class EOSError : public Exception {
public:
    using Exception::Exception;
};
// Text that is not a valid number or date.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};
// A call that breaks the library's contract (wrong arguments from the program itself).
class EAssertionFailed : public Exception {
public:
    using Exception::Exception;
};

} // namespace fardello
