#include "core/pr/branch.hpp"

namespace veltrix::pr::branch {
namespace {

void trim_dashes(std::string& slug) {
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
}

}  // namespace

std::string title_slug(std::string_view title) {
  std::string slug;
  // Bytes rather than scalars: every byte of a non-ASCII character is a separator,
  // and a run of separators collapses, so the answer is the same.
  for (const char c : title) {
    if (c >= 'A' && c <= 'Z') {
      slug.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug.push_back(c);
    } else if (!slug.empty() && slug.back() != '-') {
      slug.push_back('-');
    }
  }
  trim_dashes(slug);
  if (slug.size() > kMaxSlugLength) {
    slug.resize(kMaxSlugLength);
    trim_dashes(slug);
  }
  return slug;
}

std::string branch_slug(std::string_view user, std::string_view title, std::string_view short_id) {
  std::string name = "veltrix/";
  name += user;
  name += '/';
  const std::string slug = title_slug(title);
  if (!slug.empty()) {
    name += slug;
    name += '-';
  }
  name += short_id;
  return name;
}

}  // namespace veltrix::pr::branch
