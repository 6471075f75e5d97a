/*
 * Hands out the single shared context, built on first use.
 */
#include "common/GlobalContext.h"

namespace tarnis {

GlobalContext& GlobalContext::instance()
{
    static GlobalContext context;
    return context;
}

} // namespace tarnis
