// One reading of each source per cycle: inside a scope a source is read once and every
// later reading gets those bytes; without one, every reading goes to the disk.
#include "app/sync/source_reads.hpp"

#include <gtest/gtest.h>

namespace veltrix_lib::sync::scan {
namespace {

TEST(SourceReads, AScopeReadsEachSourceOnceAndForgetsAtItsEnd) {
  int reads = 0;
  std::string on_disk = "first";
  const auto read = [&]() -> SourceRead {
    ++reads;
    return on_disk;
  };
  EXPECT_EQ(read_once("a", read), "first");
  EXPECT_EQ(reads, 1);
  {
    const SourceReadScope cycle;
    EXPECT_EQ(read_once("a", read), "first");
    on_disk = "second";
    {
      const SourceReadScope nested;  // shares the outer readings
      EXPECT_EQ(read_once("a", read), "first");
    }
    EXPECT_EQ(read_once("a", read), "first");
    EXPECT_EQ(read_once("b", read), "second");
    EXPECT_EQ(reads, 3);
  }
  EXPECT_EQ(read_once("a", read), "second");
  EXPECT_EQ(reads, 4);
}

TEST(SourceReads, ARefusalIsKeptLikeBytes) {
  int reads = 0;
  const SourceReadScope cycle;
  const auto refuse = [&]() -> SourceRead {
    ++reads;
    return std::unexpected("The source is not valid UTF-8");
  };
  EXPECT_EQ(read_once("bad", refuse), std::unexpected(std::string("The source is not valid UTF-8")));
  EXPECT_EQ(read_once("bad", refuse), std::unexpected(std::string("The source is not valid UTF-8")));
  EXPECT_EQ(reads, 1);
}

}  // namespace
}  // namespace veltrix_lib::sync::scan
