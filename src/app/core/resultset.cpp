#include "app/core/resultset.h"

#include "app/core/formatting.h"
#include "util/fileops.h"
#include "util/namecodec.h"

#include <QHashFunctions>

#include <algorithm>

#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace fardello {

namespace {

TItemData GroupRecord()
{
    TItemData record;
    record.Group = true;
    return record;
}

// Text() and Target() of both are the same: they stand for one place on the medium.
bool SameText(const TreeNode* a, const TreeNode* b)
{
    if (a->Name() != b->Name() || a->Target() != b->Target())
        return false;
    const NodeFolderRef& fa = a->Folder();
    const NodeFolderRef& fb = b->Folder();
    const bool ta = fa && fa->hasText;
    const bool tb = fb && fb->hasText;
    if (!ta || !tb)
        return !ta && !tb;
    return fa == fb || fa->text == fb->text;
}

struct ViewHash {
    size_t operator()(QStringView v) const { return qHash(v); }
};

// One node of the copy being walked: the children of each of its sources one after the other
// (groups of one name merged there), each followed by the items placed under it.
class Level {
public:
    explicit Level(const ResultSet::Placed& placed) : m_placedAt(&placed) {}

    void Add(const TreeNode* source)
    {
        const auto it = m_placedAt->find(source);
        m_sources.push_back({source, it == m_placedAt->end() ? nullptr : &it->second});
    }
    // Whether a node holds something: children, or items placed under it.
    static bool Holds(const ResultSet::Placed& placed, const TreeNode* n) { return n->HasChildren() || placed.count(n) != 0; }

    // The next child, or null at the end.
    const TreeNode* Next()
    {
        while (m_source < m_sources.size()) {
            const Source& s = m_sources[m_source];
            if (m_child < s.node->Count())
                return s.node->Child(m_child++);
            if (s.placed && m_placed < s.placed->size())
                return (*s.placed)[m_placed++];
            ++m_source;
            m_child = 0;
            m_placed = 0;
        }
        return nullptr;
    }

    // Finds where the copy merges: a group with children goes into the first child before it
    // of the same text, whatever that child is. Only names some group has are looked at.
    void FindMerges()
    {
        std::unordered_set<QStringView, ViewHash> groupNames;
        ForEach([&](const TreeNode* c) {
            if (Holds(*m_placedAt, c))
                groupNames.insert(c->Name());
        });
        if (groupNames.empty())
            return;
        // Per name, the first child of each text.
        std::unordered_map<QStringView, std::vector<const TreeNode*>, ViewHash> firsts;
        ForEach([&](const TreeNode* c) {
            if (!groupNames.count(c->Name()))
                return;
            auto& seen = firsts[c->Name()];
            const TreeNode* first = nullptr;
            for (const TreeNode* s : seen)
                if (SameText(s, c))
                    first = s;
            if (!first) {
                seen.push_back(c);
            } else if (Holds(*m_placedAt, c)) {
                m_merged[first].push_back(c);
                m_skipped.insert(c);
            }
        });
    }
    bool Skipped(const TreeNode* c) const { return m_skipped.count(c) != 0; }
    // The groups merged into c, or null.
    const std::vector<const TreeNode*>* MergedInto(const TreeNode* c) const
    {
        const auto it = m_merged.find(c);
        return it == m_merged.end() ? nullptr : &it->second;
    }

private:
    struct Source {
        const TreeNode* node;
        const std::vector<const TreeNode*>* placed;
    };
    template <typename F> void ForEach(F&& f) const
    {
        for (const Source& s : m_sources) {
            for (int i = 0; i < s.node->Count(); ++i)
                f(s.node->Child(i));
            if (s.placed)
                for (const TreeNode* c : *s.placed)
                    f(c);
        }
    }

    const ResultSet::Placed* m_placedAt;
    std::vector<Source> m_sources;
    size_t m_source = 0;
    int m_child = 0;
    size_t m_placed = 0;
    std::unordered_map<const TreeNode*, std::vector<const TreeNode*>> m_merged;
    std::unordered_set<const TreeNode*> m_skipped;
};

} // namespace

ItemTree& ResultSet::Tree()
{
    MakeCopies();
    return m_tree;
}

const ItemTree& ResultSet::Tree() const
{
    MakeCopies();
    return m_tree;
}

void ResultSet::Clear()
{
    m_tree.Clear();
    m_placed.clear();
    m_targetMedium = -1;
    m_targetNodes.clear();
}

