// panelhost: loads gauge modules and runs, traces, describes and draws their gauges.
#include <cstdio>
#include <exception>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "batch.h"
#include "commands.h"
#include "printable.h"
#include "standard_output.h"
#include "suggest.h"

namespace {

// Warnings given so far, each once: within a command, which may open a panel again.
std::set<std::string> warned;

// Declared ahead because batch_command, just below, names it as its run function before its
// definition.
int run_batch(const std::vector<std::string>& args);

struct BatchValues {
    std::string file;
};

const OptionTable<BatchValues>& batch_options()
{
    static const OptionTable<BatchValues> table =
        OptionTable<BatchValues>().operand("FILE", "batch file", &BatchValues::file);
    return table;
}

// Its run function is run_batch, which runs each line through run_to_the_end just as main does.
const Command batch_command = {
    "batch",
    "Runs the panelhost commands FILE lists, one after another in this one process: a line `OUTPUT COMMAND "
    "[ARGUMENT]...` runs `panelhost COMMAND [ARGUMENT]...` with its standard output written to OUTPUT and its "
    "standard error to OUTPUT.err, and prints `exit STATUS OUTPUT` when it ends. Words are separated by "
    "spaces; a word with spaces goes in double quotes (\\\" and \\\\ inside); blank lines and lines starting "
    "with # are skipped. Every line runs; the exit status is 1 when a command failed. A bad line stops the "
    "batch before anything runs.",
    [] { return batch_options().help(); },
    run_batch,
};

// Built afresh on each call; the order here is the order help lists the commands in, and the first
// whose name matches is the one that runs.
std::vector<Command> all_commands()
{
    std::vector<Command> commands = core_commands();
    for (const Command& command : drawing_commands())
        commands.push_back(command);
    commands.push_back(batch_command);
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

// Says the message and gives exit status 1, the status for a failure, as opposed to the 2 of a
// usage error.
int fail(const std::string& message)
{
    say(message);
    return 1;
}

// The set keeps each message to one saying; run_batch empties it before every line, so each batch
// line warns as a lone run would.
void warn(const std::string& message)
{
    if (warned.insert(message).second)
        say(message);
}

std::string command_help(const Command& command)
{
    return help_text(command.name, command.summary, command.options());
}

// Exit status 2 marks a usage error; the message passes through printable before it reaches
// standard error, followed by the command's usage line.
int usage_error(const Command& command, const std::string& message)
{
    std::fprintf(stderr, "panelhost %s: %s\nusage: %s\n", command.name, printable(message).c_str(),
                 usage_line(command.name, command.options()).c_str());
    return 2;
}

namespace {

int run(const std::vector<std::string>& words)
{
    // With no words at all, help goes to standard error with status 2; when asked for, it goes to
    // standard output with status 0.
    if (words.empty() || words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
        print_help(words.empty() ? stderr : stdout);
        return words.empty() ? 2 : 0;
    }
    for (const Command& command : all_commands()) {
        if (words[0] == command.name) {
            const std::vector<std::string> rest(words.begin() + 1, words.end());
            // A --help or -h anywhere after the command name wins over running it, before the
            // command reads any of its options.
            for (const std::string& word : rest) {
                if (word == "--help" || word == "-h") {
                    std::fputs(command_help(command).c_str(), stdout);
                    return 0;
                }
            }
            return command.run(rest);
        }
    }
    // No command matched: the names feed did_you_mean's suggestion, and the full help follows on
    // standard error.
    std::vector<std::string_view> names;
    for (const Command& command : all_commands())
        names.push_back(command.name);
    std::fprintf(stderr, "panelhost: unknown command '%s'%s\n\n", printable(words[0]).c_str(),
                 printable(did_you_mean(words[0], names)).c_str());
    print_help(stderr);
    return 2;
}

// Every failure ends as a message and exit status 1, the unexpected ones too, and so
// does a success whose output (help, a window's key events) could not be written.
int run_to_the_end(const std::vector<std::string>& words)
{
    try {
        const int status = run(words);
        // Standard output is written out only after a success; a failed write turns status 0 into
        // 1.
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

int run_batch(const std::vector<std::string>& args)
{
    auto options = batch_options().read(args);
    if (!options)
        return usage_error(batch_command, options.error().message);
    auto lines = read_batch_file(options->file);
    if (!lines)
        return fail(lines.error().message);
    int status = 0;
    for (const BatchLine& line : *lines) {
        int line_status = 1;
        // The redirect lives through the if and the else and ends before the exit line is written;
        // a line whose output cannot be opened counts as failed without running.
        if (auto redirect = OutputRedirect::to(line.output, line.output + ".err"); redirect) {
            warned.clear();
            line_status = run_to_the_end(line.words);
        } else {
            fail(options->file + ":" + std::to_string(line.number) + ": " + redirect.error().message);
        }
        if (line_status != 0)
            status = 1;
        // A failed write of the exit line stops the batch at once, leaving later lines unrun.
        if (Status written = write_standard_output("exit " + std::to_string(line_status) + " " + line.output + "\n");
            !written)
            return fail(written.error().message);
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // The program's name, argv[0], is left out, so the words start with the command.
    return run_to_the_end(std::vector<std::string>(argv + 1, argv + argc));
}
