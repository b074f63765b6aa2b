// Throughput of the two passes of a translation on their own: the decoder
// of the source coding, from a file read in whole into memory, and the
// encoder of the result coding, from the intermediate units the decoder
// made, each through the block streams reading memory and writing to
// /dev/null, so that the time is the coder's and the copies of the blocks
// in. What run_bench.py measures beyond the floor is what these passes cost.
// Prints MB/s of the source bytes (and of the units) at the fastest and at
// the median of the runs.
//
//   coders_perftest FILE TRANSLATION [RUNS]   (RUNS 9 by default)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "registry/registry.h"
#include "state/state.h"
#include "streams/block_file.h"

namespace {

using qirva::BlockReader;
using qirva::BlockWriter;

// The coding a translation's letter names, or -1.
int coding_of(char letter) {
  for (int n = 0; n < qirva::coding_count; ++n) {
    if (qirva::coding_letter(n) == letter)
      return n;
  }
  return -1;
}

// One pass over input, on a fresh state: the decoder of coding n, or its
// encoder, into *output, or into the descriptor sink where output is null.
double time_pass(bool decoder, int n, const std::string& input,
                 std::string* output, int sink) {
  qirva::prepare_state(qirva::mode_none);
  const auto start = std::chrono::steady_clock::now();
  BlockReader.attach_read_memory(input.data(), input.size());
  if (output != nullptr)
    BlockWriter.attach_write_memory(output);
  else
    BlockWriter.attach_write(sink);
  if (decoder)
    qirva::run_decoder(n);
  else
    qirva::run_encoder(n);
  BlockWriter.close_write();
  BlockReader.close_read();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

void print(const char* what, std::size_t bytes, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf(
      "%-8s %10zu bytes  fastest %8.1f MB/s (%6.1f ms)  median %8.1f "
      "MB/s (%6.1f ms)\n",
      what, bytes, mb / times.front(), 1e3 * times.front(),
      mb / times[times.size() / 2], 1e3 * times[times.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argv[2][0] == '\0' || argv[2][1] == '\0') {
    std::fprintf(stderr, "usage: coders_perftest FILE TRANSLATION [RUNS]\n");
    return 2;
  }
  const int source = coding_of(argv[2][0]);
  const int result = coding_of(argv[2][1]);
  const int runs = argc > 3 ? std::atoi(argv[3]) : 9;
  if (source < 0 || result < 0 || !qirva::is_source_coding(source) ||
      !qirva::is_result_coding(result) || runs < 1) {
    std::fprintf(stderr, "coders_perftest: no such translation or runs\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::string input((std::istreambuf_iterator<char>(file)),
                          std::istreambuf_iterator<char>());
  if (!file.eof() && !file) {
    std::perror(argv[1]);
    return 1;
  }
  const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (sink < 0) {
    std::perror("/dev/null");
    return 1;
  }
  std::string units;
  units.reserve(2 * input.size() + qirva::block_size);
  (void)time_pass(true, source, input, &units, sink);
  std::vector<double> decode_times;
  std::vector<double> encode_times;
  // One run first, untimed, to bring the pages in.
  for (int run = 0; run <= runs; ++run) {
    const double decode = time_pass(true, source, input, nullptr, sink);
    const double encode = time_pass(false, result, units, nullptr, sink);
    if (run > 0) {
      decode_times.push_back(decode);
      encode_times.push_back(encode);
    }
  }
  close(sink);
  print("decode", input.size(), decode_times);
  print("encode", units.size(), encode_times);
  return 0;
}
