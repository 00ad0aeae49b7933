// libFuzzer entry of the readers of outside input; QUIL_FUZZ_TARGET names the reader
// (quil-fuzz --list prints them). Built by scripts/fuzz with clang under ASan and UBSan.
#include "reliability/fuzz_targets.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {
const quil::test::FuzzTarget *target = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    for (int i = 1; i < *argc; ++i)
        if (std::strcmp((*argv)[i], "--list") == 0) {
            for (const quil::test::FuzzTarget &t : quil::test::fuzzTargets())
                std::printf("%s\n", t.name);
            std::exit(0);
        }
    const char *name = std::getenv("QUIL_FUZZ_TARGET");
    target = name ? quil::test::findFuzzTarget(name) : nullptr;
    if (!target) {
        std::fprintf(stderr, "QUIL_FUZZ_TARGET must name a target (--list)\n");
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        target->run(data, size);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", target->name, e.what());
        std::abort();
    }
    return 0;
}
