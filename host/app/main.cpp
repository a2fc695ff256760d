// panelhost: loads gauge modules and runs, traces, describes and draws their gauges.
#include <cstdio>
#include <exception>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "printable.h"
#include "standard_output.h"
#include "suggest.h"

namespace {

std::vector<Command> all_commands()
{
    std::vector<Command> commands = core_commands();
    for (const Command& command : drawing_commands())
        commands.push_back(command);
    return commands;
}

void print_help(FILE* out)
{
    std::fputs("usage: panelhost COMMAND [OPTIONS]\n\ncommands:\n", out);
    for (const Command& command : all_commands())
        std::fprintf(out, "  %s\n      %s\n", wrapped(usage_line(command.name, command.options()), 4, 2).c_str(),
                     wrapped(command.summary, 6, 6).c_str());
    std::fputs("\n`panelhost COMMAND --help` lists a command's options. Tokens are named by number or by\n"
               "name; `panelhost tokens` lists them.\n",
               out);
}

} // namespace

int fail(const std::string& message)
{
    say(message);
    return 1;
}

void warn(const std::string& message)
{
    static std::set<std::string> warned;
    if (warned.insert(message).second)
        say(message);
}

std::string command_help(const Command& command)
{
    return help_text(command.name, command.summary, command.options());
}

int usage_error(const Command& command, const std::string& message)
{
    std::fprintf(stderr, "panelhost %s: %s\nusage: %s\n", command.name, printable(message).c_str(),
                 usage_line(command.name, command.options()).c_str());
    return 2;
}

namespace {

int run(int argc, char** argv)
{
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty() || words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
        print_help(words.empty() ? stderr : stdout);
        return words.empty() ? 2 : 0;
    }
    for (const Command& command : all_commands()) {
        if (words[0] == command.name) {
            const std::vector<std::string> rest(words.begin() + 1, words.end());
            for (const std::string& word : rest) {
                if (word == "--help" || word == "-h") {
                    std::fputs(command_help(command).c_str(), stdout);
                    return 0;
                }
            }
            return command.run(rest);
        }
    }
    std::vector<std::string_view> names;
    for (const Command& command : all_commands())
        names.push_back(command.name);
    std::fprintf(stderr, "panelhost: unknown command '%s'%s\n\n", printable(words[0]).c_str(),
                 printable(did_you_mean(words[0], names)).c_str());
    print_help(stderr);
    return 2;
}

} // namespace

// Every failure ends as a message and exit status 1, the unexpected ones too, and so
// does a success whose output (help, a window's key events) could not be written.
int main(int argc, char** argv)
{
    try {
        const int status = run(argc, argv);
        if (status == 0) {
            if (Status written = write_standard_output({}); !written)
                return fail(written.error().message);
        }
        return status;
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    } catch (const std::exception& error) {
        return fail(std::string("internal error: ") + error.what());
    }
}
