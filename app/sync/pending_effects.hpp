#pragma once
// The journal of target writes not yet committed to the sync state,
// "sync-pending-effects.json" beside "sync-state.json": a writer records a receipt
// (the snapshot before and after its write) while the copy's handle is open, a load
// folds the receipts the state misses, a commit marks those it holds as consumed, and
// a clean-up drops the consumed ones. A journal that does not read blocks every load
// and commit; it is never rewritten then.
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/saved_state/store.hpp"
#include "core/sync/provider.hpp"
#include "core/sync/sync_state.hpp"

namespace veltrix_lib::sync::storage {

inline constexpr std::string_view kPendingEffectsKey = "pending_effects";
inline constexpr std::string_view kPendingEffectsFile = "sync-pending-effects.json";

// One announced target write or removal.
struct Receipt {
  std::string token;  // a UUID, compared as stored
  std::string context;
  std::string target_id;
  std::string source_relative;  // "/"-separated, plain names
  std::string provider;         // "claude", "codex" or "antigravity"
  std::optional<veltrix::sync::FileSyncSnapshot> before;  // none: no snapshot before
  std::optional<veltrix::sync::FileSyncSnapshot> after;   // none: the copy was removed
  friend bool operator==(const Receipt&, const Receipt&) = default;
};

struct Receipts {
  std::uint32_t version = 1;
  std::vector<Receipt> receipts;  // oldest first
  friend bool operator==(const Receipts&, const Receipts&) = default;
};

// Receipt tokens, each once, in byte order: one sorted list, as a first sync's batch
// names one per copy and a tree would hold a node beside each token.
class TokenSet {
 public:
  using value_type = std::string;
  using const_iterator = std::vector<std::string>::const_iterator;
  using iterator = const_iterator;

  TokenSet() = default;
  TokenSet(std::initializer_list<std::string> tokens) : TokenSet(std::vector<std::string>(tokens)) {}
  explicit TokenSet(std::vector<std::string> tokens);

  bool contains(std::string_view token) const;
  void insert(std::string token);
  // Another set's tokens, merged in order.
  void insert(const TokenSet& more);
  void erase(std::string_view token);
  void clear() { tokens_.clear(); }

  bool empty() const { return tokens_.empty(); }
  std::size_t size() const { return tokens_.size(); }
  const_iterator begin() const { return tokens_.begin(); }
  const_iterator end() const { return tokens_.end(); }
  friend bool operator==(const TokenSet&, const TokenSet&) = default;

 private:
  std::vector<std::string> tokens_;
};

// The journal's path: `state_file`'s folder with the journal's name.
std::filesystem::path pending_effects_path(const std::filesystem::path& state_file);

// The receipts of a journal's store object; none gives none. Fails with "Missing
// pending distribution effects", "Invalid pending distribution effects" (a record that
// does not decode, or a receipt whose token is no UUID, whose context or target id is
// empty, whose provider is not an id exactly, or whose path is not plain names) or
// "Unsupported pending distribution effects" (a version other than 1).
std::expected<std::vector<Receipt>, std::string> decode_pending_effects(
    const std::optional<saved_state::StoreObject>& journal);

// The names a receipt is filed under, as its holder keeps them.
struct ReceiptKey {
  std::string_view context;
  std::string_view target_id;
  std::string_view provider;
  std::string_view source_relative;
};

// The names `receipt` is filed under.
ReceiptKey receipt_key(const Receipt& receipt);

// Receipts as a batch or a reading holds them, each made whole only when asked: a large
// first sync's journal keeps its writes' compact records rather than thousands of
// receipts. Shared once recorded, so never changed then.
class ReceiptSource {
 public:
  virtual ~ReceiptSource() = default;
  virtual std::size_t size() const = 0;
  virtual ReceiptKey key(std::size_t i) const = 0;
  // The receipt at `i`, with the token it holds (none while waiting).
  virtual Receipt receipt(std::size_t i) const = 0;
  // `consumed_by_commit` of the receipt at `i`; a source may answer without making it.
  virtual bool consumed_by(std::size_t i, const veltrix::sync::SyncState& state) const;
};

// Whole receipts, as decoded or as a caller built them.
class WholeReceipts final : public ReceiptSource {
 public:
  explicit WholeReceipts(std::vector<Receipt> receipts) : receipts_(std::move(receipts)) {}
  std::size_t size() const override { return receipts_.size(); }
  ReceiptKey key(std::size_t i) const override;
  Receipt receipt(std::size_t i) const override { return receipts_[i]; }
  bool consumed_by(std::size_t i, const veltrix::sync::SyncState& state) const override;

