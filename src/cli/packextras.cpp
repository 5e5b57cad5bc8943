/*
 * Serves the script side of the packer: it maps typed media aliases onto the caller's media list,
 * streams path lists from a file or standard input to a callback, breaks top-level groups heavier
 * than the capacity into smaller top-level groups, and writes one medium's records as source paths
 * or graft points. MediumRecords walks one medium of a ResultSet, building each group's folder on
 * the disc as it goes and using NodeTextEncoder to turn each node into file system bytes.
 * EscapeControls rewrites control bytes and invalid UTF-8 as visible escapes before text reaches a
 * terminal.
 */
#include "cli/packextras.h"

#include "app/core/dispatchlist.h"
#include "app/core/itemtree.h"
#include "app/core/resultset.h"
#include "util/namecodec.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace fardello {

namespace {

// Index into the media table, whose order the media list follows.
constexpr struct {
    const char* alias;
    // A position in the caller's media list; InList decides whether that list can serve it.
    int index;
} Aliases[] = {{"cd", 1},  {"cd74", 0},   {"cd80", 1}, {"cd90", 2}, {"cd99", 3},
               {"dvd", 5}, {"dvd-dl", 6}, {"bd25", 7}, {"bd50", 8}};

// The last entry is "Custom Size", which no alias names.
bool InList(int index, const QStringList& entries)
{
    // With a four-entry list, indexes 0 to 2 pass and 3 does not, so an alias never resolves to
    // the last entry, and an index beyond a shorter list is ignored instead of being read out of
    // range.
    return index < entries.size() - 1;
}

} // namespace

QString ResolveMediaAlias(const QString& name, const QStringList& entries)
{
    // The first alias that matches and fits the list wins; a name matching no usable alias comes
    // back unchanged, so a full entry text typed by the user passes through.
    for (const auto& a : Aliases)
        if (name.compare(QLatin1String(a.alias), Qt::CaseInsensitive) == 0 && InList(a.index, entries))
            return entries[a.index];
    return name;
}

QStringList MediaAliases(const QStringList& entries)
{
    QStringList names;
    // Keeps table order and leaves out the aliases whose index this list cannot serve.
    for (const auto& a : Aliases)
        if (InList(a.index, entries))
            names << QLatin1String(a.alias);
    return names;
}

bool ReadPathList(const QString& file, bool nul, const std::function<void(const QByteArray& entry)>& take, QString& error)
{
    QFile in;
    const bool standardInput = file == QLatin1String("-");
    // The comma expression sets the file name before opening, so one QFile serves both sources.
    const bool opened = standardInput ? in.open(stdin, QIODevice::ReadOnly)
                                      : (in.setFileName(file), in.open(QIODevice::ReadOnly));
    if (!opened) {
        error = QStringLiteral("cannot read the list %1: %2")
                    .arg(standardInput ? QStringLiteral("from standard input") : file,
                         in.errorString());
        return false;
    }
    // Read in pieces: a list of a million paths is never held whole.
    const char end = nul ? '\0' : '\n';
    // Only in line mode is a trailing CR removed, so "a\r\n" yields "a"; with NUL endings a CR
    // belongs to the name. Empty entries, from blank lines or two terminators in a row, never
    // reach take.
    auto give = [&](QByteArray entry) {
        if (!nul && entry.endsWith('\r'))
            entry.chop(1);
        if (!entry.isEmpty())
            take(entry);
    };
    QByteArray pending;
    // 1 MiB is read at a time; the bytes need no initialising, since only the first got bytes of
    // each read are looked at.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buffer.data(), buffer.size());
        if (got < 0) {
            error = QStringLiteral("cannot read the list %1: %2")
                        .arg(standardInput ? QStringLiteral("from standard input") : file, in.errorString());
            return false;
        }
        // A read of zero bytes is the end of the input.
        if (got == 0)
            break;
        qsizetype at = 0;
        while (at < got) {
            const qsizetype stop = buffer.indexOf(end, at);
            // indexOf searches the whole buffer, so a hit at or past got comes from the stale
            // bytes of an earlier, longer read and must count as not found.
            if (stop < 0 || stop >= got) {
                // The unterminated tail waits in pending until a later read brings its end.
                pending.append(buffer.constData() + at, got - at);
                break;
            }
            // An entry lying wholly inside this read is handed over straight from the buffer,
            // without passing through pending.
            if (pending.isEmpty()) {
                give(QByteArray(buffer.constData() + at, stop - at));
            } else {
                pending.append(buffer.constData() + at, stop - at);
                // exchange hands the joined entry over and leaves pending empty for the next one.
                give(std::exchange(pending, QByteArray()));
            }
            at = stop + 1;
        }
    }
    // A last entry without a terminator is still handed over; an empty pending is dropped by give.
    give(pending);
    return true;
}

