#pragma once
// One reading of each source per cycle: while a `SourceReadScope` lives on a thread,
// `scan::read_source` answers a source it already read in that scope from the first
// reading, so the planning, the guard's screening and every pass of one context use
// the same bytes, read once. Scopes nest (the outermost keeps the readings).
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/sync/failure_kind.hpp"
#include "core/shared_text.hpp"

namespace veltrix_lib::sync::scan {

// The texts the application already holds of sources a scope is about to read: fills
// texts[i] with what it holds of the file of keys[i] (of `context` under `data_root`),
// leaving it empty when it holds none or cannot ask now. Asked on the scope's thread. A
// held text is only ever compared with a reading: an equal one is kept as the held text,
// so the two share one buffer; a reading that differs is kept as read.
using HeldTexts = std::function<void(const std::filesystem::path& data_root, std::string_view context,
                                     std::span<const std::string* const> keys, std::span<veltrix::SharedText> texts)>;

class SourceReadScope {
 public:
  // `held` is the outermost scope's alone; without it, every reading keeps its own bytes.
  explicit SourceReadScope(HeldTexts held = {});
  ~SourceReadScope();
  SourceReadScope(const SourceReadScope&) = delete;
  SourceReadScope& operator=(const SourceReadScope&) = delete;

 private:
  bool outermost_ = false;
};

using SourceRead = std::expected<std::string, CopyFailure>;
// A reading as the scope keeps it: its bytes shared with every plan that copies them.
using SharedRead = std::expected<veltrix::SharedText, CopyFailure>;

// The reading under `key` in the current scope, made by `read` the first time; without
// a scope, `read` every time.
SourceRead read_once(const std::string& key, const std::function<SourceRead()>& read);

// Lets go of the current scope's readings once no pass of the scope needs them again:
// a later `read_once` reads anew. Without a scope, does nothing.
void forget_readings();

// The scope's last reader names a read it will make of `key` through `read_last`, once
// per read: a reading goes with the last of them, so the scope holds the bytes still to
// be copied rather than every source's. Without a scope, does nothing.
void expect_last_read(const std::string& key);

// `read_once`, counted against `expect_last_read`: the last expected read takes the
// reading out of the scope. A key nobody expected stays as `read_once` keeps it.
SourceRead read_last(const std::string& key, const std::function<SourceRead()>& read);

// How many keys `read_each` reads before handing their readings over.
inline constexpr std::size_t kReadRun = 256;

// Where the keys of a `read_each` lie: keys[i] reads `sources[i]` of `context` under
// `data_root`.
struct SourcesAt {
  const std::filesystem::path& data_root;
  std::string_view context;
  const std::vector<std::string>& sources;
};

// `read_once` for each of `keys`, handing `take(i, reading)` the answer for keys[i] in
// order on the calling thread: the readings the scope lacks are made by `read(i)`,
// spread over threads (so `read` must be safe to call from several at once), and kept
// in the scope in key order. The keys are read `kReadRun` at a time, each run taken
// before the next is read: without a scope, a reading `take` does not keep is gone
// before the next run. With `at`, the scope's held texts of a run's missing keys are
// asked once before the run is read.
void read_each(const std::vector<std::string>& keys, const std::function<SourceRead(std::size_t)>& read,
               const std::function<void(std::size_t, const SharedRead&)>& take, const SourcesAt* at = nullptr);

}  // namespace veltrix_lib::sync::scan
