#pragma once
// Lookups of ascending keys in one ordered map, each going on from where the last one
// stopped: a walk of sorted keys over a map of like size compares a few keys per step
// instead of searching the whole map each time. A far or backward step searches.
#include <cstddef>
#include <iterator>

namespace veltrix_lib::sync {

template <class Map>
class OrderedSeek {
 public:
  explicit OrderedSeek(const Map& map) : map_(&map), at_(map.begin()) {}

  // What `map.find(key)` answers, for keys in any order.
  typename Map::const_iterator find(const typename Map::key_type& key) {
    // Every entry before `at_` sorts below the key last asked.
    if (at_ != map_->begin() && !(std::prev(at_)->first < key)) {
      at_ = map_->lower_bound(key);
    } else {
      for (std::size_t steps = 0; at_ != map_->end() && at_->first < key; ++at_) {
        if (++steps > kSteps) {
          at_ = map_->lower_bound(key);
          break;
        }
      }
    }
    return at_ != map_->end() && at_->first == key ? at_ : map_->end();
  }

 private:
  static constexpr std::size_t kSteps = 8;
  const Map* map_;
  typename Map::const_iterator at_;
};

}  // namespace veltrix_lib::sync
