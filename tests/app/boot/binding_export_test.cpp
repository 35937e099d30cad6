// The interface's typed bindings: the whole collection the command table and the events
// describe, and the TypeScript the exporter renders from it.
#include "app/boot/binding_export.hpp"
#include "app/ipc/channel.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/ipc/dto/upstream.hpp"
#include "core/record/record.hpp"

namespace bindings_fixture {

// Small records that show one rendering rule each.
struct Leaf {
  // Rendered as `leafName`: the record's camel_case rule applies to the fields of a struct.
  std::string leaf_name;
  std::optional<std::string> note;
  std::uint32_t count = 0;
  // Both this double and the 32-bit `count` become `number`; only integers of 64 bits or more are
  // refused.
  double ratio = 0;
  std::map<std::string, bool> flags;
  // Described as skipped, so the expected text goes straight from `flags` to `late`.
  std::optional<std::string> hidden;
  // A defaulted field may be left out but not be null: `late?: boolean`. `quiet` below, omitted
  // when none, may be either: `quiet?: string | null`.
  bool late = false;
  std::optional<std::string> quiet;
};

// `VeryAngry` has two words so that the snake_case rule shows: it must come out as "very_angry".
enum class Mood { Calm, VeryAngry };

// Serves twice: as the payload of `Event`'s second variant and, on its own, as a second record
// named `Leaf`.
struct Plain {
  std::string detail_text;
};
struct Unit {};
struct Event {
  std::variant<Unit, Plain> value;
};
// A union with a single unit variant, the smallest case in which the tag must still give an object
// and not a bare string.
struct Bare {
  std::variant<Unit> value;
};

// Kept out of `Leaf`, since its 64-bit field makes the whole rendering fail.
struct Wide {
  std::uint64_t size = 0;
};

}  // namespace bindings_fixture

namespace veltrix::record {
namespace f = bindings_fixture;

template <>
inline const auto record_of<f::Leaf> = record("Leaf", "veltrix_lib::ipc::dto::fixture", rename_all(camel_case),
                                              doc(" One leaf.\n Second line."),
                                              field("leaf_name", &f::Leaf::leaf_name, " Its name."),
                                              field("note", &f::Leaf::note), field("count", &f::Leaf::count),
                                              field("ratio", &f::Leaf::ratio), field("flags", &f::Leaf::flags),
                                              field("hidden", &f::Leaf::hidden, "", skipped),
                                              field("late", &f::Leaf::late, "", defaulted),
                                              field("quiet", &f::Leaf::quiet, "", omit_if_none));
template <>
inline const auto record_of<f::Mood> =
    closed_set("Mood", "veltrix_lib::ipc::dto::fixture", rename_all(snake_case), unit("Calm", f::Mood::Calm),
               unit("VeryAngry", f::Mood::VeryAngry));
// The snake_case rule here renames the variants only: `LoudNoise` becomes "loud_noise", while its
// field is still written `detail_text`.
template <>
inline const auto record_of<f::Event> =
    tagged_union("Event", "veltrix_lib::ipc::dto::fixture", &f::Event::value, tag("kind"), rename_all(snake_case),
                 variant<f::Unit>("Quiet", ""), variant<f::Plain>("LoudNoise", "", field("detail_text", &f::Plain::detail_text)));
template <>
inline const auto record_of<f::Bare> = tagged_union("Bare", "veltrix_lib::ipc::dto::fixture", &f::Bare::value,
                                                    tag("status"), rename_all(snake_case), variant<f::Unit>("Gone", ""));
// Another `Leaf`, under a second module.
template <>
inline const auto record_of<f::Plain> =
    record("Leaf", "veltrix_lib::ipc::dto::other", field("detail_text", &f::Plain::detail_text));
template <>
inline const auto record_of<f::Wide> = record("Wide", "veltrix_lib::ipc::dto::fixture", field("size", &f::Wide::size));

}  // namespace veltrix::record

