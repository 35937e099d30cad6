#pragma once
// Text whose copies share one immutable buffer: the workspace's text of a file and the
// sync's equal reading of it, or the copies of one plan, hold its bytes once between
// them instead of once each. Reads, compares and prints as the text it holds.
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace veltrix {

class SharedText {
 public:
  SharedText() = default;
  // Implicit, so a record's text member takes a string as it did before it was shared.
  // A builder's spare capacity is let go first: the text is kept, often for the process.
  // A file's reading (a byte or so spare) is kept as it is rather than copied again.
  SharedText(std::string text) {  // NOLINT(google-explicit-constructor)
    if (text.empty()) return;
    if (text.capacity() - text.size() > text.size() / 16) text.shrink_to_fit();
    text_ = std::make_shared<const std::string>(std::move(text));
  }

  const std::string& str() const { return text_ ? *text_ : none(); }
  operator const std::string&() const { return str(); }  // NOLINT(google-explicit-constructor)
  operator std::string_view() const { return str(); }    // NOLINT(google-explicit-constructor)
  std::size_t size() const { return str().size(); }
  bool empty() const { return str().empty(); }
  const char* data() const { return str().data(); }

  // By content; one overload per kind of text, so none is ambiguous.
  friend bool operator==(const SharedText& a, const SharedText& b) { return a.text_ == b.text_ || a.str() == b.str(); }
  friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.str(); }

 private:
  static const std::string& none() {
    static const std::string empty;
    return empty;
  }
  std::shared_ptr<const std::string> text_;  // none for the empty text
};

}  // namespace veltrix
