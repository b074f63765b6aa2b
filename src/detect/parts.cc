#include "detect/parts.h"

#include <algorithm>
#include <utility>

#include "detect/detect_stats.h"
#include "detect/quick.h"
#include "detect/tuning.h"
#include "platform/platform.h"
#include "registry/registry.h"

namespace qirva::detect {

// A run of a path, closed, and the runs before it.
struct Segmenter::Node {
  Run run;
  std::shared_ptr<const Node> before;
};

namespace {

bool is_high(char c) {
  return static_cast<unsigned char>(c) >= 0x80;
}

std::size_t count_high(std::string_view bytes) {
  return static_cast<std::size_t>(
      std::count_if(bytes.begin(), bytes.end(), is_high));
}

}  // namespace

bool same_repair(const Repair& a, const Repair& b) {
  return a.steps == b.steps && a.source == b.source &&
         a.translations[0] == b.translations[0] &&
         a.translations[1] == b.translations[1];
}

Reading read_with(const Reader& reader, std::string_view bytes, double limit) {
  return reader.repair.steps > 0
             ? quick_repaired_reading(reader.repair, bytes, limit)
             : quick_reading(reader.coding, bytes, limit);
}

Segmenter::Segmenter(std::vector<Reader> readers, double change_bits)
    : readers_(std::move(readers)),
      switch_bits_(change_bits),
      cost_(readers_.size(), 0),
      start_line_(readers_.size(), 1),
      start_offset_(readers_.size(), 0),
      history_(readers_.size()),
      texts_(readers_.size()),
      faults_(readers_.size()) {}

Segmenter::~Segmenter() {
  // The nodes of a long path are freed one after another, not by a
  // recursion as deep as the path.
  for (std::shared_ptr<const Node>& h : history_) {
    std::shared_ptr<const Node> node = std::move(h);
    while (node && node.use_count() == 1)
      node = node->before;
  }
}

void Segmenter::set_run_hook(RunHook hook, void* context,
                             std::size_t high_bytes) {
  hook_ = hook;
  hook_context_ = context;
  hook_high_bytes_ = high_bytes;
}

void Segmenter::add(std::string_view bytes) {
  end_ += static_cast<std::int64_t>(bytes.size());
  while (!bytes.empty()) {
    const std::size_t newline = bytes.find('\n');
    const std::size_t take =
        newline == std::string_view::npos ? bytes.size() : newline + 1;
    pending_.append(bytes.data(), take);
    bytes.remove_prefix(take);
    if (newline != std::string_view::npos) {
      flush(true);
    } else if (pending_.size() >= long_line) {
      flush(false);
    }
  }
}

void Segmenter::finish() {
  if (!pending_.empty())
    flush(true);
}

// Passes the line in hand on: whole when it ends, or else as much of it as
// ends before a UTF-8 form could begin, so that no form is cut.
void Segmenter::flush(bool at_end) {
  std::size_t take = pending_.size();
  if (!at_end) {
    while (take > 0 &&
           (static_cast<unsigned char>(pending_[take - 1]) & 0xC0) == 0x80)
      --take;
    if (take > 0)
      --take;  // the byte that may start a form stays too
    if (take == 0)
      take = pending_.size();
  }
  const std::string_view piece(pending_.data(), take);
  const std::size_t high = count_high(piece);
  const double bits_before = hook_bits_;
  const double characters_before = hook_characters_;
  if (high > 0)
    line(piece, pending_continues_);
  if (hook_ != nullptr) {
    // A line that can be judged alone is, without the short lines before
    // it: those may be in another coding, and a run that mixes two reads as
    // no one garbling.
    if (!pending_continues_ && high >= hook_high_bytes_ && !hook_run_.empty()) {
      hook_run_.clear();
      hook_high_ = 0;
      hook_bits_ -= bits_before;
      hook_characters_ -= characters_before;
    }
    hook_run_.append(piece);
    hook_high_ += high;
    const bool line_ends = at_end && pending_.size() == take;
    if (line_ends && hook_high_ >= hook_high_bytes_) {
      const auto best = std::min_element(cost_.begin(), cost_.end());
      hook_(hook_context_, hook_run_, static_cast<int>(best - cost_.begin()),
            hook_characters_ > 0 ? hook_bits_ / hook_characters_ : 0);
      hook_run_.clear();
      hook_high_ = 0;
      hook_bits_ = 0;
      hook_characters_ = 0;
    } else if (hook_high_ == 0 || hook_run_.size() > long_line) {
      hook_run_.clear();
      hook_high_ = 0;
      hook_bits_ = 0;
      hook_characters_ = 0;
    }
  }
  offset_ += static_cast<std::int64_t>(take);
  if (take > 0)
    last_line_ = line_;
  line_has_high_ = line_has_high_ || high > 0;
  if (at_end && pending_.size() == take) {
    if (line_has_high_) {
      last_high_line_ = line_;
      last_high_end_ = offset_;
    }
    line_has_high_ = false;
  }
  pending_.erase(0, take);
  pending_continues_ = !at_end || !pending_.empty();
  if (at_end && pending_.empty())
    ++line_;
}

void Segmenter::line(std::string_view bytes, bool continued) {
  const std::size_t n = readers_.size();
  const std::size_t best = static_cast<std::size_t>(
      std::min_element(cost_.begin(), cost_.end()) - cost_.begin());
  const double switched_cost = cost_[best] + switch_bits_;
  // The best path's run so far, closed before this line: where every
  // reader that changes here comes from.
  std::shared_ptr<const Node> closed;
  std::vector<double>& base = base_;
  std::vector<bool>& switching = switching_;
  base.assign(n, 0);
  switching.assign(n, false);
  for (std::size_t k = 0; k < n; ++k) {
    switching[k] = !continued && cost_[k] > switched_cost;
    base[k] = switching[k] ? switched_cost : cost_[k];
  }
  // Most readers read a line of Russian words in another coding as strings
  // of signs, which its start shows: a reader whose start costs far more
  // than the best reader's start is taken to lose the line, which then goes
  // on as if its cost were more than switch_bits over the best's, without
  // reading the rest.
  std::vector<double>& bits = bits_;
  bits.assign(n, 0);
  complete_.assign(n, false);
  lost_.assign(n, false);
  const std::size_t start = whole_forms(bytes, line_start_bytes);
  const bool race = start < bytes.size();
  bool all_lost = race;
  if (race) {
    const double best_start =
        read_line(best, bytes.substr(0, start), 1e300, false);
    for (std::size_t k = 0; k < n; ++k) {
      if (k == best)
        continue;
      const double limit =
          best_start + base[best] - base[k] + switch_bits_ + start_slack_bits;
      lost_[k] = read_line(k, bytes.substr(0, start), limit, false) > limit;
      all_lost = all_lost && lost_[k];
    }
    // The best reader's cost then matters only against the others'.
    if (all_lost)
      bits[best] = best_start;
  }
  if (!all_lost) {
    // A reader whose cost passes the best's new cost by switch_bits can only
    // be reached by a change from the best at the next line, so its reading
    // may stop there.
    bits[best] = read_line(best, bytes, 1e300, false);
    complete_[best] = true;
  }
  hook_bits_ += bits[best];
  hook_characters_ += static_cast<double>(texts_[best].size());
  const double bound = base[best] + bits[best] + switch_bits_;
  for (std::size_t k = 0; k < n; ++k) {
    if (k == best)
      continue;
    if (lost_[k]) {
      bits[k] = bound - base[k] + 1;
      continue;
    }
    bits[k] = read_line(k, bytes, bound - base[k], true);
    complete_[k] = bits[k] <= bound - base[k];
  }
  if (std::find(switching.begin(), switching.end(), true) != switching.end()) {
    Run run;
    run.first_line = start_line_[best];
    run.last_line = last_high_line_;
    run.offset = start_offset_[best];
    run.length = last_high_end_ - start_offset_[best];
    run.reader = static_cast<int>(best);
    closed = std::make_shared<const Node>(Node{run, history_[best]});
  }
  double least = 1e300;
  for (std::size_t k = 0; k < n; ++k) {
    if (switching[k]) {
      history_[k] = closed;
      // The lines of ASCII since the last run's text start the new run, as
      // the header lines of a mail start its message.
      start_line_[k] = last_high_line_ + 1;
      start_offset_[k] = last_high_end_;
    }
    cost_[k] = base[k] + bits[k];
    least = std::min(least, cost_[k]);
  }
  // Only the differences count: keeping them small keeps them exact in a
  // file of any length.
  for (double& c : cost_)
    c -= least;
}

double Segmenter::read_line(std::size_t k, std::string_view bytes, double limit,
                            bool alike) {
  Text& text = texts_[k];
  text.clear();
  const Reader& reader = readers_[k];
  const int faults =
      reader.repair.steps > 0
          ? quick_repaired_decode(reader.repair, bytes, &text, &scratch_)
          : quick_decode(reader.coding, bytes, &text);
  faults_[k] = faults;
  // Readers that read the line as the same text cost the same: tables that
  // differ only in letters the line does not hold.
  for (std::size_t j = 0; alike && j < texts_.size(); ++j) {
    if (j != k && complete_[j] && faults_[j] == faults && texts_[j] == text)
      return bits_[j];
  }
  const double structure = fault_bits * faults;
  return structure + score_text(text, limit - structure).bits;
}

std::vector<Run> Segmenter::runs() const {
  const std::size_t best = static_cast<std::size_t>(
      std::min_element(cost_.begin(), cost_.end()) - cost_.begin());
  std::vector<Run> out;
  Run last;
  last.first_line = start_line_[best];
  last.last_line = std::max(last_line_, start_line_[best]);
  last.offset = start_offset_[best];
  last.length = end_ - start_offset_[best];
  last.reader = static_cast<int>(best);
  out.push_back(last);
  for (const Node* node = history_[best].get(); node != nullptr;
       node = node->before.get())
    out.push_back(node->run);
  std::reverse(out.begin(), out.end());
  return out;
}

int FileBytes::read(std::int64_t offset, std::size_t size,
                    std::string* out) const {
  out->clear();
  if (offset >= size_)
    return 0;
  size = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(size), size_ - offset));
  if (fd_ < 0) {
    out->assign(memory_.substr(static_cast<std::size_t>(offset), size));
    return 0;
  }
  return platform::read_at(fd_, offset, size, out);
}

