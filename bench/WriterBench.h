// What the writer benchmarks share so that both libraries meet the same conditions:
// - the files they write go to a folder in memory (tmpfs, /dev/shm) when there is one, or to the
//   folder WRITER_BENCH_DIR names: on a disk the time of a 100 MB write is mostly the kernel's
//   write-back of other programs' files, which swings by a factor of two from run to run;
// - the repetitions of all rows run in a random order, so that a change of the machine's load
//   during the run falls on both libraries' rows alike, not on whichever ran at that time.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace writer_bench {

// The folder the benchmark files are written in.
inline std::string BenchFolder()
{
    if (char const* given = std::getenv("WRITER_BENCH_DIR")) return given;
    struct stat st {};
    if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
    return "/tmp";
}

// A file of this process in BenchFolder() named after `program`.
inline std::string BenchFile(char const* program)
{
    return BenchFolder() + "/vovoze_" + program + "_" + std::to_string(::getpid()) + ".xml";
}

// The arguments with --benchmark_enable_random_interleaving=true added unless the caller gave
// that flag (the returned pointers live as long as the process).
inline void InterleaveRepetitions(int& argc, char**& argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0) return;
    }
    static std::vector<char*> args;
    static char flag[] = "--benchmark_enable_random_interleaving=true";
    args.assign(argv, argv + argc);
    args.push_back(flag);
    args.push_back(nullptr);
    argc = static_cast<int>(args.size()) - 1;
    argv = args.data();
}

}  // namespace writer_bench
