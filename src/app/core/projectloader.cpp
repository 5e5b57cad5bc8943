#include "app/core/projectloader.h"

#include "app/core/dispatchlist.h"
#include "util/fileops.h"
#include "util/namecodec.h"

#include <algorithm>
#include <optional>
#include <sys/stat.h>

namespace fardello {

namespace {

QString DecodeUtf16(const QByteArray& bytes, qsizetype from, bool bigEndian)
{
    // An odd last byte is not a character and is left out.
    const qsizetype units = (bytes.size() - from) / 2;
    QString text(units, Qt::Uninitialized);
    QChar* out = text.data();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + from);
    for (qsizetype i = 0; i < units; ++i, p += 2)
        out[i] = QChar(bigEndian ? char16_t((p[0] << 8) | p[1]) : char16_t((p[1] << 8) | p[0]));
    return text;
}

} // namespace

QStringList DecodeProjectLines(const QByteArray& bytes)
{
    QString text;
    if (bytes.startsWith("\xFF\xFE"))
        text = DecodeUtf16(bytes, 2, false);
    else if (bytes.startsWith("\xFE\xFF"))
        text = DecodeUtf16(bytes, 2, true);
    else if (bytes.startsWith("\xEF\xBB\xBF"))
        text = DecodeFileName(bytes.constData() + 3, bytes.size() - 3);
    else
        text = DecodeFileName(bytes);

    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (!IsProjectLineBreak(text[i].unicode())) {
            ++i;
            continue;
        }
        lines << text.mid(start, i - start);
        // CR LF is one break.
        if (text[i] == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = ++i;
    }
    if (start < n)
        lines << text.mid(start);
    return lines;
}

ProjectLine ParseProjectLine(const QString& line)
{
    ProjectLine p;
    if (line.isEmpty())
        return p;
    if (line.startsWith(QLatin1Char(';'))) {
        const qsizetype at = line.indexOf(QLatin1String("type="));
        if (at < 0) {
            p.kind = ProjectLine::Comment;
            return p;
        }
        const qsizetype digit = at + 5;
        p.kind = ProjectLine::Mode;
        p.mode = digit < line.size() && line[digit] == QLatin1Char('1') ? AudioMode : DataMode;
        return p;
    }
    if (line.contains(QChar(0))) {
        p.kind = ProjectLine::Refused;
        return p;
    }
    const qsizetype tab = line.indexOf(QLatin1Char('\t'));
    p.kind = ProjectLine::Item;
    p.source = tab < 0 ? line : line.left(tab);
    if (tab < 0)
        return p;
    const qsizetype flags = line.indexOf(QLatin1Char('\t'), tab + 1);
    p.folder = flags < 0 ? line.mid(tab + 1) : line.mid(tab + 1, flags - tab - 1);
    p.link = flags >= 0 && QStringView(line).sliced(flags + 1) == u"link";
    return p;
}

bool LooksLikeProject(const QByteArray& head)
{
    const QByteArray start = head.left(ProjectSniffSize);
    if (start.trimmed().isEmpty())
        return true; // an empty project
    for (const QString& line : DecodeProjectLines(start)) {
        if (std::any_of(line.cbegin(), line.cend(),
                        [](QChar c) { return c.unicode() < 0x20 && c != QLatin1Char('\t'); }))
            continue;
        const ProjectLine p = ParseProjectLine(line);
        if (p.kind == ProjectLine::Comment || p.kind == ProjectLine::Mode ||
            (p.kind == ProjectLine::Item &&
             (p.source.startsWith(QLatin1Char('/')) || (p.source.isEmpty() && !p.folder.isEmpty()))))
            return true;
    }
    return false;
}

namespace {

QString Trimmed(QStringView path)
{
    while (path.startsWith(QLatin1Char('\\')))
        path = path.sliced(1);
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path.toString();
}

} // namespace

FolderColumn SplitFolderColumn(const QString& folder)
{
    if (!folder.startsWith(QLatin1Char('\\')))
        return {QString(), Trimmed(folder)};
    const qsizetype cut = folder.indexOf(QLatin1String("\\\\"));
    if (cut < 0)
        return {Trimmed(folder), QString()};
    return {Trimmed(QStringView(folder).first(cut)), Trimmed(QStringView(folder).sliced(cut + 2))};
}