namespace {

// The readers of the first pass: every coding with lines, the commoner first.
std::vector<Reader> coding_readers() {
  std::vector<Reader> readers;
  for (int n : source_codings_by_rank()) {
    if (has_lines(n))
      readers.push_back(Reader{n, Repair{}});
  }
  return readers;
}

// Looks for the chains of wrong conversions that runs of lines went
// through, on the runs that read as garbled text where the best path is.
struct ChainSearch {
  Transcoder* transcoder = nullptr;
  const std::vector<Reader>* readers = nullptr;
  std::vector<Repair> found;
  int searches_left = chain_searches;
  int cheap_searches_left = cheap_chain_searches;
  Text text;
  std::string scratch;

  // Whether the reader reads lines as text that looks garbled (which needs
  // no score).
  bool garbled(const Reader& reader, std::string_view lines) {
    text.clear();
    if (reader.repair.steps > 0)
      quick_repaired_decode(reader.repair, lines, &text, &scratch);
    else
      quick_decode(reader.coding, lines, &text);
    return is_implausible(weigh_evidence(text));
  }

  static void on_run(void* context, std::string_view lines, int reader,
                     double bits_per_character) {
    auto* self = static_cast<ChainSearch*>(context);
    // Clean Russian text costs 3 to 5 bits a character; most garbled text,
    // whose letters are signs and letters of other alphabets, far more. Of
    // runs that cost less, which are mostly clean text with an odd word, a
    // few are searched: a garbling that changes only the capitals.
    const bool costly = bits_per_character >= garbled_character_bits;
    int& left = costly ? self->searches_left : self->cheap_searches_left;
    if (left == 0 ||
        self->found.size() >= static_cast<std::size_t>(most_chains))
      return;
    if (!self->garbled(Reader{(*self->readers)[reader]}, lines))
      return;
    for (const Repair& r : self->found) {
      if (!self->garbled(Reader{r.source, r}, lines))
        return;
    }
    --left;
    const Evaluation e = evaluate(*self->transcoder, lines, true, false);
    const Repair repair = find_repair(*self->transcoder, e);
    if (repair.steps == 0)
      return;
    for (const Repair& r : self->found) {
      if (same_repair(r, repair))
        return;
    }
    self->found.push_back(repair);
  }
};

int segment(const FileBytes& file, Segmenter* segmenter) {
  std::string block;
  for (std::int64_t at = 0; at < file.size();) {
    if (int err = file.read(at, read_block * 16, &block); err != 0)
      return err;
    if (block.empty())
      break;
    segmenter->add(block);
    at += static_cast<std::int64_t>(block.size());
  }
  segmenter->finish();
  return 0;
}

}  // namespace