 private:
  std::vector<Receipt> receipts_;
};

// The journal's receipts, oldest first: each its token and its place in the source that
// holds it, so dropping a batch's tokens decodes and makes nothing.
class JournalReceipts {
 public:
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::string& token(std::size_t i) const { return entries_[i].token; }
  ReceiptKey key(std::size_t i) const { return entries_[i].source->key(entries_[i].index); }
  // The receipt at `i`, made, with its token.
  Receipt receipt(std::size_t i) const;
  bool consumed_by(std::size_t i, const veltrix::sync::SyncState& state) const {
    return entries_[i].source->consumed_by(entries_[i].index, state);
  }
  // Every receipt made, in order.
  std::vector<Receipt> whole() const;
  TokenSet tokens() const;

  // `source`'s receipts after these, the `i`th with `tokens[i]`.
  void append(std::shared_ptr<const ReceiptSource> source, std::vector<std::string> tokens);
  // Whole receipts after these, each with its own token.
  void append(std::vector<Receipt> receipts);
  // Removes those whose token is in `gone`, keeping the order of the rest.
  void erase(const TokenSet& gone);

 private:
  struct Entry {
    std::string token;
    const ReceiptSource* source = nullptr;  // one of `sources_`
    std::size_t index = 0;
  };
  std::vector<Entry> entries_;
  std::vector<std::shared_ptr<const ReceiptSource>> sources_;
};

// The journal file read without a lock, then decoded.
std::expected<std::vector<Receipt>, std::string> read_pending_effects(const std::filesystem::path& journal);

// The same receipts, shared with what the process keeps of the journal rather than
// copied; a reader lets go of them before it changes the journal.
using SharedReceipts = std::shared_ptr<const JournalReceipts>;
std::expected<SharedReceipts, std::string> read_shared_pending_effects(const std::filesystem::path& journal);

// What a writer announces: the source, the target written, and the snapshots.
struct PendingEffect {
  std::string context;
  std::string source_relative;  // kept as given: "\" is an ordinary name character
  veltrix::sync::Provider provider = veltrix::sync::Provider::claude;
  std::string target_id;
  std::optional<veltrix::sync::FileSyncSnapshot> before;
  std::optional<veltrix::sync::FileSyncSnapshot> after;
};

// Appends one receipt with a fresh token in one journal transaction. Fails with "A
// distribution effect requires a target id" or "Invalid pending distribution effects"
// (the receipt would not read back) before touching the file, or with the journal's
// and the store's texts; nothing is written then.
std::expected<void, std::string> record_pending_effect(const std::filesystem::path& journal,
                                                       const PendingEffect& effect);

// The same for a batch in one transaction: every receipt is checked first, and all or
// none are appended. Answers the receipts' tokens.
std::expected<TokenSet, std::string> record_pending_effects(const std::filesystem::path& journal,
                                                            std::vector<PendingEffect> effects);

// `effect` as a receipt waiting to be recorded, its token not yet given.
Receipt waiting_receipt(PendingEffect effect);

// `record_pending_effects` of a batch's waiting receipts, each given a fresh token. The
// journal keeps `waiting` itself and writes each receipt's text as it makes it, so a
// large batch's receipts are never all made at once.
std::expected<TokenSet, std::string> record_waiting_receipts(const std::filesystem::path& journal,
                                                             std::shared_ptr<const ReceiptSource> waiting);

// Applies `receipt` to `state`: when the snapshot at its key matches `before`, puts
// `after` there, or removes it when `after` is none; otherwise the state moved on.
void fold_effect_into_state(const Receipt& receipt, veltrix::sync::SyncState& state);

// The snapshot at a receipt's key in `state` (the Claude layout's own map, or a
// provider's), or none.
const veltrix::sync::FileSyncSnapshot* effect_snapshot(const veltrix::sync::SyncState& state, std::string_view context,
                                                       std::string_view target_id, std::string_view provider,
                                                       std::string_view source_relative);

// The snapshot a receipt addresses in `state`, or none.
const veltrix::sync::FileSyncSnapshot* receipt_snapshot(const Receipt& receipt,
                                                        const veltrix::sync::SyncState& state);

// Whether `state` holds what `effect` left: its `after` at its key, or, for a removal, no
// snapshot there. A state written that holds it needs no receipt for it.
bool state_holds_effect(const Receipt& effect, const veltrix::sync::SyncState& state);

// Whether a commit of `state` consumes `effect`: the state holds its `after`, or no longer
// holds its `before`.
bool consumed_by_commit(const Receipt& effect, const veltrix::sync::SyncState& state);

// One journal transaction that removes the receipts named in `consumed`, keeping the
// order of the rest ("receipts": [] when none is left).
std::expected<void, std::string> drop_consumed_effects(const std::filesystem::path& journal,
                                                       const TokenSet& consumed);

}  // namespace veltrix_lib::sync::storage
