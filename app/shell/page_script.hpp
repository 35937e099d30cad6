#pragma once
// The script the window injects at document start into the top frame of every page,
// before any script of the page: it defines `window.__VELTRIX__` (invoke, listen, the
// window operations) and the drag region.
#include <string_view>

namespace veltrix_lib::shell {

// `invoke(name, args = {}, headers = {})` posts the JSON body to
// `veltrix://ipc/<encodeURIComponent(name)>`: a 200 answer resolves with its JSON, a
// 400 answer rejects with its JSON, any other status rejects with an Error.
// `listen(event, handler)` resolves with an unlisten function; the handler gets
// {event, id, payload}. The shell delivers events by calling
// `__VELTRIX__.__deliver(channel, jsonText)`. An element marked
// `data-veltrix-drag-region` (its buttons, links and form fields excepted) moves the
// window on a primary press and toggles maximize on a double click.
extern const std::string_view kPageScript;

// The function body the shell runs to deliver one event: the arguments `channel` and
// `json` arrive as values, never spliced into the source.
inline constexpr std::string_view kDeliverEventBody =
    "if (window.__VELTRIX__) window.__VELTRIX__.__deliver(channel, json);";

}  // namespace veltrix_lib::shell
