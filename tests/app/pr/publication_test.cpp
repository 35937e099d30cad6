// The write-ahead publication record on real files: its reading, and the three
// transactions that start, clear and settle it.
#include "app/pr/publication.hpp"

#include <filesystem>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "app/pr/attribution_scope.hpp"
#include "app/pr/scope_fixture.hpp"
#include "core/json/writer.hpp"
#include "platform/log.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix_lib::pr::publication {
namespace {

namespace fs = std::filesystem;
using ipc::dto::pr_publication::PrPublicationOperation;
using pr_state::FilePrState;
using pr_state::PrState;
using testing::failed;
using testing::json;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

using Done = std::expected<void, std::string>;
// A value-initialised std::expected<void, ...> holds success, so equality with it means that no
// error came back.
const Done kDone{};
using Parsed = std::expected<std::optional<Intent>, std::string>;

// Two layers are built here: the expected says that the reading worked, the optional that a record
// was there. A null record reads as success around an empty optional, which is a different value
// from this one.
Parsed stored(const Intent& intent) { return std::optional(intent); }

// Every optional member is filled except the middle hash of b.md, so a round trip through the file
// covers both a present and an absent value. The tests copy this intent and change single members,
// which ties each result to that one change.
Intent an_update() {
  Intent intent;
  intent.id = "0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a";
  intent.operation = PrPublicationOperation::Update;
  intent.branch = "veltrix/ana/fix";
  intent.before_tip = std::string(40, 'c');
  intent.pr_number = 12;
  intent.files = {PlannedFile{"prompts/a.md", std::string(64, 'e'), std::string(64, 's')},
                  PlannedFile{"prompts/b.md", std::nullopt, std::string(64, 'z')}};
  return intent;
}

// "pr-state.json" holding `publication` beside an empty state.
fs::path state_file(const veltrix::testing::TempDir& dir, const veltrix::json::Value& publication) {
  // The publication sits beside "state" at the top level of the store, not inside it.
  // `publication` may be JSON null, which stands for no pending record.
  saved_state::StoreObject store = testing::store(R"({"_veltrix_store_version":1,"state":{"files":{}}})");
  store.insert_or_assign("publication", publication);
  write_file(dir / "pr-state.json", saved_state::write_saved_state_pretty(store));
  return dir / "pr-state.json";
}

// `an_update()` as stored, with `key` set to the JSON `text`, or removed when empty.
veltrix::json::Value edited(std::string_view key, std::string_view text) {
  // The edit is made on the JSON and not on an Intent, because several cases, such as a version of
  // 2 or a missing "files", cannot be expressed through the struct's members.
  veltrix::json::Object object = an_update().to_value().as_object();
  if (text.empty()) {
    // Removing the member and setting it to null are different inputs, and the refusal table tries
    // both for "files".
    object.erase(key);
  } else {
    object.insert_or_assign(std::string(key), json(text));
  }
  return veltrix::json::Value(std::move(object));
}

TEST(PublicationRecord, AfterNullANewIntentIsStoredAndASecondRefused) {
  veltrix::testing::TempDir dir;
  const fs::path path = state_file(dir, veltrix::json::Value());
  ASSERT_EQ(begin_publication(path, an_update()), kDone);
  Intent other = an_update();
  // The second intent differs in id and operation, so the refusal shows that a pending record
  // blocks other publications too, not just a repeat of itself.
  other.id = "7a3c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a";
  other.operation = PrPublicationOperation::Close;
  EXPECT_EQ(begin_publication(path, other), failed("A publication still needs review"));
  const auto store = saved_state::read_saved_state_object_or_message(path).value();
  EXPECT_EQ(parse_publication_intent(path, store), stored(an_update()));
  // The first intent is still stored in its exact JSON form, so the refused call did not replace
  // it.
  EXPECT_EQ(*store->find("publication"), an_update().to_value());
}

TEST(PublicationRecord, NoFileStartsOneAndCannotBeCleared) {
  veltrix::testing::TempDir dir;
  const fs::path path = dir / "pr-state.json";
  // With no file there is no record to match, so clearing and settling both answer that it
  // changed. The existence check has to come before begin_publication, which does create the file.
  EXPECT_EQ(clear_publication(path, an_update()), failed("Publication record changed"));
  EXPECT_EQ(settle_publication(path, an_update(), PrState{}), failed("Publication record changed"));
  EXPECT_FALSE(fs::exists(path));
  ASSERT_EQ(begin_publication(path, an_update()), kDone);
  EXPECT_EQ(parse_publication_intent(path, saved_state::read_saved_state_object_or_message(path).value()),
            stored(an_update()));
}

TEST(PublicationRecord, StoredValuesThatEveryOperationRefuses) {
  struct Case {
    std::string_view key;
    std::string_view text;  // empty: the member is removed
    std::string_view refusal;
  };
  // The refusals fall into two groups. Values of the right type that are not accepted ask for
  // recovery: the branch "veltrix" lacks the slash, and "main/veltrix/x" has the prefix in the
  // wrong place. Values of the wrong shape, missing members and unknown operations are invalid
  // records.
  for (const Case& c : {Case{"version", "2", "Publication record requires recovery"},
                        Case{"id", R"("not-a-uuid")", "Publication record requires recovery"},
                        Case{"branch", R"("veltrix")", "Publication record requires recovery"},
                        Case{"branch", R"("main/veltrix/x")", "Publication record requires recovery"},
                        Case{"files", "", "Invalid publication record"},
                        Case{"files", "null", "Invalid publication record"},
                        Case{"files", R"([{"relative_path":"a.md"}])", "Invalid publication record"},
                        Case{"operation", R"("merge")", "Invalid publication record"},
                        Case{"operation", R"({"close":{}})", "Invalid publication record"},
                        Case{"id", "", "Invalid publication record"}}) {
    SCOPED_TRACE(std::string(c.key) + " " + std::string(c.text));
    veltrix::testing::TempDir dir;
    const fs::path path = state_file(dir, edited(c.key, c.text));
    // The bytes are compared after all four calls, so that an unusable record is shown to survive
    // each of them. Starting a new publication must not overwrite it, and clearing must not throw
    // it away.
    const std::string before = read_file(path);
    EXPECT_EQ(parse_publication_intent(path, saved_state::read_saved_state_object_or_message(path).value()),
              failed(c.refusal));
    EXPECT_EQ(begin_publication(path, an_update()), failed(c.refusal));
    EXPECT_EQ(clear_publication(path, an_update()), failed(c.refusal));
    EXPECT_EQ(settle_publication(path, an_update(), PrState{}), failed(c.refusal));
    EXPECT_EQ(read_file(path), before);
  }
}

TEST(PublicationRecord, AnUnusableRecordIsLoggedByEveryReaderWithoutItsContent) {
  for (const auto& [key, text, refusal] :
       {std::tuple{"version", "2", "Publication record requires recovery"},
        std::tuple{"files", R"([{"relative_path":"marker.md"}])", "Invalid publication record"}}) {
    SCOPED_TRACE(refusal);
    veltrix::testing::TempDir dir;
    const fs::path path = state_file(dir, edited(key, text));
    // Every round logs into its own temporary folder, so the count of warnings starts at zero for
    // each record.
    ASSERT_TRUE(veltrix::platform::configure_log({.folder = dir / "logs"}));
    EXPECT_THAT(read_publication_record(path), veltrix::testing::FailsWith(std::string(refusal)));
    EXPECT_EQ(begin_publication(path, an_update()), failed(refusal));
    EXPECT_EQ(clear_publication(path, an_update()), failed(refusal));
    EXPECT_EQ(settle_publication(path, an_update(), PrState{}), failed(refusal));
    // The log is shut down before its file is read and before the next round configures another
    // folder.
    veltrix::platform::shutdown_log();
    const std::string log = read_file(dir / "logs" / "veltrix.log");
    const std::string warning = "the publication record in " + path.string() + " cannot be used: " + refusal;
    int warnings = 0;
    // The search resumes one character after the last hit, so every occurrence is counted. Four
    // are expected: one each from read_publication_record, begin, clear and settle.
    for (auto at = log.find(warning); at != std::string::npos; at = log.find(warning, at + 1)) ++warnings;
    EXPECT_EQ(warnings, 4) << log;
    // "marker" comes from the broken "files" value, the other two strings from the valid part of
    // the record. Neither kind may reach the log, so a warning names the path and the refusal
    // only.
    for (std::string_view content : {"marker", "prompts/a.md", "veltrix/ana/fix"}) {
      EXPECT_EQ(log.find(content), std::string::npos) << log;
    }
  }
}

TEST(PublicationRecord, AcceptedForms) {
  Intent close = an_update();
  close.operation = PrPublicationOperation::Close;
  Intent bare_prefix = an_update();
  bare_prefix.branch = "veltrix/";
  Intent braced = an_update();
  // The id is kept as it was written: braces and capitals are accepted, but the intent read back
  // holds the same text and not a normalised form. A later comparison with the stored record
  // depends on that text.
  braced.id = "{0B6C2A8E-1F1D-4D2E-9A3C-5F6E7D8C9B0A}";
  Intent nil = an_update();
  nil.id = "00000000-0000-0000-0000-000000000000";
  Intent no_tip = an_update();
  no_tip.before_tip.reset();
  struct Case {
    veltrix::json::Value stored;
    Intent read;
  };
  // {"close":null} is accepted here while {"close":{}} is refused above, so the payload has to be
  // null. A missing "before_tip" reads as an empty optional, and an unknown member such as "extra"
  // is ignored.
  for (const Case& c : {Case{edited("operation", R"({"close":null})"), close},
                        Case{edited("branch", R"("veltrix/")"), bare_prefix},
                        Case{edited("id", R"("{0B6C2A8E-1F1D-4D2E-9A3C-5F6E7D8C9B0A}")"), braced},
                        Case{edited("id", R"("00000000-0000-0000-0000-000000000000")"), nil},
                        Case{edited("before_tip", ""), no_tip}, Case{edited("extra", "[1]"), an_update()}}) {
    SCOPED_TRACE(veltrix::json::write_compact(c.stored));
    veltrix::testing::TempDir dir;
    const fs::path path = state_file(dir, c.stored);
    EXPECT_EQ(parse_publication_intent(path, saved_state::read_saved_state_object_or_message(path).value()),
              stored(c.read));
  }
}

TEST(PublicationRecord, AnyDifferenceFromTheStoredIntentIsAChange) {
  Intent swapped = an_update();
  // The same two files in the other order already count as a change, because the lists are
  // compared element by element.
  std::swap(swapped.files[0], swapped.files[1]);
  Intent other_id = an_update();
  other_id.id = "7a3c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a";
  Intent other_hash = an_update();
  // One hash of the second file goes from 'z' to 'e' while the paths stay equal, so matching on id
  // and paths alone would let this through.
  other_hash.files[1].exact_hash = std::string(64, 'e');
  for (const Intent& expected : {swapped, other_id, other_hash}) {
    veltrix::testing::TempDir dir;
    const fs::path path = state_file(dir, an_update().to_value());
    const std::string before = read_file(path);
    EXPECT_EQ(clear_publication(path, expected), failed("Publication record changed"));
    EXPECT_EQ(settle_publication(path, expected, PrState{}), failed("Publication record changed"));
    EXPECT_EQ(read_file(path), before);
  }
}

TEST(PublicationRecord, ClearingLeavesNullAndTheState) {
  veltrix::testing::TempDir dir;
  const fs::path path = dir / "pr-state.json";
  // This store is written by hand without a version member and with just "pending_pr" in its
  // entry. The publication calls accept it, and the entry later loads as number 3 with no hash and
  // a false flag.
  write_file(path, R"({"state": {"files": {"a.md": {"pending_pr": 3}}}})");
  ASSERT_EQ(begin_publication(path, an_update()), kDone);
  ASSERT_EQ(clear_publication(path, an_update()), kDone);
  const auto store = saved_state::read_saved_state_object_or_message(path).value();
  // The member stays in the store as null instead of being erased. Reading treats that null as no
  // record, so a new publication may begin.
  EXPECT_TRUE(store->find("publication")->is_null());
  EXPECT_EQ(pr_state::load_pr_state(path), (PrState{{{"a.md", FilePrState{3, std::nullopt, false}}}}));
  EXPECT_EQ(parse_publication_intent(path, store), Parsed(std::optional<Intent>()));
}

TEST(PublicationRecord, SettlingWritesTheStateAndKeepsTheScope) {
  testing::ScopeFixture f;
  const attribution_scope::Scope scope{1, f.scope().clone, "https://github.com/", "42", "7"};
  // The path is derived from the scope and the profile, so it has to come from the same scope that
  // is stored in the file on the next line.
  const fs::path path = attribution_scope::attribution_scope_path(scope, f.profile);
  ASSERT_EQ(pr_state::create_scoped_pr_state(path, scope, PrState{}), PrState{});
  ASSERT_EQ(begin_publication(path, an_update()), kDone);
  const PrState settled{{{"prompts/a.md", FilePrState{12, std::string(64, 's'), false}}}};
  // Settling replaces the state and clears the record in one call. The scope beside them must come
  // through unchanged, since the settlement is not given it and has to carry it over from the
  // file.
  ASSERT_EQ(settle_publication(path, an_update(), settled), kDone);
  const auto store = saved_state::read_saved_state_object_or_message(path).value();
  EXPECT_TRUE(store->find("publication")->is_null());
  EXPECT_EQ(*store->find("scope"), scope.to_value());
  EXPECT_EQ(pr_state::load_pr_state(path), settled);
  // The same intent can begin again. With a record still pending this would be refused, so success
  // confirms that the settlement freed the slot.
  ASSERT_EQ(begin_publication(path, an_update()), kDone);
}

}  // namespace
}  // namespace veltrix_lib::pr::publication
