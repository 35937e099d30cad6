#include "app/ipc/binding_export.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "app/ipc/command_table.hpp"
#include "app/lib/setup.hpp"
#include "core/record/rename.hpp"

namespace veltrix_lib::ipc::binding_export {
namespace {

namespace record = veltrix::record;
using record::TypeDesc;

// Names the generated module takes from the hand-written runtime, or declares itself.
const std::set<std::string, std::less<>> kTakenNames = {"Result", "NativeEvent", "Unlisten", "commands",
                                                        "nativeEvents"};

// Words a parameter cannot be named; such an argument's parameter gets a suffix.
const std::set<std::string, std::less<>> kReservedWords = {
    "arguments", "await",   "break",  "case",   "catch",      "class",     "const",   "continue",
    "debugger",  "default", "delete", "do",     "else",       "enum",      "eval",    "export",
    "extends",   "false",   "finally", "for",   "function",   "if",        "implements", "import",
    "in",        "instanceof", "interface", "let", "new",     "null",      "package", "private",
    "protected", "public",  "return", "static", "super",      "switch",    "this",    "throw",
    "true",      "try",     "typeof", "var",    "void",       "while",     "with",    "yield"};

bool is_identifier(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
  });
}

std::string ts_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string property_name(std::string_view name) {
  return is_identifier(name) ? std::string(name) : ts_string(name);
}

// True when `text` is a union or an intersection at its top level, which a list's
// element must then put in parentheses.
bool is_compound(std::string_view text) {
  int depth = 0;
  bool in_text = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_text) {
      if (c == '\\') ++i;
      else if (c == '"') in_text = false;
      continue;
    }
    if (c == '"') in_text = true;
    else if (c == '{' || c == '[' || c == '(' || c == '<') ++depth;
    else if (c == '}' || c == ']' || c == ')' || c == '>') --depth;
    else if (depth == 0 && (c == '|' || c == '&')) return true;
  }
  return false;
}

// A documentation comment: the model keeps one leading blank per line, the comment
// gives its own.
std::string doc_comment(std::string_view doc, std::string_view indent) {
  if (doc.empty()) return {};
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = doc.find('\n', start);
    std::string line(doc.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!line.empty() && line[0] == ' ') line.erase(0, 1);
    for (std::size_t at = line.find("*/"); at != std::string::npos; at = line.find("*/", at)) line.insert(at + 1, "\\");
    lines.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string out(indent);
  if (lines.size() == 1) return out + "/** " + lines[0] + " */\n";
  out += "/**\n";
  for (const std::string& line : lines) out += std::string(indent) + (line.empty() ? " *" : " * " + line) + "\n";
  return out + std::string(indent) + " */\n";
}

const std::string* text_attribute(const record::Attributes& attributes, std::string_view key) {
  auto found = attributes.find(key);
  return found == attributes.end() ? nullptr : std::get_if<std::string>(&found->second);
}

bool has_attribute(const record::Attributes& attributes, std::string_view key) {
  return attributes.find(key) != attributes.end();
}

record::RenameRule rename_rule(const record::Attributes& attributes) {
  const std::string* name = text_attribute(attributes, record::attribute::rename_write);
  if (!name) return record::RenameRule::none;
  for (auto rule : {record::RenameRule::snake_case, record::RenameRule::camel_case, record::RenameRule::kebab_case}) {
    if (record::rule_name(rule) == *name) return rule;
  }
  return record::RenameRule::none;
}

// Calls `fn` with each type description directly inside `type`.
template <class Fn>
void each_inner(const TypeDesc& type, Fn&& fn) {
  auto fields = [&](const record::FieldsShape& shape) {
    if (const auto* named = std::get_if<std::vector<record::NamedField>>(&shape)) {
      for (const record::NamedField& f : *named) {
        if (f.field.type) fn(**f.field.type);
      }
    } else if (const auto* unnamed = std::get_if<std::vector<record::FieldDesc>>(&shape)) {
      for (const record::FieldDesc& f : *unnamed) {
        if (f.type) fn(**f.type);
      }
    }
  };
  std::visit(
      [&](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, record::ListType>) {
          fn(*kind.element);
        } else if constexpr (std::is_same_v<K, record::MapType>) {
          fn(*kind.key);
          fn(*kind.value);
        } else if constexpr (std::is_same_v<K, record::StructType>) {
          fields(kind.fields);
        } else if constexpr (std::is_same_v<K, record::EnumType>) {
          for (const record::NamedVariant& v : kind.variants) fields(v.variant.fields);
        } else if constexpr (std::is_same_v<K, record::TupleType>) {
          for (const TypeDesc& e : kind.elements) fn(e);
        } else if constexpr (std::is_same_v<K, record::NullableType>) {
          fn(*kind.inner);
        } else if constexpr (std::is_same_v<K, record::ReferenceType>) {
          for (const record::GenericArg& a : kind.args) fn(*a.type);
          if (kind.definition) fn(**kind.definition);
        }
      },
      type.kind);
}

