// The SPX carrier (spx_carrier.cpp): the server on a NetWare stand-in connection.
#pragma once

#include <string>

#include "tools/krvserver/server.h"

namespace krvserver {

// Listens at an address of its own, enters itself in the bindery under name (upper-cased) with
// object type 0x1003 and its NET_ADDRESS, and serves every connection in a session of its own
// until the server stops; the bindery entry goes again then. False with a message in problem
// when it cannot listen or write the bindery.
bool serveSpx(Server& server, const std::string& name, std::string& problem);
// Takes the name out of the bindery again.
void leaveSpx(const std::string& name);

}  // namespace krvserver
