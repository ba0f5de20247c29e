// The trickling peer as a program, for the transport tests under Wine:
//
//   playtally-trickle-server --cert-dir DIR -- COMMAND [ARG...]
//
// Runs the command with PLAYTALLY_TEST_TRICKLE ("behaviour=port;...") in its environment, stops
// when the command ends, and exits with the command's status. DIR holds the stand-in's TLS
// identity (made there when missing), so a client that trusts the stand-in trusts this too.

#include "run_command.h"
#include "trickle_server.h"

#include <cstdlib>
#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
    if (argc < 5 || std::string_view(argv[1]) != "--cert-dir" ||
        std::string_view(argv[3]) != "--") {
        std::cerr << "usage: playtally-trickle-server --cert-dir DIR -- COMMAND [ARG...]\n";
        return 2;
    }
    playtally::standin::TrickleServer server(argv[2]);
    if (const auto started = server.start(); !started) {
        std::cerr << "playtally-trickle-server: " << started.error() << "\n";
        return 1;
    }
    setenv("PLAYTALLY_TEST_TRICKLE", server.portList().c_str(), 1);
    std::vector<char*> command(argv + 4, argv + argc);
    command.push_back(nullptr);
    const int status = playtally::standin::runCommand(command);
    server.stop();
    return status;
}