class Renderer {
 public:
  explicit Renderer(const Interface& described) : described_(described) {}

  std::expected<std::string, std::string> render() {
    name_types();
    std::string out;
    out += "// Generated by tools/export_bindings.cpp from the core's command table and record\n";
    out += "// descriptions; do not edit. Regenerate with: cmake --build build --target bindings\n";
    out += "import { invoke, listen, wrapResult } from \"./ipc/runtime\";\n";
    out += "import type { NativeEvent, Result, Unlisten } from \"./ipc/runtime\";\n";
    render_commands(out);
    render_events(out);
    render_types(out);
    if (!failure_.empty()) return std::unexpected(failure_);
    return out;
  }

 private:
  struct Named {
    std::string name;
    const record::NamedType* type = nullptr;  // null for an envelope without payload record
  };

  void fail(std::string text) {
    if (failure_.empty()) failure_ = std::move(text);
  }

  void claim(const std::string& name, const std::string& path) {
    if (kTakenNames.contains(name)) {
      fail("`" + path + "` would take the name `" + name + "`, which the bindings keep for themselves");
    }
    for (const auto& [other_path, other] : types_) {
      if (other.name == name) fail("two types would be named `" + name + "`: `" + other_path + "` and `" + path + "`");
    }
  }

  void name_types() {
    for (const auto& [path, type] : reachable_types(described_)) {
      if (!type) {
        fail("`" + path + "` is referred to but not registered");
        continue;
      }
      if (type->module_path == record::kStandardModule) continue;
      claim(type->name, path);
      types_.emplace(path, Named{type->name, type});
    }
    for (const EventBinding& event : described_.events) {
      if (event.envelope) continue;
      const std::string name = dto::envelope_name(event.channel);
      const std::string path = std::string(dto::kRepositoryEventsModule) + "::" + name;
      claim(name, path);
      types_.emplace(path, Named{name, nullptr});
    }
  }

  std::string primitive(record::Primitive kind, const std::string& where) {
    using P = record::Primitive;
    switch (kind) {
      case P::i8:
      case P::i16:
      case P::i32:
      case P::u8:
      case P::u16:
      case P::u32:
      case P::f16:
      case P::f32:
      case P::f64:
      case P::f128: return "number";
      case P::i64:
      case P::i128:
      case P::isize:
      case P::u64:
      case P::u128:
      case P::usize:
        fail(where + " holds a 64-bit or wider integer, which a JavaScript number does not keep exactly");
        return "never";
      case P::boolean: return "boolean";
      case P::character:
      case P::string: return "string";
    }
    return "never";
  }

  std::string reference(const record::ReferenceType& ref, const std::string& where, int indent) {
    if (ref.is_inline) {
      if (!ref.definition) {
        fail(where + " refers inline to `" + ref.path + "` without its definition");
        return "never";
      }
      return type(**ref.definition, where, indent);
    }
    std::string name;
    if (ref.path == record::kJsonValuePath) return "unknown";
    if (ref.path == record::kResultPath) {
      name = "Result";
    } else if (auto found = types_.find(ref.path); found != types_.end()) {
      name = found->second.name;
    } else {
      fail(where + " refers to `" + ref.path + "`, which the bindings cannot name");
      return "never";
    }
    if (ref.args.empty()) return name;
    std::string out = name + "<";
    for (std::size_t i = 0; i < ref.args.size(); ++i) {
      if (i > 0) out += ", ";
      out += type(*ref.args[i].type, where, indent);
    }
    return out + ">";
  }

