#pragma once
// The protocol every command follows between receiving its request and answering it,
// generated from the command's body: the body's parameters are built strictly in their
// declared order (the admission first, then the injected state, then the interface's
// arguments, decoded from the camelCase keys of the JSON payload); the first one that
// fails answers the request with its failure and drops what was built; otherwise the
// body runs and its result is encoded. Exactly one answer per request; an exception
// thrown by a body answers "<command> task panicked: <what>".
//
// What a body parameter of each type receives:
//   repository_access::RepositoryGuard   `repository`: refused busy, stale or recovery
//   repository_access::InspectionGuard   `inspection`: refused busy or stale
//   repository_access::RepositoryRequest `request`: the token, the lease already given back
//   repository_access::AdmissionOutcome  `admission`: the outcome itself, never refused
//   lib::App&                            the application handle
//   lib::State<T>                        the managed T (refused when none is placed)
//   any other type T                     the interface argument of that position;
//                                        std::optional<T> may be absent or null
// Results: a plain value is answered as success; std::expected<T, std::string> as its
// value or the failure text as a JSON string; std::expected<T, F> with a record F as
// the record's value form (object keys in byte order, as every typed failure travels). std::monostate is JSON null. An asynchronous body returns
// asio::awaitable of one of these.
#include <concepts>
#include <cstddef>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>

#include "app/ipc/command.hpp"
#include "app/ipc/request.hpp"
#include "app/lib/app.hpp"
#include "app/lib/runtime.hpp"
#include "app/repository/access.hpp"
#include "core/record/argument.hpp"
#include "core/record/record.hpp"
#include "core/record/rename.hpp"

namespace veltrix_lib::ipc {

// The arguments of a request body: an empty body is an object without keys, a JSON
// text its value, anything else raw bytes (every argument then fails to decode).
veltrix::record::CommandArgs parse_arguments(std::string_view body);

namespace protocol {

// The request being served, with its arguments parsed on the first argument's demand,
// so that a refused admission decodes nothing.
class Call {
 public:
  Call(lib::App& app, const CommandEntry& entry, const Request& request)
      : app_(app), entry_(entry), request_(request) {}

  lib::App& app() const { return app_; }
  std::string_view command() const { return entry_.name; }
  const Headers& headers() const { return request_.headers; }
  const veltrix::record::CommandArgs& args() {
    if (!args_) args_.emplace(parse_arguments(request_.body));
    return *args_;
  }
  // The declared snake_case name of the interface argument at `position`.
  std::string_view argument(std::size_t position) const { return entry_.arguments[position]; }
  // The camelCase key of the interface argument at `position`.
  std::string key(std::size_t position) const {
    return veltrix::record::rename_field(veltrix::record::RenameRule::camel_case, entry_.arguments[position]);
  }

