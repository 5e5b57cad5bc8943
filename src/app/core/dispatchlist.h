#pragma once

// The dispatch list: the item tree of the main window with its weight bookkeeping, the total,
// the mode and media selection, and the tree commands. Views call in with the selected nodes
// in selection order and learn about changes through the tree's listener and the callbacks.

#include "app/core/addfilter.h"
#include "app/core/formatting.h"
#include "app/core/itemtree.h"
#include "app/core/media.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace fardello {

class TKLog;
struct LeftOutReport;

// Skipped: the add filter left it out (it is archived already); no refusal.
enum class AddResult { Added, Missing, Duplicate, NotAllowed, NotValid, BadName, SpecialFile, PathTooLong, Skipped };

// Why something given was left out. Nothing is left out silently: each refusal is logged and
// reported through DispatchList::OnRefusal.
enum class Refusal {
    Duplicate, // the same name under the same parent
    NotAllowed, // Audio mode: an extension the mode does not take
    NotValid, // Audio mode: a file the audio readers refused
    UnreadableFolder,
    LinkNotFollowed, // a link to a folder, or a link to nothing
    SpecialFile, // a pipe, socket or device
    BadName, // a tab or line break in the name (no project line can carry it), or a backslash
             // in a folder's name (its group would come back as two)
    Missing, // no such file (any more)
    PathTooLong, // longer than the system can hand to the audio readers
    BadProjectLine, // a project line holding a NUL character, or a name longer than any path
    LinkLoop, // a link followed to a folder that is packed already (a loop, or a second way in)
    BackslashFolder, // a folder whose name holds a backslash, which would nest its group
};
inline constexpr int RefusalKinds = int(Refusal::BackslashFolder) + 1;

// What adding does with a symbolic link met in a folder (or given, when kept): leave a link to
// a folder out (links to files bring their file), carry every link as a link, or follow links
// to folders too, each folder once.
enum class LinkMode { Skip, Keep, Follow };
// The stored setting "SymbolicLinks" ("0" leave out, "1" keep as links, "2" follow).
LinkMode LinkModeSetting();
void SetLinkModeSetting(LinkMode mode);

struct RefusalEvent {
    Refusal why;
    QString what; // the path, or the project line
    QString logText; // the log line's message
};

// The largest weight: sums that would pass it stay there, and such a weight stays put when
// something is taken away (its true value is unknown, and too big is the safe side).
inline constexpr qint64 MaxWeight = std::numeric_limits<qint64>::max();
qint64 SaturatedAdd(qint64 a, qint64 b);

// The size of an existing regular file (links followed), or no value. One
// status call where asking whether it exists and then for its size would make several.
std::optional<qint64> ExistingFileSize(const QString& path);

class DispatchList {
public:
    // Icon indexes of the shared image list.
    enum Icon { IconFile = 0, IconGroup = 1, IconMedium = 2, IconTooBig = 3 };

    DispatchList();
    ~DispatchList();

    ItemTree& Tree() { return m_tree; }
    const ItemTree& Tree() const { return m_tree; }

    // --- Hooks -----------------------------------------------------------------------------
    void SetTranslator(Translator tr) { m_tr = std::move(tr); }
    const Translator& Tr() const { return m_tr; }
    void SetLog(TKLog* log) { m_log = log; }
    TKLog* Log() const { return m_log; }
    // A message the user must see; the window shows a message box.
    std::function<void(const QString&)> OnMessage;
    // What an operation left out, told once at its end (see BeginBulk); without this hook the
    // report goes to OnMessage as LeftOutMessage's text.
    std::function<void(const LeftOutReport&)> OnLeftOut;
    // The total label's new text, after every RefreshTotal.
    std::function<void(const QString&)> OnTotalText;
    // After a real mode switch: the media list entries and the selected entry changed.
    std::function<void(int mode)> OnModeChanged;
    // Every refusal, after its log line.
    std::function<void(const RefusalEvent&)> OnRefusal;
    // Weighs an audio file in CD frames (Audio mode); WeighAudioFile unless replaced.
    std::function<std::optional<qint64>(const QString& path, TKLog* log)> AudioWeigher;

    // --- Mode, media, capacity -------------------------------------------------------------
    int Mode() const { return m_mode; }
    // Fills the media table with the names of the current language and enters Data mode, as
    // the first activation does.
    void Start();
    const TMediaTable& MediaTable() const { return m_media; }
    const QStringList& MediaEntries() const { return m_entries; }
    int MediaIndex() const { return m_mediaIndex; }
    // A new selection in the media list: every node's icon is recomputed.
    void SetMediaIndex(int index);
    // Selects the entry whose text equals name (case ignored); false when there is none.
    bool SelectMedia(const QString& name);
    qint64 Capacity() const;
    // A capacity given from outside (the command line's --size and --duration) in place of the
    // media list's; none restores the list's.
    void SetCapacityOverride(std::optional<qint64> capacity) { m_capacityOverride = capacity; }
    // Whether Data mode packs by what items take on a disc (fsroom.h): the stored setting
    // "Leave room for the file system", unless the command line decided.
    bool LeavesFileSystemRoom() const;
    void SetFileSystemRoomOverride(std::optional<bool> on) { m_fsRoomOverride = on; }
    // Empties the tree and the total and installs the entries of the new mode; nothing when
    // the mode is already m. Answers whether it switched.
    bool SwitchMode(int m);
    // The sub-heading of a mode.
    QString ModeDescription(int mode) const;
    // Names the media table and the list entries anew in the language of the moment, keeping
    // the selection; nothing before Start.
    void Retranslate();

