// The service stand-in as a program, for the demo and for tests in other processes (the
// Windows tests under Wine):
//
//   playtally-service-stand-in [--port N] [--cert-dir DIR] [--url-file FILE]
//                              [--pairing-lifetime-ms MS] [-- COMMAND [ARG...]]
//
// Without a command it serves until interrupted. With one, it runs the command with
// PLAYTALLY_TEST_SERVICE_URL and PLAYTALLY_TEST_CA_FILE in its environment, stops when the
// command ends, and exits with the command's status.

#include "run_command.h"
#include "stand_in.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <signal.h> // NOLINT(modernize-deprecated-headers): sigwait and signal sets are POSIX
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using playtally::standin::StandIn;
using playtally::standin::StandInOptions;

constexpr std::string_view kUsage =
    "usage: playtally-service-stand-in [--port N] [--cert-dir DIR] [--url-file FILE]\n"
    "                                  [--pairing-lifetime-ms MS] [-- COMMAND [ARG...]]\n";

struct Arguments {
    StandInOptions options;
    std::string urlFile;
    std::vector<char*> command;
};

bool parseNumber(std::string_view text, long long& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

std::optional<Arguments> parseArguments(int argc, char** argv) {
    Arguments args;
    args.options.certFolder = "stand-in-certs";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            args.command.assign(argv + i + 1, argv + argc);
            args.command.push_back(nullptr);
            return args.command.size() > 1 ? std::optional(args) : std::nullopt;
        }
        if (i + 1 >= argc) {
            return std::nullopt;
        }
        const std::string_view value = argv[++i];
        long long number = 0;
        if (arg == "--port" && parseNumber(value, number) && number <= 65535) {
            args.options.port = static_cast<int>(number);
        } else if (arg == "--cert-dir") {
            args.options.certFolder = value;
        } else if (arg == "--url-file") {
            args.urlFile = value;
        } else if (arg == "--pairing-lifetime-ms" && parseNumber(value, number)) {
            args.options.pairingLifetime = std::chrono::milliseconds(number);
        } else {
            return std::nullopt;
        }
    }
    return args;
}

} // namespace

int main(int argc, char** argv) {
    auto args = parseArguments(argc, argv);
    if (!args) {
        std::cerr << kUsage;
        return 2;
    }

    // Signals are taken by this thread alone, with sigwait, so the server threads never see one.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    signal(SIGPIPE, SIG_IGN);

    StandIn standIn(args->options);
    if (const auto started = standIn.start(); !started) {
        std::cerr << "playtally-service-stand-in: " << started.error() << "\n";
        return 1;
    }
    if (!args->urlFile.empty()) {
        std::ofstream(args->urlFile) << standIn.baseUrl() << "\n";
    }

    if (!args->command.empty()) {
        setenv("PLAYTALLY_TEST_SERVICE_URL", standIn.baseUrl().c_str(), 1);
        setenv("PLAYTALLY_TEST_CA_FILE", std::filesystem::absolute(standIn.caFile()).c_str(), 1);
        const int status = playtally::standin::runCommand(args->command);
        standIn.stop();
        return status;
    }

    std::cout << "Playtally service stand-in listening on " << standIn.baseUrl() << "\n"
              << "Page for people: " << standIn.baseUrl() << "/\n"
              << "CA to trust: " << std::filesystem::absolute(standIn.caFile()).string() << "\n"
              << std::flush;
    int signal = 0;
    sigwait(&blocked, &signal);
    standIn.stop();
    return 0;
}