 private:
  lib::App& app_;
  const CommandEntry& entry_;
  const Request& request_;
  std::optional<veltrix::record::CommandArgs> args_;
};

template <class T>
using Built = std::expected<T, std::string>;  // the failure is the request's error value

// "a path holds a NUL byte" when `name` is a path or URL argument and `value` holds a
// NUL, which the system calls would cut the path at; nothing otherwise.
std::optional<std::string> refuse_cut_path(std::string_view name, std::string_view value);

// An interface argument (the primary template); the injected kinds follow.
template <class T>
struct Param {
  static_assert(!std::is_reference_v<T>, "an interface argument is taken by value");
  static constexpr bool injected = false;
  static constexpr Admission admission = Admission::none;
  using Stored = T;
  static Built<T> build(Call& call, std::size_t position) {
    auto value = veltrix::record::decode_argument<T>(call.command(), call.key(position), call.args());
    if (!value) return std::unexpected(error_value_from_text(value.error()));
    if constexpr (std::is_same_v<T, std::string>) {
      if (auto cut = refuse_cut_path(call.argument(position), *value)) return std::unexpected(error_value_from_text(*cut));
    }
    return std::move(*value);
  }
  static T pass(Stored& stored) { return std::move(stored); }
  static veltrix::record::TypeDesc describe(veltrix::record::TypeCollection& c) {
    return veltrix::record::describe<T>(c);
  }
};

// An optional argument: a missing key, or arguments that are not an object, is absent.
template <class T>
struct Param<std::optional<T>> {
  static constexpr bool injected = false;
  static constexpr Admission admission = Admission::none;
  using Stored = std::optional<T>;
  static Built<Stored> build(Call& call, std::size_t position) {
    const std::string key = call.key(position);
    const veltrix::record::CommandArgs& args = call.args();
    if (const auto* value = std::get_if<veltrix::json::Value>(&args)) {
      if (!value->is_object() || !value->as_object().contains(key)) return Stored{};
    }
    auto decoded = veltrix::record::decode_argument<Stored>(call.command(), key, args);
    if (!decoded) return std::unexpected(error_value_from_text(decoded.error()));
    if constexpr (std::is_same_v<T, std::string>) {
      if (!*decoded) return std::move(*decoded);
      if (auto cut = refuse_cut_path(call.argument(position), **decoded)) {
        return std::unexpected(error_value_from_text(*cut));
      }
    }
    return std::move(*decoded);
  }
  static Stored pass(Stored& stored) { return std::move(stored); }
  static veltrix::record::TypeDesc describe(veltrix::record::TypeCollection& c) {
    return veltrix::record::describe<Stored>(c);
  }
};

template <class Guard, Admission A, auto Admit>
struct GuardParam {
  static constexpr bool injected = true;
  static constexpr Admission admission = A;
  using Stored = Guard;
  static Built<Guard> build(Call& call, std::size_t) {
    auto admitted = Admit(call.app(), call.headers());
    if (!admitted) return std::unexpected(repository_access::refusal_value(admitted.error()));
    return std::move(*admitted);
  }
  static Guard pass(Stored& stored) { return std::move(stored); }
};

template <>
struct Param<repository_access::RepositoryGuard>
    : GuardParam<repository_access::RepositoryGuard, Admission::repository, &repository_access::admit_repository> {};
template <>
struct Param<repository_access::InspectionGuard>
    : GuardParam<repository_access::InspectionGuard, Admission::inspection, &repository_access::admit_inspection> {};
template <>
struct Param<repository_access::RepositoryRequest>
    : GuardParam<repository_access::RepositoryRequest, Admission::request, &repository_access::admit_request> {};

template <>
struct Param<repository_access::AdmissionOutcome> {
  static constexpr bool injected = true;
  static constexpr Admission admission = Admission::admission;
  using Stored = repository_access::AdmissionOutcome;
  static Built<Stored> build(Call& call, std::size_t) {
    return repository_access::admit_outcome(call.app(), call.headers());
  }
  static Stored pass(Stored& stored) { return std::move(stored); }
};

template <>
struct Param<lib::App&> {
  static constexpr bool injected = true;
  static constexpr Admission admission = Admission::none;
  using Stored = lib::App*;
  static Built<Stored> build(Call& call, std::size_t) { return &call.app(); }
  static lib::App& pass(Stored& stored) { return *stored; }
};

template <class T>
struct Param<lib::State<T>> {
  static constexpr bool injected = true;
  static constexpr Admission admission = Admission::none;
  using Stored = lib::State<T>;
  static Built<Stored> build(Call& call, std::size_t) {
    std::shared_ptr<T> managed = call.app().template state<T>();
    if (!managed) {
      return std::unexpected(error_value_from_text("state not managed for field `" + std::string(lib::state_key<T>) +
                                                   "` on command `" + std::string(call.command()) + "`"));
    }
    return Stored{std::move(managed)};
  }
  static Stored pass(Stored& stored) { return std::move(stored); }
};

// How a body's result is answered and described.
template <class R>
struct Encode {
  static Answer answer(const R& value) { return Answer{true, veltrix::record::to_json_text(value)}; }
  static veltrix::record::TypeDesc describe(veltrix::record::TypeCollection& c) {
    return veltrix::record::describe<R>(c);
  }
};

template <class T, class E>
struct Encode<std::expected<T, E>> {
  static Answer answer(const std::expected<T, E>& result) {
    if (result) return Answer{true, veltrix::record::to_json_text(*result)};
    if constexpr (std::is_same_v<E, std::string>) {
      return Answer{false, error_value_from_text(result.error())};
    } else {
      return Answer{false, veltrix::json::write_compact(veltrix::record::to_value(result.error()))};
    }
  }
  static veltrix::record::TypeDesc describe(veltrix::record::TypeCollection& c) {
    return veltrix::record::describe_result<T, E>(c);
  }
};

template <class F>
struct BodyOf;
template <class R, class... P>
struct BodyOf<R (*)(P...)> {
  using Result = R;
  using Params = std::tuple<P...>;
  static constexpr std::size_t size = sizeof...(P);
};

template <class A>
struct AwaitedOf {
  static constexpr bool awaitable = false;
};
template <class R>
struct AwaitedOf<asio::awaitable<R>> {
  static constexpr bool awaitable = true;
  using type = R;
};

template <auto Body, std::size_t I>
using ParamAt = Param<std::tuple_element_t<I, typename BodyOf<decltype(Body)>::Params>>;

// The position among the interface arguments of parameter I.
template <auto Body, std::size_t I>
consteval std::size_t argument_position() {
  return []<std::size_t... J>(std::index_sequence<J...>) {
    return ((ParamAt<Body, J>::injected ? 0 : 1) + ... + 0);
  }(std::make_index_sequence<I>{});
}

template <auto Body>
consteval std::size_t argument_count() {
  return argument_position<Body, BodyOf<decltype(Body)>::size>();
}

// The admission of a body: that of its first parameter. A guard anywhere else, and an
// injected parameter after an argument, are faults of the table.
template <auto Body>
consteval Admission admission_of() {
  constexpr std::size_t n = BodyOf<decltype(Body)>::size;
  return []<std::size_t... I>(std::index_sequence<I...>) {
    Admission found = Admission::none;
    bool seen_argument = false;
    // Unused for a body without parameters.
    [[maybe_unused]] auto one = [&](Admission a, bool injected, std::size_t position) {
      if (a != Admission::none && position != 0) throw "an admission is a command's first parameter";
      if (injected && seen_argument) throw "injected parameters come before the interface arguments";
      if (!injected) seen_argument = true;
      if (position == 0) found = a;
    };
    (one(ParamAt<Body, I>::admission, ParamAt<Body, I>::injected, I), ...);
    return found;
  }(std::make_index_sequence<n>{});
}

template <class... S>
using BuiltTuple = std::tuple<std::optional<S>...>;

// Builds every parameter in order; the error value of the first that fails, or none.
template <auto Body, class Tuple, std::size_t... I>
std::optional<std::string> build_parameters(Call& call, Tuple& built, std::index_sequence<I...>) {
  std::optional<std::string> failure;
  // Unused for a body without parameters.
  [[maybe_unused]] auto one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
    if (failure) return;
    auto value = ParamAt<Body, K>::build(call, argument_position<Body, K>());
    if (value) {
      std::get<K>(built).emplace(std::move(*value));
    } else {
      failure = std::move(value.error());
    }
  };
  (one(std::integral_constant<std::size_t, I>{}), ...);
  return failure;
}

template <auto Body>
struct Parameters {
  static constexpr std::size_t size = BodyOf<decltype(Body)>::size;
  using Sequence = std::make_index_sequence<size>;
  template <class Seq>
  struct TupleOf;
  template <std::size_t... I>
  struct TupleOf<std::index_sequence<I...>> {
    using type = BuiltTuple<typename ParamAt<Body, I>::Stored...>;
  };
  using Tuple = typename TupleOf<Sequence>::type;

