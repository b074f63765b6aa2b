#include "driver/run.h"

#include <cstring>

#include "console/descriptors.h"
#include "console/output.h"
#include "driver/exit_status.h"
#include "driver/report.h"
#include "inplace/intermediate.h"
#include "inplace/source_lock.h"
#include "platform/platform.h"
#include "registry/registry.h"
#include "state/state.h"
#include "streams/block_file.h"

namespace qirva {

namespace {

// The third letter of a translation in each mode, none in mode_none.
char mode_letter(std::int32_t mode) {
  return mode == mode_s ? 's' : mode == mode_u ? 'u' : '\0';
}

std::string shown(const char* name, const char* standard) {
  return name != nullptr ? printable_name(name) : standard;
}

// Opens the destination for writing into *fd, or takes standard output for a
// null name. Returns 0, or the error of the failure. A regular file is cut
// after the open, not by it: the open may wait (for a reader of a FIFO, for
// a lease), and a signal then must find nothing cut.
int open_destination(const char* name, bool only_copy_when_cut, int* fd) {
  if (name == nullptr) {
    *fd = platform::standard_output;
    return 0;
  }
  *fd = platform::open_for_writing(name);
  if (*fd < 0)
    return platform::last_error();
  const platform::FileId file = platform::file_id(*fd);
  if (!file.regular)
    return 0;
  const int err = cut_file(*fd, file.size, only_copy_when_cut);
  if (err != 0) {
    platform::close_file(*fd);
    *fd = -1;
  }
  return err;
}

}  // namespace

std::string encode_failure_text(int write_err, int read_err,
                                const std::string& destination,
                                const char* intermediate_name,
                                const char* kept_name, const char* recovery) {
  std::string text;
  if (write_err != 0) {
    text = "Can't write " + destination + ": " +
           platform::error_text(write_err) + "\n";
  } else {
    text = std::string("Can't read the intermediate file ") +
           intermediate_name + ": " + platform::error_text(read_err) + "\n";
  }
  if (kept_name == nullptr)
    return text;
  text += std::string("The text is kept in ") + kept_name + "; translation " +
          recovery + " converts it\n";
  if (platform::is_out_of_space(write_err)) {
    text +=
        "Converting it needs as much free space again: free some, or write "
        "the result to another file system\n";
  }
  return text;
}

namespace {

// How a step of a run ends: exit_success to go on, or the exit status of the
// run and the message that says why it stops.
struct Outcome {
  int status = exit_success;
  std::string message;
  bool failed() const { return status != exit_success; }
};

// The tail of a message that gives an error as its reason.
std::string because(int err) {
  return std::string(": ") + platform::error_text(err) + "\n";
}

// "Can't write the intermediate file NAME: REASON", or read.
std::string intermediate_failure(const char* what, int err) {
  return std::string("Can't ") + what + " the intermediate file " +
         intermediate.name + because(err);
}

// Prints what the outcome has to tell, once.
void tell(Outcome& outcome) {
  if (!outcome.message.empty())
    report_error("%s", outcome.message.c_str());
  outcome.message.clear();
}

// Closes the source when the run leaves before the decode pass does.
struct SourceClosed {
  SourceClosed() = default;
  ~SourceClosed() { BlockReader.close_read(); }
  SourceClosed(const SourceClosed&) = delete;
  SourceClosed& operator=(const SourceClosed&) = delete;
};

// One conversion, in the steps of its two passes through the intermediate
// file. Each step returns how it ended; the first that fails ends the run,
// and what the run holds goes with the Conversion, by its guards: the
// intermediate file (kept when it holds the only copy) and the source.
class Conversion {
 public:
  Conversion(const Translation& translation, const char* source,
             const char* destination, SourceLock& source_lock)
      : translation_(translation),
        source_(source),
        destination_(destination),
        source_lock_(source_lock),
        recovery_{'0', coding_letter(translation.result),
                  mode_letter(translation.mode), '\0'} {}

  Outcome run() {
    using Step = Outcome (Conversion::*)();
    static constexpr Step steps[] = {
        &Conversion::open_source,          &Conversion::make_intermediate,
        &Conversion::decode_pass,          &Conversion::settle_intermediate,
        &Conversion::open_the_destination, &Conversion::encode_pass,
    };
    for (Step step : steps) {
      Outcome outcome = (this->*step)();
      if (outcome.failed())
        return outcome;
    }
    return {};
  }

 private:
  Outcome open_source();
  Outcome make_intermediate();
  Outcome decode_pass();
  Outcome settle_intermediate();
  Outcome open_the_destination();
  Outcome encode_pass();
  int close_destination();
  std::string encode_failure(int write_err, int read_err) const;
  Outcome finish();

