/*
 * Reading takes two steps: the body is scanned for markers and their byte offsets, then a reader
 * walks that list once, giving each opening marker the text up to the next marker and turning
 * leftover text into blocks. The steps share views into the caller's body, and payloads are copied
 * into strings when a block is built. Writing is one loop that emits the same marker syntax, with
 * line breaks placed so that reading strips them again.
 */
#include "core/parser/blocks.hpp"

#include <optional>

#include "platform/unicode.hpp"

namespace veltrix::parser::blocks {
namespace {

using model::BlockType;
using model::FlowBlock;

// `header` is a view into the scanned body, so a marker is usable only while that text lives.
struct Marker {
  bool opening = false;
  std::size_t start = 0;   // the "<!--"
  std::size_t end = 0;     // just after the "-->"
  std::string_view header;  // opening markers: the text after "block:"
};

std::vector<Marker> collect_markers(std::string_view body) {
  std::vector<Marker> markers;
  std::size_t pos = 0;
  while (true) {
    std::size_t open = body.find("<!--", pos);
    if (open == std::string_view::npos) break;
    // Searching from `open + 4` keeps the opening dashes from counting as closing ones: in `<!-->`
    // the "-->" at offset 2 is not taken.
    std::size_t close = body.find("-->", open + 4);
    if (close == std::string_view::npos) break;
    std::string_view content = platform::trim_white_space(body.substr(open + 4, close - open - 4));
    // Moves on for ordinary comments too; they yield no marker and so stay part of the surrounding
    // text.
    pos = close + 3;
    if (content.starts_with("block:"))
      markers.push_back({true, open, pos, platform::trim_white_space(content.substr(6))});
    else if (content == "/block")
      markers.push_back({false, open, pos, {}});
  }
  return markers;
}

// Splits at runs of Unicode White_Space.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t pos = 0;
  std::optional<std::size_t> token_start;
  while (pos < text.size()) {
    std::size_t at = pos;
    auto scalar = platform::next_scalar(text, pos);
    // Bytes that do not decode count as non-white and stay inside their token.
    bool white = scalar && platform::is_white_space(*scalar);
    if (white && token_start) {
      tokens.push_back(text.substr(*token_start, at - *token_start));
      token_start.reset();
    } else if (!white && !token_start) {
      token_start = at;
    }
  }
  if (token_start) tokens.push_back(text.substr(*token_start));
  return tokens;
}

struct Header {
  std::string_view type;
  std::vector<std::pair<std::string_view, std::string_view>> attributes;

  // The first occurrence of `key`, or none.
  std::optional<std::string_view> get(std::string_view key) const {
    for (const auto& [k, v] : attributes)
      if (k == key) return v;
    return std::nullopt;
  }
};

// Tokens are cut before quotes are looked at, so white space ends a value even between quotes. An
// empty header leaves the type empty, which `add_block` then looks up like any other name.
Header parse_header(std::string_view header) {
  Header parsed;
  auto tokens = split_white_space(header);
  if (tokens.empty()) return parsed;
  parsed.type = tokens.front();
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    // Only the first '=' separates, so `key=a=b` gives the value `a=b`.
    std::size_t eq = tokens[i].find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view value = tokens[i].substr(eq + 1);
    // The size check keeps a lone `"` from matching as both opening and closing quote.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    parsed.attributes.emplace_back(tokens[i].substr(0, eq), value);
  }
  return parsed;
}

// Undoes the single breaks `render_blocks` puts around a payload: "\n\na\n" becomes "\na". "\r\n"
// is tested first so that no '\r' is left at the end.
std::string_view without_one_line_break(std::string_view text) {
  if (text.starts_with("\r\n"))
    text.remove_prefix(2);
  else if (text.starts_with('\n'))
    text.remove_prefix(1);
  if (text.ends_with("\r\n"))
    text.remove_suffix(2);
  else if (text.ends_with('\n'))
    text.remove_suffix(1);
  return text;
}

