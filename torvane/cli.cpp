/*
 * Turns the process arguments into either a Cli to launch with or an Exit carrying the status to
 * end with. A Definition declares the grammar for CLI11 and owns the variables that parsed values
 * land in; parse feeds it the arguments, prints help or errors itself, and copies the results into
 * plain structs. Connect targets are vetted during parsing, so a bad one ends like any other usage
 * error. Cli::request later maps the chosen command to the message for the socket.
 */
#include "torvane/cli.hpp"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>

namespace torvane::cli {

namespace protocol = tarvo_link::protocol;

namespace {

    constexpr const char* background_help
        = "Start without showing anything: no window, no Dock tile. What Mirelock does when it "
          "only needs the vault or a "
          "port forward; a request that needs you brings Torvane on screen";

    // A target that cannot name a host: refused by the parser (status 2) rather than handed to
    // the window. Saved names may hold spaces and colons ("prod web", "db:staging"), so only
    // what no name or address can be is refused: nothing, more than 1024 bytes, an empty host
    // around '@', an unclosed '[', or a numeric port outside 1..65535.
    std::string check_target(const std::string& target)
    {
        if (target.empty())
            return "the target is empty";
        // Counts bytes of the whole target, user part included.
        if (target.size() > 1024)
            return "the target is longer than 1024 bytes";
        std::string_view host = target;
        // The last '@' splits user from host, so "a@b@web" gives the host "web".
        if (auto at = host.rfind('@'); at != std::string_view::npos)
            host.remove_prefix(at + 1);
        std::string_view port;
        if (host.starts_with('[')) {
            auto close = host.find(']');
            if (close == std::string_view::npos)
                return "the target has a '[' without its ']'";
            // Taken before host is narrowed, since both are cut from the same text: "[::1]:22"
            // gives rest ":22", then host "::1" and port "22".
            std::string_view rest = host.substr(close + 1);
            host = host.substr(1, close - 1);
            if (rest.starts_with(':'))
                port = rest.substr(1);
            else if (!rest.empty())
                return "the target has text after its ']'";
            if (rest == ":")
                return "the target's port is empty";
        } else if (auto colon = host.find(':');
                   colon != std::string_view::npos && host.find(':', colon + 1) == host.npos) {
            // One colon: host and port, unless what follows it is not a number (a saved name).
            std::string_view after = host.substr(colon + 1);
            // "root@web:" is refused because the '@' marks an address, while "web:" passes as a
            // possible saved name. Two or more colons without brackets, as in "fe80::1", never get
            // here and stay whole as the host.
            if (after.empty() && target.find('@') != std::string::npos)
                return "the target's port is empty";
            // "web:22" becomes host "web" and port "22"; "db:staging" stays whole, with no port to
            // check.
            if (!after.empty() && after.find_first_not_of("0123456789") == std::string_view::npos) {
                port = after;
                host = host.substr(0, colon);
            }
        }
        // A lone ":" has nothing after its colon and no '@', so it reaches this point uncut and
        // needs its own test.
        if (host.empty() || host == ":")
            return "the target names no host";
        // Only a bracketed host can still bring a port with non-digits here. The digit and length
        // tests come before std::stoi, which would throw on letters or on a number too large for
        // int.
        if (!port.empty()) {
            if (port.find_first_not_of("0123456789") != std::string_view::npos || port.size() > 5
                || std::stoi(std::string(port)) < 1 || std::stoi(std::string(port)) > 65535)
                return "the target's port must be a number from 1 to 65535";
        }
        // CLI11 reads an empty string from a validator as acceptance and other text as the error.
        return {};
    }

    // The grammar together with its storage. CLI11 keeps references to these fields and writes
    // through them while parsing, so the object must stay in place until the values have been
    // copied out.
    struct Definition {
        CLI::App app { "Torvane: an SSH client, and Mirelock's terminal.", "torvane" };
        CLI::App* open = nullptr;
        CLI::App* connect = nullptr;
        CLI::App* help = nullptr;
        bool background = false;
        std::string cwd, title, group, branch, from, target, help_topic;
        // Slots follow the order cwd, title, group, branch, from; parse passes the same indexes to
        // value_of, so a reordering must change both.
        CLI::Option* options[5] = {};

