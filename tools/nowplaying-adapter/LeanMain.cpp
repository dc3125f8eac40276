// velmora-nowplaying-adapter: the now-playing adapter that Velmora runs.
//
//   stream [--micros] [--debounce=<ms>]   JSON lines while the players change
//   get [--no-artwork]                    the current payload, once
//   send <code>                           a media command to the active player
//   seek <microseconds>                   moves the active player
//   test                                  exits 0 when the session bus answers
//
// The app's health check runs "get --no-artwork" every 30 s, so this program answers it
// itself with libdbus and nothing else, at a fraction of what starting Qt costs. Every
// other command line it hands, unchanged, to velmora-nowplaying-stream beside it (the Qt
// program, which follows the players, reads artwork and carries out commands).
#include "LeanReading.h"

#include <dbus/dbus.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* streamProgramName = "velmora-nowplaying-stream";

// The Qt program in this program's folder.
std::string streamProgram() {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return streamProgramName;
    std::string path(self, std::size_t(length));
    return path.substr(0, path.rfind('/') + 1) + streamProgramName;
}

int runGetWithoutArtwork() {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    dbus_error_free(&error);
    if (!bus) {
        std::fprintf(stderr, "velmora-nowplaying-adapter: no session bus\n");
        return 1;
    }
    dbus_connection_set_exit_on_disconnect(bus, false);
    const std::optional<std::string> payload = velmora::adapter::readPayloadWithoutArtwork(bus);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    if (!payload) return 1;
    const std::string line = *payload + '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 3 && std::strcmp(argv[1], "get") == 0 && std::strcmp(argv[2], "--no-artwork") == 0)
        return runGetWithoutArtwork();
    const std::string program = streamProgram();
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "velmora-nowplaying-adapter: cannot run %s: %s\n", program.c_str(),
                 std::strerror(errno));
    return 1;
}
