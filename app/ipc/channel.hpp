#pragma once
// A progress channel argument: the page picks a `u32` id, listens on "progress:<id>" and
// sends the id; every message the command sends goes through the application's event
// sink on that channel, in order, before the command answers. Described for the
// bindings as the shell's generic `Channel` bound to the payload; the interface's
// runtime defines that type, so its entry carries no definition.
#include <cstdint>
#include <expected>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "app/lib/app.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::ipc {

inline constexpr std::string_view kChannelModule = "veltrix_lib::ipc";
inline constexpr std::string_view kChannelPath = "veltrix_lib::ipc::Channel";

template <class T>
struct Channel {
  std::uint32_t id = 0;

  std::string name() const { return "progress:" + std::to_string(id); }
  // Sends one message; the sink's failure is handed back.
  std::expected<void, std::string> send(const lib::App& app, const T& message) const {
    return app.broadcast(name(), veltrix::record::to_json_text(message));
  }
  friend bool operator==(const Channel&, const Channel&) = default;
};

}  // namespace veltrix_lib::ipc

namespace veltrix::record {

template <class T>
struct Codec<veltrix_lib::ipc::Channel<T>> {
  using C = veltrix_lib::ipc::Channel<T>;
  static void write(const C& v, std::string& out) { Codec<std::uint32_t>::write(v.id, out); }
  static json::Value to_value(const C& v) { return Codec<std::uint32_t>::to_value(v.id); }
  static Decoded<C> decode(const Input& in) {
    auto id = Codec<std::uint32_t>::decode(in);
    if (!id) return std::unexpected(std::move(id.error()));
    return C{*id};
  }
  static TypeDesc describe(TypeCollection& c) {
    std::vector<GenericArg> args;
    args.push_back(GenericArg{"T", Box<TypeDesc>(Codec<T>::describe(c))});
    return c.reference(
        std::string(veltrix_lib::ipc::kChannelPath), std::move(args), false,
        [](TypeCollection&, NamedType& t) {
          t.name = "Channel";
          t.module_path = std::string(veltrix_lib::ipc::kChannelModule);
          t.generics.push_back(GenericParam{"T", std::nullopt});
        },
        [](TypeCollection&) { return nothing(); }, SourceLocation::of(std::source_location::current()));
  }
  static void debug(const C& v, std::string& out) { out += "Channel(" + std::to_string(v.id) + ")"; }
};

}  // namespace veltrix::record