        explicit Definition(const std::string& program)
        {
            app.name(program);
            app.failure_message(CLI::FailureMessage::help);
            // None or one subcommand; with none, the launch just shows the window.
            app.require_subcommand(0, 1);
            app.add_flag("--background", background, background_help);

            open = app.add_subcommand(
                "open", "Open a local terminal tab, in the running Torvane when there is one");
            // Lets an option the subcommand does not know go to the parent, so "open --background"
            // works as well as "--background open".
            open->fallthrough();
            options[0] = open->add_option("--cwd", cwd, "Working directory of the new tab")
                             ->type_name("CWD");
            options[1]
                = open->add_option("--title", title, "Tab title; defaults to the directory's name")
                      ->type_name("TITLE");
            options[2] = open->add_option("--group", group,
                                 "Tab group to join, created when it does not exist")
                             ->type_name("GROUP");
            options[3]
                = open->add_option("--branch", branch, "Branch name shown in the session header")
                      ->type_name("BRANCH");
            options[4] = open->add_option("--from", from,
                                 "The program handing the tab off, `mirelock` for Mirelock. Shown "
                                 "as a badge on "
                                 "the tab")
                             ->type_name("FROM");

            connect = app.add_subcommand(
                "connect", "Connect to a saved host by name, or to `user@host[:port]`");
            connect->fallthrough();
            connect->add_option("target", target, "A saved host's name, or `user@host[:port]`")
                ->required()
                ->type_name("TARGET")
                ->check(CLI::Validator(check_target, "TARGET", "target"));

            help = app.add_subcommand(
                "help", "Print this message or the help of the given subcommand(s)");
            help->add_option("subcommand", help_topic, "The subcommand whose help to print")
                ->type_name("COMMAND");
        }

        // Goes by whether the option was given, not by its text, which keeps an absent option
        // apart from one given an empty value.
        std::optional<std::string> value_of(int i, const std::string& text) const
        {
            return options[i]->count() ? std::optional<std::string>(text) : std::nullopt;
        }
    };

} // namespace

// The background flag is not part of the request; callers read it from the Cli itself.
protocol::Request Cli::request() const
{
    if (!command)
        return protocol::Request { protocol::Show {} };
    if (const auto* open = std::get_if<OpenArgs>(&*command))
        return protocol::Request { protocol::OpenTab {
            open->cwd, open->title, open->group, open->branch, open->from } };
    return protocol::Request { protocol::ConnectTarget { std::get<ConnectArgs>(*command).target } };
}

std::variant<Cli, Exit> parse(const std::vector<std::string>& args)
{
    std::string program
        = args.empty() ? "torvane" : std::filesystem::path(args[0]).filename().string();
    Definition def(program);
    // With no arguments at all, begin() + 1 would step past the end, so the range is then empty.
    std::vector<std::string> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
    std::reverse(rest.begin(), rest.end()); // CLI11 takes the arguments back to front
    try {
        // Runs check_target too; a refusal arrives below as a ParseError.
        def.app.parse(rest);
    } catch (const CLI::CallForHelp& e) {
        // CallForHelp derives from ParseError, so its handler must come first or asking for help
        // would end with status 2.
        def.app.exit(e, std::cout, std::cerr);
        return Exit { 0 };
    } catch (const CLI::ParseError& e) {
        def.app.exit(e, std::cout, std::cerr);
        return Exit { 2 };
    }
    // The help subcommand is settled before a Cli is built, so it never turns into a launch.
    if (def.help->parsed()) {
        if (def.help_topic.empty()) {
            std::cout << def.app.help();
        } else {
            CLI::App* topic = nullptr;
            try {
                topic = def.app.get_subcommand(def.help_topic);
            } catch (const CLI::OptionNotFound&) {
                std::cerr << "error: unrecognized subcommand '" << def.help_topic << "'\n"
                          << def.app.help();
                return Exit { 2 };
            }
            // The program's name is passed in so the usage line reads "torvane open" rather than
            // just "open".
            std::cout << topic->help(def.app.get_name());
        }
        return Exit { 0 };
    }
    Cli cli;
    cli.background = def.background;
    if (def.open->parsed()) {
        cli.command = OpenArgs { def.value_of(0, def.cwd), def.value_of(1, def.title),
            def.value_of(2, def.group), def.value_of(3, def.branch), def.value_of(4, def.from) };
    } else if (def.connect->parsed()) {
        cli.command = ConnectArgs { def.target };
    }
    return cli;
}

} // namespace torvane::cli
