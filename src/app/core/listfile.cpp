#include "app/core/listfile.h"

#include "app/core/dispatchlist.h"
#include "app/core/resultset.h"
#include "util/fileops.h"

#include <vector>

namespace fardello {

QStringList ListProjectLines(const DispatchList& list, const QString& versionText)
{
    QStringList lines;
    lines.reserve(qsizetype(list.Tree().NodeCount()) + 2);
    lines << QLatin1Char(';') + versionText;
    lines << QStringLiteral(";type=") + QString::number(list.Mode());
    // Depth first over one shared folder text (a stack of its lengths), so that groups nested
    // thousands deep cost neither stack nor a copy of the folder per level.
    QString folder;
    struct Frame {
        const TreeNode* group; // null: the top level
        qsizetype length;
        int next;
    };
    const ItemTree& tree = list.Tree();
    std::vector<Frame> stack{{nullptr, 0, 0}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next >= tree.ChildCount(f.group)) {
            stack.pop_back();
            continue;
        }
        const TreeNode* node = tree.ChildAt(f.group, f.next++);
        folder.truncate(f.length);
        // A unit that keeps its own folder on the medium: the target behind a backslash, the
        // groups of the unit after a doubled one.
        if (!node->Target().isEmpty())
            folder = QLatin1Char('\\') + node->Target().toString() + QLatin1Char('\\');
        if (!node->HasChildren() && !node->IsGroup()) {
            const TItemData* data = node->Data();
            lines << node->Text() + QLatin1Char('\t') + folder + (data && data->Link ? QStringLiteral("\tlink") : QString());
            continue;
        }
        if (!node->Target().isEmpty())
            folder += QLatin1Char('\\');
        folder += node->Text() + QLatin1Char('\\');
        if (node->HasChildren())
            stack.push_back({node, folder.size(), 0});
        else
            lines << QLatin1Char('\t') + folder;
    }
    return lines;
}

bool SaveListFile(const DispatchList& list, const QString& path, const QString& versionText,
                  QString* error)
{
    return WriteWholeFile(path, ResultSet::EncodeProjectFile(ListProjectLines(list, versionText)), error);
}

} // namespace fardello