std::vector<SplitGroup> SplitOversizedGroups(DispatchList& list, qint64 capacity)
{
    ItemTree& tree = list.Tree();
    // Makes a new top-level group node carrying the given weight.
    auto group = [&tree](const QString& text, qint64 weight) {
        auto data = std::make_unique<TItemData>();
        data->Weight = weight;
        data->Group = true;
        return tree.AddChild(nullptr, text, std::move(data));
    };
    std::vector<SplitGroup> broken;
    std::vector<TreeNode*> work;
    // Only nodes over capacity that have children are queued, so a single heavy file is never
    // broken.
    auto consider = [&](TreeNode* node) {
        if (node->Weight() > capacity && node->HasChildren())
            work.push_back(node);
    };
    for (int i = 0; i < tree.TopLevelCount(); ++i)
        consider(tree.TopLevel(i));
    tree.BeginUpdate();
    // The work list is a stack: parts queued last are broken first.
    while (!work.empty()) {
        TreeNode* node = work.back();
        work.pop_back();
        const QString path = node->Text();
        std::vector<TreeNode*> subgroups;
        std::vector<TreeNode*> leaves;
        for (int i = 0; i < node->Count(); ++i)
            (node->Child(i)->HasChildren() ? subgroups : leaves).push_back(node->Child(i));
        // A group of one file cannot be broken: it stays too big, as that file is.
        if (subgroups.empty() && leaves.size() < 2)
            continue;
        // Path and weight are taken before the node is changed or deleted.
        SplitGroup split{path, node->Weight(), 0};
        std::vector<TreeNode*> parts;
        // Each sub-group becomes a top-level group that keeps the whole folder path.
        for (TreeNode* sub : subgroups) {
            // The part's text joins the paths with a backslash: "Photos" and "2019" give
            // "Photos\2019".
            TreeNode* part = group(path + QLatin1Char('\\') + sub->Text(), sub->Weight());
            std::vector<TreeNode*> children;
            for (int i = 0; i < sub->Count(); ++i)
                children.push_back(sub->Child(i));
            // The sub-group's children move into the new part; the emptied sub-group is detached
            // from node afterwards.
            tree.InsertFront(part, tree.DetachMany(children));
            parts.push_back(part);
        }
        if (!subgroups.empty()) {
            // The group keeps its own files (and empty groups) as one part.
            qint64 rest = node->Weight();
            for (TreeNode* sub : subgroups)
                rest -= sub->Weight();
            tree.DetachMany(subgroups);
            // With no leaves left, nothing remains of node; otherwise it stays in place, now
            // weighing only its own files.
            if (leaves.empty()) {
                tree.DeleteNode(node);
            } else {
                if (TItemData* data = node->Data())
                    data->Weight = rest;
                parts.push_back(node);
            }
        } else {
            // Only files left: each becomes a part of its own, in the same folder.
            auto detached = tree.DetachMany(leaves);
            for (auto& leaf : detached) {
                TreeNode* part = group(path, leaf->Weight());
                std::vector<std::unique_ptr<TreeNode>> one;
                one.push_back(std::move(leaf));
                tree.InsertFront(part, std::move(one));
                parts.push_back(part);
            }
            tree.DeleteNode(node);
        }
        split.parts = static_cast<int>(parts.size());
        broken.push_back(split);
        for (TreeNode* part : parts)
            consider(part);
    }
    tree.EndUpdate();
    return broken;
}

