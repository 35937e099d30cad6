// Every command of the table over the bridge with malformed arguments, on a mounted clone
// whose origin carries a credential (as a user name and password, or as a user name
// alone): bodies that are no JSON object, arguments of the wrong type, strings with NUL
// bytes, "..", absolute paths, control characters and 10 MB, a forged repository context
// and a forged bridge token. Each answer is a clear error (or, for a well-typed value, an
// answer), never a crash, a 500 or a hang, and afterwards no file the product wrote holds
// the credential.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/command_table.hpp"
#include "bridge_tests/hosted_clone.hpp"
#include "core/json/reader.hpp"
#include "core/record/rename.hpp"

namespace veltrix_bridge::testing {
namespace {

namespace fs = std::filesystem;
namespace record = veltrix::record;
using veltrix_lib::ipc::Admission;

constexpr std::string_view kSecret = "secrettoken";

enum class Kind { text, integer, real, boolean, list, structured };

struct Argument {
  std::string wire;  // the name the interface sends
  Kind kind = Kind::structured;
  bool nullable = false;
  bool is_signed = false;
  std::string type_name{};  // of a named record
};

// What an argument is, seen through references and nullable wrappers.
Argument describe(const record::TypeCollection& types, std::string name, const record::TypeDesc& type) {
  Argument argument{record::rename_field(record::RenameRule::camel_case, name)};
  const record::TypeDesc* at = &type;
  for (int depth = 0; depth < 16; ++depth) {
    if (const auto* nullable = std::get_if<record::NullableType>(&at->kind)) {
      argument.nullable = true;
      at = &*nullable->inner;
      continue;
    }
    if (const auto* reference = std::get_if<record::ReferenceType>(&at->kind)) {
      if (reference->definition) {
        at = &**reference->definition;
        continue;
      }
      const record::NamedType* named = types.find(reference->path);
      if (named && argument.type_name.empty()) argument.type_name = named->name;
      if (named && named->definition && reference->args.empty()) {
        at = &*named->definition;
        continue;
      }
      // A generic standard type: a list or a map.
      argument.kind = named && named->name == "Vec" ? Kind::list : Kind::structured;
      return argument;
    }
    break;
  }
  if (const auto* primitive = std::get_if<record::PrimitiveType>(&at->kind)) {
    using P = record::Primitive;
    switch (primitive->kind) {
      case P::string:
      case P::character: argument.kind = Kind::text; break;
      case P::boolean: argument.kind = Kind::boolean; break;
      case P::f16:
      case P::f32:
      case P::f64:
      case P::f128: argument.kind = Kind::real; break;
      case P::i8:
      case P::i16:
      case P::i32:
      case P::i64:
      case P::i128:
      case P::isize:
        argument.kind = Kind::integer;
        argument.is_signed = true;
        break;
      default: argument.kind = Kind::integer; break;
    }
  } else if (std::holds_alternative<record::ListType>(at->kind)) {
    argument.kind = Kind::list;
  }
  return argument;
}

// A value of the argument's own type, for the arguments a case leaves alone.
std::string plain_value(const Argument& argument) {
  if (argument.nullable) return "null";
  switch (argument.kind) {
    case Kind::text: return R"("x")";
    case Kind::integer:
    case Kind::real: return "1";
    case Kind::boolean: return "false";
    case Kind::list: return "[]";
    case Kind::structured:
      // An artifact that exists, so that the other arguments are judged.
      return argument.type_name == "ArtifactIdDto" ? R"({"kind":"prompt","slug":"p"})" : "{}";
  }
  return "null";
}

// Values no decoder of the argument's type may take.
std::vector<std::string> wrong_values(const Argument& argument) {
  switch (argument.kind) {
    case Kind::text: return {"1", "true", "[]", R"({"a":"x"})"};
    case Kind::integer:
      if (argument.is_signed) return {R"("1")", "1.5", "1e300", "-18446744073709551617", "true", "[]"};
      return {R"("1")", "-1", "1.5", "1e300", "18446744073709551616", "true", "[]"};
    case Kind::real: return {R"("1")", "true", "[]", "{}"};
    case Kind::boolean: return {R"("true")", "0", "[]"};
    case Kind::list: return {R"("x")", "1", "{}", "[1e300, true]"};
    case Kind::structured: return {R"("x")", "1", "[]", "true"};
  }
  return {};
}

// Well-typed texts that a command must judge: it may answer or refuse them.
std::vector<std::string> hostile_texts() {
  return {R"("a\u0000b")", R"("..")", R"("../../etc/passwd")", R"("/etc/passwd")", R"("/")",
          R"("https://example.com/\r\nx")", R"("\ud800")", R"("ghp_forged.token")",
          R"({"kind":"prompt","slug":"../x"})"};
}

std::string object_of(const std::vector<Argument>& arguments, std::size_t changed, const std::string& value) {
  std::string body = "{";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i) body += ",";
    body += "\"" + arguments[i].wire + "\":" + (i == changed ? value : plain_value(arguments[i]));
  }
  return body + "}";
}

