#include "app/sync/pending_effects.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "app/saved_state/kept_texts.hpp"
#include "app/saved_state/list_text.hpp"
#include "app/saved_state/transaction.hpp"
#include "app/sync/state_file.hpp"
#include "core/content_hash.hpp"
#include "core/json/writer.hpp"
#include "core/parallel.hpp"
#include "core/record/record.hpp"
#include "core/sync/sync_state_records.hpp"
#include "core/uuid.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/path_components.hpp"

namespace veltrix::record {

template <>
inline const auto record_of<veltrix_lib::sync::storage::Receipt> = [] {
  using R = veltrix_lib::sync::storage::Receipt;
  return record("Receipt", "veltrix_lib::sync::storage",
                doc(" One target write or removal announced before the sync state holds it."),
                field("token", &R::token, " The receipt's identity, a random UUID."),
                field("context", &R::context, " The source's context slug."),
                field("target_id", &R::target_id, " The id of the target written."),
                field("source_relative", &R::source_relative, " The source's path inside its context folder."),
                field("provider", &R::provider, " The layout written: \"claude\", \"codex\" or \"antigravity\"."),
                field("before", &R::before, " The snapshot before the write, or null when there was none."),
                field("after", &R::after, " The snapshot after the write, or null for a removal."));
}();

template <>
inline const auto record_of<veltrix_lib::sync::storage::Receipts> = [] {
  using R = veltrix_lib::sync::storage::Receipts;
  return record("Receipts", "veltrix_lib::sync::storage", doc(" The journal of uncommitted distribution effects."),
                field("version", &R::version, " The journal's format; 1."),
                field("receipts", &R::receipts, " The receipts, oldest first."));
}();

}  // namespace veltrix::record

