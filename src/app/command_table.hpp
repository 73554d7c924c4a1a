#pragma once
// The command table: every command the page can send, with its argument rules, the way it runs and
// its handler. A feature's handlers live in src/<feature>/commands.cpp; this is the one list.
#include <vector>

#include "command/call.hpp"

namespace velmora::app {

std::vector<command::CommandRow> command_table();

}  // namespace velmora::app
