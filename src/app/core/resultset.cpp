#include "app/core/resultset.h"

#include "app/core/formatting.h"
#include "util/fileops.h"
#include "util/namecodec.h"

#include <utility>
#include <vector>

namespace fardello {

namespace {

std::unique_ptr<TItemData> GroupRecord()
{
    auto record = std::make_unique<TItemData>();
    record->Group = true;
    return record;
}

} // namespace

TreeNode* ResultSet::FindOrCreatePath(const QString& path)
{
    TreeNode* current = nullptr;
    for (const QString& part : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        TreeNode* found = m_tree.FindChildByText(current, part);
        if (!found)
            found = m_tree.AddChild(current, part, GroupRecord());
        current = found;
    }
    return current;
}

void ResultSet::AddItemToMedium(const TreeNode* node, const QString& text)
{
    if (!node)
        return;
    AddItemUnder(node, FindOrCreatePath(text));
}

void ResultSet::AddItemUnder(const TreeNode* node, TreeNode* medium)
{
    if (!node)
        return;
    // (source node, results node it goes under). The results node stands for the path text of
    // the recursive form: the first node of that path, found or created.
    if (!node->HasChildren()) {
        m_tree.AddChild(medium, node->Text(), node->IsGroup() ? GroupRecord() : nullptr);
        return;
    }
    std::vector<std::pair<const TreeNode*, TreeNode*>> stack{{node, medium}};
    while (!stack.empty()) {
        auto [src, under] = stack.back();
        stack.pop_back();
        TreeNode* copy = under;
        if (m_mode != AudioMode) {
            if (src->HasChildren()) {
                // Groups of one name share one node on a medium.
                copy = m_tree.FindChildByText(under, src->Text());
                if (!copy)
                    copy = m_tree.AddChild(under, src->Text(), GroupRecord());
            } else {
                copy = m_tree.AddChild(under, src->Text(), src->IsGroup() ? GroupRecord() : nullptr);
            }
        } else if (!src->HasChildren()) {
            m_tree.AddChild(under, src->Text(), src->IsGroup() ? GroupRecord() : nullptr);
        }
        // Pushed last to first so that children are copied first to last.
        for (int i = src->Count() - 1; i >= 0; --i)
            stack.emplace_back(src->Child(i), copy);
    }
}

void ResultSet::SetIcons()
{
    m_tree.ForEachNode([&](TreeNode* n) {
        const int icon = !n->Parent() ? 2 : (n->HasChildren() ? 1 : 0);
        m_tree.SetImageIndex(n, icon, icon);
    });
}

void ResultSet::ForEachMediumEntry(const TreeNode* medium, const QString& prefix, const EntryVisitor& visit) const
{
    if (!medium)
        return;
    QString folder = prefix;
    // (group, length of its folder text, next child); explicit so that deep nesting is safe.
    struct Frame {
        const TreeNode* node;
        qsizetype length;
        int next;
    };
    std::vector<Frame> stack{{medium, folder.size(), 0}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next >= f.node->Count()) {
            stack.pop_back();
            continue;
        }
        const TreeNode* child = f.node->Child(f.next++);
        folder.truncate(f.length);
        if (child->HasChildren()) {
            folder += child->Text() + QLatin1Char('\\');
            stack.push_back({child, folder.size(), 0});
        } else {
            visit(child, folder);
        }
    }
}

void ResultSet::CollectMediumLines(const TreeNode* medium, const QString& prefix, bool withTarget, QStringList& lines) const
{
    const bool target = withTarget && m_mode != AudioMode;
    ForEachMediumEntry(medium, prefix, [&](const TreeNode* leaf, const QString& folder) {
        if (!target) {
            lines << leaf->Text();
        } else if (folder.isEmpty() || folder.endsWith(QLatin1Char('\\'))) {
            lines << leaf->Text() + QLatin1Char('\t') + folder;
        } else {
            lines << leaf->Text() + QLatin1Char('\t') + folder + QLatin1Char('\\');
        }
    });
}

QStringList ResultSet::ProjectLines(const TreeNode* medium, const QString& versionText) const
{
    QStringList lines;
    lines << QLatin1Char(';') + versionText;
    lines << QStringLiteral(";type=") + QString::number(m_mode);
    CollectMediumLines(medium, QString(), true, lines);
    return lines;
}

QByteArray ResultSet::EncodeProjectFile(const QStringList& lines)
{
    const QString text = lines.join(QStringLiteral("\r\n"));
    QByteArray bytes;
    bytes.reserve(2 + text.size() * 2);
    bytes.append('\xFF').append('\xFE');
    for (QChar c : text) {
        const char16_t u = c.unicode();
        bytes.append(static_cast<char>(u & 0xFF)).append(static_cast<char>(u >> 8));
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
    for (int k = 0; k < m_tree.TopLevelCount(); ++k) {
        QStringList lines;
        CollectMediumLines(m_tree.TopLevel(k), QString(), false, lines);
        // 8-bit lines: a path keeps the bytes it has on disk.
        QByteArray bytes;
        for (const QString& line : lines)
            bytes += EncodeFileName(line) + "\r\n";
        if (!WriteWholeFile(Join(folder, FormatText(pattern, {QString::number(k + 1)})), bytes, error))
            return false;
    }
    return true;
}

bool ResultSet::WriteProjectFiles(const QString& folder, const QString& pattern, const QString& versionText, QString* error) const
{
    for (int k = 0; k < m_tree.TopLevelCount(); ++k) {
        const QByteArray bytes = EncodeProjectFile(ProjectLines(m_tree.TopLevel(k), versionText));
        if (!WriteWholeFile(Join(folder, FormatText(pattern, {QString::number(k)})), bytes, error))
            return false;
    }
    return true;
}

} // namespace fardello
