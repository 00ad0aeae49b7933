#pragma once

namespace quil::test {

// A file layer under the database engine that fails chosen writes or syncs, registered
// over the default one while it lives (one at a time). Counting starts at arm(): the k-th
// write (or sync) from then on fails with the engine's I/O error, and with `persistent`
// every later one too, as a full or dying disk would.
class FaultyVfs {
public:
    enum class Op { Write, Sync };

    FaultyVfs();
    ~FaultyVfs();
    FaultyVfs(const FaultyVfs &) = delete;
    FaultyVfs &operator=(const FaultyVfs &) = delete;

    // k from 1; k = 0 only counts.
    void arm(Op op, int k, bool persistent);
    void disarm() { arm(Op::Write, 0, false); }
    // Operations of the armed kind seen since arm(), and how many of them failed.
    int seen() const;
    int failed() const;
};

} // namespace quil::test
