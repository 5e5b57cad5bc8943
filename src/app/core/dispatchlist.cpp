#include "app/core/dispatchlist.h"

#include "app/core/audioacceptance.h"
#include "app/core/fsroom.h"
#include "app/core/leftout.h"
#include "util/fileops.h"
#include "util/log.h"
#include "util/namecodec.h"
#include "util/settings.h"
#include "util/textops.h"

#include <algorithm>
#include <climits>
#include <sys/stat.h>
#include <unordered_set>
#include <utility>

namespace fardello {

std::optional<qint64> ExistingFileSize(const QString& path)
{
    struct stat st;
    // Only regular files: a pipe or a device is nothing to put on a disc, and opening a pipe
    // to weigh it would wait for a writer that never comes.
    if (path.isEmpty() || !StatAnyLength(EncodeFileName(path), st) || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<qint64>(st.st_size);
}

LinkMode LinkModeSetting()
{
    const QString value = ReadSetting(QStringLiteral("SymbolicLinks"));
    return value == QLatin1String("1") ? LinkMode::Keep : value == QLatin1String("2") ? LinkMode::Follow : LinkMode::Skip;
}

void SetLinkModeSetting(LinkMode mode)
{
    WriteSettingInt(QStringLiteral("SymbolicLinks"), int(mode));
}

qint64 SaturatedAdd(qint64 a, qint64 b)
{
    qint64 sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? MaxWeight : std::numeric_limits<qint64>::min();
    return sum;
}

namespace {

// Taking a weight away: never below 0, and a sum that reached the maximum stays there.
qint64 Reduced(qint64 value, qint64 weight)
{
    if (value == MaxWeight)
        return value;
    return std::max<qint64>(SaturatedAdd(value, -weight), 0);
}

const char* RefusalLogText(Refusal why)
{
    switch (why) {
    case Refusal::Duplicate: return "Duplicate found : ";
    case Refusal::NotAllowed: return "Rejecting file (not allowed) : ";
    case Refusal::NotValid: return "Rejecting file (not valid) : ";
    case Refusal::UnreadableFolder: return "Unable to read folder : ";
    case Refusal::LinkNotFollowed: return "Link not followed : ";
    case Refusal::SpecialFile: return "Rejecting file (not a regular file) : ";
    case Refusal::BadName: return "Rejecting name (tab or line break) : ";
    case Refusal::Missing: return "File not found : ";
    case Refusal::PathTooLong: return "Rejecting file (path too long) : ";
    case Refusal::BadProjectLine: return "Rejecting project line (NUL character, or a name longer than any path) : ";
    case Refusal::LinkLoop: return "Link not followed (its folder is packed already) : ";
    case Refusal::BackslashFolder: return "Rejecting folder name (backslash) : ";
    }
    return "";
}

// Too big for the medium, a group (an empty one is still a folder to the user), or a file.
int IconOf(const TreeNode* node, qint64 capacity)
{
    if (node->Weight() > capacity)
        return DispatchList::IconTooBig;
    return node->HasChildren() || node->IsGroup() ? DispatchList::IconGroup : DispatchList::IconFile;
}

} // namespace

DispatchList::DispatchList()
    : AudioWeigher(&WeighAudioFile), m_leftOut(std::make_unique<LeftOutReport>()), m_media(MakeMediaTable())
{
}

DispatchList::~DispatchList() = default;

void DispatchList::Message(const QString& text) const
{
    if (OnMessage)
        OnMessage(text);
}

// --- Mode, media, capacity ---------------------------------------------------------------

void DispatchList::Start()
{
    m_media = MakeMediaTable(m_tr);
    m_mode = 128;
    SwitchMode(DataMode);
}

void DispatchList::SetMediaIndex(int index)
{
    m_mediaIndex = index;
    const qint64 capacity = Capacity();
    m_tree.ForEachNode([&](TreeNode* n) {
        const int icon = IconOf(n, capacity);
        m_tree.SetImageIndex(n, icon, icon);
    });
}

bool DispatchList::SelectMedia(const QString& name)
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].compare(name, Qt::CaseInsensitive) == 0) {
            SetMediaIndex(i);
            return true;
        }
    }
    return false;
}

