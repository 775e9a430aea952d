/*
 * Hands out one shared ServerContext, built on first use and kept for the program's life.
 */
#include "server/ServerContext.h"

namespace FmServerModule {

ServerContext& ServerContext::instance() {
    static ServerContext ctx;
    return ctx;
}

}  // namespace FmServerModule