namespace veltrix_lib::sync::storage {
namespace {

using saved_state::StoreObject;

constexpr std::string_view kMissing = "Missing pending distribution effects";
constexpr std::string_view kInvalid = "Invalid pending distribution effects";
constexpr std::string_view kUnsupported = "Unsupported pending distribution effects";
constexpr std::string_view kNeedsTarget = "A distribution effect requires a target id";
constexpr std::string_view kReceiptsKey = "receipts";

// Plain names only: no root, no "..", no leading "."; inner "." and empty components
// are ignored. Only "/" separates.
bool is_plain_relative(std::string_view path) {
  if (path.empty() || path.starts_with('/')) return false;
  if (path == "." || path.starts_with("./")) return false;
  const auto parts = veltrix::platform::path_components(path);
  if (parts.empty()) return false;
  for (std::string_view part : parts) {
    if (part == "..") return false;
  }
  return true;
}

// All but the token, which a receipt made here takes from the generator.
bool is_valid_effect(const ReceiptKey& key) {
  return !key.context.empty() && !key.target_id.empty() && veltrix::sync::provider_from_id(key.provider) &&
         is_plain_relative(key.source_relative);
}

bool is_valid(const Receipt& receipt) { return veltrix::read_uuid(receipt.token) && is_valid_effect(receipt_key(receipt)); }

// Nothing, or why a waiting receipt may not be recorded.
std::expected<void, std::string> check_waiting(const ReceiptKey& key) {
  if (key.target_id.empty()) return std::unexpected(std::string(kNeedsTarget));
  if (!is_valid_effect(key)) return std::unexpected(std::string(kInvalid));
  return {};
}

// A file's bytes as a kept journal knows them: their length and SHA-256, so a long
// journal's text is not held twice.
struct Fingerprint {
  std::size_t size = 0;
  std::array<std::uint8_t, 32> digest{};
  friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

Fingerprint fingerprint_of(std::string_view bytes) { return {bytes.size(), veltrix::sha256_digest(bytes)}; }

// The fingerprint of the journal's bytes read a piece at a time, or none when it cannot
// be read so (the whole reading then answers).
std::optional<Fingerprint> streamed_fingerprint(const std::filesystem::path& journal) {
  const int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const veltrix::platform::FileDescriptor file(fd);
  veltrix::Sha256 hash;
  Fingerprint out;
  std::array<char, 1 << 16> piece{};
  for (;;) {
    const ssize_t got = ::read(file.get(), piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    hash.add(std::string_view(piece.data(), static_cast<std::size_t>(got)));
    out.size += static_cast<std::size_t>(got);
  }
  out.digest = hash.digest();
  return out;
}

// The journal as this process last read or wrote it: its bytes' fingerprint and their
// receipts, so a reading that finds the same bytes decodes nothing; after a write, also
// its text cut around the receipts, so the next transaction decodes nothing and encodes
// only the receipts it adds.
struct KeptJournal {
  std::filesystem::path path;
  Fingerprint bytes;
  // Shared with the readers: a large batch's receipts are held once.
  std::shared_ptr<JournalReceipts> receipts;
  // Only for a text this process wrote. Its elements are the receipts' texts, or none
  // while the journal is longer than `kKeptReceipts`.
  std::optional<saved_state::ListText> list;
};

// The application's journal, and room for a few more.
saved_state::KeptTexts<KeptJournal>& kept_journals() {
  static saved_state::KeptTexts<KeptJournal> journals(4);
  return journals;
}

// Past this length (a large first sync's journal, folded into the state file right
// after) a journal read is not kept, nor a written one's receipt texts: those copies
// would only raise the peak memory.
constexpr std::size_t kKeptReceipts = 1000;

// A receipt's text as the list holds its record's value, written without building that
// value: a large first sync records thousands.
std::string receipt_text(const Receipt& receipt) {
  constexpr std::size_t kDepth = saved_state::kListElementDepth;
  std::string out;
  veltrix::json::PrettyObjectWriter object(out, kDepth);
  const auto snapshot = [&](std::string_view key, const std::optional<veltrix::sync::FileSyncSnapshot>& held) {
    std::string& value = object.key(key);
    if (held) {
      append_snapshot_text(value, *held, kDepth + 1);
    } else {
      value += "null";
    }
  };
  snapshot("after", receipt.after);
  snapshot("before", receipt.before);
  veltrix::json::append_string(object.key("context"), receipt.context);
  veltrix::json::append_string(object.key("provider"), receipt.provider);
  veltrix::json::append_string(object.key("source_relative"), receipt.source_relative);
  veltrix::json::append_string(object.key("target_id"), receipt.target_id);
  veltrix::json::append_string(object.key("token"), receipt.token);
  object.close();
  return out;
}

// The texts of a long journal's receipts, made a run ahead of the writer on a few
// threads, as a large first sync records thousands at once; a run's worth is held.
struct AheadTexts {
  static constexpr std::size_t kRun = 1024;
  // A receipt's text takes some microseconds; a hand-over to another thread some tens.
  static constexpr std::size_t kPerThread = 64;
  const JournalReceipts& receipts;
  std::vector<std::string> texts{};
  std::size_t first = 0;

  std::string take(std::size_t i) {
    if (i < first || i >= first + texts.size()) {
      first = i;
      texts.assign(std::min(kRun, receipts.size() - i), std::string());
      veltrix::for_each_index(texts.size(), kPerThread,
                              [&](std::size_t k) { texts[k] = receipt_text(receipts.receipt(first + k)); });
    }
    return std::move(texts[i - first]);
  }
};

// The texts of `receipts` for keeping, those in `known` (by token) reused; none past
// the kept length.
std::deque<std::string> kept_texts(const JournalReceipts& receipts,
                                   const std::map<std::string, const std::string*>& known) {
  std::deque<std::string> texts;
  if (receipts.size() > kKeptReceipts) return texts;
  for (std::size_t i = 0; i < receipts.size(); ++i) {
    const auto found = known.find(receipts.token(i));
    texts.push_back(found != known.end() ? *found->second : receipt_text(receipts.receipt(i)));
  }
  return texts;
}

// One journal transaction that hands the decoded receipts to `edit` and writes back
// what it leaves, each receipt's text made on its own as the file is written, so the
// journal is never one value tree. A journal this process wrote last is neither decoded
// nor parsed again.
template <class Edit>
std::expected<void, std::string> update_journal(const std::filesystem::path& journal, Edit edit) {
  std::optional<KeptJournal> next;
  veltrix::Sha256 hash;
  // The text of `next`, then kept with its fingerprint.
  const saved_state::TextPieces pieces{
      [&](const saved_state::PutBytes& put) {
        const saved_state::ListText& list = *next->list;
        const JournalReceipts& receipts = *next->receipts;
        const bool texts = list.elements.size() == receipts.size();
        AheadTexts ahead{receipts};
        return saved_state::put_list_text(
            list.head, receipts.size(),
            [&](std::size_t i) { return texts ? list.elements[i] : ahead.take(i); }, list.tail,
            [&](std::string_view piece) {
              hash.add(piece);
              next->bytes.size += piece.size();
              return put(piece);
            });
      },
      [&] {
        next->bytes.digest = hash.digest();
        kept_journals().keep(std::move(*next));
      }};
  const auto change = [&](std::optional<StoreObject> current) -> std::expected<saved_state::TextPieces, std::string> {
    auto decoded = decode_pending_effects(current);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    auto receipts = std::make_shared<JournalReceipts>();
    receipts->append(std::move(*decoded));
    edit(*receipts);
    // The store as read (its other members kept) without its receipts, cut around the
    // list; the tree of the receipts read goes with them.
    StoreObject store = current ? std::move(*current) : StoreObject{};
    store.insert_or_assign(std::string(kPendingEffectsKey), veltrix::record::to_value(Receipts{1, {}}));
    auto frame = saved_state::cut_list_text(store, kPendingEffectsKey, kReceiptsKey);
    if (!frame) {
      // Another member holds the frame's marker: the store's writer, as a whole.
      store.insert_or_assign(std::string(kPendingEffectsKey), veltrix::record::to_value(Receipts{1, receipts->whole()}));
      store.insert_or_assign(std::string(saved_state::kStoreVersionKey),
                             veltrix::json::Value::from_u64(saved_state::kStoreVersion));
      auto text = std::make_shared<std::string>(saved_state::write_saved_state_pretty(store));
      return saved_state::TextPieces{[text](const saved_state::PutBytes& put) { return put(*text); },
                                     [&] { kept_journals().forget(journal); }};
    }
    frame->elements = kept_texts(*receipts, {});
    next = KeptJournal{journal, {}, std::move(receipts), std::move(frame)};
    return pieces;
  };
  // A journal this process wrote last is recognised by its bytes read a piece at a time,
  // never held whole, and read so again right before it is replaced.
  std::optional<Fingerprint> recognised;
  const auto known = [&](const std::filesystem::path& path)
      -> std::optional<std::expected<saved_state::TextPieces, std::string>> {
    const auto wrote = kept_journals().read(
        path, [](const KeptJournal& held) { return held.list.has_value(); },
        [](const KeptJournal& held) { return held.bytes; });
    if (!wrote) return std::nullopt;
    recognised = streamed_fingerprint(path);
    if (recognised != wrote) return std::nullopt;
    auto kept =
        kept_journals().take(path, [&](const KeptJournal& held) { return held.list && held.bytes == *recognised; });
    if (!kept) return std::nullopt;
    const std::deque<std::string> texts = std::move(kept->list->elements);
    // Taken out of the kept ones, so no reader can share them from now on: a reader
    // still holding them keeps its own.
    if (kept->receipts.use_count() > 1) kept->receipts = std::make_shared<JournalReceipts>(*kept->receipts);
    JournalReceipts& receipts = *kept->receipts;
    std::map<std::string, const std::string*> by_token;
    if (texts.size() == receipts.size()) {
      for (std::size_t i = 0; i < texts.size(); ++i) by_token.emplace(receipts.token(i), &texts[i]);
    }
    edit(receipts);
    kept->list->elements = kept_texts(receipts, by_token);
    kept->bytes = {};
    next = std::move(kept);
    return pieces;
  };
  const auto unchanged = [&](const std::filesystem::path& path) { return streamed_fingerprint(path) == recognised; };
  return saved_state::update_saved_state_in_pieces(journal, change, saved_state::KnownPieces{known, unchanged});
}

}  // namespace

TokenSet::TokenSet(std::vector<std::string> tokens) : tokens_(std::move(tokens)) {
  std::ranges::sort(tokens_);
  tokens_.erase(std::ranges::unique(tokens_).begin(), tokens_.end());
}

bool TokenSet::contains(std::string_view token) const {
  const auto found = std::ranges::lower_bound(tokens_, token, std::less<>());
  return found != tokens_.end() && *found == token;
}

void TokenSet::insert(std::string token) {
  const auto at = std::ranges::lower_bound(tokens_, token, std::less<>());
  if (at == tokens_.end() || *at != token) tokens_.insert(at, std::move(token));
}

void TokenSet::insert(const TokenSet& more) {
  const auto middle = static_cast<std::ptrdiff_t>(tokens_.size());
  tokens_.insert(tokens_.end(), more.begin(), more.end());
  std::inplace_merge(tokens_.begin(), tokens_.begin() + middle, tokens_.end());
  tokens_.erase(std::unique(tokens_.begin(), tokens_.end()), tokens_.end());
}

void TokenSet::erase(std::string_view token) {
  const auto found = std::ranges::lower_bound(tokens_, token, std::less<>());
  if (found != tokens_.end() && *found == token) tokens_.erase(found);
}

TokenSet JournalReceipts::tokens() const {
  std::vector<std::string> tokens;
  tokens.reserve(entries_.size());
  for (const Entry& entry : entries_) tokens.push_back(entry.token);
  return TokenSet(std::move(tokens));
}

std::filesystem::path pending_effects_path(const std::filesystem::path& state_file) {
  return state_file.parent_path() / kPendingEffectsFile;
}

std::expected<std::vector<Receipt>, std::string> decode_pending_effects(const std::optional<StoreObject>& journal) {
  if (!journal) return std::vector<Receipt>{};
  const veltrix::json::Value* value = journal->find(kPendingEffectsKey);
  if (!value) return std::unexpected(std::string(kMissing));
  auto decoded = veltrix::record::decode<Receipts>(*value);
  if (!decoded) return std::unexpected(std::string(kInvalid));
  if (decoded->version != 1) return std::unexpected(std::string(kUnsupported));
  for (const Receipt& receipt : decoded->receipts) {
    if (!is_valid(receipt)) return std::unexpected(std::string(kInvalid));
  }
  return std::move(decoded->receipts);
}

std::expected<SharedReceipts, std::string> read_shared_pending_effects(const std::filesystem::path& journal) {
  // A journal the process keeps is recognised piece by piece: a large batch's text is
  // not held whole beside its receipts.
  const auto kept_bytes = kept_journals().read(
      journal, [](const KeptJournal&) { return true; }, [](const KeptJournal& known) { return known.bytes; });
  if (kept_bytes && kept_bytes->size != 0) {
    if (const std::optional<Fingerprint> streamed = streamed_fingerprint(journal); streamed == kept_bytes) {
      if (auto kept = kept_journals().read(journal, [&](const KeptJournal& known) { return known.bytes == *streamed; },
                                           [](const KeptJournal& known) { return SharedReceipts(known.receipts); })) {
        return std::move(*kept);
      }
    }
  }
  auto bytes = saved_state::read_saved_state(journal);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!*bytes) return std::make_shared<const JournalReceipts>();
  const Fingerprint read = fingerprint_of(**bytes);
  if (auto kept = kept_journals().read(journal, [&](const KeptJournal& known) { return known.bytes == read; },
                                       [](const KeptJournal& known) { return SharedReceipts(known.receipts); })) {
    return std::move(*kept);
  }
  auto store = saved_state::parse_saved_state_object_or_message(*bytes);
  if (!store) return std::unexpected(std::move(store.error()));
  auto receipts = decode_pending_effects(*store);
  if (!receipts) return std::unexpected(std::move(receipts.error()));
  auto shared = std::make_shared<JournalReceipts>();
  shared->append(std::move(*receipts));
  if (shared->size() <= kKeptReceipts) kept_journals().keep(KeptJournal{journal, read, shared, {}});
  return shared;
}

std::expected<std::vector<Receipt>, std::string> read_pending_effects(const std::filesystem::path& journal) {
  auto shared = read_shared_pending_effects(journal);
  if (!shared) return std::unexpected(std::move(shared.error()));
  return (*shared)->whole();
}

std::expected<void, std::string> record_pending_effect(const std::filesystem::path& journal,
                                                       const PendingEffect& effect) {
  if (auto recorded = record_pending_effects(journal, {effect}); !recorded) {
    return std::unexpected(std::move(recorded.error()));
  }
  return {};
}

Receipt waiting_receipt(PendingEffect effect) {
  return Receipt{{},
                 std::move(effect.context),
                 std::move(effect.target_id),
                 std::move(effect.source_relative),
                 std::string(veltrix::sync::provider_id(effect.provider)),
                 std::move(effect.before),
                 std::move(effect.after)};
}

std::expected<TokenSet, std::string> record_pending_effects(const std::filesystem::path& journal,
                                                            std::vector<PendingEffect> effects) {
  std::vector<Receipt> waiting;
  waiting.reserve(effects.size());
  for (PendingEffect& effect : effects) waiting.push_back(waiting_receipt(std::move(effect)));
  effects = {};
  return record_waiting_receipts(journal, std::make_shared<const WholeReceipts>(std::move(waiting)));
}

std::expected<TokenSet, std::string> record_waiting_receipts(const std::filesystem::path& journal,
                                                             std::shared_ptr<const ReceiptSource> waiting) {
  for (std::size_t i = 0; i < waiting->size(); ++i) {
    if (auto fit = check_waiting(waiting->key(i)); !fit) return std::unexpected(std::move(fit.error()));
  }
  std::vector<std::string> tokens = veltrix::random_uuids_v4(waiting->size());
  auto appended =
      update_journal(journal, [&](JournalReceipts& receipts) { receipts.append(std::move(waiting), tokens); });
  if (!appended) return std::unexpected(std::move(appended.error()));
  return TokenSet(std::move(tokens));
}

bool ReceiptSource::consumed_by(std::size_t i, const veltrix::sync::SyncState& state) const {
  return consumed_by_commit(receipt(i), state);
}

ReceiptKey receipt_key(const Receipt& receipt) {
  return {receipt.context, receipt.target_id, receipt.provider, receipt.source_relative};
}

ReceiptKey WholeReceipts::key(std::size_t i) const { return receipt_key(receipts_[i]); }

bool WholeReceipts::consumed_by(std::size_t i, const veltrix::sync::SyncState& state) const {
  return consumed_by_commit(receipts_[i], state);
}

Receipt JournalReceipts::receipt(std::size_t i) const {
  Receipt out = entries_[i].source->receipt(entries_[i].index);
  out.token = entries_[i].token;
  return out;
}

std::vector<Receipt> JournalReceipts::whole() const {
  std::vector<Receipt> out;
  out.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) out.push_back(receipt(i));
  return out;
}

void JournalReceipts::append(std::shared_ptr<const ReceiptSource> source, std::vector<std::string> tokens) {
  if (tokens.empty()) return;
  // A large batch onto a short journal takes just its room, not a doubling's.
  if (entries_.capacity() < entries_.size() + tokens.size()) {
    entries_.reserve(std::max(entries_.size() + tokens.size(), 2 * entries_.size()));
  }
  for (std::size_t i = 0; i < tokens.size(); ++i) entries_.push_back(Entry{std::move(tokens[i]), source.get(), i});
  sources_.push_back(std::move(source));
}

void JournalReceipts::append(std::vector<Receipt> receipts) {
  std::vector<std::string> tokens;
  tokens.reserve(receipts.size());
  for (const Receipt& receipt : receipts) tokens.push_back(receipt.token);
  append(std::make_shared<const WholeReceipts>(std::move(receipts)), std::move(tokens));
}

void JournalReceipts::erase(const TokenSet& gone) {
  std::erase_if(entries_, [&](const Entry& entry) { return gone.contains(entry.token); });
  // A source none of the rest names goes now, and the room of a large batch's entries,
  // once dropped, is not kept for the process's life.
  std::unordered_set<const ReceiptSource*> named;
  for (const Entry& entry : entries_) named.insert(entry.source);
  std::erase_if(sources_,
                [&](const std::shared_ptr<const ReceiptSource>& source) { return !named.contains(source.get()); });
  if (entries_.capacity() > 2 * entries_.size()) entries_.shrink_to_fit();
}

const veltrix::sync::FileSyncSnapshot* effect_snapshot(const veltrix::sync::SyncState& state, std::string_view context,
                                                       std::string_view target_id, std::string_view provider,
                                                       std::string_view source_relative) {
  std::optional<std::string_view> other;
  if (provider != veltrix::sync::provider_id(veltrix::sync::Provider::claude)) other = provider;
  return state.file_snapshot(context, target_id, other, source_relative);
}

const veltrix::sync::FileSyncSnapshot* receipt_snapshot(const Receipt& receipt,
                                                        const veltrix::sync::SyncState& state) {
  return effect_snapshot(state, receipt.context, receipt.target_id, receipt.provider, receipt.source_relative);
}

bool state_holds_effect(const Receipt& effect, const veltrix::sync::SyncState& state) {
  return veltrix::sync::snapshots_match(receipt_snapshot(effect, state), effect.after ? &*effect.after : nullptr);
}

bool consumed_by_commit(const Receipt& effect, const veltrix::sync::SyncState& state) {
  const auto* committed = receipt_snapshot(effect, state);
  const bool holds_after = veltrix::sync::snapshots_match(committed, effect.after ? &*effect.after : nullptr);
  const bool holds_before = veltrix::sync::snapshots_match(committed, effect.before ? &*effect.before : nullptr);
  return holds_after || !holds_before;
}

void fold_effect_into_state(const Receipt& receipt, veltrix::sync::SyncState& state) {
  const auto* current = receipt_snapshot(receipt, state);
  if (!veltrix::sync::snapshots_match(current, receipt.before ? &*receipt.before : nullptr)) return;
  std::optional<std::string_view> provider;
  if (receipt.provider != veltrix::sync::provider_id(veltrix::sync::Provider::claude)) provider = receipt.provider;
  if (receipt.after) {
    state.put_file_snapshot(receipt.context, receipt.target_id, provider, receipt.source_relative, *receipt.after);
  } else {
    state.remove_file_snapshot(receipt.context, receipt.target_id, provider, receipt.source_relative);
  }
}

std::expected<void, std::string> drop_consumed_effects(const std::filesystem::path& journal,
                                                       const TokenSet& consumed) {
  return update_journal(journal, [&](JournalReceipts& receipts) { receipts.erase(consumed); });
}

}  // namespace veltrix_lib::sync::storage