qint64 DispatchList::Capacity() const
{
    if (m_capacityOverride)
        return *m_capacityOverride;
    return MediaCapacity(m_mode, m_mediaIndex, static_cast<int>(m_entries.size()), m_media);
}

bool DispatchList::LeavesFileSystemRoom() const
{
    return m_fsRoomOverride ? *m_fsRoomOverride : FileSystemRoomSetting();
}

QString DispatchList::ModeDescription(int mode) const
{
    return mode == AudioMode
        ? Translate(m_tr, "In this mode, Fardello will minimize the time wasted on every CD of your compilation.")
        : Translate(m_tr, "In this mode, Fardello will minimize the space wasted on every CD / DVD of your media set.");
}

void DispatchList::Retranslate()
{
    if (m_mode != DataMode && m_mode != AudioMode)
        return;
    m_media = MakeMediaTable(m_tr);
    m_entries = MediaListEntries(m_mode, m_media, m_tr);
}

bool DispatchList::SwitchMode(int m)
{
    if (m == m_mode)
        return false;
    m_entries.clear();
    m_tree.Clear();
    m_total = 0;
    m_entries = MediaListEntries(m, m_media, m_tr);
    m_mediaIndex = 1;
    m_mode = m;
    if (OnModeChanged)
        OnModeChanged(m);
    RefreshTotal();
    return true;
}

// --- Weights and tree operations ----------------------------------------------------------

void DispatchList::AddWeightToChain(TreeNode* node, qint64 weight)
{
    for (TreeNode* n = node; n; n = n->Parent())
        if (TItemData* d = n->Data())
            d->Weight = SaturatedAdd(d->Weight, weight);
}

void DispatchList::SubtractWeightFromChain(TreeNode* node, qint64 weight)
{
    for (TreeNode* n = node; n; n = n->Parent())
        if (TItemData* d = n->Data())
            d->Weight = Reduced(d->Weight, weight);
}

TreeNode* DispatchList::FindOrCreatePath(const QString& path, TreeNode* from)
{
    TreeNode* current = from;
    for (const QString& part : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        TreeNode* found = m_tree.FindChildByText(current, part);
        if (!found) {
            TItemData group;
            group.Group = true;
            found = m_tree.AddChild(current, part, group);
            m_tree.SetImageIndex(found, IconGroup, IconGroup);
        }
        current = found;
    }
    return current;
}

bool DispatchList::IsDuplicate(QStringView fileName, TreeNode* parent, QStringView target)
{
    return m_tree.HasChildNamed(parent, fileName, parent ? QStringView() : target);
}

TreeNode* DispatchList::FindOrCreateUnitGroup(const QString& name, const QString& target)
{
    if (target.isEmpty())
        return FindOrCreatePath(name);
    if (TreeNode* found = m_tree.FindChildByText(nullptr, name, target))
        return found;
    TItemData data;
    data.Group = true;
    TreeNode* group = m_tree.AddChild(nullptr, NodeFolderRef(NodeFolder::TargetOnly(target)), name, &data);
    m_tree.SetImageIndex(group, IconGroup, IconGroup);
    return group;
}

void DispatchList::DeleteNode(TreeNode* node)
{
    m_tree.DeleteNode(node);
}

void DispatchList::SetImageIdx(TreeNode* node)
{
    if (!node)
        return;
    const int icon = IconOf(node, Capacity());
    m_tree.SetImageIndex(node, icon, icon);
}