  template <std::size_t... I>
  static decltype(auto) call_body(Tuple& built, std::index_sequence<I...>) {
    return Body(ParamAt<Body, I>::pass(*std::get<I>(built))...);
  }
};

template <auto Body>
Answer invoke(lib::App& app, const CommandEntry& entry, const Request& request) {
  using P = Parameters<Body>;
  Call call(app, entry, request);
  typename P::Tuple built;
  if (auto failure = build_parameters<Body>(call, built, typename P::Sequence{})) return Answer{false, *failure};
  using R = typename BodyOf<decltype(Body)>::Result;
  R result = P::call_body(built, typename P::Sequence{});
  return Encode<R>::answer(result);
}

template <auto Body>
asio::awaitable<Answer> invoke_async(lib::App& app, const CommandEntry& entry, const Request& request) {
  using P = Parameters<Body>;
  Call call(app, entry, request);
  typename P::Tuple built;
  if (auto failure = build_parameters<Body>(call, built, typename P::Sequence{})) co_return Answer{false, *failure};
  using R = typename AwaitedOf<typename BodyOf<decltype(Body)>::Result>::type;
  R result = co_await P::call_body(built, typename P::Sequence{});
  co_return Encode<R>::answer(result);
}

Answer panicked(std::string_view command);  // inside a catch block

template <auto Body>
void serve_direct(lib::App& app, const CommandEntry& entry, Request&& request) {
  Answer answer;
  try {
    answer = invoke<Body>(app, entry, request);
  } catch (...) {
    answer = panicked(entry.name);
  }
  request.responder.answer(std::move(answer));
}

template <auto Body>
asio::awaitable<void> serve_task(lib::App& app, const CommandEntry& entry, Request request) {
  Answer answer;
  try {
    answer = co_await invoke_async<Body>(app, entry, request);
  } catch (...) {
    answer = panicked(entry.name);
  }
  request.responder.answer(std::move(answer));
}

// Moves the request onto a blocking worker and returns at once; the body runs there
// exactly as a direct command's would, admission and locks included.
template <auto Body>
void post_blocking(lib::App& app, const CommandEntry& entry, Request&& request) {
  asio::post(app.runtime().blocking(), [&app, &entry, request = std::move(request)]() mutable {
    serve_direct<Body>(app, entry, std::move(request));
  });
}

// As `post_blocking`, on the runtime's in-order lane: requests run one at a time, in the
// order they arrived, as they would on the delivering thread.
template <auto Body>
void post_in_order(lib::App& app, const CommandEntry& entry, Request&& request) {
  asio::post(app.runtime().in_order(), [&app, &entry, request = std::move(request)]() mutable {
    serve_direct<Body>(app, entry, std::move(request));
  });
}

// Moves the request into a new task and returns at once; the task runs after this call.
template <auto Body>
void spawn_task(lib::App& app, const CommandEntry& entry, Request&& request) {
  asio::co_spawn(app.runtime().tasks(), serve_task<Body>(app, entry, std::move(request)), asio::detached);
}

template <auto Body>
CommandDescription describe(veltrix::record::TypeCollection& collection, const CommandEntry& entry) {
  CommandDescription out;
  out.is_async = entry.mode == Mode::async;
  out.name = std::string(entry.name);
  out.doc = std::string(entry.doc);
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    // Unused for a body without parameters.
    [[maybe_unused]] auto one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
      if constexpr (!ParamAt<Body, K>::injected) {
        out.arguments.emplace_back(std::string(entry.arguments[argument_position<Body, K>()]),
                                   ParamAt<Body, K>::describe(collection));
      }
    };
    (one(std::integral_constant<std::size_t, I>{}), ...);
  }(std::make_index_sequence<BodyOf<decltype(Body)>::size>{});
  using R = typename BodyOf<decltype(Body)>::Result;
  if constexpr (AwaitedOf<R>::awaitable) {
    out.result = Encode<typename AwaitedOf<R>::type>::describe(collection);
  } else {
    out.result = Encode<R>::describe(collection);
  }
  return out;
}