namespace veltrix_lib::ipc::binding_export {
namespace {

namespace record = veltrix::record;
using ::testing::HasSubstr;
using ::testing::Not;

// Described once and then shared by the tests. They keep pointers into its collection and compare
// iterators from separate calls, which works only because each call returns the same object.
const Interface& application() {
  static const Interface described = describe_application();
  return described;
}

// A failed rendering becomes the text itself, so the tests that search the bindings fail on
// missing text instead of reading an absent value. `TheApplicationRenders` looks for the "render
// failed" prefix and prints the error.
const std::string& application_bindings() {
  static const std::string text = [] {
    auto rendered = render_typescript(application());
    return rendered ? *rendered : "render failed: " + rendered.error();
  }();
  return text;
}

// Calls `fn` with every type description inside `type`, `type` first.
template <class Fn>
void walk(const record::TypeDesc& type, Fn&& fn) {
  fn(type);
  for_each_inner(type, [&](const record::TypeDesc& inner) { walk(inner, fn); });
}

// Every description the bindings are made of: the commands' arguments and results and
// every registered definition.
template <class Fn>
void walk_all(const Interface& described, Fn&& fn) {
  for (const CommandDescription& command : described.commands) {
    for (const auto& [name, type] : command.arguments) walk(type, fn);
    if (command.result) walk(*command.result, fn);
  }
  // The definitions come from the list of reachable types, where an entry may be null (a path that
  // nothing registered) or lack a definition (the channel). Both are passed over here;
  // `EachRecordOnceUnderItsModulePath` is the test that reports a null entry.
  for (const auto& [path, type] : reachable_types(described)) {
    if (type && type->definition) walk(*type->definition, fn);
  }
}

// Every documentation text: commands, records, fields and variants.
std::vector<std::pair<std::string, std::string>> every_doc(const Interface& described) {
  // Each text is paired with the place it belongs to, so that a failure can name it: the command's
  // name, the type's path, `path.field` or `path::Variant`. A field inside a variant is listed as
  // `path.field`, without the variant's name.
  std::vector<std::pair<std::string, std::string>> out;
  for (const CommandDescription& command : described.commands) out.emplace_back(command.name, command.doc);
  for (const auto& [path, named] : reachable_types(described)) {
    if (!named) continue;
    const record::NamedType& type = *named;
    out.emplace_back(path, type.doc);
    // The type's own text is already taken, so a type without a definition still has its
    // documentation checked.
    if (!type.definition) continue;
    walk(*type.definition, [&](const record::TypeDesc& inner) {
      auto fields = [&](const record::FieldsShape& shape) {
        // Only a shape with named fields has texts to collect; for any other shape `get_if` gives
        // null and nothing is added.
        if (const auto* fields_of = std::get_if<std::vector<record::NamedField>>(&shape)) {
          for (const auto& f : *fields_of) out.emplace_back(std::string(path) + "." + f.name, f.field.doc);
        }
      };
      if (const auto* s = std::get_if<record::StructType>(&inner.kind)) fields(s->fields);
      if (const auto* e = std::get_if<record::EnumType>(&inner.kind)) {
        for (const auto& v : e->variants) {
          out.emplace_back(std::string(path) + "::" + v.name, v.variant.doc);
          fields(v.variant.fields);
        }
      }
    });
  }
  return out;
}

// The whole module is long: a failure names the missing text, not the module.
::testing::AssertionResult Holds(const std::string& module, const std::string& text) {
  if (module.find(text) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the bindings lack:\n" << text;
}

// Checks the identity of each reachable type: registered, keyed by its module path and name, and,
// for the application's own records, defined and unique by bare name.
TEST(BindingCollection, EachRecordOnceUnderItsModulePath) {
  std::map<std::string, std::string> by_name;
  for (const auto& [path, named] : reachable_types(application())) {
    SCOPED_TRACE(path);
    // An assertion and not an expectation, because the next lines dereference the pointer.
    ASSERT_TRUE(named) << "referred to, not registered";
    const record::NamedType& type = *named;
    EXPECT_EQ(path, type.module_path + "::" + type.name);
    // The standard module's types and the runtime's channel live outside the application's
    // modules, so the module, definition and unique-name checks below do not apply to them.
    if (type.module_path == record::kStandardModule || path == kChannelPath) continue;
    EXPECT_TRUE(type.module_path.starts_with("veltrix_lib::ipc::dto::") ||
                type.module_path.starts_with("veltrix_lib::watcher::"));
    EXPECT_TRUE(type.definition.has_value());
    // Keyed by the bare name, since the rendered module has one namespace. For two types named
    // `Leaf` in different modules the second `emplace` inserts nothing, `fresh` is false and
    // `previous` gives the path of the first.
    auto [previous, fresh] = by_name.emplace(type.name, path);
    EXPECT_TRUE(fresh) << "also named by " << previous->second;
  }
  // A record many commands take is described once and referred to by name.
  EXPECT_TRUE(application().collection.find("veltrix_lib::ipc::dto::artifacts::ArtifactIdDto"));
  // Counts the uses of one widely shared record. Each use must be a reference by path and not an
  // inline copy, and more than five must be found, so a walk that misses the commands' arguments
  // cannot pass unnoticed.
  std::size_t references = 0;
  walk_all(application(), [&](const record::TypeDesc& type) {
    const auto* ref = std::get_if<record::ReferenceType>(&type.kind);
    if (!ref) return;
    EXPECT_TRUE(application().collection.find(ref->path)) << ref->path << " is referred to, not registered";
    if (ref->path == "veltrix_lib::ipc::dto::artifacts::ArtifactIdDto") {
      EXPECT_FALSE(ref->is_inline);
      ++references;
    }
  });
  EXPECT_GT(references, 5u);
}

// A JavaScript number holds integers exactly only up to 2^53, so a wider one could change its
// value on the way. The pointer-sized kinds count as wide too, whatever the platform.
TEST(BindingCollection, NoIntegerOfSixtyFourBitsOrMore) {
  using P = record::Primitive;
  walk_all(application(), [](const record::TypeDesc& type) {
    const auto* primitive = std::get_if<record::PrimitiveType>(&type.kind);
    if (!primitive) return;
    for (P wide : {P::i64, P::i128, P::isize, P::u64, P::u128, P::usize}) EXPECT_NE(primitive->kind, wide);
  });
}

// `Result` is the envelope of a command that can fail. It has to be one generic type, and no
// record may hold it in a field, at any depth.
TEST(BindingCollection, OneResultAndOnlyAsACommandResult) {
  std::size_t results = 0;
  for (const auto& [path, type] : reachable_types(application())) {
    if (type && type->name == "Result") ++results;
  }
  EXPECT_EQ(results, 1u);
  const record::NamedType* result = application().collection.find(record::kResultPath);
  ASSERT_TRUE(result);
  // Asserted before the two elements are read: `T` is the value and `E` the failure, the order in
  // which the rendered `Result<SaveOutcome, string>` fills them.
  ASSERT_EQ(result->generics.size(), 2u);
  EXPECT_EQ(result->generics[0].name, "T");
  EXPECT_EQ(result->generics[1].name, "E");
  for (const auto& [path, type] : reachable_types(application())) {
    // The definition of `Result` itself is left out, as are types that have none to walk.
    if (!type || !type->definition || path == record::kResultPath) continue;
    walk(*type->definition, [&](const record::TypeDesc& inner) {
      const auto* ref = std::get_if<record::ReferenceType>(&inner.kind);
      // A description that is no reference leaves `ref` null, which makes the condition false and
      // passes.
      EXPECT_FALSE(ref && ref->path == record::kResultPath) << path << " holds a Result";
    });
  }
}

TEST(BindingCollection, TheUpdateRecordsAndTheProgressChannel) {
  const record::TypeCollection& collection = application().collection;
  const record::NamedType* progress = collection.find("veltrix_lib::ipc::dto::app_update::UpdateInstallProgress");
  const record::NamedType* failure = collection.find("veltrix_lib::ipc::dto::app_update::UpdateInstallFailure");
  // Both lookups must succeed before either pointer is followed below.
  ASSERT_TRUE(progress && failure);
  EXPECT_EQ(progress->module_path, "veltrix_lib::ipc::dto::app_update");
  const auto& variants = std::get<record::EnumType>(progress->definition->kind);
  EXPECT_EQ(std::get<std::string>(variants.attributes.at(std::string(record::attribute::tag))), "kind");
  ASSERT_EQ(variants.variants.size(), 3u);
  // Depends on the declared order: the variant that carries `pct` comes first, with `pct` as its
  // first field. If that variant had no named fields, `std::get` would throw and fail the test.
  const auto& pct = std::get<std::vector<record::NamedField>>(variants.variants[0].variant.fields).at(0);
  EXPECT_EQ(pct.name, "pct");
  // Compares the whole description, not just the kind, so an optional or a reference in its place
  // would fail as well.
  EXPECT_EQ(*pct.field.type, record::primitive(record::Primitive::u8));
  const auto& kinds = std::get<record::EnumType>(failure->definition->kind);
  EXPECT_EQ(kinds.variants.size(), 6u);
  EXPECT_FALSE(kinds.attributes.contains(std::string(record::attribute::tag)));

  // The channel is the runtime's generic type: kept by name, without a definition.
  const record::NamedType* channel = collection.find(kChannelPath);
  ASSERT_TRUE(channel);
  EXPECT_FALSE(channel->definition);
  ASSERT_EQ(channel->generics.size(), 1u);
  const std::string& ts = application_bindings();
  // A name the module imports must not also be declared in it, so this import line goes together
  // with the check below that no `export type Channel` appears.
  EXPECT_TRUE(Holds(ts, "import type { Channel, NativeEvent, Result, Unlisten } from \"./ipc/runtime\";\n"));
  // A command that yields nothing on success has `null` as the value type of its `Result`, and the
  // channel argument carries the progress record as its type parameter.
  EXPECT_TRUE(Holds(ts, "  async installAppUpdate(rid: number, onProgress: Channel<UpdateInstallProgress>): "
                            "Promise<Result<null, UpdateInstallFailure>> {\n"));
  EXPECT_EQ(ts.find("export type Channel"), std::string::npos);
}

TEST(BindingCollection, NoDocumentationNamesAWindowsFacility) {
  for (const auto& [where, doc] : every_doc(application())) {
    std::string lower = doc;
    // The lambda takes an `unsigned char` because `std::tolower` is undefined for negative values,
    // which the bytes of non-ASCII text can be where `char` is signed.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // These are matched as substrings of the lowered text, so each must itself be lower case. The
    // match ignores word limits: a text that speaks of several "windows" on the screen fails too.
    for (std::string_view facility :
         {"windows", "explorer", "powershell", "shellexecute", "createprocess", "cmd.exe", "registry key"}) {
      EXPECT_THAT(lower, Not(HasSubstr(std::string(facility)))) << where;
    }
  }
}

// Looks up each channel's binding and expects two things in the module: an object whose `listen`
// subscribes to the channel's name, and the envelope type, in the form that fits whether a payload
// record is declared.
TEST(BindingCollection, TheThreeEventsExportWithTheirEnvelopes) {
  ASSERT_EQ(application().events.size(), 3u);
  const std::string& ts = application_bindings();
  struct Case {
    dto::EventChannel channel;
    std::string_view object;
    std::string_view envelope;
  };
  for (const Case& c : {Case{dto::EventChannel::sync, "repositorySyncEvent", "RepositorySyncEvent"},
                        Case{dto::EventChannel::pr, "repositoryPrEvent", "RepositoryPrEvent"},
                        Case{dto::EventChannel::watcher, "repositoryWatcherEvent", "RepositoryWatcherEvent"}}) {
    SCOPED_TRACE(c.envelope);
    // Found by channel and not by position, so the order of the events does not matter to this
    // loop. The assertion guards the dereference of `binding` below.
    auto binding = std::ranges::find(application().events, c.channel, &EventBinding::channel);
    ASSERT_NE(binding, application().events.end());
    const std::string channel(dto::channel_name(c.channel));
    EXPECT_TRUE(Holds(ts, "  " + std::string(c.object) + ": {\n    listen(handler: (event: NativeEvent<" +
                              std::string(c.envelope) + ">) => void): Promise<Unlisten> {\n      return listen<" +
                              std::string(c.envelope) + ">(\"" + channel + "\", handler);"));
    const std::string path = std::string(dto::kRepositoryEventsModule) + "::" + std::string(c.envelope);
    if (binding->envelope) {
      // A declared payload: the envelope record {context, payload} with its payload's type.
      const record::NamedType* envelope = application().collection.find(path);
      ASSERT_TRUE(envelope);
      // The watcher's token is documented: it is the start's, not the sending's.
      const std::string context_doc =
          c.channel == dto::EventChannel::watcher
              ? "  /** Captured when the watcher starts, never when its event thread emits. */\n"
              : "";
      EXPECT_TRUE(
          Holds(ts, "export type " + std::string(c.envelope) + " = {\n" + context_doc + "  context: string;\n"));
      // The declared envelope must replace the generic one: two exports of the same name would
      // clash.
      EXPECT_EQ(ts.find("export type " + std::string(c.envelope) + " = { context: string; payload: unknown }"),
                std::string::npos);
    } else {
      // Without a declared payload no envelope record may be registered; the type exists only as
      // the one-line form with an `unknown` payload.
      EXPECT_FALSE(application().collection.find(path));
      EXPECT_TRUE(Holds(ts, "export type " + std::string(c.envelope) + " = { context: string; payload: unknown };"));
    }
  }
  // Every payload is declared today.
  EXPECT_TRUE(application().events[0].envelope);
  EXPECT_TRUE(application().events[1].envelope);
  EXPECT_TRUE(application().events[2].envelope);
}

TEST(BindingRendering, TheApplicationRenders) {
  // Stops here with the renderer's error; otherwise each check below would only report its own
  // missing text.
  ASSERT_FALSE(application_bindings().starts_with("render failed")) << application_bindings();
  const std::string& ts = application_bindings();
  // A plain command resolves with its value; one that can fail answers the envelope.
  EXPECT_TRUE(Holds(ts, "  async repositoryContext(): Promise<string> {\n"
                            "    return invoke<string>(\"repository_context\", {});\n"));
  // The names in the signature and the keys of the object passed to `invoke` must agree, both in
  // camelCase, while the command's own name is sent as registered.
  EXPECT_TRUE(Holds(ts, "  async save(id: ArtifactIdDto, text: string, expectedMtimeMs: number | null, "
                            "expectedDiskText: string | null): Promise<Result<SaveOutcome, string>> {\n"
                            "    return wrapResult<SaveOutcome, string>(invoke<SaveOutcome>(\"save\", "
                            "{ id, text, expectedMtimeMs, expectedDiskText }));\n"));
  EXPECT_TRUE(Holds(ts, "  async gitProbe(): Promise<Result<null, string>> {\n"));
  // `Partial` makes a lookup by an absent key yield `undefined` in the type, which a plain
  // `Record<string, …>` would hide.
  EXPECT_TRUE(Holds(ts, "  async renderFlow(text: string, inputs: Partial<Record<string, InputValueDto>>): "));
  EXPECT_TRUE(Holds(ts, "  async segmentContent(body: string): Promise<ContentSegmentDto[]> {\n"));
  // A recursive record refers to itself by name.
  EXPECT_TRUE(Holds(ts, "children: XmlTagNodeDto[];"));
  // An untagged failure enum is a string union; camelCase renames a struct's fields.
  EXPECT_TRUE(Holds(ts, "export type RegistryOpDto =\n  /** The file exists locally but not on `origin/main`. */\n"
                            "  | \"create\"\n"));
  EXPECT_TRUE(Holds(ts, "lastNavigated: string | null;"));
  EXPECT_TRUE(Holds(ts, "divider: Partial<Record<string, NavigationDividerDto>>;"));
  // Nothing in the bindings is typed `any`.
  EXPECT_EQ(ts.find(": any"), std::string::npos);
}

// The bindings of one command that takes the records `describe` describes.
Interface fixture_interface(std::vector<record::TypeDesc> (*describe)(record::TypeCollection&)) {
  Interface out;
  CommandDescription probe;
  probe.name = "fixture_probe";
  std::size_t n = 0;
  // The arguments are named by position, `a0`, `a1` and so on, so a test can tell the signature in
  // advance, as in `fixtureProbe(a0: UpstreamLoadFailure)`.
  for (record::TypeDesc& type : describe(out.collection)) probe.arguments.emplace_back("a" + std::to_string(n++), type);
  // A plain "nothing", not a `Result`, so the probe is rendered as `Promise<null>` without the
  // failure envelope.
  probe.result = record::nothing();
  out.commands.push_back(std::move(probe));
  return out;
}

TEST(BindingRendering, FieldAndVariantRules) {
  Interface described = fixture_interface([](record::TypeCollection& c) {
    return std::vector{record::describe<bindings_fixture::Leaf>(c), record::describe<bindings_fixture::Mood>(c),
                       record::describe<bindings_fixture::Event>(c), record::describe<bindings_fixture::Bare>(c)};
  });
  auto rendered = render_typescript(described);
  ASSERT_TRUE(rendered) << rendered.error();
  // One unbroken text on purpose: it fixes the order of the fields as well as their form, and a
  // line for `hidden` between `flags` and `late` would break the match.
  EXPECT_THAT(*rendered, HasSubstr("/**\n * One leaf.\n * Second line.\n */\n"
                                   "export type Leaf = {\n"
                                   "  /** Its name. */\n"
                                   "  leafName: string;\n"
                                   "  note: string | null;\n"
                                   "  count: number;\n"
                                   "  ratio: number;\n"
                                   "  flags: Partial<Record<string, boolean>>;\n"
                                   "  late?: boolean;\n"
                                   "  quiet?: string | null;\n"
                                   "};\n"));
  // Variant names follow the rule; fields inside variants keep their declared names; a
  // tagged enum is a union of objects even when its every variant is a unit.
  EXPECT_THAT(*rendered, HasSubstr("export type Mood =\n  | \"calm\"\n  | \"very_angry\";\n"));
  EXPECT_THAT(*rendered,
              HasSubstr("export type Event =\n  | { kind: \"quiet\" }\n  | { kind: \"loud_noise\"; detail_text: string };\n"));
  // The closing semicolon right after the only variant shows that nothing follows it.
  EXPECT_THAT(*rendered, HasSubstr("export type Bare =\n  | { status: \"gone\" };\n"));
}

// A failure enum with a tag stays an object even when all its variants are units.
TEST(BindingRendering, ATaggedUnitFailureIsAnObjectWithItsTag) {
  auto rendered = render_typescript(fixture_interface([](record::TypeCollection& c) {
    return std::vector{record::describe<dto::upstream::UpstreamLoadFailure>(c)};
  }));
  ASSERT_TRUE(rendered) << rendered.error();
  // Only the first two variants and, further down, "rate_limited" are fixed. The texts end without
  // a semicolon, so other variants may stand around them.
  EXPECT_THAT(*rendered, HasSubstr("export type UpstreamLoadFailure =\n  | { kind: \"signed_out\" }\n"
                                   "  | { kind: \"missing_credential\" }\n"));
  EXPECT_THAT(*rendered, HasSubstr("  | { kind: \"rate_limited\" }\n"));
  EXPECT_THAT(*rendered, HasSubstr("  async fixtureProbe(a0: UpstreamLoadFailure): Promise<null> {\n"));
}

// The renderer must answer with an error that names the culprit rather than write a module that
// loses digits or declares one name twice.
TEST(BindingRendering, RefusesWhatTheInterfaceCannotHold) {
  struct Case {
    std::string_view what;
    std::vector<record::TypeDesc> (*describe)(record::TypeCollection&);
    std::string_view message;
  };
  const Case cases[] = {
      {"a 64-bit integer",
       [](record::TypeCollection& c) { return std::vector{record::describe<bindings_fixture::Wide>(c)}; },
       "Wide.size holds a 64-bit or wider integer"},
      {"two identities of one name",
       [](record::TypeCollection& c) {
         // The two records have different paths, so both can be registered; they collide only when
         // the renderer needs the bare name `Leaf` for each. The message gives both paths.
         return std::vector{record::describe<bindings_fixture::Leaf>(c), record::describe<bindings_fixture::Plain>(c)};
       },
       "two types would be named `Leaf`: `veltrix_lib::ipc::dto::fixture::Leaf` and "
       "`veltrix_lib::ipc::dto::other::Leaf`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto rendered = render_typescript(fixture_interface(c.describe));
    // `error()` may be called only when there is no value, so a rendering that succeeds has to end
    // the test here.
    ASSERT_FALSE(rendered);
    EXPECT_THAT(rendered.error(), HasSubstr(std::string(c.message)));
  }
}

// The application declares a payload for each of its events, so only this hand-made interface
// reaches the generic envelope. It has no commands and an empty collection, which must still
// render.
TEST(BindingRendering, AChannelWithoutPayloadRecordCarriesUnknown) {
  Interface described;
  described.events.push_back(EventBinding{dto::EventChannel::watcher, std::nullopt});
  auto rendered = render_typescript(described);
  ASSERT_TRUE(rendered) << rendered.error();
  EXPECT_THAT(*rendered, HasSubstr("export type RepositoryWatcherEvent = { context: string; payload: unknown };"));
  EXPECT_THAT(*rendered, HasSubstr("listen<RepositoryWatcherEvent>(\"repository-watcher-event\", handler)"));
}

}  // namespace
}  // namespace veltrix_lib::ipc::binding_export