QString DispatchList::TotalText() const
{
    if (m_mode == AudioMode)
        return FormatText(Translate(m_tr, "Total duration : %s"), {FormatWeight(AudioMode, m_total, m_tr)});
    return FormatText(Translate(m_tr, "Total size : %s"), {FormatSize(m_total, m_tr)});
}

void DispatchList::RefreshTotal()
{
    if (OnTotalText)
        OnTotalText(TotalText());
    // The capacity cannot change during the pass, so it is read once.
    SetMediaIndex(m_mediaIndex);
}

std::vector<qint64> DispatchList::SortForPacking(const std::function<qint64(const TreeNode*)>& weight)
{
    // One visit per node, in the order they were added (near each other in memory).
    return m_tree.SortTopLevelByKeyDescending([&weight](const TreeNode* n) {
        if (TItemData* d = n->Data())
            d->Placed = false;
        return weight ? weight(n) : n->Weight();
    });
}

// --- Commands ---------------------------------------------------------------------------------

void DispatchList::Remove(const std::vector<TreeNode*>& selection)
{
    if (selection.empty())
        return;
    // From the last selected to the first. A node inside a subtree removed before it is gone
    // already; a node removed before its selected ancestor has left that ancestor's weight.
    std::unordered_set<const TreeNode*> removed;
    std::vector<TreeNode*> order;
    for (auto it = selection.rbegin(); it != selection.rend(); ++it) {
        TreeNode* node = *it;
        if (!node)
            continue;
        bool gone = false;
        for (const TreeNode* p = node; p && !gone; p = p->Parent())
            gone = removed.count(p) != 0;
        if (gone)
            continue;
        const qint64 w = node->Weight();
        m_total = Reduced(m_total, w);
        SubtractWeightFromChain(node->Parent(), w);
        removed.insert(node);
        order.push_back(node);
    }
    // Only the outermost removed nodes need deleting; the rest go with them.
    std::vector<TreeNode*> roots;
    for (TreeNode* node : order) {
        bool inner = false;
        for (const TreeNode* p = node->Parent(); p && !inner; p = p->Parent())
            inner = removed.count(p) != 0;
        if (!inner)
            roots.push_back(node);
    }
    if (roots.size() > m_bulkThreshold) {
        m_tree.DetachMany(roots);
    } else {
        for (TreeNode* node : roots)
            m_tree.DeleteNode(node);
    }
    RefreshTotal();
}

void DispatchList::Reset()
{
    m_tree.BeginUpdate();
    m_tree.Clear();
    m_tree.EndUpdate();
    m_total = 0;
    RefreshTotal();
}

TreeNode* DispatchList::Group(const std::vector<TreeNode*>& selection, const QString& name)
{
    if (selection.empty() || !selection.front() || name.isEmpty())
        return nullptr;
    // The group goes beside the first selected node, under its own parent: looking the parent
    // up again by its texts could land on a namesake group elsewhere.
    TreeNode* group = FindOrCreatePath(name, selection.front()->Parent());
    if (!group)
        return nullptr;

    // Nodes that can move: not the group itself, not one of its ancestors (that would put a node
    // inside itself), each once.
    std::vector<TreeNode*> moving;
    std::unordered_set<const TreeNode*> seen;
    for (TreeNode* node : selection) {
        if (!node || group->IsDescendantOf(node) || !seen.insert(node).second)
            continue;
        moving.push_back(node);
    }
    bool nested = false;
    for (TreeNode* node : moving)
        for (const TreeNode* p = node->Parent(); p && !nested; p = p->Parent())
            nested = seen.count(p) != 0;

    // Each node's weight leaves its old chain and joins the group's; for siblings of the group
    // that comes down to the group's own weight rising by it.
    if (moving.size() > m_bulkThreshold && !nested) {
        for (TreeNode* node : moving)
            SubtractWeightFromChain(node->Parent(), node->Weight());
        std::vector<std::unique_ptr<TreeNode>> detached = m_tree.DetachMany(moving);
        std::reverse(detached.begin(), detached.end());
        m_tree.InsertFront(group, std::move(detached));
        for (TreeNode* node : moving)
            AddWeightToChain(group, node->Weight());
    } else {
        for (TreeNode* node : moving) {
            const qint64 w = node->Weight();
            SubtractWeightFromChain(node->Parent(), w);
            m_tree.MoveToFirstChild(node, group);
            AddWeightToChain(group, w);
        }
    }
    return group;
}