namespace {

bool IsSymbolicLink(const QString& path)
{
    struct stat st;
    return StatAnyLength(EncodeFileName(path), st, false) && S_ISLNK(st.st_mode);
}

// A relative name this long is no file and no group: the line is refused, not passed over.
constexpr qsizetype MaxRelativeName = 4096;

std::optional<QStringList> ReadProjectLines(const QString& path)
{
    if (!WideFileExists(path))
        return std::nullopt;
    const std::optional<QByteArray> bytes = ReadWholeFile(path);
    if (!bytes)
        return std::nullopt;
    return DecodeProjectLines(*bytes);
}

void ApplyProjectLines(DispatchList& list, const QStringList& lines, const LoadProgress& progress)
{
    ItemTree& tree = list.Tree();
    tree.BeginUpdate();
    // Lines of one folder come together: its groups are looked up once for all of them.
    QString lastFolder;
    TreeNode* lastGroup = nullptr;
    QString lastTarget;
    bool known = false;
    // The group a line's file goes into (null: the top, in lastTarget on the medium).
    auto groupOf = [&](const QString& folder) {
        if (!known || folder != lastFolder) {
            const FolderColumn column = SplitFolderColumn(folder);
            lastTarget = column.target;
            if (column.groups.isEmpty()) {
                lastGroup = nullptr;
            } else {
                // The unit is the first group; the rest are groups inside it.
                const qsizetype cut = column.groups.indexOf(QLatin1Char('\\'));
                TreeNode* unit = list.FindOrCreateUnitGroup(cut < 0 ? column.groups : column.groups.left(cut), column.target);
                lastGroup = cut < 0 ? unit : list.FindOrCreatePath(column.groups.mid(cut + 1), unit);
            }
            lastFolder = folder;
            known = true;
        }
        return lastGroup;
    };
    const int count = static_cast<int>(lines.size());
    for (int i = 0; i < count; ++i) {
        const QString& line = lines[i];
        if (progress && !progress(LoadEvent{i, count, line})) {
            tree.EndUpdate();
            return;
        }
        const ProjectLine p = ParseProjectLine(line);
        switch (p.kind) {
        case ProjectLine::Empty:
        case ProjectLine::Comment:
            break;
        case ProjectLine::Mode:
            // A real switch empties the list, groups included.
            if (list.SwitchMode(p.mode))
                known = false;
            break;
        case ProjectLine::Refused:
            list.Refuse(Refusal::BadProjectLine, line);
            break;
        case ProjectLine::Item:
            if (p.source.isEmpty()) {
                // No source but a folder: a group that was saved empty.
                if (!p.folder.isEmpty())
                    groupOf(p.folder);
            } else if (!p.source.startsWith(QLatin1Char('/'))) {
                // A name that is no absolute path is an empty group on the medium: it names no
                // file, whatever the working folder holds. One longer than any path is no
                // group's name either: refused, shown shortened.
                if (p.source.size() > MaxRelativeName)
                    list.Refuse(Refusal::BadProjectLine,
                                line.left(MaxRelativeName / 2) + QChar(0x2026) + line.right(40));
            } else if (p.link && list.Mode() == DataMode && IsSymbolicLink(p.source)) {
                TreeNode* group = groupOf(p.folder);
                list.AddLink(p.source, group, lastTarget);
            } else if (const std::optional<qint64> size = ExistingFileSize(p.source)) {
                TreeNode* group = groupOf(p.folder);
                list.AddFoundFile(p.source, group, *size, lastTarget);
            } else {
                list.RefuseAbsentFile(p.source);
            }
            break;
        }
    }
    if (progress)
        progress(LoadEvent{count, count, QString()});
    tree.EndUpdate();
}

} // namespace

bool AppendProject(DispatchList& list, const QString& path, const LoadProgress& progress)
{
    const std::optional<QStringList> lines = ReadProjectLines(path);
    if (!lines)
        return false;
    // One operation: what it leaves out is told once.
    list.BeginBulk();
    ApplyProjectLines(list, *lines, progress);
    list.EndBulk();
    return true;
}

bool LoadProject(DispatchList& list, const QString& path, const LoadProgress& progress)
{
    // Read first: a file that cannot be read leaves the list as it is.
    const std::optional<QStringList> lines = ReadProjectLines(path);
    if (!lines)
        return false;
    list.Reset();
    list.BeginBulk();
    ApplyProjectLines(list, *lines, progress);
    list.RefreshTotal();
    list.EndBulk();
    return true;
}

} // namespace fardello
