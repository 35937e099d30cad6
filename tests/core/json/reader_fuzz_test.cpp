// Random and truncated input must give a value or a failure text, never a crash.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

namespace veltrix::json {
namespace {

const std::vector<std::string> kSeeds = {
    R"({"kind":"skill","context":{"kind":"named","slug":"billing"},"slug":"pdf-tools"})",
    R"([1,-2,3.5e-7,true,false,null,"a\"b\\c\u00e9\ud83d\ude00",{"x":[[],{}]}])",
    R"({"_veltrix_store_version":1,"entries":[{"a":"é","b":[0.00001,1e+16]}]})",
};

void check(const std::string& text) {
  auto v = parse(text);
  if (v) {
    // What reads must write and read back to the same tree.
    auto again = parse(write_compact(*v));
    ASSERT_TRUE(again) << text;
    ASSERT_EQ(*again, *v) << text;
  } else {
    ASSERT_FALSE(v.error().message.empty()) << text;
  }
}

TEST(JsonReaderFuzz, TruncatedSeedsNeverCrash) {
  for (const std::string& seed : kSeeds) {
    // The bound includes the full size, so each seed is also tried whole; cuts fall between bytes
    // and can split the two-byte é.
    for (std::size_t n = 0; n <= seed.size(); ++n) check(seed.substr(0, n));
  }
}

TEST(JsonReaderFuzz, MutatedAndRandomInputNeverCrashes) {
  // A constant seed makes the generator give the same numbers on each run, so a failing text can
  // be produced again.
  std::mt19937 rng(20240517);
  const std::string alphabet = "{}[]:,\"\\/ntrufalse0123456789.eE+-u\xc3\xa9\xff\x01 \n";
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    if (round % 2 == 0) {
      text = kSeeds[static_cast<std::size_t>(round) % kSeeds.size()];
      // Seeded rounds are even, so round % 4 is 0 or 2 and a text gets one or three edits.
      const int edits = 1 + round % 4;
      for (int e = 0; e < edits; ++e) {
        // Rebuilt for each edit because the length changes. i may equal the size, which insert
        // takes as an append; erase and overwrite must skip it.
        std::uniform_int_distribution<std::size_t> at(0, text.size());
        const std::size_t i = at(rng);
        switch (rng() % 3) {
          case 0: text.insert(i, 1, alphabet[pick(rng)]); break;
          case 1: if (i < text.size()) text.erase(i, 1); break;
          default: if (i < text.size()) text[i] = alphabet[pick(rng)];
        }
      }
    } else {
      const std::size_t length = rng() % 64;
      for (std::size_t i = 0; i < length; ++i) text += alphabet[pick(rng)];
    }
    check(text);
    // Up to 299 brackets in front take the text to both sides of the 128-level nesting limit.
    check(std::string(rng() % 300, '[') + text);
  }
}

}  // namespace
}  // namespace veltrix::json
