// What the writer benchmarks share so that both libraries meet the same conditions: the files
// they write go to a folder in memory (tmpfs, /dev/shm) when there is one, or to the folder
// WRITER_BENCH_DIR names: on a disk the time of a 100 MB write is mostly the kernel's write-back
// of other programs' files, which swings by a factor of two from run to run. (The two libraries'
// rows of a document are registered one after the other, so that their repetitions run close
// together in time and meet the same load.)
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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

}  // namespace writer_bench
