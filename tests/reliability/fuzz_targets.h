#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace quil::test {

// A reader broke one of its own promises (a round trip that changes the value, an answer
// outside its range). Refusing bad input with the terminal's own exception is not a finding.
struct FuzzFinding : std::logic_error {
    using std::logic_error::logic_error;
};

// One reader of outside input, fed arbitrary bytes. Throws FuzzFinding, or lets any
// exception other than the terminal's own escape, when something is wrong.
struct FuzzTarget {
    const char *name;
    void (*run)(const std::uint8_t *data, std::size_t size);
};

std::span<const FuzzTarget> fuzzTargets();
const FuzzTarget *findFuzzTarget(const std::string &name);

} // namespace quil::test
