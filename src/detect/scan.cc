#include "detect/scan.h"

#include <algorithm>

#include "detect/tuning.h"
#include "platform/platform.h"

namespace qirva::detect {

namespace {

// The first up to size bytes of run, cut after the last line end in them,
// else after the last space, else at size: the context after a stretch.
std::string_view head_of(std::string_view run, std::size_t size) {
  std::string_view head = run.substr(0, size);
  if (head.size() < run.size()) {
    std::size_t cut = head.rfind('\n');
    if (cut == std::string_view::npos)
      cut = head.rfind(' ');
    if (cut != std::string_view::npos)
      head = head.substr(0, cut + 1);
  }
  return head;
}

// The last up to size bytes of run, from after the first line end in the
// last size + 1 of them (so that a line starting just there is kept whole),
// else after the first space: the context before a stretch.
std::string_view tail_of(std::string_view run, std::size_t size) {
  std::string_view tail =
      run.substr(run.size() - std::min(run.size(), size + 1));
  std::size_t cut = tail.find('\n');
  if (cut == std::string_view::npos)
    cut = tail.find(' ');
  if (cut != std::string_view::npos)
    return tail.substr(cut + 1);
  return tail.substr(tail.size() - std::min(tail.size(), size));
}

// read and pread, again after an interruption: 0 with the count in *got, or
// the errno value of the failed call.
int read_retry(int fd, char* to, std::size_t size, std::size_t* got) {
  int err = 0;
  const std::ptrdiff_t n = platform::read_once(fd, to, size, &err);
  *got = n > 0 ? static_cast<std::size_t>(n) : 0;
  return n < 0 ? err : 0;
}

int pread_retry(int fd, char* to, std::size_t size, std::int64_t offset,
                std::size_t* got) {
  int err = 0;
  const std::ptrdiff_t n = platform::read_once_at(fd, to, size, offset, &err);
  *got = n > 0 ? static_cast<std::size_t>(n) : 0;
  return n < 0 ? err : 0;
}

}  // namespace

bool is_printable_ascii(unsigned char b) {
  return (b >= 0x20 && b <= 0x7E) || b == '\t' || b == '\n' || b == '\r' ||
         b == '\f';
}

std::size_t first_non_ascii(const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (!is_printable_ascii(static_cast<unsigned char>(bytes[i])))
      return i;
  }
  return std::string::npos;
}

bool is_high_byte(unsigned char b) {
  return b >= 0x80;
}

bool is_control_byte(unsigned char b) {
  return b < 0x80 && !is_printable_ascii(b);
}

Gatherer::Gatherer(Filter filter, std::size_t size) : limit(size) {
  for (std::size_t b = 0; b < interesting.size(); ++b)
    interesting[b] = filter(static_cast<unsigned char>(b));
}

void Gatherer::add(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && !full()) {
    std::size_t j = i;
    while (j < bytes.size() &&
           !interesting[static_cast<unsigned char>(bytes[j])])
      ++j;
    if (j > i)
      add_run(bytes.substr(i, j - i));
    if (j == bytes.size())
      break;
    // A byte of interest: the run before it is its context, all of it or
    // its end.
    out += eliding ? tail_of(run, context_bytes) : std::string_view(run);
    run.clear();
    eliding = false;
    out += bytes[j];
    seen = true;
    any = true;
    i = j + 1;
  }
}

void Gatherer::add_run(std::string_view bytes) {
  if (!eliding && run.size() + bytes.size() <= long_run) {
    run += bytes;
    return;
  }
  run += bytes;
  if (!eliding) {
    // Too long to keep: the context after the stretch before it goes now,
    // the end of the run stays in hand as the context of the next one.
    if (seen)
      out += head_of(run, context_bytes);
    if (out.empty())
      lead_dropped = true;
    eliding = true;
    dropped = true;
  }
  if (run.size() > context_bytes + 1)
    run.erase(0, run.size() - context_bytes - 1);
}

void Gatherer::end_run() {
  if (seen && !eliding)
    out += run;
  else if (!run.empty())
    dropped = true;
  if (out.empty() && !run.empty())
    lead_dropped = true;
  run.clear();
  eliding = false;
}

void Gatherer::gap() {
  if (full())
    return;
  end_run();
  seen = false;
  dropped = true;
}

void Gatherer::finish() {
  if (full())
    return;
  ended = seen && !eliding;
  end_run();
}

Digest Gatherer::digest() const {
  Digest d;
  d.bytes = out;
  d.from_start = !lead_dropped && !out.empty();
  d.to_end = ended && !full();
  d.all = !dropped && ended;
  return d;
}