void DispatchList::Ungroup(const std::vector<TreeNode*>& selection)
{
    std::vector<TreeNode*> nodes;
    std::unordered_set<const TreeNode*> seen;
    size_t moving = 0;
    for (TreeNode* node : selection) {
        if (!node || !seen.insert(node).second)
            continue;
        nodes.push_back(node);
        moving += size_t(node->Count());
    }
    const qint64 totalBefore = m_total;
    // A node without children leaves as Remove takes it out, so the total and the ancestors'
    // weights stay right. Children move ahead of their former siblings, in reverse order; they
    // stay below the same ancestors, so no weight changes.
    auto takeOut = [this](TreeNode* node) {
        const qint64 w = node->Weight();
        m_total = Reduced(m_total, w);
        SubtractWeightFromChain(node->Parent(), w);
    };
    if (nodes.size() + moving > m_bulkThreshold) {
        m_tree.Dissolve(nodes, takeOut);
    } else {
        for (TreeNode* node : nodes) {
            TreeNode* parent = node->Parent();
            if (!node->HasChildren())
                takeOut(node);
            while (TreeNode* child = node->GetFirstChild())
                m_tree.MoveToFirstChild(child, parent);
            m_tree.DeleteNode(node);
        }
    }
    // Moving children changes no total; a file taken out does, and its label must follow.
    if (m_total != totalBefore)
        RefreshTotal();
}

// --- Adding -------------------------------------------------------------------------------------

QString DispatchList::AudioFilterText() const
{
    return Translate(m_tr, "All Supported Audio Files")
        + QStringLiteral("|*.mp1;*.mp2;*.mp3;*.mpa;*.ogg;*.wav;*.wma;*.asf;*.ape;*.flac;*.mpc;*.opus;*.ac3")
        + QStringLiteral("|") + Translate(m_tr, "MPEG Audio") + QStringLiteral("|*.mp1;*.mp2;*.mp3;*.mpa")
        + QStringLiteral("|") + Translate(m_tr, "OGG Files") + QStringLiteral("|*.ogg")
        + QStringLiteral("|") + Translate(m_tr, "Wav Files") + QStringLiteral("|*.wav")
        + QStringLiteral("|") + Translate(m_tr, "Microsoft Audio Files") + QStringLiteral("|*.wma;*.asf")
        + QStringLiteral("|") + Translate(m_tr, "APE Files") + QStringLiteral("|*.ape")
        + QStringLiteral("|") + Translate(m_tr, "FLAC Files") + QStringLiteral("|*.flac")
        + QStringLiteral("|") + Translate(m_tr, "Musepack Files") + QStringLiteral("|*.mpc")
        + QStringLiteral("|") + Translate(m_tr, "Opus Files") + QStringLiteral("|*.opus")
        + QStringLiteral("|") + Translate(m_tr, "DVD Audio") + QStringLiteral("|*.ac3");
}

QString DispatchList::DataFilterText() const
{
    return Translate(m_tr, "All Files") + QStringLiteral(" (*.*)|*.*");
}

bool DispatchList::AudioExtensionAllowed(const QString& path) const
{
    const QString ext = WideExtractFileExt(path);
    // An empty text occurs everywhere; a file without extension is never allowed.
    if (ext.isEmpty() || ext == QLatin1String("."))
        return false;
    return ContainsText(ext.toLocal8Bit(), AudioFilterText().toLocal8Bit());
}

