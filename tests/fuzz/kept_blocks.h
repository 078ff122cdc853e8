// The replayer fuzzers' heap (kept_blocks.cpp): large blocks freed by one
// input are given out again from the next.
#pragma once

// Held for the length of an input: the large blocks allocated meanwhile are
// kept when freed, and those freed by earlier inputs may be reused.
struct KeptBlocksInput {
    KeptBlocksInput();
    ~KeptBlocksInput();
    KeptBlocksInput(const KeptBlocksInput&) = delete;
    KeptBlocksInput& operator=(const KeptBlocksInput&) = delete;
};
