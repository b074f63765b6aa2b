#include "archive/glob.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#ifndef _WIN32
#include <fnmatch.h>
#endif

namespace qirva::archive {
namespace {

struct Case {
  const char* pattern;
  const char* name;
  bool matches;
};

// Each row as POSIX fnmatch(pattern, name, 0) answers it in the C locale;
// on Linux the rows are checked against it too.
constexpr Case cases[] = {
    {"", "", true},
    {"", "a", false},
    {"abc", "abc", true},
    {"abc", "abd", false},
    {"abc", "ab", false},
    // "*" takes any bytes, none, a "/" and a leading "." among them.
    {"*", "", true},
    {"*", ".hidden", true},
    {"*.txt", "a.txt", true},
    {"*.txt", "dir/a.txt", true},
    {"*.txt", "a.TXT", false},
    {"a*b*c", "axxbyyc", true},
    {"a*b*c", "axxbyy", false},
    {"a**b", "ab", true},
    {"*a", "bbba", true},
    {"*ab", "aab", true},
    {"a*", "b", false},
    // "?" takes one byte, of a UTF-8 character too.
    {"?", "a", true},
    {"?", "", false},
    {"??", "\xd0\xb0", true},
    {"?", "\xd0\xb0", false},
    {"*?", "", false},
    // Backslash: the byte after it as itself; at the end, nothing.
    {"\\*", "*", true},
    {"\\*", "a", false},
    {"\\?", "?", true},
    {"\\a", "a", true},
    {"a\\", "a", false},
    {"a\\", "a\\", false},
    {"\\[a]", "[a]", true},
    // Sets, complements, ranges.
    {"[abc]", "b", true},
    {"[abc]", "d", false},
    {"[!abc]", "d", true},
    {"[!abc]", "a", false},
    {"[^abc]", "d", true},
    {"[a-c]", "b", true},
    {"[a-c]", "d", false},
    {"[c-a]", "b", false},
    {"[a-]", "-", true},
    {"[-a]", "-", true},
    {"[]]", "]", true},
    {"[]a]", "a", true},
    {"[!]]", "]", false},
    {"[!]]", "a", true},
    {"[]-a]", "^", true},
    {"[\\]]", "]", true},
    {"[\\-a]", "-", true},
    {"[a\\-c]", "b", false},
    {"[a-\\c]", "b", true},
    {"[\x80-\xff]", "\xd0", true},
    {"[\xd0][\xb0]", "\xd0\xb0", true},
    // A "[" that nothing closes is itself.
    {"[", "[", true},
    {"[a", "[a", true},
    {"[a", "a", false},
    {"[]", "[]", true},
    {"a[", "a[", true},
    {"[!", "[!", true},
    {"*[", "x[", true},
    // Classes of the C locale.
    {"[[:digit:]]", "7", true},
    {"[[:digit:]]", "x", false},
    {"[[:alpha:][:digit:]]", "q", true},
    {"[![:space:]]", " ", false},
    {"[[:upper:]]", "A", true},
    {"[[:upper:]]", "a", false},
    {"[[:alpha:]]", "\xd0", false},
    {"[[:xdigit:]]", "F", true},
    {"[[:punct:]]", "!", true},
    {"[[:nosuch:]]", "a", false},
    {"[[:alpha:]", "a", false},
    {"[[:alpha]", "a", true},
    {"[[:alpha]", ":", true},
    {"[[:Alpha:]]", "A", false},
    // One-character equivalence classes and collating symbols.
    {"[[=a=]]", "a", true},
    {"[[=a=]]", "b", false},
    {"[[=a]", "=", true},
    {"[[.a.]]", "a", true},
    {"[[.a.]-c]", "b", true},
    {"[a-[.c.]]", "b", true},
    {"[[.ab.]]", "a", false},
    {"[[.-.]]", "-", true},
};

TEST(GlobTest, Table) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("pattern ") + c.pattern + " name " + c.name);
    EXPECT_EQ(glob_matches(c.pattern, c.name), c.matches);
#ifndef _WIN32
    EXPECT_EQ(fnmatch(c.pattern, c.name, 0) == 0, c.matches) << "fnmatch";
#endif
  }
}

#ifndef _WIN32
// Random patterns and names of the bytes that mean something in a pattern,
// against fnmatch.
TEST(GlobTest, RandomPatternsMatchAsFnmatch) {
  constexpr unsigned seed = 2024;
  std::mt19937 random(seed);
  const std::string pattern_bytes = "ab-]*?[!^\\:.=";
  const std::string name_bytes = "ab-][!^\\:.=*?";
  auto pick = [&](const std::string& from, std::size_t most) {
    std::string out(random() % (most + 1), ' ');
    for (char& c : out)
      c = from[random() % from.size()];
    return out;
  };
  for (int i = 0; i < 200000; ++i) {
    const std::string pattern = pick(pattern_bytes, 8);
    const std::string name = pick(name_bytes, 5);
    ASSERT_EQ(glob_matches(pattern.c_str(), name.c_str()),
              fnmatch(pattern.c_str(), name.c_str(), 0) == 0)
        << "seed " << seed << " pattern " << pattern << " name " << name;
  }
}
#endif

}  // namespace
}  // namespace qirva::archive