TreeNode* ResultSet::FindOrCreatePath(const QString& path)
{
    MakeCopies();
    TreeNode* current = nullptr;
    for (const QString& part : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        TreeNode* found = m_tree.FindChildByText(current, part);
        if (!found)
            found = m_tree.AddChild(current, part, GroupRecord());
        current = found;
    }
    return current;
}

QString ResultSet::MediumName(int medium) const
{
    const TreeNode* node = m_tree.TopLevel(medium);
    return node ? node->Text() : QString();
}

int ResultSet::AddMedium(const QString& text)
{
    m_tree.AddChild(nullptr, text, GroupRecord());
    return m_tree.TopLevelCount() - 1;
}

void ResultSet::AddItemToMedium(const TreeNode* node, const QString& text)
{
    if (!node)
        return;
    const TreeNode* medium = FindOrCreatePath(text);
    if (medium)
        AddItemToMedium(node, medium->Index());
}

TreeNode* ResultSet::PlaceFor(const TreeNode* item, int medium)
{
    TreeNode* node = m_tree.TopLevel(medium);
    const QStringView target = item->Target();
    if (target.isEmpty())
        return node;
    if (m_targetMedium != medium) {
        m_targetMedium = medium;
        m_targetNodes.clear();
    }
    // Items of one folder share their target's record: its folders are found once per medium.
    TreeNode*& known = m_targetNodes[item->Folder().data()];
    if (known)
        return known;
    const TItemData group = GroupRecord();
    for (const QStringView part : target.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        TreeNode* found = m_tree.FindChildByText(node, part);
        node = found ? found : m_tree.AddChild(node, NodeFolderRef(), part, &group);
    }
    return known = node;
}

void ResultSet::AddItemToMedium(const TreeNode* node, int medium)
{
    if (!node || medium < 0 || medium >= MediaCount())
        return;
    m_placed[PlaceFor(node, medium)].push_back(node);
}

void ResultSet::AddItemsToMedium(int medium, std::vector<const TreeNode*> items)
{
    if (medium < 0 || medium >= MediaCount())
        return;
    TreeNode* top = m_tree.TopLevel(medium);
    auto& placed = m_placed[top];
    if (placed.empty() && std::none_of(items.begin(), items.end(), [](const TreeNode* n) { return !n->Target().isEmpty(); })) {
        placed = std::move(items);
        return;
    }
    for (const TreeNode* item : items)
        m_placed[PlaceFor(item, medium)].push_back(item);
    if (m_placed[top].empty())
        m_placed.erase(top);
}

void ResultSet::MakeCopies() const
{
    if (m_placed.empty())
        return;
    m_tree.BeginUpdate();
    // Nodes stand under the medium in the order the walk visits them: children made so far
    // first, then the items placed, so the copies keep that order.
    Placed placed = std::move(m_placed);
    m_placed.clear();
    for (const auto& [under, items] : placed)
        for (const TreeNode* node : items)
            CopyUnder(node, const_cast<TreeNode*>(under));
    m_tree.EndUpdate();
}

void ResultSet::CopyUnder(const TreeNode* node, TreeNode* medium) const
{
    const TItemData group = GroupRecord();
    auto copyLeaf = [&](const TreeNode* src, TreeNode* under) {
        return m_tree.AddChild(under, src->Folder(), src->Name(), src->IsGroup() ? &group : nullptr);
    };
    if (!node->HasChildren()) {
        copyLeaf(node, medium);
        return;
    }
    // (source node, results node it goes under). The results node stands for the path text of
    // the recursive form: the first node of that path, found or created.
    std::vector<std::pair<const TreeNode*, TreeNode*>> stack{{node, medium}};
    while (!stack.empty()) {
        auto [src, under] = stack.back();
        stack.pop_back();
        TreeNode* copy = under;
        if (m_mode != AudioMode) {
            if (src->HasChildren()) {
                // Groups of one name (and target) share one node on a medium.
                copy = m_tree.FindChildByText(under, src->Text(), src->Target());
                if (!copy)
                    copy = m_tree.AddChild(under, src->Folder(), src->Name(), &group);
            } else {
                copy = copyLeaf(src, under);
            }
        } else if (!src->HasChildren()) {
            copyLeaf(src, under);
        }
        // Pushed last to first so that children are copied first to last.
        for (int i = src->Count() - 1; i >= 0; --i)
            stack.emplace_back(src->Child(i), copy);
    }
}

