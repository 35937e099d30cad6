#pragma once
// Files of a folder tree that outside input names (the data folder, the interface's
// files): every path is opened beneath an open root folder and never through a link,
// so a committed symbolic link such as "docs -> ~/.ssh" cannot lead a read or a write
// out of the tree. The kernel's openat2 resolves each path; where a container's
// seccomp filter refuses it (ENOSYS, EPERM), a walk opens one component at a time
// with O_NOFOLLOW beneath the previous one and gives the same answers.
//
// `relative` is a "/"-separated path below the root: "" and "." name the root itself,
// empty and "." components are ignored. A link in any component fails with ELOOP; a
// ".." that would leave the root fails with EXDEV; a NUL byte fails with EINVAL.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include "platform/file_descriptor.hpp"
#include "platform/system_error.hpp"

namespace veltrix::platform {

// Opens `relative` beneath the open folder `root` with `flags` (O_CLOEXEC and O_NOCTTY
// are added; with O_CREAT, `mode` applies). EINTR and EAGAIN are retried.
std::expected<FileDescriptor, SystemError> open_beneath(int root, std::string_view relative, int flags,
                                                        mode_t mode = 0);

// Opens `relative` beneath `root` as `open_beneath` does, but follows the links that
// resolve beneath the root (openat2's RESOLVE_BENEATH alone), so a committed
// "CLAUDE.md -> AGENTS.md" opens AGENTS.md. A link with an absolute target, or one
// whose ".." would leave the root, fails with EXDEV; more than 40 links with ELOOP.
std::expected<FileDescriptor, SystemError> open_beneath_following_links(int root, std::string_view relative,
                                                                        int flags, mode_t mode = 0);

// The status of the entry at `relative` itself (opened O_PATH, so nothing is read and
// a FIFO does not block). A link fails with ELOOP, a missing entry with ENOENT.
std::expected<struct stat, SystemError> stat_beneath(int root, std::string_view relative);

// The whole content of the regular file at `relative`, with its status in `status`
// when given. The file is opened non-blocking, so a FIFO never hangs the caller; a
// folder fails with EISDIR and any other entry that is not a regular file with EINVAL.
std::expected<std::string, SystemError> read_file_beneath(int root, std::string_view relative,
                                                          struct stat* status = nullptr);

// The rest of the open file `fd`, read until its end, with `size_hint` (such as its
// st_size) sizing the first buffer; a file that grew meanwhile is still read whole.
// EINTR is retried. Fails with read's error; the operation is "read".
std::expected<std::string, SystemError> read_to_end(int fd, std::size_t size_hint);

// The same for `fd` open on a regular file of `size` bytes (its st_size): a read that
// returns less than asked is its end, so an unchanged file takes one read call.
std::expected<std::string, SystemError> read_regular_to_end(int fd, std::size_t size);

// Writes all of `bytes` to `fd`, retrying EINTR and short writes. Fails with write's
// error, or EIO when the file accepts no bytes; the operation is "write <operand>".
std::expected<void, SystemError> write_all(int fd, std::string_view bytes, std::string_view operand = {});

// Creates every missing folder of `relative` beneath `root` (mode 0777 less the umask),
// each one beneath the handle of its parent, and answers the innermost folder open.
// An existing component that is not a folder fails with ENOTDIR, a link with ELOOP.
std::expected<FileDescriptor, SystemError> make_folders_beneath(int root, std::string_view relative);

// The folders of `relative` beneath `root`, one descriptor each (read-only, so each
// can be flushed), in path order; `relative` names folders only, plain components
// without "..". With `create`, a missing folder is made (mode 0777 less the umask) and
// counted in `*made` (never reset): the folders made are the last ones of the chain, as
// each one below a made folder is new too. Without it a missing one fails with ENOENT.
// A link fails with ELOOP, any other entry that is not a folder with ENOTDIR, ".." with
// EXDEV. With `skip`, `root` is the folder the first `skip` components of `relative`
// lead to, opened by the caller: only the rest is opened, while an error still names
// `relative`. `new_root`: the caller made `root` just now, so its first folder is made
// before it is opened (same outcome, one call fewer when it is missing).
std::expected<std::vector<FileDescriptor>, SystemError> open_folder_chain_beneath(int root, std::string_view relative,
                                                                                 bool create, std::size_t* made = nullptr,
                                                                                 std::size_t skip = 0,
                                                                                 bool new_root = false);

// For tests: use the component walk even where openat2 works (true), or go back to
// choosing by what the kernel answers (false). Process-wide.
void force_component_walk(bool on);

}  // namespace veltrix::platform
