// The shared side-file rules, on a small document with every kind of known key, a
// list of entries with their own `extra`, and the top-level `extra`: what each text
// reads as, shown by the text it is written back as, or the exact failure.
#include "core/side_file.hpp"

#include <gtest/gtest.h>

namespace veltrix::side_file {
namespace {

// Equality covers `extra` as well, so the whole-document comparison in round_trip also catches an
// unknown key lost inside an entry.
struct Entry {
  std::string key;
  std::string label;
  // Holds nothing both for an absent key and for an explicit null: `category: ~` reads without
  // failing and is not written back.
  std::optional<std::string> category;
  bool draft = false;
  model::Extra extra;
  friend bool operator==(const Entry&, const Entry&) = default;
};

struct Doc {
  std::string title;
  std::vector<std::string> names;
  std::vector<Entry> entries;
  model::Extra extra;
  friend bool operator==(const Doc&, const Doc&) = default;
};

// The trailing `true` on `key` makes it required: an entry with only a label fails with "missing
// field `key`". The name "struct Entry" is not decoration, since it appears word for word in the
// type-mismatch messages that FailureTexts expects.
const Schema<Entry>& entry_schema() {
  // Built on first use and alive until the program ends. doc_schema passes this object to
  // entry_list_field, so a plain local returned by reference would dangle.
  static const Schema<Entry> schema{"struct Entry",
                                    {string_field("key", &Entry::key, true), string_field("label", &Entry::label),
                                     optional_string_field("category", &Entry::category),
                                     bool_field("draft", &Entry::draft)},
                                    &Entry::extra};
  return schema;
}

// No field here is required, which is why an empty text can read as a default Doc. Entries are
// read by the nested schema, so their unknown keys land in Entry::extra and not in Doc::extra.
const Schema<Doc>& doc_schema() {
  static const Schema<Doc> schema{"struct Doc",
                                  {string_field("title", &Doc::title), string_list_field("names", &Doc::names),
                                   entry_list_field("entries", &Doc::entries, entry_schema())},
                                  &Doc::extra};
  return schema;
}

// Both lines are YAML comments, so a written text can be read again with its header on. The
// closing newline belongs to the header: round_trip cuts off exactly this many characters and must
// land on the first character of the body.
constexpr std::string_view kHeader = "# Test header\n# second line\n";

// Known keys only when they hold something, then `extra`, at every level.
yaml::Mapping body_of(const Doc& doc) {
  // The order of the appends is the order of the written keys. Because `extra` comes last, a text
  // that starts with `zeta` and then has `title` comes back with `title` first.
  yaml::Mapping body;
  if (!doc.title.empty()) body.append("title", yaml::Value(doc.title));
  if (!doc.names.empty()) body.append("names", yaml::Value(yaml::Sequence(doc.names.begin(), doc.names.end())));
  if (!doc.entries.empty()) {
    yaml::Sequence entries;
    for (const auto& entry : doc.entries) {
      yaml::Mapping item;
      // `key` and `label` are written even when empty, unlike the two optional keys below them.
      item.append("key", yaml::Value(entry.key));
      item.append("label", yaml::Value(entry.label));
      if (entry.category) item.append("category", yaml::Value(*entry.category));
      // False is also the default when reading, so leaving it out loses nothing: `draft: false`
      // disappears from the text, yet the document read again equals the first one.
      if (entry.draft) item.append("draft", true);
      model::serialize_extra_fields(entry.extra, item);
      entries.emplace_back(std::move(item));
    }
    body.append("entries", yaml::Value(std::move(entries)));
  }
  model::serialize_extra_fields(doc.extra, body);
  return body;
}

// The body written back (without the header), or "error: " and the display text.
std::string round_trip(std::string_view text) {
  // Reads, writes, then reads the written text again and compares the two documents, so each
  // expected text in ReadAndWriteBack also proves that nothing was lost on the way. A failure
  // comes back as text, so a caller's comparison shows the message.
  auto doc = read_document(doc_schema(), text);
  if (!doc) return "error: " + doc.error().message();
  auto written = write_document(kHeader, body_of(*doc));
  if (!written) return "write error: " + written.error().message();
  // The EXPECT forms are needed in this function: a failing ASSERT returns without a value, which
  // does not compile where a string is returned.
  EXPECT_TRUE(written->starts_with(kHeader));
  auto again = read_document(doc_schema(), *written);
  EXPECT_TRUE(again.has_value()) << *written;
  // A failed EXPECT does not stop the function, so this guard keeps `*again` from being read when
  // there is no document.
  if (again) {
    EXPECT_TRUE(*again == *doc) << *written;
  }
  return written->substr(kHeader.size());
}

TEST(SideFiles, EmptyDocuments) {
  for (std::string_view text : {"", " \n\t\n", "\xe2\x80\x83\n", "# only\n# comments\n", "~", "null\n", "!x ~\n",
                                "# Test header\n# second line\n{}\n"}) {
    SCOPED_TRACE(text);
    auto doc = read_document(doc_schema(), text);
    ASSERT_TRUE(doc.has_value()) << doc.error().message();
    // Blank text, comments alone, null (tagged or not) and an empty mapping all mean a default
    // Doc. body_of then appends nothing, and the empty mapping is written as `{}`.
    EXPECT_EQ(*doc, Doc{});
    EXPECT_EQ(round_trip(text), "{}\n");
  }
}

TEST(SideFiles, ReadAndWriteBack) {
  struct Case {
    std::string_view text;
    std::string_view result;
  };
  // Quotes come back only where plain text would change type: 'true' and '2024' stay quoted so
  // that they read again as strings, while `hello` is written plain. A two-line title becomes a
  // `|-` block, whose minus sign keeps a final newline from being added to the value.
  const Case cases[] = {
      // Unknown keys keep their value and move after the known keys.
      {"zeta: {a: [1, 2], b: {c: x}}\ntitle: T\n", "title: T\nzeta:\n  a:\n  - 1\n  - 2\n  b:\n    c: x\n"},
      // Tags are looked through on known values and their items.
      {"title: !x hello\nnames: !y [a, !z b]\n", "title: hello\nnames:\n- a\n- b\n"},
      {"names:\nentries: ~\n", "{}\n"},
      {"entries:\n- key: k\n  label: L\n  category: ~\n  draft: false\n  note: kept\n",
       "entries:\n- key: k\n  label: L\n  note: kept\n"},
      {"entries:\n- key: k\n  label: 'true'\n  category: '2024'\n  draft: true\n",
       "entries:\n- key: k\n  label: 'true'\n  category: '2024'\n  draft: true\n"},
      {"title: \"two\\nlines\"\n", "title: |-\n  two\n  lines\n"},
      {"title: Señal «sí» — ok\n", "title: Señal «sí» — ok\n"},
      {"title: a very long line that goes on and on well past any width a folding writer might pick for it\n",
       "title: a very long line that goes on and on well past any width a folding writer might pick for it\n"},
  };
  for (const auto& [text, result] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(round_trip(text), result);
  }
}

TEST(SideFiles, FailureTexts) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // Lines and columns count from 1 and point at the offending value: in `title: 2024` the number
  // starts at column 8, and in `names: [a, 3]` the 3 is at column 12. An empty value is placed
  // right after its colon, so `title:` gives column 7. Duplicate keys, a missing field and tags
  // carry no position. A tag is an error only under an unknown key; on known values it is looked
  // through.
  const Case cases[] = {
      {"- a\n- b\n", "YAML error: invalid type: sequence, expected struct Doc at line 1 column 1"},
      {"just text\n", "YAML error: invalid type: string \"just text\", expected struct Doc at line 1 column 1"},
      {"title: a\ntitle: b\n", "YAML error: duplicate entry with key \"title\""},
      {"entries:\n- key: k\n  key: j\n", "YAML error: duplicate entry with key \"key\""},
      {"zeta: 1\nzeta: 2\n", "YAML error: duplicate entry with key \"zeta\""},
      {"5: x\n", "YAML error: invalid type: integer `5`, expected field identifier at line 1 column 1"},
      {"title: 2024\n", "YAML error: invalid type: integer `2024`, expected a string at line 1 column 8"},
      {"title:\n", "YAML error: invalid type: null, expected a string at line 1 column 7"},
      {"names: [a, 3]\n", "YAML error: invalid type: integer `3`, expected a string at line 1 column 12"},
      {"names: a\n", "YAML error: invalid type: string \"a\", expected a sequence at line 1 column 8"},
      {"entries:\n- key: k\n  draft: 'yes'\n",
       "YAML error: invalid type: string \"yes\", expected a boolean at line 3 column 10"},
      {"entries:\n- label: L\n", "YAML error: missing field `key`"},
      {"entries:\n- k\n", "YAML error: invalid type: string \"k\", expected struct Entry at line 2 column 3"},
      {"zeta: !x 5\n", "YAML error: untagged and internally tagged enums do not support enum input"},
      {"zeta: [a, {b: !x c}]\n", "YAML error: untagged and internally tagged enums do not support enum input"},
      {"entries:\n- key: k\n  note: !x y\n",
       "YAML error: untagged and internally tagged enums do not support enum input"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto doc = read_document(doc_schema(), text);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().kind, parser::FrontmatterError::Kind::Yaml);
    EXPECT_EQ(doc.error().message(), message);
  }
}

TEST(SideFiles, SyntaxErrorsAndSecondDocumentsFail) {
  // An unclosed list, a second document and an alias that refers to the list still being built
  // around it. Only the start of the message is compared, so the wording after it may vary.
  for (std::string_view text : {"title: [a\n", "title: a\n---\ntitle: b\n", "a: &x [*x]\n"}) {
    SCOPED_TRACE(text);
    auto doc = read_document(doc_schema(), text);
    ASSERT_FALSE(doc.has_value());
    EXPECT_TRUE(doc.error().message().starts_with("YAML error: ")) << doc.error().message();
  }
}

TEST(SideFiles, WriterRefusesTextsThatAreNotUtf8) {
  yaml::Mapping body;
  // The byte 0xff occurs nowhere in valid UTF-8. The value is built directly as a string, so the
  // refusal has to come from the writer and not from a reader.
  body.append("title", yaml::Value(std::string("bad \xff")));
  auto written = write_document(kHeader, body);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind, parser::FrontmatterError::Kind::Yaml);
}

}  // namespace
}  // namespace veltrix::side_file
