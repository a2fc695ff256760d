// A build without the renderer has no drawing commands.
#include "commands.h"

std::vector<Command> drawing_commands()
{
    return {};
}