namespace {

// Backslash and '=' are special in a graft point; a backslash escapes them.
QByteArray EscapeGraft(const QByteArray& text)
{
    // "a=b\c" becomes "a\=b\\c".
    QByteArray out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '=')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

void NodeTextEncoder::Append(QByteArray& out, const TreeNode* node)
{
    if (const NodeFolderRef& folder = node->Folder(); folder && folder->hasText) {
        // The folder bytes are encoded again only when a different folder comes; files of one
        // folder reuse them.
        if (folder != m_folder) {
            m_folder = folder;
            m_folderBytes = EncodeFileName(folder->text);
        }
        out += m_folderBytes;
        out += '/';
    }
    // A node without folder text adds its name alone, which the leaf filter of MediumRecords only
    // lets through when it is absolute.
    AppendEncodedFileName(out, node->Name());
}

QByteArray MediumRecords(const ResultSet& results, int medium, ListFormat format, bool nul, QStringList& refused)
{
    // Graft records always end with a line feed; NUL endings apply to paths only.
    const char end = nul && format == ListFormat::Paths ? '\0' : '\n';
    QByteArray out;
    // The folder on the disc of the group being walked, one buffer cut back on leaving a group.
    QByteArray folder("/");
    std::vector<qsizetype> lengths;
    ResultSet::MediumVisitor visit;
    visit.open = [&](const TreeNode* group) {
        // The length before this group's part is pushed, so close can cut the buffer back to it.
        lengths.push_back(folder.size());
        // A part broken off a larger group carries its whole path ("Photos\2019").
        QString path = group->Text();
        // A broken-off part "Photos\2019" opens "/Photos/2019/".
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        folder += EncodeFileName(path) + '/';
    };
    visit.close = [&] {
        folder.truncate(lengths.back());
        lengths.pop_back();
    };
    NodeTextEncoder encoder;
    QByteArray source;
    visit.leaf = [&](const TreeNode* node) {
        // Groups left empty name no file.
        const NodeFolderRef& f = node->Folder();
        // A record is written only when the source is absolute: empty folder text counts, giving
        // "/name", while relative folder text or a relative bare name is skipped.
        if (f && f->hasText ? !(f->text.isEmpty() || QDir::isAbsolutePath(f->text)) : !QDir::isAbsolutePath(node->Name().toString()))
            return;
        source.clear();
        encoder.Append(source, node);
        // Only in line-ended output can a line feed inside a name break a record; with NUL endings
        // it is kept.
        if (end == '\n' && source.contains('\n')) {
            refused << node->Text();
            return;
        }
        if (format == ListFormat::Paths) {
            out += source;
        } else {
            // The disc name is the last part of the source; the graft target is the open folder
            // plus that name.
            const QByteArray name = source.mid(source.lastIndexOf('/') + 1);
            // A file reached through a link: the graft names the file itself, since mkisofs would
            // record the link.
            if (const TItemData* data = node->Data(); data && data->ViaLink) {
                // When realpath fails the link's own path stays the source.
                if (char* real = ::realpath(source.constData(), nullptr)) {
                    source = QByteArray(real);
                    std::free(real);
                }
            }
            // For example "/Photos/2019/a.jpg=/home/u/a.jpg".
            out += EscapeGraft(folder + name);
            out += '=';
            out += EscapeGraft(source);
        }
        out += end;
    };
    results.WalkMedium(medium, visit);
    return out;
}

void EscapeControls(QByteArray& bytes, qsizetype from, bool keepLineBreaks)
{
    const auto isControl = [&](uchar c) {
        // Bytes below 0x20 and DEL count, except line feed and tab when keepLineBreaks is set.
        return (c < 0x20 || c == 0x7F) && !(keepLineBreaks && (c == '\n' || c == '\t'));
    };
    // The length of the valid UTF-8 sequence at i, 0 when the byte there starts none.
    const auto sequence = [&](qsizetype i) -> int {
        // Reads past the end give 0, which fails cont, so a sequence cut short at the end has
        // length 0.
        const auto at = [&](qsizetype k) { return k < bytes.size() ? uchar(bytes[k]) : 0; };
        const uchar c = at(i);
        const auto cont = [&](qsizetype k) { return (at(k) & 0xC0) == 0x80; };
        // C0 and C1 as lead bytes would be overlong two-byte forms, so the range starts at C2.
        if (c >= 0xC2 && c <= 0xDF)
            return cont(i + 1) ? 2 : 0;
        if (c >= 0xE0 && c <= 0xEF) {
            const uchar d = at(i + 1);
            // E0 followed by less than A0 is an overlong form; ED followed by A0 or more encodes a
            // surrogate.
            if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0))
                return 0; // overlong, or a surrogate
            return cont(i + 1) && cont(i + 2) ? 3 : 0;
        }
        if (c >= 0xF0 && c <= 0xF4) {
            const uchar d = at(i + 1);
            // F0 followed by less than 90 is overlong; F4 followed by 90 or more lies beyond
            // U+10FFFF.
            if ((c == 0xF0 && d < 0x90) || (c == 0xF4 && d >= 0x90))
                return 0;
            return cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
        }
        return 0;
    };
    qsizetype i = from;
    // Bytes before from are never examined; left(i) below copies them unchanged.
    while (i < bytes.size() && !isControl(uchar(bytes[i])) && uchar(bytes[i]) < 0x80)
        ++i;
    if (i == bytes.size())
        return; // the usual case: nothing to do
    QByteArray out = bytes.left(i);
    // Three octal digits: ESC, 0x1B, becomes "\033".
    const auto octal = [&out](uchar c) {
        out += '\\';
        out += char('0' + (c >> 6));
        out += char('0' + ((c >> 3) & 7));
        out += char('0' + (c & 7));
    };
    while (i < bytes.size()) {
        const uchar c = uchar(bytes[i]);
        if (c < 0x80) {
            if (!isControl(c))
                out += char(c);
            else if (c >= 7 && c <= 13)
                out.append('\\').append("abtnvfr"[c - 7]);
            else
                octal(c);
            ++i;
            continue;
        }
        const int length = sequence(i);
        // U+0080 to U+009F are the C1 controls (CSI among them).
        if (length == 0 || (c == 0xC2 && uchar(bytes[i + 1]) < 0xA0)) {
            // A bad lead byte is escaped alone and the scan resumes at the next byte, which may
            // start a valid sequence.
            for (int k = 0; k < std::max(length, 1); ++k)
                octal(uchar(bytes[i + k]));
            i += std::max(length, 1);
            continue;
        }
        out.append(bytes.constData() + i, length);
        i += length;
    }
    bytes = std::move(out);
}

} // namespace fardello
