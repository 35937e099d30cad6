#include "support/fetch_fixture.hpp"

#include "support/fake_git.hpp"
#include "support/temp_dir.hpp"

namespace veltrix::testing {

FetchFixture::FetchFixture(const std::map<std::string, std::string>& files) {
  clone_ = repos_.published_clone(files, "data");
  bare_ = repos_.root() / "data-origin.git";
  upstream_ = repos_.clone(bare_, "upstream");
  repos_.git(clone_, {"remote", "set-url", "origin", std::string(origin_url)});
  write_file(repos_.root() / "origin-path", bare_.string());
  bin_ = write_fetch_wrapper(repos_.root() / "wrapper", origin_url, repos_.root() / "origin-path");
}

void FetchFixture::advance_origin(const std::map<std::string, std::string>& files,
                                  const std::string& message) const {
  // Catches up with whatever reached main since the last call, or the push below could be refused
  // as not a fast-forward.
  repos_.git(upstream_, {"pull", "--quiet", "--ff-only", "origin", "main"});
  repos_.commit(upstream_, files, message);
  repos_.git(upstream_, {"push", "--quiet", "origin", "main"});
}

void FetchFixture::remove_from_origin(const std::vector<std::string>& paths, const std::string& message) const {
  repos_.git(upstream_, {"pull", "--quiet", "--ff-only", "origin", "main"});
  std::vector<std::string> args{"rm", "--quiet", "--"};
  args.insert(args.end(), paths.begin(), paths.end());
  repos_.git(upstream_, args);
  repos_.git(upstream_, {"commit", "--quiet", "-m", message});
  repos_.git(upstream_, {"push", "--quiet", "origin", "main"});
}

platform::Environment FetchFixture::environment() const {
  platform::Environment environment = without_identity(repos_.environment());
  // The wrapper's own folder holds no `cat`, so the system folders must stay on PATH behind it.
  environment.set("PATH", bin_.string() + ":/usr/bin:/bin");
  return environment;
}

// With `git -C /x fetch origin`, -C sets `skip`, /x is passed over and `fetch` becomes `sub`. The
// real git then runs with the URL mapping put before the original arguments. Its absolute path
// keeps the script from calling itself, and `exec` hands git's exit status straight to the caller.
std::filesystem::path write_fetch_wrapper(const std::filesystem::path& folder, std::string_view origin_url,
                                          const std::filesystem::path& bare_file) {
  // The subcommand is the first word that is no option and no "-c"/"-C" value.
  return write_fake_git(folder,
                        "sub=; skip=0\n"
                        "for a in \"$@\"; do\n"
                        "  if [ $skip = 1 ]; then skip=0; continue; fi\n"
                        "  case \"$a\" in -c|-C) skip=1 ;; -*) ;; *) sub=$a; break ;; esac\n"
                        "done\n"
                        "case \"$sub\" in fetch|pull)\n"
                        "  bare=$(cat '" + bare_file.string() + "' 2>/dev/null)\n"
                        "  [ -n \"$bare\" ] && exec /usr/bin/git -c \"url.file://$bare.insteadOf=" +
                            std::string(origin_url) + "\" \"$@\" ;;\n"
                        "esac\n"
                        "exec /usr/bin/git \"$@\"");
}

platform::Environment without_identity(platform::Environment environment) {
  for (std::string_view name : {"GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_AUTHOR_DATE",
                                "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL", "GIT_COMMITTER_DATE",
                                "EMAIL"}) {
    environment.remove(name);
  }
  return environment;
}

}  // namespace veltrix::testing