// Whether `reply` is a clear error: 400 with a JSON body.
bool clear_error(const HttpReply& reply) {
  return reply.status == 400 && !reply.body.empty() && veltrix::json::parse(reply.body).has_value();
}

// Every file beneath `root` that holds `text`.
std::vector<std::string> files_holding(const fs::path& root, std::string_view text) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error || !it->is_regular_file(error) || it->is_symlink(error)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(text) != std::string::npos) found.push_back(it->path().string());
  }
  return found;
}

struct Counts {
  std::size_t requests = 0;
  std::size_t errors = 0;
  std::size_t answers = 0;
};

class BadArgumentsOverTheBridge : public HostedCloneTest, public ::testing::WithParamInterface<std::string> {
 protected:
  BadArgumentsOverTheBridge() : HostedCloneTest("bridge-bad-arguments") {}

  // Sends `body` to `command`; a crash, a 500 or no answer fails the test.
  HttpReply send(const std::string& command, std::string body, const std::string& header_context) {
    HttpReply reply = bridge->command(command, std::move(body), header_context);
    ++counts.requests;
    EXPECT_NE(reply.status, 0) << command << ": " << reply.error;
    EXPECT_LT(reply.status, 500) << command << ": " << reply.body;
    if (reply.status == 400) ++counts.errors;
    if (reply.status == 200) ++counts.answers;
    return reply;
  }

  Counts counts;
};

