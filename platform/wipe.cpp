/*
 * Zeroes the bytes of strings in place. `SecretText` puts its moves and its destruction through
 * the whole-allocation wipe, and its destructor then shows the wiped block to a process-wide
 * witness, if one is set.
 */
#include "platform/wipe.hpp"
#include "platform/wipe_witness.hpp"

#include <string.h>

#include <algorithm>
#include <atomic>

namespace veltrix::platform {
namespace {

// Past the small-string buffer, so the text always sits in a block of its own.
constexpr std::size_t heap_capacity = 32;

std::atomic<testing::WipeWitness> wipe_witness{nullptr};

}  // namespace

void testing::witness_wipes(WipeWitness witness) { wipe_witness.store(witness); }

void wipe_bytes(std::string& bytes) {
  if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
  bytes.clear();
}

void wipe_allocation(std::string& bytes) {
  bytes.resize(bytes.capacity());  // never reallocates: the size only reaches the capacity
  if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
  bytes.clear();
}

SecretText::SecretText(std::string_view text) {
  // Reserved before the copy, so `assign` fills the final block without reallocating.
  text_.reserve(std::max(text.size(), heap_capacity));
  text_.assign(text);
}

SecretText::SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) {
  wipe_allocation(other.text_);
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  // Without this check a self-move would wipe the very text it has to keep.
  if (this != &other) {
    wipe_allocation(text_);
    text_ = std::move(other.text_);
    wipe_allocation(other.text_);
  }
  return *this;
}

SecretText::~SecretText() {
  // Taken before the wipe, which leaves the size at zero.
  const std::size_t size = text_.size();
  wipe_allocation(text_);
  if (const testing::WipeWitness witness = wipe_witness.load()) witness(size, {text_.data(), text_.capacity()});
}

}  // namespace veltrix::platform