void ResultSet::SetIcons()
{
    ItemTree& tree = Tree();
    tree.ForEachNode([&](TreeNode* n) {
        const int icon = !n->Parent() ? 2 : (n->HasChildren() || n->IsGroup() ? 1 : 0);
        tree.SetImageIndex(n, icon, icon);
    });
}

void ResultSet::WalkMedium(int medium, const MediumVisitor& visit) const
{
    if (medium < 0 || medium >= MediaCount())
        return;
    const bool audio = m_mode == AudioMode;
    // Explicit levels, so that deep nesting is safe.
    std::vector<Level> stack;
    stack.emplace_back(m_placed);
    stack[0].Add(m_tree.TopLevel(medium));
    if (!audio)
        stack[0].FindMerges();
    while (!stack.empty()) {
        Level& level = stack.back();
        const TreeNode* c = level.Next();
        if (!c) {
            stack.pop_back();
            if (!audio && !stack.empty() && visit.close)
                visit.close();
            continue;
        }
        const bool holds = Level::Holds(m_placed, c);
        if (audio) {
            // Only the files, straight under the medium.
            if (holds) {
                Level inner(m_placed);
                inner.Add(c);
                stack.push_back(std::move(inner));
            } else if (visit.leaf) {
                visit.leaf(c);
            }
            continue;
        }
        if (level.Skipped(c))
            continue;
        const std::vector<const TreeNode*>* merged = level.MergedInto(c);
        if (!holds && !merged) {
            if (visit.leaf)
                visit.leaf(c);
            continue;
        }
        Level inner(m_placed);
        inner.Add(c);
        if (merged)
            for (const TreeNode* m : *merged)
                inner.Add(m);
        inner.FindMerges();
        if (visit.open)
            visit.open(c);
        stack.push_back(std::move(inner));
    }
}

void ResultSet::ForEachMediumEntry(int medium, const QString& prefix, const EntryVisitor& visit) const
{
    Walk(medium, prefix, [&](const TreeNode* leaf, const QString& folder, qsizetype) { visit(leaf, folder); });
}

void ResultSet::Walk(int medium, const QString& prefix, const UnitEntryVisitor& visit) const
{
    QString folder = prefix;
    // Per open group: the folder's length before it, and the target length outside it.
    std::vector<std::pair<qsizetype, qsizetype>> saved;
    qsizetype targetLength = 0;
    MediumVisitor v;
    v.open = [&](const TreeNode* group) {
        saved.emplace_back(folder.size(), targetLength);
        // A unit's target is the folders it was put into on the medium, outside the unit.
        if (!group->Target().isEmpty())
            targetLength = folder.size();
        folder += group->Text();
        folder += QLatin1Char('\\');
    };
    v.close = [&] {
        folder.truncate(saved.back().first);
        targetLength = saved.back().second;
        saved.pop_back();
    };
    v.leaf = [&](const TreeNode* leaf) { visit(leaf, folder, leaf->Target().isEmpty() ? targetLength : folder.size()); };
    WalkMedium(medium, v);
}

void ResultSet::ForEachMediumEntry(const TreeNode* medium, const QString& prefix, const EntryVisitor& visit) const
{
    if (medium && !medium->Parent())
        ForEachMediumEntry(medium->Index(), prefix, visit);
}

namespace {

// A medium's line: the file's path, with the target flag a tab and its folder on the disc;
// the target of a unit stands behind a leading backslash, the groups inside the unit after a
// doubled one.
QString MediumLine(const TreeNode* leaf, const QString& folder, qsizetype targetLength, bool target)
{
    QString line = leaf->Text();
    if (target) {
        line += QLatin1Char('\t');
        if (targetLength > 0) {
            line += QLatin1Char('\\');
            line += QStringView(folder).first(targetLength);
            if (targetLength < folder.size())
                line += QLatin1Char('\\');
            line += QStringView(folder).sliced(targetLength);
        } else {
            line += folder;
        }
        if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('\\')))
            line += QLatin1Char('\\');
        if (const TItemData* data = leaf->Data(); data && data->Link)
            line += QStringLiteral("\tlink");
    }
    return line;
}

} // namespace