int find_runs(Transcoder& transcoder, const FileBytes& file,
              const std::vector<Repair>& known, std::vector<Reader>* readers,
              std::vector<Run>* runs) {
  *readers = coding_readers();
  ChainSearch search;
  search.transcoder = &transcoder;
  search.readers = readers;
  search.found = known;
  {
    Segmenter first(*readers, switch_bits);
    first.set_run_hook(&ChainSearch::on_run, &search, chain_run_high_bytes);
    if (int err = segment(file, &first); err != 0)
      return err;
    *runs = first.runs();
  }
  if (search.found.empty())
    return 0;
  for (const Repair& r : search.found)
    readers->push_back(Reader{r.source, r});
  Segmenter second(*readers, switch_bits);
  if (int err = segment(file, &second); err != 0)
    return err;
  *runs = second.runs();
  return 0;
}

std::size_t differing_characters(const Text& a, const Text& b) {
  std::size_t n = 0;
  if (a.size() == b.size()) {
    for (std::size_t i = 0; i < a.size(); ++i)
      n += a[i] != b[i] ? 1 : 0;
    return n;
  }
  for (char16_t c : b)
    n += c >= 0x80 ? 1 : 0;
  return n;
}

bool reads_apart(std::string_view bytes, const Reader& own,
                 const Reader& other) {
  const Reading mine = read_with(own, bytes);
  const Reading theirs = read_with(other, bytes);
  const double gain = theirs.bits() - mine.bits();
  // A chain of wrong conversions garbles every letter it passes through
  // a wrong table: one that changes a word or two of a run (a name in
  // another alphabet) is no repair of it.
  if (own.repair.steps > 0 && differing_characters(theirs.text, mine.text) <
                                  static_cast<std::size_t>(repaired_characters))
    return false;
  if (mine.text == theirs.text || gain < part_bits ||
      gain < part_gain_bits * static_cast<double>(
                                  differing_characters(theirs.text, mine.text)))
    return false;
  // Text that is plausible in the other reading (signs outside the words,
  // letters that Russian writes together) is text in its coding, however
  // much cheaper this reading is. What makes the other reading implausible
  // must be in what it reads otherwise: an acronym or a Latin name that both
  // readings share is no evidence.
  if (theirs.structure_bits > mine.structure_bits)
    return true;
  const Evidence e = weigh_evidence(theirs.text);
  const Evidence as_own = weigh_evidence(mine.text);
  if (marks_of(e) > marks_of(as_own))
    return true;
  // Letters that cost somewhat more than Russian letters do are no evidence
  // in a line or two, where a rare word costs as much: a short run needs
  // letters that cost far more, as a byte table's letters read in another do.
  const double per_letter =
      e.letters > 0 ? static_cast<double>(e.letter_cost) /
                          (detect_cost_scale * static_cast<double>(e.letters))
                    : 0;
  return e.letters >= costly_letters ? letters_implausible(e)
                                     : per_letter >= short_letter_bits;
}

}  // namespace qirva::detect