    // --- Weights and tree operations --------------------------------------------------------
    qint64 TotalWeight() const { return m_total; }
    void AddWeightToChain(TreeNode* node, qint64 weight);
    void SubtractWeightFromChain(TreeNode* node, qint64 weight);
    // Walks or creates the groups named by a backslash path; null for the top level.
    TreeNode* FindOrCreatePath(const QString& path, TreeNode* from = nullptr);
    // Whether a node of that name (and target, at the top) would take a place already taken.
    bool IsDuplicate(QStringView fileName, TreeNode* parent, QStringView target = {});
    // A top-level group that lands in target on its medium: the group of that name there, or
    // a new one.
    TreeNode* FindOrCreateUnitGroup(const QString& name, const QString& target);
    void DeleteNode(TreeNode* node);
    void SetImageIdx(TreeNode* node);
    QString TotalText() const;
    // Rewrites the total text (OnTotalText) and recomputes every node's icon.
    void RefreshTotal();
    // Heaviest first by weight, or by the given packing weight, with every Placed flag
    // cleared; answers the weights in the new order.
    std::vector<qint64> SortForPacking(const std::function<qint64(const TreeNode*)>& weight = {});

    // --- Commands (selection in selection order) --------------------------------------------
    void Remove(const std::vector<TreeNode*>& selection);
    void Reset();
    // Puts the selection into the group name (backslashes nest) under the first selected
    // node's parent; answers the group node, or null when nothing was done.
    TreeNode* Group(const std::vector<TreeNode*>& selection, const QString& name);
    void Ungroup(const std::vector<TreeNode*>& selection);

    // --- Adding ------------------------------------------------------------------------------
    AddResult AddFile(const QString& path, TreeNode* parent, bool skipDuplicateTest = false);
    // AddFile for a file the caller has just found with this size (the project loader); at the
    // top level, target is its folder on the medium.
    AddResult AddFoundFile(const QString& path, TreeNode* parent, qint64 size, QStringView target = {});
    // The same for a file the folder walk found: its folder (whose text the walk has checked
    // already) and its name, with its modification time when read; the whole path is made only
    // when something needs it.
    AddResult AddFoundFile(const NodeFolderRef& folder, QStringView name, TreeNode* parent, qint64 size,
                           qint64 mtimeNs = UnknownTime, bool viaLink = false);
    // A symbolic link carried as a link (Data mode): it weighs nothing but its directory record.
    // The folder, when given, holds the link and may carry a target.
    AddResult AddLink(const QString& path, TreeNode* parent, QStringView target = {});
    AddResult AddFoundLink(const NodeFolderRef& folder, QStringView name, TreeNode* parent);
    // How links met while adding are treated; Audio mode never keeps one (a CD holds tracks).
    void SetLinkMode(LinkMode mode) { m_links = mode; }
    LinkMode Links() const { return m_mode == AudioMode && m_links == LinkMode::Keep ? LinkMode::Skip : m_links; }

    // A filter every file passes in Data mode before it is added (none by default); the caller
    // keeps it alive while it is set.
    void SetAddFilter(AddFilter* filter) { m_addFilter = filter; }
    // Removes the groups left empty because the filter skipped their files (their parents too,
    // when that empties them), so that a plan of what is new holds no hollow folders. Groups
    // that were empty to begin with stay.
    void RemoveGroupsEmptiedBySkipping();
    // Files added since the list was made (the progress of long work counts them).
    qint64 FilesAdded() const { return m_filesAdded; }
    QString AudioFilterText() const;
    QString DataFilterText() const;
    // The Audio-mode extension test: the extension, dot included, occurs in the Audio filter.
    bool AudioExtensionAllowed(const QString& path) const;
    // Logs the refusal (unless its reader has logged it already), reports it (OnRefusal) and
    // counts it for the operation's report to the user (OnLeftOut).
    void Refuse(Refusal why, const QString& what, bool logged = false);
    // Refuses a path that names no regular file: missing, or a pipe, socket or device.
    AddResult RefuseAbsentFile(const QString& path);

    // Bulk operations (a folder walk, a drop, a project load in the window): what they leave
    // out is told once, at the outermost EndBulk, counted by reason (OnLeftOut). Outside one,
    // a refusal is told at once. Nested calls count.
    void BeginBulk();
    void EndBulk();

    // Selections larger than this are changed in one pass under BeginUpdate (one reset for a
    // view) instead of node by node.
    void SetBulkThreshold(size_t n) { m_bulkThreshold = n; }

private:
    // The file to add: its path, or its folder and name (the path made on demand).
    struct FileRef;
    AddResult AddFileImpl(const FileRef& file, TreeNode* parent, bool skipDuplicateTest, std::optional<qint64> knownSize,
                          qint64 mtimeNs = UnknownTime, bool link = false, bool viaLink = false);
    bool SkippedByFilter(const FileRef& file, qint64 size, qint64 mtimeNs);
    void Message(const QString& text) const;
    // Tells what was left out since the last report, if anything.
    void TellLeftOut();

    int m_bulkDepth = 0;
    std::unique_ptr<LeftOutReport> m_leftOut;
    qint64 m_filesAdded = 0;
    AddFilter* m_addFilter = nullptr;
    // Parents of skipped files, each once in a row: candidates for RemoveGroupsEmptiedBySkipping.
    std::vector<TreeNode*> m_skippedIn;

    ItemTree m_tree;
    Translator m_tr;
    TKLog* m_log = nullptr;
    qint64 m_total = 0;
    int m_mode = 128;
    TMediaTable m_media;
    QStringList m_entries;
    int m_mediaIndex = -1;
    size_t m_bulkThreshold = 32;
    std::optional<qint64> m_capacityOverride;
    std::optional<bool> m_fsRoomOverride;
    LinkMode m_links = LinkMode::Skip;
};

} // namespace fardello
