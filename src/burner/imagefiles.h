#pragma once

// The files the burner writes for the user (images, BIN/CUE pairs): made under a private name
// beside their final one, and named only once they are whole, never over a file that is
// there. Paths are bytes, so any name the file system takes is kept exactly.

#include <QByteArray>
#include <QString>
#include <optional>

namespace fardello {

struct PartialFile {
    int fd = -1;
    QByteArray path;
};

// A new private file "<final>.XXXXXX" beside finalPath; no value and the reason in error when
// it cannot be made.
std::optional<PartialFile> CreatePartialBeside(const QByteArray& finalPath, QString& error);

// The permissions any new file of the user gets (the partial file starts private).
void MakeShareable(int fd);

// Writes all of data to fd (what a short write leaves too); false on an error, in errno.
bool WriteWhole(int fd, const char* data, qint64 size);

// Gives a finished file its name. A file (or a link) of that name is never replaced nor
// followed: the rename then fails and error says why.
bool RenameWithoutReplacing(const QByteArray& from, const QByteArray& to, QString& error);

// Whether something (a file, a folder, a link, even a dangling one) has this name.
bool NameTaken(const QByteArray& path);

} // namespace fardello
