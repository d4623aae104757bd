// A cheap deterministic sequence for the values of generated benchmark documents: the same
// documents in every run, without the cost of a real random generator.
#pragma once

struct Sequence {
    unsigned int state;
    explicit Sequence(unsigned int seed = 2024) : state(seed) {}
    unsigned int Next()
    {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    }
};
