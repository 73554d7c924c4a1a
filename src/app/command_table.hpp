#pragma once
// The command table: every command the page can send, with its argument rules, the way it runs and
// its handler. A feature's handlers live in src/<feature>/commands.cpp; this is the one list.
#include <vector>

#include "app/dispatcher.hpp"

namespace velmora::app {

std::vector<CommandRow> command_table();

}  // namespace velmora::app
