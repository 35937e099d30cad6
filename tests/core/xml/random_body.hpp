#pragma once
// Random markdown bodies with tags: prose and nested elements, with now and then a
// piece of noise (a stray end tag, an unclosed reference or tag, a foreign end
// name) that reaches the reader's other branches. Deterministic for a given seed.
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace veltrix::xml::testing {

class RandomBodies {
 public:
  explicit RandomBodies(unsigned seed) : random_(seed) {}

  std::string next() {
    std::string body;
    for (int n = below(5); n > 0; --n) {
      prose(body);
      element(body, 0);
    }
    prose(body);
    return body;
  }

 private:
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  template <std::size_t N>
  std::string_view any(const std::string_view (&options)[N]) {
    return options[static_cast<std::size_t>(below(static_cast<int>(N)))];
  }

  void prose(std::string& out) {
    static constexpr std::string_view kProse[] = {
        "text", " ", "\n", "\r\n", "&amp;", "&#38;", ";", ">", "/", "\"", "'", "-->", "]]>",
        "<!-- <a> -->", "<![CDATA[ <a> & ]]>", "<!DOCTYPE x [<!E>]>", "<?pi ?>",
        "\xC3\xA9", "\xE2\x82\xAC", "\xFF"};
    for (int n = below(4); n > 0; --n) out.append(below(100) < 4 ? noise() : any(kProse));
  }

  std::string_view noise() {
    static constexpr std::string_view kNoise[] = {"&", "<", "< ", "<!--", "<![CDATA[", "<?",
                                                  "</a>", "</q>", "<a>", "<b k=\"", "<x"};
    return any(kNoise);
  }

  void element(std::string& out, int depth) {
    static constexpr std::string_view kNames[] = {"a", "b", "ns:d", "rule"};
    static constexpr std::string_view kAttributes[] = {"", " k=\"1>2\"", " x='y'", "\t"};
    const std::string name(any(kNames));
    out += "<" + name + std::string(any(kAttributes));
    if (below(5) == 0) {
      out += "/>";
      return;
    }
    out += ">";
    for (int n = depth < 4 ? below(4) : 0; n > 0; --n) {
      prose(out);
      element(out, depth + 1);
    }
    prose(out);
    out += "</" + name + (below(6) == 0 ? " >" : ">");
  }

  std::mt19937 random_;
};

}  // namespace veltrix::xml::testing