  std::string type(const TypeDesc& desc, const std::string& where, int indent) {
    return std::visit(
        [&](const auto& kind) -> std::string {
          using K = std::decay_t<decltype(kind)>;
          if constexpr (std::is_same_v<K, record::PrimitiveType>) {
            return primitive(kind.kind, where);
          } else if constexpr (std::is_same_v<K, record::ListType>) {
            std::string element = type(*kind.element, where, indent);
            return is_compound(element) ? "(" + element + ")[]" : element + "[]";
          } else if constexpr (std::is_same_v<K, record::MapType>) {
            type(*kind.key, where, indent);  // JSON keys are texts whatever the key type
            return "Partial<Record<string, " + type(*kind.value, where, indent) + ">>";
          } else if constexpr (std::is_same_v<K, record::StructType>) {
            return structure(kind, where, indent);
          } else if constexpr (std::is_same_v<K, record::EnumType>) {
            return enumeration(kind, where, indent);
          } else if constexpr (std::is_same_v<K, record::TupleType>) {
            if (kind.elements.empty()) return "null";
            std::string out = "[";
            for (std::size_t i = 0; i < kind.elements.size(); ++i) {
              if (i > 0) out += ", ";
              out += type(kind.elements[i], where, indent);
            }
            return out + "]";
          } else if constexpr (std::is_same_v<K, record::NullableType>) {
            std::string inner = type(*kind.inner, where, indent);
            return inner.ends_with(" | null") || inner == "null" ? inner : inner + " | null";
          } else if constexpr (std::is_same_v<K, record::GenericType>) {
            return kind.name;
          } else {
            return reference(kind, where, indent);
          }
        },
        desc.kind);
  }

  // An object type of named fields, after a leading member such as a union's tag. A field
  // never written is absent; one with the default rule, or left out when absent, is
  // optional; a nullable one is always present.
  std::string object(const std::vector<record::NamedField>& fields, record::RenameRule rule,
                     const std::string& lead, const std::string& where, int indent, bool multiline) {
    std::vector<std::pair<std::string, std::string>> members;  // (doc comment, member)
    bool collects = false;
    if (!lead.empty()) members.emplace_back(std::string(), lead);
    const std::string inner(static_cast<std::size_t>(indent + 2), ' ');
    for (const record::NamedField& field : fields) {
      const record::Attributes& attributes = field.field.attributes;
      if (has_attribute(attributes, record::attribute::skip_write)) continue;
      if (has_attribute(attributes, record::attribute::flatten)) {
        collects = true;
        continue;
      }
      const std::string field_where = where + "." + field.name;
      if (!field.field.type) {
        fail(field_where + " has no type");
        continue;
      }
      const bool optional = has_attribute(attributes, record::attribute::default_value) ||
                            has_attribute(attributes, record::attribute::skip_if);
      members.emplace_back(doc_comment(field.field.doc, inner),
                           property_name(record::rename_field(rule, field.name)) + (optional ? "?: " : ": ") +
                               type(**field.field.type, field_where, indent + 2));
    }
    const bool documented = std::ranges::any_of(members, [](const auto& m) { return !m.first.empty(); });
    std::string out;
    if (members.empty()) {
      out = "Record<string, never>";
    } else if (multiline || documented) {
      out = "{\n";
      for (const auto& [doc, member] : members) out += doc + inner + member + ";\n";
      out += std::string(static_cast<std::size_t>(indent), ' ') + "}";
    } else {
      out = "{ ";
      for (std::size_t i = 0; i < members.size(); ++i) out += (i > 0 ? "; " : "") + members[i].second;
      out += " }";
    }
    // Members that name no field are kept as they were read.
    if (collects) out += " & { [key: string]: unknown }";
    return out;
  }

  std::string structure(const record::StructType& s, const std::string& where, int indent, bool multiline = false) {
    if (std::holds_alternative<record::UnitShape>(s.fields)) return "null";
    if (const auto* unnamed = std::get_if<std::vector<record::FieldDesc>>(&s.fields)) {
      std::vector<std::string> elements;
      for (const record::FieldDesc& field : *unnamed) {
        if (!field.type) {
          fail(where + " has a field without type");
          continue;
        }
        elements.push_back(type(**field.type, where, indent));
      }
      if (elements.size() == 1) return elements[0];
      std::string out = "[";
      for (std::size_t i = 0; i < elements.size(); ++i) out += (i > 0 ? ", " : "") + elements[i];
      return out + "]";
    }
    return object(std::get<std::vector<record::NamedField>>(s.fields), rename_rule(s.attributes), {}, where, indent,
                  multiline);
  }

