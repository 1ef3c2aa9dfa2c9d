/*
 * The game server's constructor and destructor, both defaulted with no extra work.
 */
#include "GTAServer.h"

CGTAServer::CGTAServer() = default;

CGTAServer::~CGTAServer() = default;
