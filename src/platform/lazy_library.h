#pragma once

namespace quil {

// A shared library opened at its first use instead of at the program's start. The web
// client, the printing system and the Firebird client bring some thirty libraries with
// them; the terminal maps and relocates them only when it first synchronises or prints,
// so its first window paints without paying for them.
//
// The lazy_* units define the few functions the terminal calls from each library, under
// the library's own names, and forward them to the library opened here.
class LazyLibrary {
public:
    // soname: the library's run-time name (libcurl.so.4); caption: what it is, for the
    // operator's message when it is missing.
    constexpr LazyLibrary(const char *soname, const char *caption) : m_soname(soname), m_caption(caption) {}

    // The function `name` of the library, opening it on the first call; throws an
    // Exception that names the library when it is not installed or lacks the function.
    void *symbol(const char *name) const;

private:
    const char *m_soname;
    const char *m_caption;
};

} // namespace quil

// Inside a forwarding definition: `real` is the library's own function of the same name,
// looked up once.
#define QUIL_LAZY_REAL(library, name) \
    static const auto real = reinterpret_cast<decltype(&::name)>((library).symbol(#name))