  // An untagged enum of unit variants is a union of its wire names; a tagged one a
  // union of objects whose tag comes first, also when every variant is a unit. Fields
  // inside variants keep their declared names.
  std::string enumeration(const record::EnumType& e, const std::string& where, int indent, bool multiline = false) {
    const record::RenameRule rule = rename_rule(e.attributes);
    const std::string* tag = text_attribute(e.attributes, record::attribute::tag);
    std::vector<std::pair<std::string, std::string>> alternatives;  // (doc, type)
    for (const record::NamedVariant& variant : e.variants) {
      if (variant.variant.skip) continue;
      const std::string wire = ts_string(record::rename_variant(rule, variant.name));
      const std::string variant_where = where + "::" + variant.name;
      const std::string pad(static_cast<std::size_t>(indent + 2), ' ');
      std::string text;
      if (!tag) {
        if (!std::holds_alternative<record::UnitShape>(variant.variant.fields)) {
          fail(variant_where + " is a variant with fields in an enum without a tag");
        }
        text = wire;
      } else {
        const std::string lead = property_name(*tag) + ": " + wire;
        if (std::holds_alternative<record::UnitShape>(variant.variant.fields)) {
          text = "{ " + lead + " }";
        } else if (const auto* named = std::get_if<std::vector<record::NamedField>>(&variant.variant.fields)) {
          text = object(*named, record::RenameRule::none, lead, variant_where, indent + 2, false);
        } else {
          const auto& unnamed = std::get<std::vector<record::FieldDesc>>(variant.variant.fields);
          if (unnamed.size() != 1 || !unnamed[0].type) {
            fail(variant_where + " holds other than one record");
          } else {
            text = "{ " + lead + " } & " + type(**unnamed[0].type, variant_where, indent + 2);
          }
        }
      }
      alternatives.emplace_back(doc_comment(variant.variant.doc, pad), std::move(text));
    }
    if (alternatives.empty()) return "never";
    const bool documented = std::ranges::any_of(alternatives, [](const auto& a) { return !a.first.empty(); });
    if (!multiline && !documented && alternatives.size() < 4) {
      std::string out;
      for (std::size_t i = 0; i < alternatives.size(); ++i) out += (i > 0 ? " | " : "") + alternatives[i].second;
      if (out.size() <= 80) return out;
    }
    std::string out;
    for (const auto& [doc, text] : alternatives) {
      out += "\n" + doc + std::string(static_cast<std::size_t>(indent + 2), ' ') + "| " + text;
    }
    return out;
  }

  void render_types(std::string& out) {
    std::vector<const std::pair<const std::string, Named>*> ordered;
    for (const auto& entry : types_) ordered.push_back(&entry);
    std::ranges::sort(ordered, [](const auto* a, const auto* b) { return a->second.name < b->second.name; });
    for (const auto* entry : ordered) {
      const Named& named = entry->second;
      out += "\n";
      std::string head = "export type " + named.name;
      if (!named.type) {
        out += "/** Its payload has no record in the core yet. */\n";
        out += head + " = { context: string; payload: unknown };\n";
        continue;
      }
      const record::NamedType& type = *named.type;
      out += doc_comment(type.doc, "");
      if (!type.generics.empty()) {
        head += "<";
        for (std::size_t i = 0; i < type.generics.size(); ++i) head += (i > 0 ? ", " : "") + type.generics[i].name;
        head += ">";
      }
      if (!type.definition) {
        fail("`" + entry->first + "` has no definition");
        continue;
      }
      const std::string& where = type.name;
      std::string body;
      if (const auto* s = std::get_if<record::StructType>(&type.definition->kind)) {
        body = " " + structure(*s, where, 0, true);
      } else if (const auto* e = std::get_if<record::EnumType>(&type.definition->kind)) {
        body = enumeration(*e, where, 0, true);
        if (!body.starts_with("\n")) body = " " + body;
      } else {
        body = " " + this->type(*type.definition, where, 0);
      }
      out += head + " =" + body + ";\n";
    }
  }

