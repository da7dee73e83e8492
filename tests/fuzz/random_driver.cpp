// Runs one fuzz target under GoogleTest without libFuzzer: every seed of its
// corpus first, then random and mutated inputs until the time budget is
// spent. KAMREL_FUZZ_SECONDS sets the budget (default 5), KAMREL_FUZZ_SEED
// the random sequence (default 1) and KAMREL_FUZZ_RUNS an upper bound on
// the inputs. An input that crashes, trips a sanitizer or runs longer than
// a few seconds is written to crash-<target> or timeout-<target> in the
// working directory, for the target or libFuzzer to run again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define KAMREL_FUZZ_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KAMREL_FUZZ_SANITIZED 1
#endif
#ifdef KAMREL_FUZZ_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Input = std::vector<std::uint8_t>;

constexpr std::size_t kMaxInput = 1 << 16;
constexpr unsigned kSecondsPerInput = 10;

// The input being run, for a report when it brings the process down. A
// signal handler can reach nothing but such statics.
class Witness {
 public:
  static void Prepare(const std::string& target) {
    crash_path_ = "crash-" + target;
    timeout_path_ = "timeout-" + target;
    for (int sig : {SIGABRT, SIGILL, SIGFPE, SIGSEGV, SIGBUS}) {
#ifdef KAMREL_FUZZ_SANITIZED
      if (sig == SIGSEGV || sig == SIGBUS) continue;  // the sanitizer's own handler reports these
#endif
      std::signal(sig, Crashed);
    }
    std::signal(SIGALRM, TimedOut);
#ifdef KAMREL_FUZZ_SANITIZED
    __sanitizer_set_death_callback([] { Save(crash_path_.c_str()); });
#endif
  }
  static void Run(const Input& input) {
    current_ = &input;
    alarm(kSecondsPerInput);
    LLVMFuzzerTestOneInput(input.data(), input.size());
    alarm(0);
    current_ = nullptr;
  }

 private:
  static void Save(const char* path) {
    if (current_ == nullptr) return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    const std::uint8_t* bytes = current_->data();
    std::size_t left = current_->size();
    while (left > 0) {
      const ssize_t n = write(fd, bytes, left);
      if (n <= 0) break;
      bytes += n;
      left -= static_cast<std::size_t>(n);
    }
    close(fd);
    constexpr char kNote[] = "\nthe failing input is in ";
    [[maybe_unused]] ssize_t w = write(STDERR_FILENO, kNote, sizeof(kNote) - 1);
    w = write(STDERR_FILENO, path, std::char_traits<char>::length(path));
    w = write(STDERR_FILENO, "\n", 1);
  }
  static void Crashed(int sig) {
    Save(crash_path_.c_str());
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
  static void TimedOut(int) {
    Save(timeout_path_.c_str());
    _exit(70);
  }

  static inline const Input* current_ = nullptr;
  static inline std::string crash_path_;
  static inline std::string timeout_path_;
};

std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == 0) return fallback;
  return std::strtoull(text, nullptr, 10);
}

std::vector<Input> ReadCorpus(const std::filesystem::path& folder) {
  std::vector<Input> corpus;
  std::error_code error;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());  // the same order on every machine
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return corpus;
}

// New inputs from old ones, in the manner of libFuzzer's simpler mutations:
// bytes flipped, set, inserted and erased, pieces of other seeds spliced in,
// and runs repeated many times over, which is where a parser's time or
// memory can grow faster than its input.
class Mutator {
 public:
  Mutator(std::uint64_t seed, const std::vector<Input>& corpus) : random_(seed), corpus_(corpus) {}

  Input Next() {
    Input input;
    if (corpus_.empty() || Chance(4)) {
      input.resize(Below(Chance(8) ? kMaxInput : 512));
      for (auto& b : input) b = Byte();
      return input;
    }
    input = corpus_[Below(corpus_.size())];
    const std::size_t steps = 1 + Below(8);
    for (std::size_t i = 0; i < steps; ++i) Mutate(input);
    if (input.size() > kMaxInput) input.resize(kMaxInput);
    return input;
  }

 private:
  std::size_t Below(std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  bool Chance(std::size_t one_in) { return Below(one_in) == 0; }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Below(256)); }

  void Mutate(Input& input) {
    const std::size_t at = Below(input.size() + 1);
    switch (Below(7)) {
      case 0:
        if (at < input.size()) input[at] ^= static_cast<std::uint8_t>(1u << Below(8));
        break;
      case 1:
        if (at < input.size()) input[at] = Byte();
        break;
      case 2: input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), Byte()); break;
      case 3: {
        const std::size_t n = std::min(Below(16) + 1, input.size() - at);
        input.erase(input.begin() + static_cast<std::ptrdiff_t>(at),
                    input.begin() + static_cast<std::ptrdiff_t>(at + n));
        break;
      }
      case 4: {  // a piece of another seed
        const Input& other = corpus_[Below(corpus_.size())];
        const std::size_t from = Below(other.size() + 1);
        const std::size_t n = std::min(Below(64) + 1, other.size() - from);
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(at),
                     other.begin() + static_cast<std::ptrdiff_t>(from),
                     other.begin() + static_cast<std::ptrdiff_t>(from + n));
        break;
      }
      case 5: {  // a run repeated many times
        const std::size_t n = std::min(Below(8) + 1, input.size() - at);
        const Input run(input.begin() + static_cast<std::ptrdiff_t>(at),
                        input.begin() + static_cast<std::ptrdiff_t>(at + n));
        const std::size_t times = Below(Chance(4) ? 4096 : 64);
        for (std::size_t t = 0; t < times && input.size() < kMaxInput; ++t) {
          input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
        }
        break;
      }
      default:  // cut short
        input.resize(at);
        break;
    }
  }

  std::mt19937_64 random_;
  const std::vector<Input>& corpus_;
};

TEST(FuzzTarget, SeedsThenRandomAndMutatedInputs) {
  Witness::Prepare(KAMREL_FUZZ_NAME);
  const std::vector<Input> corpus = ReadCorpus(KAMREL_FUZZ_CORPUS);
  EXPECT_FALSE(corpus.empty()) << "no seeds in " << KAMREL_FUZZ_CORPUS;
  for (const Input& seed : corpus) Witness::Run(seed);

  const auto budget = std::chrono::seconds(EnvNumber("KAMREL_FUZZ_SECONDS", 5));
  const std::uint64_t most = EnvNumber("KAMREL_FUZZ_RUNS", UINT64_MAX);
  const std::uint64_t seed = EnvNumber("KAMREL_FUZZ_SEED", 1);
  Mutator mutator(seed, corpus);
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t runs = 0;
  while (runs < most && std::chrono::steady_clock::now() - start < budget) {
    Witness::Run(mutator.Next());
    ++runs;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %zu seeds, then %llu inputs in %.1f s (seed %llu)\n", KAMREL_FUZZ_NAME,
              corpus.size(), static_cast<unsigned long long>(runs), seconds,
              static_cast<unsigned long long>(seed));
}

}  // namespace