TEST_P(BadArgumentsOverTheBridge, EveryCommandAnswersMalformedArgumentsWithAClearError) {
  publish({{"contexts/a.md", "a\n"}, {"prompts/p.md", "---\nslug: p\ntitle: T\ndescription: D\n---\n\nBody\n"}});
  repos.git(clone, {"remote", "set-url", "origin", GetParam()});
  std::vector<std::string> bridge_arguments = stand_in_arguments(service, stand_in);
  bridge_arguments.push_back("--no-sync-poller");
  bridge.emplace(BridgeProcess::Options{.extra_arguments = bridge_arguments});
  ASSERT_TRUE(bridge->ready());
  select_data_folder(*bridge, clone);
  ASSERT_TRUE(bridge->ready());
  // An origin with a credential in it is no session origin; its host is named bare.
  EXPECT_EQ(bridge->command("detect_origin", "{}", bridge->context()).body,
            R"({"host":"github.com","kind":"not_git_hub"})");

  record::TypeCollection types;
  const std::vector<veltrix_lib::ipc::CommandDescription> commands = veltrix_lib::ipc::collect_command_types(types);
  const auto& table = veltrix_lib::ipc::command_table();
  const std::string huge = "\"" + std::string(10u << 20, 'x') + "\"";
  std::size_t commands_seen = 0;
  for (const auto& command : commands) {
    SCOPED_TRACE(command.name);
    ++commands_seen;
    // Some commands change the mount: each one gets the context of the moment.
    context = bridge->context();
    std::vector<Argument> arguments;
    for (const auto& [name, type] : command.arguments) arguments.push_back(describe(types, name, type));
    // A command without a required argument reads no body: an empty one is no arguments,
    // and one that is no object leaves the optional ones absent.
    const bool reads_body = std::ranges::any_of(arguments, [](const Argument& a) { return !a.nullable; });
    const auto* entry = table.find(command.name);
    ASSERT_NE(entry, nullptr);

    // Bodies that are no JSON object.
    for (const std::string& body : {std::string(R"({")"), std::string("[]"), std::string("null"), std::string(R"("x")"),
                                   std::string("1"), std::string("\xff{}"), std::string("{} x")}) {
      const HttpReply reply = send(command.name, body, context);
      EXPECT_TRUE(clear_error(reply) || (!reads_body && reply.status == 200))
          << body << " -> " << reply.status << " " << reply.body;
      context = bridge->context();
    }
    // A missing argument, where there is one that must be given.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      if (arguments[i].nullable) continue;
      std::vector<Argument> others = arguments;
      others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
      const std::string body = object_of(others, others.size(), "");
      const HttpReply reply = send(command.name, body, context);
      EXPECT_TRUE(clear_error(reply)) << body << " -> " << reply.status << " " << reply.body;
    }
    // Each argument of the wrong type, the others well typed.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      for (const std::string& value : wrong_values(arguments[i])) {
        const std::string body = object_of(arguments, i, value);
        const HttpReply reply = send(command.name, body, context);
        EXPECT_TRUE(clear_error(reply)) << body << " -> " << reply.status << " " << reply.body;
      }
    }
    // Hostile values of the right type: an answer or a clear error.
    bool huge_sent = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      if (arguments[i].kind != Kind::text && arguments[i].kind != Kind::structured) continue;
      for (const std::string& value : hostile_texts()) {
        const HttpReply reply = send(command.name, object_of(arguments, i, value), context);
        EXPECT_TRUE(reply.status == 200 || clear_error(reply)) << value << " -> " << reply.status << " " << reply.body;
        context = bridge->context();
      }
      if (!huge_sent && arguments[i].kind == Kind::text) {
        huge_sent = true;
        const HttpReply reply = send(command.name, object_of(arguments, i, huge), context);
        EXPECT_TRUE(reply.status == 200 || reply.status == 413 || clear_error(reply)) << reply.status;
        context = bridge->context();
      }
    }
    // A forged repository context, where the command needs the current one.
    if (entry->admission != Admission::none) {
      const HttpReply reply = send(command.name, object_of(arguments, arguments.size(), ""), "forged-context");
      // Some commands answer the refusal as their own outcome.
      const bool outcome = reply.status == 200 && reply.body.find("repository_changed") != std::string::npos;
      EXPECT_TRUE(clear_error(reply) || outcome) << reply.status << " " << reply.body;
    }
    // A forged bridge token.
    HttpCall forged = HttpCall::post(bridge->url("/ipc/" + command.name), object_of(arguments, arguments.size(), ""),
                                     {"x-veltrix-bridge-token: forged", "x-veltrix-repository-context: " + context});
    const HttpReply refused = http_call(forged);
    ++counts.requests;
    EXPECT_TRUE(refused.status == 401 || refused.status == 403) << refused.status;
    // Still serving.
    ASSERT_EQ(bridge->command("repository_context").status, 200);
  }
  EXPECT_EQ(commands_seen, table.entries.size());

  std::cout << "[ counts   ] " << commands_seen << " commands, " << counts.requests << " requests: " << counts.errors
            << " clear errors, " << counts.answers << " answers\n";
  bridge->stop();
  EXPECT_EQ(files_holding(bridge->home(), kSecret), std::vector<std::string>{});
  // The clone: only the configuration that the test itself wrote.
  EXPECT_EQ(files_holding(clone, kSecret), std::vector<std::string>{(clone / ".git" / "config").string()});
}

INSTANTIATE_TEST_SUITE_P(OriginForms, BadArgumentsOverTheBridge,
                         ::testing::Values("https://ann:secrettoken@github.com/acme/prompts.git",
                                           "https://secrettoken@github.com/acme/prompts.git"),
                         [](const auto& origin) { return origin.index == 0 ? "UserAndPassword" : "UserNameAlone"; });

}  // namespace
}  // namespace veltrix_bridge::testing