struct DispatchList::FileRef {
    const QString* path = nullptr;
    const NodeFolderRef* folder = nullptr;
    QStringView name;
    QStringView target; // with a path: its folder on the medium

    QStringView Target() const { return folder ? (*folder ? QStringView((*folder)->target) : QStringView()) : target; }

    QString Path() const
    {
        if (path)
            return *path;
        const QString& f = (*folder)->text;
        QString text;
        text.reserve(f.size() + 1 + name.size());
        text.append(f).append(QLatin1Char('/')).append(name);
        return text;
    }
};

AddResult DispatchList::AddFile(const QString& path, TreeNode* parent, bool skipDuplicateTest)
{
    return AddFileImpl(FileRef{&path, nullptr, ItemTree::NamePart(QStringView(path))}, parent, skipDuplicateTest, std::nullopt);
}

AddResult DispatchList::AddFoundFile(const QString& path, TreeNode* parent, qint64 size, QStringView target)
{
    return AddFileImpl(FileRef{&path, nullptr, ItemTree::NamePart(QStringView(path)), target}, parent, false, size);
}

AddResult DispatchList::AddLink(const QString& path, TreeNode* parent, QStringView target)
{
    return AddFileImpl(FileRef{&path, nullptr, ItemTree::NamePart(QStringView(path)), target}, parent, false, 0, UnknownTime, true);
}

AddResult DispatchList::AddFoundLink(const NodeFolderRef& folder, QStringView name, TreeNode* parent)
{
    return AddFileImpl(FileRef{nullptr, &folder, name}, parent, false, 0, UnknownTime, true);
}

AddResult DispatchList::AddFoundFile(const NodeFolderRef& folder, QStringView name, TreeNode* parent, qint64 size, qint64 mtimeNs,
                                    bool viaLink)
{
    return AddFileImpl(FileRef{nullptr, &folder, name}, parent, false, size, mtimeNs, false, viaLink);
}

void DispatchList::RemoveGroupsEmptiedBySkipping()
{
    std::vector<TreeNode*> work = std::move(m_skippedIn);
    m_skippedIn.clear();
    // A parent emptied in turn joins the work. Nothing is allocated meanwhile, so a pointer
    // met again after its node went is recognised by the deleted set alone.
    std::unordered_set<TreeNode*> deleted;
    while (!work.empty()) {
        TreeNode* group = work.back();
        work.pop_back();
        if (!group || deleted.count(group) || group->HasChildren() || !group->IsGroup())
            continue;
        TreeNode* parent = group->Parent();
        DeleteNode(group);
        deleted.insert(group);
        work.push_back(parent);
    }
}

void DispatchList::BeginBulk()
{
    ++m_bulkDepth;
}

void DispatchList::EndBulk()
{
    if (m_bulkDepth == 0 || --m_bulkDepth > 0)
        return;
    TellLeftOut();
}

void DispatchList::TellLeftOut()
{
    if (m_leftOut->Empty())
        return;
    // The report is taken first: whatever the hook does cannot add to it.
    const LeftOutReport report = std::exchange(*m_leftOut, LeftOutReport());
    if (OnLeftOut)
        OnLeftOut(report);
    else if (OnMessage)
        Message(LeftOutMessage(report, m_tr));
}

void DispatchList::Refuse(Refusal why, const QString& what, bool logged)
{
    QString logText = QString::fromLatin1(RefusalLogText(why)) + what;
    if (why == Refusal::BadProjectLine)
        logText.replace(QChar(0), QStringLiteral("\\0")); // a log line holds no NUL
    if (!logged)
        LogAdd(m_log, EncodeFileName(logText), why == Refusal::UnreadableFolder ? TKLog::Error : TKLog::Info);
    RefusalEvent e{why, what, logText};
    m_leftOut->Add(e);
    if (OnRefusal)
        OnRefusal(e);
    if (m_bulkDepth == 0)
        TellLeftOut();
}