Scanner::Scanner(int descriptor) : fd(descriptor) {
  const platform::FileId file = platform::file_id(fd);
  if (file.regular) {
    regular = true;
    file_size = file.size;
  }
}

int Scanner::read_more(std::size_t size) {
  while (bytes.size() < size) {
    std::size_t old = bytes.size();
    bytes.resize(size);
    std::size_t got = 0;
    int err = read_retry(fd, bytes.data() + old, size - old, &got);
    if (err != 0) {
      bytes.resize(old);
      return err;
    }
    bytes.resize(old + got);
    consumed += static_cast<std::int64_t>(got);
    if (got == 0) {
      reaches_end = true;
      break;
    }
  }
  return 0;
}

int Scanner::read_start(std::size_t size) {
  if (int err = read_more(size); err != 0)
    return err;
  // A full window of a regular file may still end exactly at its end.
  if (!reaches_end && regular && consumed >= file_size) {
    char probe;
    std::size_t got = 0;
    if (int err = read_retry(fd, &probe, 1, &got); err != 0)
      return err;
    if (got == 0) {
      reaches_end = true;
    } else {
      bytes.push_back(probe);
      ++consumed;
    }
  }
  return 0;
}

int Scanner::read_on(Gatherer* gatherer) {
  if (reaches_end || gatherer->full())
    return 0;
  return regular ? read_on_in_file(gatherer) : read_on_in_stream(gatherer);
}

int Scanner::read_on_in_file(Gatherer* gatherer) {
  // Sequentially through the first MiBs, then evenly spaced samples.
  std::string block(read_block, '\0');
  std::int64_t at = static_cast<std::int64_t>(bytes.size());
  std::int64_t stop = std::min(file_size, sequential_limit);
  while (at < stop && !gatherer->full()) {
    std::size_t got = 0;
    if (int err = pread_retry(fd, block.data(), read_block, at, &got); err != 0)
      return err;
    if (got == 0)
      break;
    gatherer->add(std::string_view(block.data(), got));
    at += static_cast<std::int64_t>(got);
  }
  if (gatherer->full())
    return 0;
  if (at >= file_size) {
    gatherer->finish();
    return 0;
  }
  const std::int64_t sample = static_cast<std::int64_t>(sample_bytes);
  std::int64_t rest = file_size - at;
  std::int64_t last = -1;
  for (int i = 0; i <= sampled_blocks && !gatherer->full(); ++i) {
    // The last sample ends at the end of the file exactly: text that a
    // program appended to an ASCII log is often there.
    std::int64_t offset = i == sampled_blocks
                              ? file_size - sample
                              : at + (rest - sample) / sampled_blocks * i;
    offset = std::max(offset, std::max(at, last));
    if (offset >= file_size)
      break;
    std::size_t got = 0;
    if (int err = pread_retry(fd, block.data(), sample_bytes, offset, &got);
        err != 0)
      return err;
    const bool to_end = offset + static_cast<std::int64_t>(got) >= file_size;
    last = offset + static_cast<std::int64_t>(got);
    // A sample starts and ends on a seven-bit byte, so that no form is cut
    // at its edges, save at the end of the file.
    std::string_view piece(block.data(), got);
    std::size_t from = 0;
    while (from < piece.size() &&
           is_high_byte(static_cast<unsigned char>(piece[from])))
      ++from;
    piece.remove_prefix(std::min(piece.size(), from + 1));
    if (!to_end) {
      std::size_t end = piece.size();
      while (end > 0 &&
             is_high_byte(static_cast<unsigned char>(piece[end - 1])))
        --end;
      piece = piece.substr(0, end);
    }
    gatherer->gap();
    gatherer->add(piece);
    if (to_end)
      gatherer->finish();
  }
  return 0;
}

int Scanner::read_on_in_stream(Gatherer* gatherer) {
  std::string block(read_block, '\0');
  std::int64_t found_at = -1;
  while (!gatherer->full()) {
    // Past the first byte of interest, some MiBs more at most.
    if (found_at >= 0 && consumed - found_at >= sequential_limit)
      return 0;
    std::size_t got = 0;
    if (int err = read_retry(fd, block.data(), read_block, &got); err != 0)
      return err;
    if (got == 0) {
      reaches_end = true;
      gatherer->finish();
      return 0;
    }
    gatherer->add(std::string_view(block.data(), got));
    consumed += static_cast<std::int64_t>(got);
    if (found_at < 0 && gatherer->found())
      found_at = consumed;
  }
  return 0;
}

}  // namespace qirva::detect