template <auto Body>
consteval CommandEntry entry(Mode mode, std::string_view name, Admission admission,
                             std::initializer_list<std::string_view> arguments, std::string_view doc) {
  if (admission != admission_of<Body>()) throw "the declared admission is not the body's first parameter";
  if (arguments.size() != argument_count<Body>()) throw "one declared name per interface argument";
  if (arguments.size() > kMaxArguments) throw "too many arguments";
  CommandEntry out;
  out.name = name;
  out.mode = mode;
  out.admission = admission;
  for (std::string_view argument : arguments) {
    if (argument.empty()) throw "an argument name is not empty";
    for (char c : argument) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) throw "argument names are snake_case";
    }
    out.arguments[out.argument_count++] = argument;
  }
  out.doc = doc;
  out.describe = &describe<Body>;
  return out;
}

}  // namespace protocol

// A direct command's table entry: `Body` runs to completion on the delivering thread.
template <auto Body>
consteval CommandEntry direct_command(std::string_view name, Admission admission,
                                      std::initializer_list<std::string_view> arguments, std::string_view doc) {
  static_assert(!protocol::AwaitedOf<typename protocol::BodyOf<decltype(Body)>::Result>::awaitable,
                "a direct command's body returns its result");
  CommandEntry out = protocol::entry<Body>(Mode::direct, name, admission, arguments, doc);
  out.serve = &protocol::serve_direct<Body>;
  return out;
}

