// The Firebird client's one entry point, forwarded to libfbclient opened at the first use
// of a server database (see lazy_library.h). Everything else of its API is reached through
// the master interface.
#include "platform/lazy_library.h"

#include <firebird/Interface.h>

namespace {

constexpr quil::LazyLibrary libfbclient("libfbclient.so.2", "o cliente do Firebird (libfbclient)");

} // namespace

namespace Firebird {

IMaster *fb_get_master_interface()
{
    static const auto real = reinterpret_cast<decltype(&fb_get_master_interface)>(libfbclient.symbol("fb_get_master_interface"));
    return real();
}

} // namespace Firebird