  void render_commands(std::string& out) {
    out += "\nexport const commands = {\n";
    std::set<std::string> functions;
    for (const CommandDescription& command : described_.commands) {
      const std::string function = record::rename_field(record::RenameRule::camel_case, command.name);
      if (!functions.insert(function).second) fail("two commands would be named `" + function + "`");
      std::string parameters;
      std::string keys;
      for (const auto& [name, argument] : command.arguments) {
        const std::string key = record::rename_field(record::RenameRule::camel_case, name);
        const std::string parameter = kReservedWords.contains(key) ? key + "Value" : key;
        if (!parameters.empty()) {
          parameters += ", ";
          keys += ", ";
        }
        parameters += parameter + ": " + type(argument, "the argument `" + name + "` of `" + command.name + "`", 2);
        keys += parameter == key ? key : key + ": " + parameter;
      }
      const std::string args = keys.empty() ? "{}" : "{ " + keys + " }";
      const std::string where = "the result of `" + command.name + "`";
      out += doc_comment(command.doc, "  ");
      if (!command.result) {
        fail("`" + command.name + "` has no result");
        continue;
      }
      const auto* ref = std::get_if<record::ReferenceType>(&command.result->kind);
      if (ref && !ref->is_inline && ref->path == record::kResultPath && ref->args.size() == 2) {
        const std::string success = type(*ref->args[0].type, where, 2);
        const std::string failure = type(*ref->args[1].type, where, 2);
        out += "  async " + function + "(" + parameters + "): Promise<Result<" + success + ", " + failure + ">> {\n";
        out += "    return wrapResult<" + success + ", " + failure + ">(invoke<" + success + ">(" +
               ts_string(command.name) + ", " + args + "));\n";
      } else {
        const std::string value = type(*command.result, where, 2);
        out += "  async " + function + "(" + parameters + "): Promise<" + value + "> {\n";
        out += "    return invoke<" + value + ">(" + ts_string(command.name) + ", " + args + ");\n";
      }
      out += "  },\n";
    }
    out += "};\n";
  }

  void render_events(std::string& out) {
    out += "\nexport const nativeEvents = {\n";
    for (const EventBinding& event : described_.events) {
      std::string channel(dto::channel_name(event.channel));
      std::string object = channel;
      std::ranges::replace(object, '-', '_');
      object = record::rename_field(record::RenameRule::camel_case, object);
      const std::string envelope =
          event.envelope ? type(*event.envelope, "the envelope of " + channel, 2) : dto::envelope_name(event.channel);
      out += "  " + object + ": {\n";
      out += "    listen(handler: (event: NativeEvent<" + envelope + ">) => void): Promise<Unlisten> {\n";
      out += "      return listen<" + envelope + ">(" + ts_string(channel) + ", handler);\n";
      out += "    },\n";
      out += "  },\n";
    }
    out += "};\n";
  }

  const Interface& described_;
  std::map<std::string, Named> types_;  // by identity
  std::string failure_;
};

}  // namespace

std::map<std::string, const veltrix::record::NamedType*> reachable_types(const Interface& described) {
  std::vector<const TypeDesc*> pending;
  for (const CommandDescription& command : described.commands) {
    for (const auto& argument : command.arguments) pending.push_back(&argument.second);
    if (command.result) pending.push_back(&*command.result);
  }
  for (const EventBinding& event : described.events) {
    if (event.envelope) pending.push_back(&*event.envelope);
  }
  std::map<std::string, const record::NamedType*> out;
  while (!pending.empty()) {
    const TypeDesc* next = pending.back();
    pending.pop_back();
    each_inner(*next, [&](const TypeDesc& inner) { pending.push_back(&inner); });
    const auto* ref = std::get_if<record::ReferenceType>(&next->kind);
    if (!ref || out.contains(ref->path)) continue;
    const record::NamedType* type = described.collection.find(ref->path);
    out.emplace(ref->path, type);
    if (type && type->definition) pending.push_back(&*type->definition);
  }
  return out;
}

Interface describe_application() {
  Interface out;
  out.commands = collect_command_types(out.collection);
  const std::vector<lib::events::EventType> declared = lib::application_events();
  for (dto::EventChannel channel : {dto::EventChannel::sync, dto::EventChannel::pr, dto::EventChannel::watcher}) {
    EventBinding binding{channel, std::nullopt};
    for (const lib::events::EventType& event : declared) {
      if (event.name == dto::channel_name(channel)) binding.envelope = event.describe(out.collection);
    }
    out.events.push_back(std::move(binding));
  }
  return out;
}

std::expected<std::string, std::string> render_typescript(const Interface& described) {
  return Renderer(described).render();
}

}  // namespace veltrix_lib::ipc::binding_export
