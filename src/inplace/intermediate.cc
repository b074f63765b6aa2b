/*
 * Keeps the state of the one intermediate file in a global that the termination hook reads.
 * IntermediateGuard sets and clears that state with the termination signals blocked, so the hook
 * finds either a whole file or none. The only_copy mark decides the file's fate: while it is set,
 * the hook prints the prepared message and release() leaves the file on disk; otherwise both
 * remove it. The message must therefore be ready before the mark is set.
 */
#include "inplace/intermediate.h"

#include <cstring>

#include "platform/platform.h"

namespace qirva {

IntermediateFile intermediate;

namespace {

constexpr char interrupted[] = "Interrupted: ";

// Runs in signal context: only async-signal-safe calls. The process then
// ends by the same signal, and the shell sees 128 + its number.
void on_termination() {
  if (intermediate.exists) {
    if (intermediate.only_copy) {
      platform::write_error_now(interrupted, sizeof interrupted - 1);
      platform::write_error_now(
          intermediate.kept_message,
          static_cast<std::size_t>(intermediate.kept_message_length));
    } else {
      platform::remove_file(intermediate.name);
    }
  }
}

}  // namespace

void install_signal_handlers() {
  platform::install_termination_hook(on_termination);
}

FatalSignalsBlocked::FatalSignalsBlocked(bool block) : blocked_(block) {
  if (block)
    platform::block_termination(&saved_);
}

FatalSignalsBlocked::~FatalSignalsBlocked() {
  if (blocked_)
    platform::restore_termination(saved_);
}

int create_text_file(char (&name)[sizeof "qirvaXXXXXX"], int* fd) {
  std::memcpy(name, "qirvaXXXXXX", sizeof name);
  return platform::create_unique_file(name, fd);
}

int IntermediateGuard::create() {
  // The handler must never see a half-made name, nor miss a file that exists.
  const FatalSignalsBlocked blocked;
  int fd = -1;
  if (int err = create_text_file(intermediate.name, &fd); err != 0)
    return err;
  intermediate.fd = fd;
  intermediate.exists = 1;
  // Set only on success, so after a failed create release() returns at once and touches nothing.
  owned_ = true;
  return 0;
}

void IntermediateGuard::release() {
  if (!owned_)
    return;
  owned_ = false;
  const FatalSignalsBlocked blocked;
  if (intermediate.exists && intermediate.only_copy == 0)
    platform::remove_file(intermediate.name);
  // Cleared even when the file stays on disk; from here on the hook neither removes it nor prints
  // the message. The mark may be cleared only after the test above has read it.
  intermediate.exists = 0;
  if (intermediate.fd >= 0)
    platform::close_file(intermediate.fd);
  intermediate.fd = -1;
  intermediate.only_copy = 0;
}

int sync_file_data(int fd) {
  return platform::sync_data(fd);
}

int sync_intermediate() {
  if (int err = sync_file_data(intermediate.fd); err != 0)
    return err;
  // The bytes are of no use after a power failure if the name is lost.
  return platform::sync_current_directory();
}

// Both passes share one descriptor: without this the encode pass would start reading where the
// decode pass stopped writing, at the end.
int rewind_intermediate() {
  return platform::rewind_file(intermediate.fd);
}

void prepare_kept_message(const char* kept_name, const char* translation) {
  static_assert(sizeof intermediate.kept_message > 4 * 4096 + 100);
  const char* parts[] = {"the text is kept in ", kept_name, "; translation ",
                         translation, " converts it\n"};
  std::size_t length = 0;
  for (const char* part : parts) {
    std::size_t n = std::strlen(part);
    // An overlong part is cut, keeping one byte for the null: with 90 of 100 bytes filled, a part
    // of 30 shrinks to 9.
    if (length + n >= sizeof intermediate.kept_message)
      n = sizeof intermediate.kept_message - 1 - length;
    std::memcpy(intermediate.kept_message + length, part, n);
    length += n;
  }
  intermediate.kept_message[length] = '\0';
  intermediate.kept_message_length = static_cast<int>(length);
}

void set_only_copy(bool only) {
  intermediate.only_copy = only ? 1 : 0;
}

}  // namespace qirva