// An asynchronous command's table entry for a body that returns its result: `Body` runs
// to completion on a blocking worker, off the thread that delivers the request, so a
// command whose work grows with the data folder never holds up the window.
template <auto Body>
consteval CommandEntry blocking_command(std::string_view name, Admission admission,
                                        std::initializer_list<std::string_view> arguments, std::string_view doc) {
  static_assert(!protocol::AwaitedOf<typename protocol::BodyOf<decltype(Body)>::Result>::awaitable,
                "a blocking command's body returns its result");
  CommandEntry out = protocol::entry<Body>(Mode::async, name, admission, arguments, doc);
  out.serve = &protocol::post_blocking<Body>;
  return out;
}

// An asynchronous command's table entry for a body that changes the profile's settings
// and waits on the disk for it: `Body` runs on a blocking worker like a blocking row's,
// but these rows run one at a time and in the order their requests arrived, so a pause
// sent before a resume still lands first and the answer comes once the write is durable.
template <auto Body>
consteval CommandEntry settings_command(std::string_view name, Admission admission,
                                        std::initializer_list<std::string_view> arguments, std::string_view doc) {
  static_assert(!protocol::AwaitedOf<typename protocol::BodyOf<decltype(Body)>::Result>::awaitable,
                "a settings command's body returns its result");
  CommandEntry out = protocol::entry<Body>(Mode::async, name, admission, arguments, doc);
  out.serve = &protocol::post_in_order<Body>;
  return out;
}

// An asynchronous command's table entry: `Body` is a coroutine run as a task.
template <auto Body>
consteval CommandEntry async_command(std::string_view name, Admission admission,
                                     std::initializer_list<std::string_view> arguments, std::string_view doc) {
  static_assert(protocol::AwaitedOf<typename protocol::BodyOf<decltype(Body)>::Result>::awaitable,
                "an asynchronous command's body returns asio::awaitable");
  CommandEntry out = protocol::entry<Body>(Mode::async, name, admission, arguments, doc);
  out.serve = &protocol::spawn_task<Body>;
  return out;
}

}  // namespace veltrix_lib::ipc
