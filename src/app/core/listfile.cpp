#include "app/core/listfile.h"

#include "app/core/dispatchlist.h"
#include "app/core/resultset.h"

#include <QDir>
#include <QSaveFile>

namespace fardello {

namespace {

// File items carry their full path; a leaf that is not one is a group left empty.
bool IsFileItem(const TreeNode* node)
{
    return !node->HasChildren() && QDir::isAbsolutePath(node->Text());
}

void CollectLines(const TreeNode* node, const QString& folder, QStringList& lines)
{
    if (IsFileItem(node)) {
        lines << node->Text() + QLatin1Char('\t') + folder;
        return;
    }
    const QString inside = folder + node->Text() + QLatin1Char('\\');
    if (!node->HasChildren()) {
        lines << QLatin1Char('\t') + inside;
        return;
    }
    for (int i = 0; i < node->Count(); ++i)
        CollectLines(node->Child(i), inside, lines);
}

} // namespace

QStringList ListProjectLines(const DispatchList& list, const QString& versionText)
{
    QStringList lines;
    lines.reserve(qsizetype(list.Tree().NodeCount()) + 2);
    lines << QLatin1Char(';') + versionText;
    lines << QStringLiteral(";type=") + QString::number(list.Mode());
    for (int i = 0; i < list.Tree().TopLevelCount(); ++i)
        CollectLines(list.Tree().TopLevel(i), QString(), lines);
    return lines;
}

bool SaveListFile(const DispatchList& list, const QString& path, const QString& versionText,
                  QString* error)
{
    const QByteArray bytes = ResultSet::EncodeProjectFile(ListProjectLines(list, versionText));
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = QStringLiteral("Cannot create file \"%1\". %2")
                     .arg(QDir::toNativeSeparators(path), file.errorString());
    return false;
}

} // namespace fardello
