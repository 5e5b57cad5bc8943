#pragma once

// The dispatch list: the item tree of the main window with its weight bookkeeping, the total,
// the mode and media selection, and the tree commands. Views call in with the selected nodes
// in selection order and learn about changes through the tree's listener and the callbacks.

#include "app/core/formatting.h"
#include "app/core/itemtree.h"
#include "app/core/media.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace fardello {

class TKLog;

enum class AddResult { Added, Missing, Duplicate, NotAllowed, NotValid };

// The size of an existing regular file (links followed), or no value. One
// status call where asking whether it exists and then for its size would make several.
std::optional<qint64> ExistingFileSize(const QString& path);

class DispatchList {
public:
    // Icon indexes of the shared image list.
    enum Icon { IconFile = 0, IconGroup = 1, IconMedium = 2, IconTooBig = 3 };

    DispatchList();

    ItemTree& Tree() { return m_tree; }
    const ItemTree& Tree() const { return m_tree; }

    // --- Hooks -----------------------------------------------------------------------------
    void SetTranslator(Translator tr) { m_tr = std::move(tr); }
    const Translator& Tr() const { return m_tr; }
    void SetLog(TKLog* log) { m_log = log; }
    TKLog* Log() const { return m_log; }
    // A message the user must see (the duplicate message); the window shows a message box.
    std::function<void(const QString&)> OnMessage;
    // The total label's new text, after every RefreshTotal.
    std::function<void(const QString&)> OnTotalText;
    // After a real mode switch: the media list entries and the selected entry changed.
    std::function<void(int mode)> OnModeChanged;
    // Weighs an audio file (Audio mode); WeighAudioFile unless replaced.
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
    bool IsDuplicate(const QString& fileName, TreeNode* parent);
    void DeleteNode(TreeNode* node);
    void SetImageIdx(TreeNode* node);
    QString TotalText() const;
    // Rewrites the total text (OnTotalText) and recomputes every node's icon.
    void RefreshTotal();
    // Heaviest first by weight, or by the given packing weight.
    void SortForPacking(const std::function<qint64(const TreeNode*)>& weight = {});

    // --- Commands (selection in selection order) --------------------------------------------
    void Remove(const std::vector<TreeNode*>& selection);
    void Reset();
    // Puts the selection into the group name (backslashes nest) under the first selected
    // node's parent; answers the group node, or null when nothing was done.
    TreeNode* Group(const std::vector<TreeNode*>& selection, const QString& name);
    void Ungroup(const std::vector<TreeNode*>& selection);

    // --- Adding ------------------------------------------------------------------------------
    AddResult AddFile(const QString& path, TreeNode* parent, bool skipDuplicateTest = false);
    // AddFile for a file the caller has just found with this size (the folder walk).
    AddResult AddFoundFile(const QString& path, TreeNode* parent, qint64 size);
    QString AudioFilterText() const;
    QString DataFilterText() const;
    // The Audio-mode extension test: the extension, dot included, occurs in the Audio filter.
    bool AudioExtensionAllowed(const QString& path) const;

    // Selections larger than this are changed in one pass under BeginUpdate (one reset for a
    // view) instead of node by node.
    void SetBulkThreshold(size_t n) { m_bulkThreshold = n; }

private:
    AddResult AddFileImpl(const QString& path, TreeNode* parent, bool skipDuplicateTest, std::optional<qint64> knownSize);
    void Message(const QString& text) const;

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
};

} // namespace fardello
