#include "platform/lazy_library.h"

#include "base/exception.h"

#include <dlfcn.h>

namespace quil {

void *LazyLibrary::symbol(const char *name) const
{
    // dlopen counts its references: every call after the first finds the library open.
    // RTLD_LOCAL keeps the library's names from interposing on the forwarding functions.
    void *handle = dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw Exception(QStringLiteral("Não foi possível carregar %1 (%2): %3. Reinstale o terminal.")
                            .arg(QString::fromUtf8(m_caption), QString::fromUtf8(m_soname), QString::fromLocal8Bit(dlerror())));
    void *function = dlsym(handle, name);
    if (!function)
        throw Exception(QStringLiteral("A biblioteca %1 instalada não tem a função %2. Reinstale o terminal.")
                            .arg(QString::fromUtf8(m_soname), QString::fromUtf8(name)));
    return function;
}

} // namespace quil