AddResult DispatchList::RefuseAbsentFile(const QString& path)
{
    // Something that is there but no file (a pipe, a device) is told apart from nothing.
    struct stat st;
    const bool special = StatAnyLength(EncodeFileName(path), st) && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    Refuse(special ? Refusal::SpecialFile : Refusal::Missing, path);
    return special ? AddResult::SpecialFile : AddResult::Missing;
}

bool DispatchList::SkippedByFilter(const FileRef& file, qint64 size, qint64 mtimeNs)
{
    if (mtimeNs == UnknownTime) {
        struct stat st;
        if (!StatAnyLength(EncodeFileName(file.Path()), st))
            return false;
        mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    if (file.folder)
        return m_addFilter->Skip((*file.folder)->text, file.name, size, mtimeNs);
    const QString& path = *file.path;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return m_addFilter->Skip(path.left(qMax<qsizetype>(slash, 0)), QStringView(path).mid(slash + 1), size, mtimeNs);
}

AddResult DispatchList::AddFileImpl(const FileRef& file, TreeNode* parent, bool skipDuplicateTest, std::optional<qint64> knownSize,
                                    qint64 mtimeNs, bool link, bool viaLink)
{
    // Nothing is made for a log that is not there; for one that is, the path goes straight
    // into the line.
    if (m_log) {
        if (file.path)
            m_log->Add("Adding file : ", {*file.path}, TKLog::Info);
        else
            m_log->Add("Adding file : ", {(*file.folder)->text, u"/", file.name}, TKLog::Info);
    }
    if (!knownSize) {
        knownSize = ExistingFileSize(*file.path);
        if (!knownSize)
            return RefuseAbsentFile(*file.path);
    }
    // The walk has checked the folder of the names it hands over.
    if (file.path ? !FitsProjectLine(*file.path) : !FitsProjectLine(file.name)) {
        Refuse(Refusal::BadName, file.Path());
        return AddResult::BadName;
    }
    if (!link && m_addFilter && m_mode == DataMode && SkippedByFilter(file, *knownSize, mtimeNs)) {
        if (m_skippedIn.empty() || m_skippedIn.back() != parent)
            m_skippedIn.push_back(parent);
        return AddResult::Skipped;
    }
    const QStringView target = parent ? QStringView() : file.Target();
    if (!skipDuplicateTest && IsDuplicate(file.name, parent, target)) {
        Refuse(Refusal::Duplicate, file.Path());
        return AddResult::Duplicate;
    }
    TItemData data;
    data.Link = link;
    data.ViaLink = viaLink;
    if (link) {
        data.Weight = 0; // a link holds no data; its record is counted with the room of the file system
    } else if (m_mode == AudioMode) {
        const QString path = file.Path();
        if (!AudioExtensionAllowed(path)) {
            Refuse(Refusal::NotAllowed, path);
            return AddResult::NotAllowed;
        }
        // The readers open files by their path, which the system takes only up to PATH_MAX.
        if (path.size() * 3 >= PATH_MAX && EncodeFileName(path).size() >= PATH_MAX) {
            Refuse(Refusal::PathTooLong, path);
            return AddResult::PathTooLong;
        }
        const std::optional<qint64> frames = AudioWeigher ? AudioWeigher(path, m_log) : std::nullopt;
        if (!frames) {
            Refuse(Refusal::NotValid, path, true);
            return AddResult::NotValid;
        }
        data.Weight = *frames;
    } else {
        data.Weight = *knownSize;
    }
    if (file.path && !target.isEmpty())
        m_tree.AddUnit(*file.path, target, data);
    else if (file.path)
        m_tree.AddChild(parent, *file.path, data);
    else
        m_tree.AddChild(parent, *file.folder, file.name, &data);
    AddWeightToChain(parent, data.Weight);
    m_total = SaturatedAdd(m_total, data.Weight);
    ++m_filesAdded;
    return AddResult::Added;
}

} // namespace fardello