FlowBlock rich_text(std::string_view text) {
  FlowBlock block;
  block.type = BlockType::RichText;
  block.payload = std::string(without_one_line_break(text));
  return block;
}

// Good for one `run()`, which moves the collected blocks out.
class BodyReader {
 public:
  explicit BodyReader(std::string_view body) : body_(body) {}

  std::expected<std::vector<FlowBlock>, FrontmatterError> run() {
    auto markers = collect_markers(body_);
    std::size_t covered = 0;  // text before this offset belongs to a block or a marker
    for (std::size_t i = 0; i < markers.size(); ++i) {
      const Marker& marker = markers[i];
      keep_loose_text(covered, marker.start);
      if (!marker.opening) {  // a closing marker no block claimed
        covered = marker.end;
        continue;
      }
      std::size_t text_end = body_.size();
      covered = body_.size();
      if (i + 1 < markers.size()) {
        const Marker& next = markers[i + 1];
        text_end = next.start;
        // An opening marker ends this block but is left for the next round; a closing one is
        // consumed here, hence the extra `++i`. With A, B, `/block`, A's text stops at B and B
        // takes the closing marker.
        covered = next.opening ? next.start : next.end;
        if (!next.opening) ++i;
      }
      std::string_view text = body_.substr(marker.end, text_end - marker.end);
      if (auto added = add_block(marker.header, text); !added) return std::unexpected(added.error());
    }
    keep_loose_text(covered, body_.size());
    return std::move(blocks_);
  }

 private:
  // Text that lies in no block: kept as a rich_text block unless it is blank.
  void keep_loose_text(std::size_t from, std::size_t to) {
    if (to <= from) return;
    std::string_view text = body_.substr(from, to - from);
    if (!platform::is_blank(text)) blocks_.push_back(rich_text(text));
  }

  std::expected<void, FrontmatterError> add_block(std::string_view header_text, std::string_view text) {
    Header header = parse_header(header_text);
    auto type = model::block_type_from_name(header.type);
    if (!type) return std::unexpected(FrontmatterError::unknown_block_type(std::string(header.type)));
    FlowBlock block;
    if (*type == BlockType::RichText) {
      block = rich_text(text);
    } else {
      block.type = *type;
      // A missing payload attribute gives an empty payload, not an error.
      block.payload = std::string(header.get(model::payload_key(*type)).value_or(""));
    }
    // Only the exact text `true`, bare or quoted, sets a flag; `True` or `1` leaves it false.
    block.linked_to_prev = header.get("linked_to_prev") == "true";
    block.optional = header.get("optional") == "true";
    blocks_.push_back(std::move(block));
    // A reference block carries no text: what was written after its marker is kept
    // as a block of its own.
    if (*type != BlockType::RichText && !platform::is_blank(text)) blocks_.push_back(rich_text(text));
    return {};
  }

  std::string_view body_;
  std::vector<FlowBlock> blocks_;
};

}  // namespace

std::expected<std::vector<FlowBlock>, FrontmatterError> parse_blocks(std::string_view body) {
  return BodyReader(body).run();
}

std::string render_blocks(const std::vector<FlowBlock>& blocks) {
  std::string out;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const FlowBlock& block = blocks[i];
    // The later block's flag picks the separator, so on the first block it shows only as an
    // attribute.
    if (i > 0) out += block.linked_to_prev ? "\n" : "\n\n";
    out += "<!-- block: ";
    out += model::block_type_name(block.type);
    if (block.type != BlockType::RichText) {
      out += ' ';
      out += model::payload_key(block.type);
      out += '=';
      out += block.payload;
    }
    if (block.linked_to_prev) out += " linked_to_prev=true";
    if (block.optional) out += " optional=true";
    out += " -->";
    if (block.type == BlockType::RichText) {
      out += '\n';
      // An empty payload gets one line break between its markers, not two, and so reads back as
      // empty.
      if (!block.payload.empty()) {
        out += block.payload;
        out += '\n';
      }
      out += "<!-- /block -->";
    }
  }
  return out;
}

}  // namespace veltrix::parser::blocks