void ResultSet::ForEachMediumLine(int medium, bool withTarget, const std::function<void(const QString& line)>& visit) const
{
    const bool target = withTarget && m_mode != AudioMode;
    Walk(medium, QString(), [&](const TreeNode* leaf, const QString& folder, qsizetype targetLength) {
        visit(MediumLine(leaf, folder, targetLength, target));
    });
}

void ResultSet::CollectMediumLines(int medium, const QString& prefix, bool withTarget, QStringList& lines) const
{
    const bool target = withTarget && m_mode != AudioMode;
    Walk(medium, prefix, [&](const TreeNode* leaf, const QString& folder, qsizetype targetLength) {
        lines << MediumLine(leaf, folder, targetLength, target);
    });
}

void ResultSet::CollectMediumLines(const TreeNode* medium, const QString& prefix, bool withTarget, QStringList& lines) const
{
    if (medium && !medium->Parent())
        CollectMediumLines(medium->Index(), prefix, withTarget, lines);
}

namespace {

// UTF-16LE, as the project files hold their text.
void AppendUtf16(QByteArray& bytes, QStringView text)
{
    const qsizetype at = bytes.size();
    bytes.resize(at + 2 * text.size());
    char* out = bytes.data() + at;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        *out++ = static_cast<char>(u & 0xFF);
        *out++ = static_cast<char>(u >> 8);
    }
}

} // namespace

QByteArray ResultSet::EncodeProjectFile(const QStringList& lines)
{
    QByteArray bytes("\xFF\xFE", 2);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            bytes.append("\r\0\n\0", 4);
        AppendUtf16(bytes, lines[i]);
    }
    return bytes;
}

namespace {

QString Join(const QString& folder, const QString& name)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

} // namespace

bool ResultSet::WriteTextFiles(const QString& folder, const QString& pattern, QString* error) const
{
    for (int k = 0; k < MediaCount(); ++k) {
        // 8-bit lines: a path keeps the bytes it has on disk.
        QByteArray bytes;
        ForEachMediumLine(k, false, [&](const QString& line) {
            AppendEncodedFileName(bytes, line);
            bytes += '\n';
        });
        if (!WriteWholeFile(Join(folder, FormatText(pattern, {QString::number(k + 1)})), bytes, error))
            return false;
    }
    return true;
}

bool ResultSet::WriteProjectFiles(const QString& folder, const QString& pattern, const QString& versionText, QString* error, int first) const
{
    for (int k = 0; k < MediaCount(); ++k) {
        // Written line by line as the medium is walked: no list of a million lines first.
        QByteArray bytes("\xFF\xFE", 2);
        AppendUtf16(bytes, QString(QLatin1Char(';') + versionText));
        bytes.append("\r\0\n\0", 4);
        AppendUtf16(bytes, QString(QStringLiteral(";type=") + QString::number(m_mode)));
        ForEachMediumLine(k, true, [&](const QString& line) {
            bytes.append("\r\0\n\0", 4);
            AppendUtf16(bytes, line);
        });
        if (!WriteWholeFile(Join(folder, FormatText(pattern, {QString::number(first + k)})), bytes, error))
            return false;
    }
    return true;
}

QStringList NumberedFilesFrom(const QString& folder, const QString& pattern, int from)
{
    const qsizetype at = pattern.indexOf(QLatin1String("%d"));
    if (at < 0)
        return {};
    const QString prefix = pattern.left(at);
    const QString suffix = pattern.mid(at + 2);
    std::vector<std::pair<qint64, QString>> found;
    FindData entry;
    SearchHandle search = WideFindFirst(Join(folder, prefix + QLatin1Char('*') + suffix), entry);
    for (bool more = bool(search); more; more = WideFindNext(*search, entry)) {
        // The search ignores letter case; the pattern does not.
        const QString& name = entry.fileName;
        if ((entry.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
            name.size() <= prefix.size() + suffix.size() || !name.startsWith(prefix) ||
            !name.endsWith(suffix))
            continue;
        const QString digits = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (digits.size() > 9 || !std::all_of(digits.cbegin(), digits.cend(), [](QChar c) {
                return c >= QLatin1Char('0') && c <= QLatin1Char('9');
            }))
            continue;
        const qint64 number = digits.toLongLong();
        // "CD 031.txt" is no name of ours.
        if (number >= from && digits == QString::number(number))
            found.emplace_back(number, Join(folder, name));
    }
    std::sort(found.begin(), found.end());
    QStringList paths;
    for (auto& f : found)
        paths << std::move(f.second);
    return paths;
}

} // namespace fardello