  const Translation& translation_;
  const char* const source_;
  const char* const destination_;
  SourceLock& source_lock_;
  const char recovery_[4];
  FileIdentity source_id_;
  bool in_place_ = false;
  int destination_fd_ = -1;
  std::string kept_name_;
  SourceClosed source_closed_;
  IntermediateGuard intermediate_file_;
};

Outcome Conversion::open_source() {
  if (!BlockReader.open_read(source_))
    return {exit_source, "Can't open " + shown(source_, "") + " for read\n"};
  source_id_ = identify(BlockReader.descriptor());
  if (source_ != nullptr && source_id_.regular)
    source_lock_.take(BlockReader.descriptor(), source_id_,
                      is_same_file(source_id_, destination_));
  return {};
}

Outcome Conversion::make_intermediate() {
  if (int err = intermediate_file_.create(); err != 0)
    return {exit_destination,
            "Can't create the intermediate file in the current directory" +
                because(err)};
  return {};
}

// Decode pass: the source into the intermediate file.
Outcome Conversion::decode_pass() {
  BlockWriter.attach_write(intermediate.fd);
  run_decoder(translation_.source);
  BlockWriter.close_write();
  BlockReader.close_read();
  if (int err = BlockReader.read_error(); err != 0)
    return {exit_source,
            "Can't read " + shown(source_, "standard input") + because(err)};
  return {};
}

// When the destination is the source, opening it cuts the text away, and
// from then on the intermediate file holds the only copy: it must be on disk
// before that, so that a power failure cannot take both.
Outcome Conversion::settle_intermediate() {
  in_place_ = is_same_file(source_id_, destination_);
  if (in_place_)
    source_lock_.make_exclusive();
  int err = BlockWriter.write_error();
  if (err == 0 && in_place_)
    err = sync_intermediate();
  if (err != 0)
    return {exit_destination, intermediate_failure("write", err)};
  err = rewind_intermediate();
  if (err != 0)
    return {exit_destination, intermediate_failure("read", err)};
  return {};
}

// From the open on, the text is only in the intermediate file when the
// destination is the source, or when the destination was cut and the source
// cannot be read again (a pipe, a terminal). Standard output that is the
// source is not cut but written over from its start: it is marked before
// its first byte.
Outcome Conversion::open_the_destination() {
  kept_name_ = kept_file_name();
  prepare_kept_message(kept_name_.c_str(), recovery_);
  if (in_place_ && destination_ == nullptr)
    set_only_copy(true);
  if (open_destination(destination_, in_place_ || !source_id_.regular,
                       &destination_fd_) != 0) {
    set_only_copy(false);
    return {exit_destination,
            "Can't open " + shown(destination_, "") + " for write\n"};
  }
  return {};
}

// Encode pass: the intermediate file into the destination.
Outcome Conversion::encode_pass() {
  BlockReader.attach_read(intermediate.fd);
  BlockWriter.attach_write(destination_fd_);
  run_encoder(translation_.result);
  return finish();
}

// Writes the last block, syncs a destination that is the source, and closes
// the destination. Returns 0, or the error of the first failure.
int Conversion::close_destination() {
  BlockWriter.close_write();
  BlockReader.close_read();
  int err = BlockWriter.write_error();
  if (err == 0 && in_place_)
    err = sync_file_data(destination_fd_);
  if (destination_fd_ != platform::standard_output) {
    const int closed = platform::close_file(destination_fd_);
    if (err == 0)
      err = closed;
  }
  return err;
}

// What a failed encode pass prints; it names the intermediate file as kept
// when the file holds the only copy.
std::string Conversion::encode_failure(int write_err, int read_err) const {
  const bool keep = intermediate.only_copy != 0;
  return encode_failure_text(
      write_err, read_err, shown(destination_, "standard output"),
      intermediate.name, keep ? kept_name_.c_str() : nullptr, recovery_);
}

// The last block, the sync and the close run with the signals blocked while
// the text has no other copy: a signal that comes once every byte is written
// is acted on after the mark is cleared and the file removed, not by keeping
// a file whose text the destination already holds whole. A failure here is
// told before the file is let go and the signals are let in, so that no
// signal can end the run with the text kept and its place untold.
Outcome Conversion::finish() {
  const FatalSignalsBlocked blocked(intermediate.only_copy != 0);
  const int write_err = close_destination();
  const int read_err = BlockReader.read_error();
  Outcome outcome;
  if (write_err != 0 || read_err != 0) {
    outcome = {exit_destination, encode_failure(write_err, read_err)};
    tell(outcome);
  } else {
    set_only_copy(false);
  }
  intermediate_file_.release();
  return outcome;
}

// Runs the conversion; its guards let go of what it holds as it returns.
Outcome convert(const Translation& translation, const char* source,
                const char* destination, SourceLock& source_lock) {
  Conversion conversion(translation, source, destination, source_lock);
  return conversion.run();
}

}  // namespace

// Every run leaves here. The message of a failure comes once the run has let
// go of the intermediate file (an encode pass tells its own before that, see
// finish), and the report of a run that succeeded comes last. The lock on
// the source lasts until the very end.
int run_conversion(const Translation& translation, const char* source,
                   const char* destination) {
  prepare_state(translation.mode);
  reserve_standard_descriptors();
  install_signal_handlers();
  SourceLock source_lock;
  Outcome outcome = convert(translation, source, destination, source_lock);
  tell(outcome);
  if (!outcome.failed())
    write_report(translation.source);
  return outcome.status;
}

}  // namespace qirva
