// Replays inputs through a fuzz target where libFuzzer is missing (GCC, or
// clang without its runtime): each argument is a file, or a directory whose
// files are replayed in name order. The targets then build with every
// compiler, and a corpus replays under any sanitizer build.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size);

namespace {

bool replay_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "can't read %s\n", path.c_str());
    return false;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                          std::istreambuf_iterator<char>());
  std::fprintf(stderr, "Running: %s (%zu bytes)\n", path.c_str(), bytes.size());
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                         bytes.size());
  return true;
}

// Returns the number of inputs replayed, or -1 when one could not be read.
int replay(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    std::fprintf(stderr, "can't find %s\n", path.c_str());
    return -1;
  }
  if (!S_ISDIR(st.st_mode))
    return replay_file(path) ? 1 : -1;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) {
    std::fprintf(stderr, "can't list %s\n", path.c_str());
    return -1;
  }
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(path + "/" + name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  int count = 0;
  for (const std::string& name : names) {
    struct stat file;
    if (stat(name.c_str(), &file) != 0 || !S_ISREG(file.st_mode))
      continue;
    if (!replay_file(name))
      return -1;
    ++count;
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE_OR_DIRECTORY...\n", argv[0]);
    return 2;
  }
  int total = 0;
  for (int i = 1; i < argc; ++i) {
    int count = replay(argv[i]);
    if (count < 0)
      return 1;
    total += count;
  }
  std::fprintf(stderr, "replayed %d inputs\n", total);
  return 0;
}
